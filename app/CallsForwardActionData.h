#pragma once

#include "CallsForwardingSettings.h"

#include <QDateTime>
#include <QMetaType>
#include <QVariant>

// What a call-forwarding menu entry sends when triggered: the forwarding type
// (1 immediate, 2 on busy, 3 on no answer) and the rule. The stamp is when the
// entry was last made or matched; the least recently used custom entry is
// the one recycled.
struct CallsForwardActionData
{
    int cfwType = 0;
    CallsForwardingSettings settings;
    QDateTime stamp = freshStamp();

    CallsForwardActionData() = default;
    CallsForwardActionData(int type, const CallsForwardingSettings &rule)
        : cfwType(type)
        , settings(rule)
    { }

    // The value held by a variant; a default value when it holds none.
    static CallsForwardActionData fromVariant(const QVariant &value, bool *ok = nullptr);

    // The current UTC time, later than every stamp handed out before: two
    // entries touched within one millisecond still have an order.
    static QDateTime freshStamp();
};

Q_DECLARE_METATYPE(CallsForwardActionData)
