/*
 * Checks the string-keyed CLHashMap: keys match by exact characters, each is copied into the map,
 * and iteration follows the buckets of the string hash.
 */
#include "CLHashMap.h"
#include "CLInteger.h"
#include "CLString.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<std::u16string> keysOf(const CLHashMap<CLInteger> &map)
{
    std::vector<std::u16string> keys;
    for (CLString *key : map.keys())
        keys.emplace_back(key->toUnicode());
    return keys;
}

} // namespace

TEST(CLHashMapTest, KeysMatchByExactUnitsWithoutCaseFolding)
{
    CLHashMap<CLInteger> map;
    map.put(CLString(u"abc"), new CLInteger(1));
    map.put(CLString(u"ABC"), new CLInteger(2));
    EXPECT_EQ(map.count(), 2);
    struct Case
    {
        const char16_t *key;
        int expected; // 0: absent
    } cases[] = {{u"abc", 1}, {u"ABC", 2}, {u"Abc", 0}, {u"ab", 0}, {u"abcd", 0}, {u"", 0}};
    for (const Case &c : cases) {
        // Narrowing each unit to a char is enough for these ASCII keys.
        SCOPED_TRACE(std::string(c.key, c.key + std::char_traits<char16_t>::length(c.key)));
        CLInteger *value = map.get(CLString(c.key));
        // Zero can stand for an absent key because the stored numbers are 1 and 2.
        EXPECT_EQ(value ? value->intValue() : 0, c.expected);
    }
}

TEST(CLHashMapTest, KeepsItsOwnCopyOfEachKey)
{
    CLHashMap<CLInteger> map;
    auto key = std::make_unique<CLString>(u"Content-Type");
    map.put(*key, new CLInteger(1));
    EXPECT_NE(map.keys().get(0), key.get());
    // Destroying the caller's key before the lookup shows that the map does not point to it.
    key.reset();
    ASSERT_NE(map.get(CLString(u"Content-Type")), nullptr);
    EXPECT_EQ(keysOf(map), (std::vector<std::u16string> {u"Content-Type"}));
}

TEST(CLHashMapTest, IteratesInTheBucketOrderOfTheStringHash)
{
    // "a" hashes to 97 and "q" to 113, both bucket 1 of 16; "b" is 98, bucket 2.
    CLHashMap<CLInteger> map(16, 0.75f);
    // "b" goes in first but comes out last, as bucket order outranks insertion order; "q" and "a"
    // share a bucket and keep theirs.
    for (const char16_t *key : {u"b", u"q", u"a"})
        map.put(CLString(key), new CLInteger(0));
    EXPECT_EQ(keysOf(map), (std::vector<std::u16string> {u"q", u"a", u"b"}));
    // The hash so far is multiplied by 31 before the next unit is added: 31 * 97 + 98 = 3105.
    EXPECT_EQ(CLString(u"ab").hashCode(), 31 * 97 + 98);
}
