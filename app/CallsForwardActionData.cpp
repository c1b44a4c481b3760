/*
 * Unpacks a forwarding entry from a QVariant by its exact metatype, and hands out strictly
 * increasing UTC stamps.
 */
#include "CallsForwardActionData.h"

namespace {

const int kMetaTypeId = qRegisterMetaType<CallsForwardActionData>("CallsForwardActionData");

} // namespace

CallsForwardActionData CallsForwardActionData::fromVariant(const QVariant &value, bool *ok)
{
    const bool held = value.userType() == kMetaTypeId;
    if (ok)
        *ok = held;
    return held ? value.value<CallsForwardActionData>() : CallsForwardActionData();
}

QDateTime CallsForwardActionData::freshStamp()
{
    // GUI thread only, like the menus that use it.
    static qint64 last = 0;
    // With last at 1000 and the clock still at 1000, or set back to 990, this gives 1001.
    last = qMax(last + 1, QDateTime::currentMSecsSinceEpoch());
    return QDateTime::fromMSecsSinceEpoch(last, Qt::UTC);
}
