#pragma once

#include <QString>
#include <QVector>

class CLContact;
class ContactAttributeManager;

// Turns the cached rows of one directory entry into the details of a
// contact: names, organisation, e-mail addresses, notes, a rating and the
// phone numbers with their types, capabilities and preferences.
//
// No state; any thread.
class LdapContactFiller
{
public:
    struct Row
    {
        QString key;
        QString value;
    };

    // attributes tells which phone keys are presence-capable; may be null.
    static void fillContact(const QVector<Row> &rows, CLContact &contact, const ContactAttributeManager *attributes);
};
