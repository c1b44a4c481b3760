#pragma once

#include "CLContactDetailKey.h"

#include <QHash>
#include <QList>
#include <QSharedDataPointer>
#include <QString>
#include <QVariant>

class CLContactDetailData;

// One typed part of a contact (a name, a phone number, an e-mail address ...):
// a type name and values by detail key. Each new data block takes the next
// number of a process-wide counter as its key, which identifies the detail
// inside its contact; copies and detaches keep it. Implicitly shared; every
// change detaches first.
//
// Threads: copies of one value may be used on several threads at once; one
// object may not be written while another thread uses it.
class CLContactDetail
{
public:
    // The access constraint bit that marks a detail as irremovable.
    static constexpr int Irremovable = 2;

    CLContactDetail();
    explicit CLContactDetail(const char *typeName);
    explicit CLContactDetail(const QString &typeName);
    CLContactDetail(const CLContactDetail &other);
    // A share of other when it is of typeName, else a new empty detail of typeName.
    CLContactDetail(const CLContactDetail &other, const QString &typeName);
    CLContactDetail &operator=(const CLContactDetail &other);
    virtual ~CLContactDetail();

    QString typeName() const;
    int key() const;
    int accessConstraints() const;
    void setAccessConstraints(int constraints);

    // An invalid value removes the key (true when one was removed).
    bool setValue(const CLContactDetailKey &key, const QVariant &value);
    bool removeValue(const CLContactDetailKey &key);
    // The value as text; empty when absent.
    QString value(const CLContactDetailKey &key) const;
    // Invalid when absent.
    QVariant variantValue(const CLContactDetailKey &key) const;
    QList<CLContactDetailKey> keys() const;
    // No values at all.
    bool isEmpty() const;
    // A fresh key, so that saving the detail adds it instead of replacing its original.
    void resetKey();

    // Same type name and equal values; keys and access constraints take no part.
    bool operator==(const CLContactDetail &other) const;
    bool operator!=(const CLContactDetail &other) const { return !(*this == other); }

protected:
    // The casting assignment of the typed details.
    void assign(const CLContactDetail &other, const QString &typeName);

private:
    QSharedDataPointer<CLContactDetailData> d;
};
