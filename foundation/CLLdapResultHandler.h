#pragma once

#include <QByteArray>
#include <QString>

class CLStatusCode;

// Receives a search one value at a time, so that a caller can stream a large
// directory into its own store. All calls come on the thread that called
// CLLdapSession::search, before search returns.
class CLLdapResultHandler
{
public:
    virtual ~CLLdapResultHandler() = default;

    // The search ran to its end or the handler stopped it; not called when
    // the search failed (search returns that failure instead).
    virtual void onSearchCompleted(const CLStatusCode &status) = 0;
    // A new entry; false stops the search before any of its values.
    virtual bool onEntryStart(const QString &dn) = 0;
    // One value of one attribute, the bytes as the server sent them (UTF-8
    // for text syntaxes). value refers to the LDAP library's memory: copy it
    // to keep it past the call.
    virtual void onAttributeValue(const QString &attribute, const QByteArray &value) = 0;
    // The entry's values are all delivered; false stops the search.
    virtual bool onEntryEnd(const QString &dn) = 0;
};
