/*
 * Holds one typed set of values in implicitly shared data, together with a key that identifies the
 * detail. Each newly built detail takes the next key from a process-wide counter, while copies
 * keep the key of their source, even after a change detaches them. That is how an edited copy can
 * be matched with its original until resetKey breaks the tie. Equality looks at the type name and
 * the values only.
 */
#include "CLContactDetail.h"

#include <QAtomicInt>

namespace {

// Atomic, so details built in different threads get different keys. The first is 1; the numbers
// start again with each run, so they identify nothing across runs.
QAtomicInt detailKeyCounter(1);

int nextDetailKey()
{
    return detailKeyCounter.fetchAndAddOrdered(1);
}

} // namespace

class CLContactDetailData : public QSharedData
{
public:
    explicit CLContactDetailData(const QString &typeName = QString())
        : key(nextDetailKey())
        , typeName(typeName)
    { }
    // Used when shared data detaches: it copies the key and does not draw a new one.
    CLContactDetailData(const CLContactDetailData &other) = default;
    virtual ~CLContactDetailData() = default;

    int key;
    int accessConstraints = 0;
    QString typeName;
    QHash<CLContactDetailKey, QVariant> values;
};

CLContactDetail::CLContactDetail()
    : d(new CLContactDetailData)
{ }

CLContactDetail::CLContactDetail(const char *typeName)
    : d(new CLContactDetailData(QLatin1String(typeName)))
{ }

CLContactDetail::CLContactDetail(const QString &typeName)
    : d(new CLContactDetailData(typeName))
{ }

CLContactDetail::CLContactDetail(const CLContactDetail &other) = default;

CLContactDetail::CLContactDetail(const CLContactDetail &other, const QString &typeName)
    : d(other.d->typeName == typeName ? other.d
                                      : QSharedDataPointer<CLContactDetailData>(new CLContactDetailData(typeName)))
{ }

CLContactDetail &CLContactDetail::operator=(const CLContactDetail &other) = default;

CLContactDetail::~CLContactDetail() = default;

void CLContactDetail::assign(const CLContactDetail &other, const QString &typeName)
{
    if (this == &other)
        return;
    if (other.d->typeName == typeName)
        d = other.d;
    else
        d = new CLContactDetailData(typeName);
}

QString CLContactDetail::typeName() const
{
    return d->typeName;
}

int CLContactDetail::key() const
{
    return d->key;
}

int CLContactDetail::accessConstraints() const
{
    return d->accessConstraints;
}

void CLContactDetail::setAccessConstraints(int constraints)
{
    d->accessConstraints = constraints;
}

bool CLContactDetail::setValue(const CLContactDetailKey &key, const QVariant &value)
{
    // An invalid variant removes the entry, so none is ever stored through here; the result then
    // tells whether there was one.
    if (!value.isValid())
        return d->values.remove(key) > 0;
    d->values.insert(key, value);
    return true;
}

bool CLContactDetail::removeValue(const CLContactDetailKey &key)
{
    return d->values.remove(key) > 0;
}

QString CLContactDetail::value(const CLContactDetailKey &key) const
{
    return d->values.value(key).toString();
}

QVariant CLContactDetail::variantValue(const CLContactDetailKey &key) const
{
    // A missing key gives an invalid variant, which value() turns into an empty string.
    return d->values.value(key);
}

QList<CLContactDetailKey> CLContactDetail::keys() const
{
    return d->values.keys();
}

bool CLContactDetail::isEmpty() const
{
    return d->values.isEmpty();
}

void CLContactDetail::resetKey()
{
    d->key = nextDetailKey();
}

bool CLContactDetail::operator==(const CLContactDetail &other) const
{
    if (d == other.d)
        return true;
    // Key and access constraints take no part, so two separately built details with the same
    // content are equal.
    return d->typeName == other.d->typeName && d->values == other.d->values;
}
