/*
 * Checks a list that owns its string pieces and can fold them into one. Pieces are added either by
 * reference, which leaves the argument with the caller, or by heap pointer, which hands it to the
 * list if the insertion succeeds. Joining changes the list itself: the joined string replaces the
 * pieces and still belongs to the list.
 */
#include "CLStringList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Reads the pieces through the list's iterator in order and copies them, so the result stays
// usable after the list changes.
std::vector<std::string> piecesOf(CLStringList &list)
{
    std::vector<std::string> pieces;
    CLList<CLString>::Iterator it(list);
    while (it.hasNext())
        pieces.push_back(it.next()->toQString().toStdString());
    return pieces;
}

} // namespace

TEST(CLStringListTest, JoinLeavesTheJoinedStringAsTheOnlyPiece)
{
    CLStringList list;
    ASSERT_TRUE(list.append(CLString(u"ab")));
    ASSERT_TRUE(list.append(new CLString(u"cd")));
    EXPECT_EQ(list.totalLength(), 4);
    CLString *joined = list.join();
    ASSERT_NE(joined, nullptr);
    EXPECT_TRUE(*joined == u"abcd");
    // Capacity is counted in bytes: four units of two bytes plus two for the terminator make 10.
    EXPECT_EQ(joined->capacity(), 2 * 4 + 2) << "allocated once at the exact length";
    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(list.get(0), joined);
    EXPECT_EQ(list.join(), joined) << "a single piece is returned as it is";
}

TEST(CLStringListTest, EmptyListJoinsToOneEmptyPiece)
{
    CLStringList list;
    CLString *joined = list.join();
    // Joining never gives null here, even for an empty list, which ends up with one empty piece.
    ASSERT_NE(joined, nullptr);
    EXPECT_TRUE(joined->isEmpty());
    EXPECT_EQ(list.count(), 1);
}

TEST(CLStringListTest, InsertsAtTheFrontMiddleAndEnd)
{
    CLStringList list;
    list.append(CLString(u"b"));
    list.append(CLString(u"d"));
    ASSERT_TRUE(list.prepend(CLString(u"a")));
    // The list is a, b, d at this point, so index 2 falls between b and d. Index 4 on the next
    // line equals the new count and is therefore an append.
    ASSERT_TRUE(list.insertAt(2, new CLString(u"c")));
    ASSERT_TRUE(list.insertAt(4, new CLString(u"e")));
    ASSERT_TRUE(list.prepend(new CLString(u"_")));
    // The tail is still the last piece after the rebuilds.
    ASSERT_TRUE(list.append(CLString(u"f")));
    EXPECT_EQ(piecesOf(list), (std::vector<std::string> {"_", "a", "b", "c", "d", "e", "f"}));
    EXPECT_TRUE(*list.join() == u"_abcdef");
}

TEST(CLStringListTest, InsertBeyondTheEndLeavesTheStringWithTheCaller)
{
    CLStringList list;
    list.append(CLString(u"only"));
    CLString kept(u"kept");
    // This string lives on the stack, so the list must neither keep nor delete it when it refuses.
    // With one piece, index 1 would be the last position allowed.
    EXPECT_FALSE(list.insertAt(2, &kept));
    EXPECT_FALSE(list.insertAt(-1, &kept));
    EXPECT_EQ(list.count(), 1);
    EXPECT_TRUE(kept == u"kept");
}

TEST(CLStringListTest, ClearDeletesThePieces)
{
    CLStringList list;
    list.append(CLString(u"x"));
    list.append(CLString(u"yz"));
    list.clear();
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.totalLength(), 0);
}
