#pragma once

#include <QSharedDataPointer>
#include <QString>
#include <QtGlobal>

class CLContactIdPrivate;

// Who owns a contact and under which number: the back-end's own number for it
// (0: none) and the back-end's URI ("contacts:local", "contacts:lync", or
// "qb:ldap:" and the repository name). Implicitly shared; setters detach.
class CLContactId
{
public:
    CLContactId();
    CLContactId(qint64 localId, const QString &backendUri);
    CLContactId(const CLContactId &other);
    CLContactId &operator=(const CLContactId &other);
    ~CLContactId();

    qint64 localId() const;
    void setLocalId(qint64 localId);
    QString backendUri() const;
    void setBackendUri(const QString &uri);

    // A non-zero local id and a URI.
    bool isValid() const;

    bool operator==(const CLContactId &other) const;
    bool operator!=(const CLContactId &other) const { return !(*this == other); }
    // By URI (case-sensitive), then by local id.
    bool operator<(const CLContactId &other) const;

private:
    QSharedDataPointer<CLContactIdPrivate> d;
};

uint qHash(const CLContactId &id);
