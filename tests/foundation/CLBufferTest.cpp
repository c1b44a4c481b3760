/*
 * Pins the contract of CLBuffer, which owns one block of memory with a length and a capacity. The
 * tests watch capacity and block address as well as content, to show when the block is kept,
 * replaced or handed over. A buffer without memory is a state of its own, distinct from an empty
 * buffer that has a block.
 */
#include "CLBuffer.h"
#include "CLInteger.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

namespace {

std::string bytesOf(const CLBuffer &buffer)
{
    return std::string(reinterpret_cast<const char *>(buffer.data()), buffer.length());
}

CLBuffer bufferOf(const std::string &text)
{
    return CLBuffer(text.data(), static_cast<int>(text.size()));
}

} // namespace

TEST(CLBufferTest, BuffersWithoutMemoryEqualOnlyEachOther)
{
    // Three kinds of empty: no block at all, a block of 16 with nothing in it, and a copy of zero
    // bytes from a non-null pointer, which still counts as having memory. The last two are equal,
    // since capacity plays no part in equals.
    CLBuffer none, otherNone, empty16(16), emptyCopy("", 0), abc = bufferOf("abc"), abcAgain = bufferOf("abc");
    CLBuffer abd = bufferOf("abd"), ab = bufferOf("ab");
    CLInteger notABuffer(0);
    struct Case
    {
        const char *name;
        const CLBuffer &left;
        const CLObject *right;
        bool equal;
    } cases[] = {
        {"no memory vs no memory", none, &otherNone, true},
        {"no memory vs empty with memory", none, &empty16, false},
        {"empty with memory vs no memory", empty16, &none, false},
        {"two empty blocks", empty16, &emptyCopy, true},
        {"same bytes", abc, &abcAgain, true},
        {"other bytes", abc, &abd, false},
        {"prefix", abc, &ab, false},
        {"not a buffer", none, &notABuffer, false},
        {"null", abc, nullptr, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.left.equals(c.right), c.equal);
    }
    EXPECT_EQ(empty16.capacity(), 16u);
    EXPECT_EQ(empty16.length(), 0u);
}

TEST(CLBufferTest, HashSumsBytesAsSignedValues)
{
    const uint8_t oneAndMinusOne[] = {0x01, 0xFF};
    // 0xFF counts as -1, so the sum is 0; as unsigned bytes it would be 256.
    EXPECT_EQ(CLBuffer(oneAndMinusOne, 2).hashCode(), 0);
    const uint8_t mixed[] = {0x80, 0x7F, 0x10};
    EXPECT_EQ(CLBuffer(mixed, 3).hashCode(), -128 + 127 + 16);
    EXPECT_EQ(CLBuffer().hashCode(), 0);
}

TEST(CLBufferTest, ConstructorFromNullDataHoldsNothing)
{
    // The count is ignored when there is no data, so the buffer doesn't claim five bytes it lacks.
    CLBuffer fromNull(nullptr, 5);
    EXPECT_FALSE(fromNull.hasMemory());
    EXPECT_EQ(fromNull.length(), 0u);
    EXPECT_EQ(fromNull.capacity(), 0u);
}

