/*
 * Checks the history value types on their own, with no database or manager behind them. Entries
 * and destinations are built directly, copied, changed and read back; termination reasons are
 * turned from text into numbers and back; events are read both as themselves and through their
 * base type, the way a subscriber receives them. The tests share no state, so each can run alone.
 */
#include "HistoryEntry.h"

#include "AddHistoryEvent.h"
#include "CommunicatorEventTypes.h"
#include "DeleteHistoryEvent.h"
#include "DeleteHistoryGroupEvent.h"
#include "UpdateHistoryEvent.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Goes through QString to a UTF-8 std::string, which gtest can compare and print in a failure.
std::string Text(const CLString &text)
{
    return text.toQString().toStdString();
}

} // namespace

TEST(HistoryEntryTest, StartsAsAnUnreadVisibleEntryOfNow)
{
    // The entry stamps itself with the current time, so the test brackets construction between two
    // clock readings instead of expecting one exact value.
    const int64_t before = CLDateTime::currentTimeMillis();
    HistoryEntry entry(CLString(u"+351210000000"), CLString(u"Ana"), 257, true);
    const int64_t after = CLDateTime::currentTimeMillis();
    EXPECT_EQ(entry.GetId().intValue(), 0);
    EXPECT_FALSE(entry.IsRead());
    EXPECT_TRUE(entry.IsVisible());
    EXPECT_TRUE(entry.IsIncoming());
    EXPECT_TRUE(entry.IsCall());
    EXPECT_GE(entry.GetEntryTime().toMilliseconds(), before);
    EXPECT_LE(entry.GetEntryTime().toMilliseconds(), after);
    EXPECT_TRUE(entry.GetDestinations().isEmpty());
    // Without a message part the pointer is null, yet GetMessage still answers with an empty text
    // and a zero time. Only GetMessagePart tells "no message" from "empty message".
    EXPECT_EQ(entry.GetMessagePart(), nullptr);
    EXPECT_EQ(Text(entry.GetMessage().GetText()), "");
    EXPECT_EQ(entry.GetMessage().GetDeliveryTime().toMilliseconds(), 0);

    HistoryDestination destination(CLString(u"Rui"), CLString(u"200"));
    EXPECT_EQ(destination.GetStatus(), 0);
    EXPECT_TRUE(destination.IsBilled());
    // The time is first set to 5 ms, far below "before", so the last check passes only if
    // SetStatus overwrites it.
    destination.SetStatusTime(CLDateTime(5));
    destination.SetStatus(2);
    EXPECT_EQ(destination.GetStatus(), 2);
    EXPECT_GE(destination.GetStatusTime().toMilliseconds(), before) << "a new status is stamped with now";
}

TEST(HistoryEntryTest, CopiesOwnTheirDestinationsAndMessage)
{
    HistoryEntry original(CLString(u"100"), CLString(u"Ana"), 2, false);
    original.AddDestination(new HistoryDestination(CLString(u"Rui"), CLString(u"200")));
    auto *message = new HistoryMessage();
    message->SetText(CLString(u"hello"));
    // 200 fits an unsigned byte but not a signed one, where it would read back as -56.
    message->SetSmsReference(200);
    original.SetMessage(message);

    HistoryEntry copy(original);
    // Starts with other values in each field, so a field the assignment forgot would show.
    HistoryEntry assigned(CLString(u"x"), CLString(u"y"), 1, true);
    assigned = original;
    // All three changes come after the copying. A copy sharing the destination or message objects
    // would show "changed", status 3 or no message at all.
    original.GetMessagePart()->SetText(CLString(u"changed"));
    original.GetDestinations().get(0)->SetStatus(3);
    original.SetMessage(nullptr);

    for (const HistoryEntry *entry : {&copy, &assigned}) {
        EXPECT_EQ(Text(entry->GetMessage().GetText()), "hello");
        EXPECT_EQ(entry->GetMessage().GetSmsReference(), 200);
        ASSERT_EQ(entry->GetDestinations().count(), 1);
        EXPECT_EQ(entry->GetDestinations().get(0)->GetStatus(), 0);
        EXPECT_EQ(Text(entry->GetFromNumber()), "100");
        EXPECT_FALSE(entry->IsIncoming());
    }
    EXPECT_EQ(original.GetMessagePart(), nullptr);
}

