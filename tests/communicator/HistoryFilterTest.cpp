/*
 * Checks which entries the history filters let through, on entries built in memory. The first two
 * tests run tables of filter settings against fixed entries, so each row states the full expected
 * outcome, including the entries that must not match. The last one combines both filter kinds in a
 * list, where an entry has to pass all of them. Filters only read the entries, so the same ones
 * serve every row.
 */
#include "HistoryEntry.h"
#include "HistoryFilterList.h"
#include "TextHistoryFilter.h"
#include "TypeAndStatusHistoryFilter.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

struct Party
{
    const char16_t *name;
    const char16_t *number;
    int status;
};

// The caller owns the returned entry. The destinations are allocated here and handed to the entry,
// which is why nothing deletes them.
std::unique_ptr<HistoryEntry> MakeEntry(const char16_t *number, const char16_t *name, int type, bool incoming,
    bool read, std::vector<Party> destinations = {})
{
    std::unique_ptr<HistoryEntry> entry(new HistoryEntry(CLString(number), CLString(name), type, incoming));
    entry->SetRead(read);
    for (const Party &party : destinations) {
        auto *destination = new HistoryDestination(CLString(party.name), CLString(party.number));
        // The constructor leaves the status at 0, so the wanted one is set before the entry takes
        // the destination.
        destination->SetStatus(party.status);
        entry->AddDestination(destination);
    }
    return entry;
}

} // namespace

TEST(HistoryFilterTest, TypeAndStatusFilterTestsEachSetFlagAndTheDestinationStatus)
{
    // The six entries mix kind, direction and read state so that each flag splits them
    // differently. The calls have no destinations; the first message has two with different
    // statuses, which shows that one fitting destination is enough.
    const auto inCall = MakeEntry(u"1", u"a", 257, true, false);
    const auto outCallRead = MakeEntry(u"1", u"a", 513, false, true);
    const auto plainCall = MakeEntry(u"1", u"a", 1, true, true);
    const auto groupCall = MakeEntry(u"1", u"a", 1025, false, false);
    const auto message = MakeEntry(u"1", u"a", 2, false, true, {{u"x", u"9", 0}, {u"y", u"8", 3}});
    const auto messageSent = MakeEntry(u"1", u"a", 0x102, true, false, {{u"x", u"9", 1}});
    const HistoryEntry *entries[]
        = {inCall.get(), outCallRead.get(), plainCall.get(), groupCall.get(), message.get(), messageSent.get()};

    // Every set flag must hold: 1 wants a call, 2 a message, 4 incoming, 8 outgoing, 16 read, 32
    // unread, so 1 | 2 matches nothing. The status mask is not 1 << status: status 1 answers to
    // mask 1, and mask 2 finds nothing here. A mask of 255 also admits entries without
    // destinations; any smaller one rejects them.
    struct Case
    {
        int flags;
        int statusMask;
        std::vector<bool> matches; // per entry above
    } cases[] = {
        {255, 255, {true, true, true, true, true, true}},
        {255 | 1, 0, {false, false, false, false, false, false}}, // 255 ignores the bits, the mask does not
        {1, 255, {true, true, true, true, false, false}},
        {2, 255, {false, false, false, false, true, true}},
        {1 | 2, 255, {false, false, false, false, false, false}},
        {1 | 4, 255, {true, false, true, false, false, false}},
        {8, 255, {false, true, false, true, true, false}},
        {4 | 8, 255, {false, false, false, false, false, false}},
        {1 | 32, 255, {true, false, false, true, false, false}},
        {16, 255, {false, true, true, false, true, false}},
        {16 | 32, 255, {false, false, false, false, false, false}},
        {255, 8, {false, false, false, false, true, false}},
        {255, 4, {false, false, false, false, true, false}},
        {255, 1, {false, false, false, false, false, true}},
        {255, 2, {false, false, false, false, false, false}},
        {2, 1 | 8, {false, false, false, false, true, true}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " mask " << c.statusMask);
        TypeAndStatusHistoryFilter filter(c.flags, c.statusMask);
        for (size_t i = 0; i < c.matches.size(); ++i)
            EXPECT_EQ(filter.Matches(*entries[i]), c.matches[i]) << "entry " << i;
    }
}

TEST(HistoryFilterTest, TextFilterFindsNumbersAsTheyAreAndNamesFolded)
{
    // Accents sit in the stored names while some searches leave them out, so "antonio" and "elia"
    // match only if both sides are folded for case and accent.
    const auto jose = MakeEntry(u"+351 911", u"Jos\u00e9 Ant\u00f3nio", 257, true, false);
    const auto withDestination = MakeEntry(u"555", u"Rui", 2, false, false, {{u"\u00c9lia", u"+44 12 34", 0}});
    // The empty text matches everything. "12" is found only in the destination's number and "elia"
    // only in its name, so the search must cover the destinations as well as the sender.
    struct Case
    {
        const char16_t *text;
        bool matchesJose;
        bool matchesDestination;
    } cases[] = {
        {u"", true, true},
        {u"jose", true, false},
        {u"JOS\u00c9", true, false},
        {u"antonio", true, false},
        {u"911", true, false},
        {u"12", false, true},
        {u"elia", false, true},
        {u"rui", false, true},
        {u"+351", true, false},
        {u"nobody", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(CLString(c.text).toQString().toStdString());
        TextHistoryFilter filter(CLString(c.text));
        EXPECT_EQ(filter.Matches(*jose), c.matchesJose);
        EXPECT_EQ(filter.Matches(*withDestination), c.matchesDestination);
    }
}

TEST(HistoryFilterTest, FilterListNeedsEveryFilterAndKeepsThemByIdentity)
{
    // The first entry passes both filters, the second fails only on the text and the third only on
    // the type, so each filter is seen to reject something.
    const auto call12 = MakeEntry(u"0123", u"a", 257, true, false);
    const auto call = MakeEntry(u"999", u"b", 513, true, false);
    const auto message12 = MakeEntry(u"0123", u"c", 2, true, false);

    // The list receives plain pointers to these stack objects. They are declared before it and so
    // outlive it.
    TypeAndStatusHistoryFilter calls(1, 255);
    TextHistoryFilter text(CLString(u"12"));
    TextHistoryFilter otherText(CLString(u"12"));
    HistoryFilterList list;
    EXPECT_TRUE(list.Matches(*message12)) << "an empty list matches everything";
    list.Add(&calls);
    list.Add(&text);
    EXPECT_TRUE(list.Matches(*call12));
    EXPECT_FALSE(list.Matches(*call));
    EXPECT_FALSE(list.Matches(*message12));

    // Removal compares addresses and returns the removed pointer, or null when the filter was
    // never added. The check after it shows that the text filter still applies.
    EXPECT_EQ(list.Remove(&otherText), nullptr) << "an equal filter is not the same filter";
    EXPECT_FALSE(list.Matches(*call));
    EXPECT_EQ(list.Remove(&text), &text);
    EXPECT_TRUE(list.Matches(*call));
    EXPECT_TRUE(list.Matches(*call12));
    EXPECT_FALSE(list.Matches(*message12));
}
