#pragma once

#include "CLContact.h"

#include <QString>

// What the call history shows for a number: a name, a second line and the
// contact the number belongs to (empty when none). Shared through
// QSharedPointer between the resolver and every holder, so later updates by
// the resolver are seen by all.
class PhoneNumberInfo
{
public:
    QString name() const { return m_name; }
    QString detail() const { return m_detail; }
    CLContact contact() const { return m_contact; }
    // RATING_VALUE of the contact; 0 without one.
    int rating() const { return m_contact.isEmpty() ? 0 : m_contact.variantValue(RATING_VALUE).toInt(); }
    QList<CLContactDetail> urls() const
    {
        return m_contact.isEmpty() ? QList<CLContactDetail>() : m_contact.details(QStringLiteral("Url"));
    }

    QString m_number; // the number searched (after the mapping's rewrite)
    QString m_name;
    QString m_detail;
    CLContact m_contact;
};