TEST(HistoryEntryTest, TerminationReasonsRoundTripThroughTheirText)
{
    // Matching is case-sensitive and by prefix: "BUSYNESS" still gives 2, while "busy" gives 0.
    // For TRANSFERRED the rest of the text becomes the target, so "TRANSFERRED200" yields "200"
    // and the bare word yields an empty target.
    struct Case
    {
        const char16_t *text;
        int reason;
        const char16_t *target; // afterwards, starting from "unchanged"
    } cases[] = {
        {u"", 0, u"unchanged"},
        {u"ABANDONED", 4, u"unchanged"},
        {u"ANSWERED_ELSEWHERE", 1, u"unchanged"},
        {u"BUSY", 2, u"unchanged"},
        {u"busy", 0, u"unchanged"},
        {u"ERROR", 5, u"unchanged"},
        {u"IGNORED", 3, u"unchanged"},
        {u"PARKED", 6, u"unchanged"},
        {u"TRANSFERRED200", 7, u"200"},
        {u"TRANSFERRED", 7, u""},
        {u"BUSYNESS", 2, u"unchanged"},
        {u"HANGUP", 0, u"unchanged"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(Text(CLString(c.text)));
        CLString target(u"unchanged");
        EXPECT_EQ(TermReasonFromText(CLString(c.text), target), c.reason);
        EXPECT_EQ(Text(target), Text(CLString(c.target)));
    }

    HistoryEntry entry(CLString(u"1"), CLString(u"a"), 257, false);
    const struct
    {
        int reason;
        const char16_t *text;
    } texts[] = {{0, u""}, {2, u"BUSY"}, {7, u"TRANSFERRED200"}, {6, u"PARKED"}, {99, u""}};
    // Set once for all the reasons below, which shows that the target goes into the text for
    // reason 7 but not for BUSY or PARKED.
    entry.SetTransferTarget(CLString(u"200"));
    for (const auto &t : texts) {
        entry.SetTerminationReason(t.reason);
        EXPECT_EQ(Text(TermReasonToText(entry)), Text(CLString(t.text))) << t.reason;
    }
}

TEST(HistoryEntryTest, EventsCarryTheEntryIdOrTheTypeMask)
{
    AddHistoryEvent added;
    EXPECT_EQ(added.GetType(), CommunicatorEventTypes::AddHistoryEvent);
    EXPECT_EQ(added.GetEntryId().intValue(), 0) << "no id yet";
    added.SetEntryId(CLInteger(42));
    EXPECT_EQ(added.GetEntryId().intValue(), 42);
    // The cast selects construction from a general event, which must carry the id over.
    EXPECT_EQ(HistoryEvent(static_cast<const CommunicatorEvent &>(added)).GetEntryId().intValue(), 42);

    EXPECT_EQ(DeleteHistoryEvent().GetType(), CommunicatorEventTypes::DeleteHistoryEvent);
    EXPECT_EQ(UpdateHistoryEvent().GetType(), CommunicatorEventTypes::UpdateHistoryEvent);

    DeleteHistoryGroupEvent group(CLInteger(255));
    EXPECT_EQ(group.GetType(), CommunicatorEventTypes::DeleteHistoryGroupEvent);
    EXPECT_EQ(group.GetTypeMask().intValue(), 255);
    // Reading an event of another kind as a group event gives mask 0, not leftover data.
    EXPECT_EQ(
        DeleteHistoryGroupEvent(static_cast<const CommunicatorEvent &>(AddHistoryEvent())).GetTypeMask().intValue(), 0);
}