// Each append makes the capacity exactly the new length: 1, then 1 + 3 = 4, then 4 + 2 = 6. Code
// that appends many small pieces should reserve room first, or each piece costs a new block.
TEST(CLBufferTest, GrowsToExactlyTheSizeNeeded)
{
    CLBuffer buffer;
    ASSERT_TRUE(buffer.append(uint8_t('a')));
    EXPECT_EQ(buffer.capacity(), 1u);
    ASSERT_TRUE(buffer.append("bcd", 3));
    EXPECT_EQ(buffer.capacity(), 4u);
    ASSERT_TRUE(buffer.append(bufferOf("ef")));
    EXPECT_EQ(buffer.capacity(), 6u);
    EXPECT_EQ(bytesOf(buffer), "abcdef");

    // The argument counts free bytes beyond the length, so 6 + 3 gives 9. For reserve, further
    // down, it is the total capacity.
    ASSERT_TRUE(buffer.ensureAvailable(3));
    EXPECT_EQ(buffer.capacity(), 9u);
    EXPECT_EQ(buffer.available(), 3u);
    ASSERT_TRUE(buffer.ensureAvailable(2));
    EXPECT_EQ(buffer.capacity(), 9u) << "enough room already";
    ASSERT_TRUE(buffer.reserve(4));
    EXPECT_EQ(buffer.capacity(), 9u) << "reserve never shrinks";
    ASSERT_TRUE(buffer.reserve(12));
    EXPECT_EQ(buffer.capacity(), 12u);
    EXPECT_EQ(bytesOf(buffer), "abcdef");

    // Filling reserved room does not reallocate.
    const uint8_t *block = buffer.data();
    // 6 + 6 bytes fill the capacity of 12 exactly. The unchanged address shows that pointers into
    // the block stay valid while the room suffices.
    ASSERT_TRUE(buffer.append("ghijkl", 6));
    EXPECT_EQ(buffer.data(), block);
    EXPECT_EQ(bytesOf(buffer), "abcdefghijkl");
}

TEST(CLBufferTest, AppendingItsOwnBytesSurvivesTheBlockMoving)
{
    CLBuffer buffer = bufferOf("xy");
    // The source lies in the block that has to grow. Once that block moves, the old pointer is
    // stale, so append must still find the bytes to copy.
    ASSERT_TRUE(buffer.append(buffer));
    EXPECT_EQ(bytesOf(buffer), "xyxy");
    // From index 1, two bytes of "xyxy" are "yx".
    ASSERT_TRUE(buffer.append(buffer.at(1), 2));
    EXPECT_EQ(bytesOf(buffer), "xyxyyx");
}

TEST(CLBufferTest, RejectsNegativeCountsAndLeavesBufferUnchanged)
{
    CLBuffer buffer = bufferOf("abc");
    EXPECT_FALSE(buffer.append("x", -1));
    EXPECT_FALSE(buffer.append(nullptr, 2));
    EXPECT_FALSE(buffer.ensureAvailable(-1));
    // Null is accepted with a count of 0, while a null pointer with bytes to copy is refused.
    EXPECT_TRUE(buffer.append(nullptr, 0));
    EXPECT_EQ(bytesOf(buffer), "abc");
    EXPECT_EQ(buffer.capacity(), 3u);
}

TEST(CLBufferTest, NeverGrowsPastWhatAnIntCanCount)
{
    CLBuffer small = bufferOf("x");
    // One byte is in use, so INT_MAX more would overflow an int. The move below would also end at
    // INT_MAX + 1.
    EXPECT_FALSE(small.ensureAvailable(INT_MAX));
    EXPECT_FALSE(small.move(INT_MAX, 0));
    EXPECT_EQ(small.capacity(), 1u);
    EXPECT_EQ(bytesOf(small), "x");
}

TEST(CLBufferTest, SetLengthIsCutToTheCapacity)
{
    CLBuffer buffer(10);
    buffer.setLength(100);
    EXPECT_EQ(buffer.length(), 10u);
    buffer.setLength(4);
    EXPECT_EQ(buffer.length(), 4u);
    // Clearing drops the length but keeps the block for reuse; dispose gives up the memory too.
    buffer.clear();
    EXPECT_EQ(buffer.length(), 0u);
    EXPECT_EQ(buffer.capacity(), 10u);
    EXPECT_TRUE(buffer.hasMemory());
}

