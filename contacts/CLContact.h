#pragma once

#include "CLContactDetail.h"
#include "CLContactId.h"
#include "CLContactPhoneNumber.h"
#include "CLStatusCode.h"

#include <QList>
#include <QMap>
#include <QMetaType>
#include <QSharedDataPointer>
#include <QString>

class CLContactData;

// One contact as every part of the program passes it around: an id and an
// ordered list of details. Detail 0 is always the "displayInfo" detail and
// detail 1 the "type" detail. The contact also remembers, per action
// ("voiceCall", "voiceExtension", "busyLamp"), the key of the detail preferred
// for it. Implicitly shared; every change detaches first.
//
// Statuses are of the default category; a null status pointer is allowed.
// Threads: as CLContactDetail.
class CLContact
{
public:
    CLContact();
    CLContact(const CLContact &other);
    CLContact &operator=(const CLContact &other);
    ~CLContact();

    CLContactId id() const;
    void setId(const CLContactId &id);

    // The first detail of the type; detail 0 for an empty name; a new empty
    // untyped detail when there is none.
    CLContactDetail detail(const QString &typeName) const;
    // Every detail of the type in list order; all of them for an empty name.
    QList<CLContactDetail> details(const QString &typeName = QString()) const;
    // The typed shorthands, for example detail<CLContactName>().
    template <class T> T detail() const { return T(detail(QLatin1String(T::Type))); }
    template <class T> QList<T> details() const
    {
        QList<T> typed;
        for (const CLContactDetail &each : details(QLatin1String(T::Type)))
            typed.append(T(each));
        return typed;
    }
    CLContactPhonesList phoneNumbers() const { return details<CLContactPhoneNumber>(); }

    // The value of the key in the first detail of the key's type.
    QString value(const CLContactDetailKey &key) const;
    QVariant variantValue(const CLContactDetailKey &key) const;

    QString displayName() const;
    int type() const;
    void setType(int type);
    // At most the two fixed details and no display name.
    bool isEmpty() const;
    // Leaves only the two fixed details (empty name, type 0); id and preferences stay.
    void clearDetails();

    // Replaces the detail of the same type and key, or appends it.
    bool saveDetail(CLContactDetail *detail, CLStatusCode *status = nullptr);
    // saveDetail for each in order, in time linear in the details of both.
    void saveDetails(const QList<CLContactDetail> &details);
    bool removeDetail(CLContactDetail *detail, CLStatusCode *status = nullptr);

    bool setPreferredDetail(const CLContactDetail &detail, const QString &action, CLStatusCode *status = nullptr);
    CLContactDetail preferredDetail(const QString &action, CLStatusCode *status = nullptr) const;
    QMap<QString, CLContactDetail> preferredDetails() const;
    bool isPreferredDetail(const CLContactDetail &detail, const QString &action, CLStatusCode *status = nullptr) const;

    // Equal ids and equal details in order; preferences take no part.
    bool operator==(const CLContact &other) const;
    bool operator!=(const CLContact &other) const { return !(*this == other); }

private:
    QSharedDataPointer<CLContactData> d;
};

// The number preferred for "voiceCall" / "voiceExtension"; an empty number when none.
CLContactPhoneNumber preferredVoiceNumber(const CLContact &contact);
CLContactPhoneNumber preferredExtensionNumber(const CLContact &contact);

Q_DECLARE_METATYPE(CLContact)
