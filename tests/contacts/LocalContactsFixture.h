/*
 * Gives a test a local back-end over a signed-in communicator whose home is a temporary directory,
 * so tests share no stored contacts. SetUp builds from the folder upwards and TearDown goes the
 * other way, since the back-end and the recorder both use the communicator. The helpers build,
 * store and find contacts through the back-end, while the row count asks the user's database
 * directly, so a test can compare both views.
 */
#pragma once

#include "ContactsFixture.h"
#include "ServiceId.h"

#include "CLContactEmail.h"
#include "CLContactName.h"
#include "CLContactPhoneNumber.h"
#include "LocalContactsBackend.h"
#include "SqliteDatabase.h"

#include <initializer_list>

// An address book over a real per-user database in a temporary folder, with
// the contact events recorded.
class LocalContactsFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        m_test.reset(new ContactsCommunicator(m_home.path()));
        ASSERT_TRUE(m_test->isInitialized());
        ASSERT_TRUE(m_test->signIn().isSuccess());
        // Made after the sign-in, because the database it works on belongs to the signed-in user.
        m_backend.reset(new LocalContactsBackend(&m_test->communicator()));
        m_events.reset(new ContactEventRecorder(m_test->communicator().GetEventDispatcher()));
    }

    // GoogleTest calls this even when SetUp stopped at a failed assertion; resetting a pointer
    // that was never filled does nothing.
    void TearDown() override
    {
        m_events.reset();
        m_backend.reset();
        m_test.reset();
    }

    static CLContact makeContact(const QString &first, const QString &last,
        std::initializer_list<const char *> numbers = {}, std::initializer_list<const char *> emails = {})
    {
        // The contact gets no id here; one is there to read only after a save.
        CLContact contact;
        CLContactName name;
        name.setValue(NAME_FIRST, first);
        name.setValue(NAME_LAST, last);
        contact.saveDetail(&name);
        for (const char *number : numbers) {
            CLContactPhoneNumber phone;
            phone.setNumber(QString::fromUtf8(number));
            phone.setType(1, QString());
            contact.saveDetail(&phone);
        }
        for (const char *address : emails) {
            CLContactEmail email;
            email.setValue(EMAIL_ADDRESS, QString::fromUtf8(address));
            contact.saveDetail(&email);
        }
        return contact;
    }

    // Saves the contacts as one batch; their ids in order.
    QList<CLContactId> store(QList<CLContact> contacts)
    {
        QList<CLStatusCode> statuses;
        // The save works on this function's own copy of the list and the ids are read from it, so
        // the caller's contacts stay without them. A fatal assertion cannot be used in a function
        // that returns a value.
        EXPECT_TRUE(m_backend->saveContacts(contacts, &statuses));
        QList<CLContactId> ids;
        for (const CLContact &contact : contacts)
            ids.append(contact.id());
        return ids;
    }

    // The first names of the contacts a search finds, sorted.
    QStringList firstNamesFound(const QString &text, int type = ContactSearchFilter::TextSearch)
    {
        QList<CLContact> found;
        EXPECT_TRUE(m_backend->listContacts(found, ContactSearchFilter(text, type)).isSuccess());
        QStringList names;
        for (const CLContact &contact : found)
            names.append(contact.value(NAME_FIRST));
        // Sorting keeps the expected lists independent of the order in which the back-end finds
        // contacts.
        names.sort();
        return names;
    }

    int rowCount(const char16_t *table)
    {
        // A table name cannot be bound as an SQL parameter, so it is joined into the statement.
        CLString sql(u"SELECT COUNT(*) FROM ");
        sql.append(table);
        return storage().GetDatabase(StorageManager::DATABASE_USER)->queryValue(sql, nullptr).toInt();
    }

    // These accessors dereference what SetUp made, so they hold only between SetUp and TearDown.
    StorageManager &storage() { return *m_test->communicator().GetService<StorageManager>(kStorageServiceId); }
    LocalContactsBackend &backend() { return *m_backend; }
    ContactEventRecorder &events() { return *m_events; }
    ContactsCommunicator &test() { return *m_test; }

private:
    // Declared first and so destroyed last, after the objects that keep files in the folder.
    QTemporaryDir m_home;
    std::unique_ptr<ContactsCommunicator> m_test;
    std::unique_ptr<LocalContactsBackend> m_backend;
    std::unique_ptr<ContactEventRecorder> m_events;
};
