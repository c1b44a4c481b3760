/*
 * Keeps the process-wide list of type descriptors and supplies the one that stands for no type, so
 * that keys can hold it in place of a null pointer.
 */
#include "CLContactDetailType.h"

namespace {

class NullContactDetailType : public CLContactDetailType
{
public:
    QLatin1String name() const override { return QLatin1String(""); }
    QLatin1String valueName(int) const override { return QLatin1String(""); }
    int valueOf(const QString &, bool *ok) const override
    {
        if (ok)
            *ok = false;
        return -1;
    }
};

QList<const CLContactDetailType *> &registry()
{
    // Built on first use, so a descriptor registered by another file's static initialiser finds
    // the list ready.
    static QList<const CLContactDetailType *> types;
    return types;
}

} // namespace

CLContactDetailType::~CLContactDetailType() = default;

bool CLContactDetailType::registerType(const CLContactDetailType *type)
{
    if (type)
        registry().append(type);
    return !registry().isEmpty();
}

const QList<const CLContactDetailType *> &CLContactDetailType::registeredTypes()
{
    return registry();
}

const CLContactDetailType *CLContactDetailType::nullType()
{
    static const NullContactDetailType instance;
    return &instance;
}
