/*
 * Builds contact and import events and reads their values back, both from the typed events and
 * through a view made from a plain CommunicatorEvent. The ids have to survive being copied into
 * the plain type, since a receiver may hold only that and wrap it again to read them. Import
 * events are checked in their two forms, progress with a contact and an error without one.
 */
#include "ContactListResetEvent.h"
#include "ContactsAddedEvent.h"
#include "ContactsDeletedEvent.h"
#include "ContactsUpdatedEvent.h"
#include "ImportProgressEvent.h"

#include "CLContactName.h"
#include "CommunicatorEventTypes.h"

#include <gtest/gtest.h>

TEST(ContactEventsTest, EventsCarryIdsAndTheirOwnTypes)
{
    const QList<CLContactId> ids = {CLContactId(1, "contacts:local"), CLContactId(7, "contacts:lync")};
    const ContactsAddedEvent added(ids);
    EXPECT_EQ(added.getContactIds(), ids);
    // The bulk id is optional; left out, it reads as an empty string.
    EXPECT_TRUE(added.getBulkId().isEmpty());
    EXPECT_EQ(ContactsAddedEvent(ids, "{bulk}").getBulkId(), QStringLiteral("{bulk}"));
    EXPECT_TRUE(added.GetType() == CommunicatorEventTypes::ContactsAddedEvent);

    const ContactsDeletedEvent deleted(ids);
    EXPECT_EQ(deleted.getContactIds(), ids);
    EXPECT_TRUE(deleted.GetType() == CommunicatorEventTypes::ContactsDeletedEvent);
    const ContactsUpdatedEvent updated(ids);
    EXPECT_TRUE(updated.GetType() == CommunicatorEventTypes::ContactsUpdatedEvent);

    // A copy seen as a plain event still answers through a typed view.
    const CommunicatorEvent plain(updated);
    // Copying into the base type cuts off the derived part, so this works only if the ids are kept
    // in the base event's own data.
    EXPECT_EQ(ContactIdsEvent(plain).getContactIds(), ids);

    const ContactListResetEvent reset("contacts:lync");
    EXPECT_EQ(reset.getBackendUri(), QStringLiteral("contacts:lync"));
    EXPECT_TRUE(reset.GetType() == CommunicatorEventTypes::ContactListResetEvent);
    // An event without ids answers with none.
    EXPECT_TRUE(
        ContactIdsEvent(CommunicatorEvent(CommunicatorEventTypes::ContactsDeletedEvent)).getContactIds().isEmpty());
}

TEST(ContactEventsTest, ImportProgressCarriesTheContactOrAnError)
{
    CLContact contact;
    CLContactName name;
    name.setValue(NAME_FIRST, "Ann");
    // The detail gives the contact content, so the comparison below could not pass with an empty
    // contact returned by mistake.
    contact.saveDetail(&name);
    const ImportProgressEvent progress(3, 1, 10, contact);
    EXPECT_EQ(progress.getImportId(), 3);
    EXPECT_EQ(progress.getProgress(), 1);
    EXPECT_EQ(progress.getTotal(), 10);
    EXPECT_TRUE(progress.getContact() == contact);
    // No error reads as -1, not 0, so a test for failure has to compare with that.
    EXPECT_EQ(progress.getErrorCode(), -1);

    const ImportProgressEvent failed = ImportProgressEvent::error(4, ImportProgressEvent::ErrorNoMapping);
    EXPECT_EQ(failed.getErrorCode(), 1);
    EXPECT_TRUE(failed.getContact().isEmpty());
    // An error event has no total, so a receiver should check the error code before it works out a
    // percentage.
    EXPECT_EQ(failed.getTotal(), 0);
}
