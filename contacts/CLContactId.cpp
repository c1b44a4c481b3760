/*
 * Holds a contact's back-end URI and number in one shared block. Copies point at the same block; a
 * setter reaches it through the non-const d, which detaches, so other copies keep their values.
 */
#include "CLContactId.h"

#include <QHash>

class CLContactIdPrivate : public QSharedData
{
public:
    virtual ~CLContactIdPrivate() = default;
    qint64 localId = 0;
    QString backendUri;
};

// Even a default id has a block, so getters and comparisons follow d without a null check.
CLContactId::CLContactId()
    : d(new CLContactIdPrivate)
{ }

CLContactId::CLContactId(qint64 localId, const QString &backendUri)
    : d(new CLContactIdPrivate)
{
    d->localId = localId;
    d->backendUri = backendUri;
}

CLContactId::CLContactId(const CLContactId &other) = default;
CLContactId &CLContactId::operator=(const CLContactId &other) = default;
CLContactId::~CLContactId() = default;

qint64 CLContactId::localId() const
{
    return d->localId;
}

void CLContactId::setLocalId(qint64 localId)
{
    d->localId = localId;
}

QString CLContactId::backendUri() const
{
    return d->backendUri;
}

void CLContactId::setBackendUri(const QString &uri)
{
    d->backendUri = uri;
}

bool CLContactId::isValid() const
{
    return d->localId != 0 && !d->backendUri.isEmpty();
}

bool CLContactId::operator==(const CLContactId &other) const
{
    // Ids that share one block are equal without comparing the strings.
    return d == other.d || (d->localId == other.d->localId && d->backendUri == other.d->backendUri);
}

bool CLContactId::operator<(const CLContactId &other) const
{
    const int byUri = QString::compare(d->backendUri, other.d->backendUri, Qt::CaseSensitive);
    if (byUri != 0)
        return byUri < 0;
    return d->localId < other.d->localId;
}

uint qHash(const CLContactId &id)
{
    // Built from the two parts operator== compares, so equal ids hash alike.
    return qHash(id.backendUri(), 0) + qHash(id.localId(), 0);
}