// The bytes from from up to the length go to to, and the length becomes to + length - from. Moving
// "abcde" from 3 to 0 leaves 0 + 5 - 3 = 2 bytes; moving "ab" from 0 to 2 leaves 4 and makes the
// buffer grow. A from equal to the length moves nothing and succeeds, while one beyond it is
// refused.
TEST(CLBufferTest, MoveShiftsTheTailInEitherDirection)
{
    struct Case
    {
        const char *name;
        std::string start;
        int to, from;
        bool ok;
        std::string result; // "?" marks a byte whose value is not defined
    } cases[] = {
        {"drop first three", "abcde", 0, 3, true, "de"},
        {"drop all", "abcde", 0, 5, true, ""},
        {"open a gap at the front", "ab", 2, 0, true, "??ab"},
        {"shift right by one", "abc", 1, 0, true, "?abc"},
        {"overlapping left shift", "abcdef", 1, 3, true, "?def"},
        {"from beyond length", "abc", 0, 4, false, "abc"},
        {"nothing to move", "abc", 3, 3, true, "abc"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CLBuffer buffer = bufferOf(c.start);
        EXPECT_EQ(buffer.move(c.to, c.from), c.ok);
        std::string got = bytesOf(buffer);
        // The sizes must match before the loop, which uses one index for both strings.
        ASSERT_EQ(got.size(), c.result.size());
        for (size_t i = 0; i < got.size(); ++i) {
            if (c.result[i] != '?') {
                EXPECT_EQ(got[i], c.result[i]) << "at " << i;
            }
        }
    }
}

TEST(CLBufferTest, AssignmentReusesTheBlockOnlyWhenLongEnough)
{
    CLBuffer longer = bufferOf("abcdef");
    const uint8_t *block = longer.data();
    longer = bufferOf("xy");
    // Two bytes fit into the length of 6, so the block stays and the capacity remains 6.
    EXPECT_EQ(longer.data(), block);
    EXPECT_EQ(bytesOf(longer), "xy");
    EXPECT_EQ(longer.capacity(), 6u);

    CLBuffer shorter = bufferOf("x");
    // The room reserved here doesn't count. Assignment looks at the length of 1, which is too
    // short for 4 bytes, so the block of 32 gives way to one of 4.
    shorter.reserve(32);
    shorter = bufferOf("abcd");
    EXPECT_EQ(bytesOf(shorter), "abcd");
    EXPECT_EQ(shorter.capacity(), 4u) << "a block of exactly the other's length";

    CLBuffer self = bufferOf("same");
    CLBuffer &alias = self;
    // Assigning a buffer to itself must not release the block before copying from it.
    self = alias;
    EXPECT_EQ(bytesOf(self), "same");
}

TEST(CLBufferTest, CopyHasExactlyTheOthersLength)
{
    CLBuffer source(64);
    source.append("abc", 3);
    CLBuffer copy(source);
    // The spare room isn't copied: 64 bytes of capacity with 3 in use give a copy of 3, in a block
    // of its own.
    EXPECT_EQ(copy.capacity(), 3u);
    EXPECT_TRUE(copy.equals(&source));
    EXPECT_NE(copy.data(), source.data());

    // Written with parentheses alone, this would declare a function instead of a buffer.
    CLBuffer emptyCopy {CLBuffer()};
    EXPECT_FALSE(emptyCopy.hasMemory());
}

TEST(CLBufferTest, ReleaseAndAttachHandTheBlockOver)
{
    CLBuffer buffer = bufferOf("abc");
    // From here the test holds the block, and the buffer is back to having no memory, so a second
    // release gives null.
    uint8_t *block = buffer.release();
    ASSERT_NE(block, nullptr);
    EXPECT_FALSE(buffer.hasMemory());
    EXPECT_EQ(buffer.length(), 0u);
    EXPECT_EQ(buffer.capacity(), 0u);
    EXPECT_EQ(buffer.release(), nullptr);

    CLBuffer other = bufferOf("old");
    // Ownership passes on to the second buffer, so the test doesn't free the block itself. The 3
    // becomes both length and capacity.
    other.attach(block, 3);
    EXPECT_EQ(bytesOf(other), "abc");
    EXPECT_EQ(other.capacity(), 3u);

    other.dispose();
    EXPECT_FALSE(other.hasMemory());
    EXPECT_EQ(other.length(), 0u);
    EXPECT_EQ(other.capacity(), 0u);
}
