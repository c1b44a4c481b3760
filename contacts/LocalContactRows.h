#pragma once

#include "CLContact.h"
#include "CLList.h"
#include "CLObjectHashMap.h"
#include "CLStringList.h"

// The mapping between contacts and the rows of the address book's three
// tables (Contacts, ContactPhones, ContactEmails). No state; any thread.
class LocalContactRows
{
public:
    // The columns read and inserted, in table order; a contact is inserted
    // with its search text too (contactInsertColumns), which is never read.
    static const CLStringList &contactColumns();
    static const CLStringList &contactInsertColumns();
    static const CLStringList &phoneColumns();
    static const CLStringList &emailColumns();

    // An empty contact when the row has no assigned_uid. The id is not set.
    static CLContact contactFromRow(const CLObjectHashMap &row);
    // The row's "id", or -1 when it has none.
    static qint64 rowId(const CLObjectHashMap &row);
    // The contact the phone or e-mail row belongs to, or -1.
    static qint64 ownerId(const CLObjectHashMap &row);
    // Adds the phone (made preferred for its contexts) or the e-mail address of
    // the row; nothing for a row without a number or address.
    static void addPhone(CLContact &contact, const CLObjectHashMap &row);
    static void addEmail(CLContact &contact, const CLObjectHashMap &row);

    // The Contacts row of a contact with its search text, without bulk_id.
    static CLObjectHashMap *contactRow(const CLContact &contact);
    // Every field a text search looks in, folded, one per line so that a match
    // never spans two: names, organisation, e-mail addresses and numbers.
    static QString searchText(const CLContact &contact);
    // The phone and e-mail rows of a contact stored under localId.
    static void appendPhoneRows(const CLContact &contact, int localId, CLList<CLObjectHashMap> &rows);
    static void appendEmailRows(const CLContact &contact, int localId, CLList<CLObjectHashMap> &rows);
};
