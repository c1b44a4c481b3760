/*
 * Holds a call's fields behind a shared data pointer, so copying a call copies only the pointer
 * until one copy is written to. Without data the value is null: getters then answer with empty
 * strings or zeros, and setters do nothing. A call becomes non-null only through the constructor
 * that takes a reference, or by copying such a call.
 */
#include "OcpCall.h"

#include <QSharedData>

namespace ocp {

class OcpCallData : public QSharedData
{
public:
    QString callReference;
    QString callingParty;
    QString calledParty;
    int priority = 0;
    int queueEntryTime = 0;
    int status = 0;
    QString agent;
};

OcpCall::OcpCall() = default;

OcpCall::OcpCall(const QString &callReference)
    : d(new OcpCallData)
{
    d->callReference = callReference;
}

// Defaulted here and not in the header, because the shared pointer needs the complete OcpCallData
// to copy or destroy it.
OcpCall::OcpCall(const OcpCall &other) = default;
OcpCall &OcpCall::operator=(const OcpCall &other) = default;
OcpCall::~OcpCall() = default;

bool OcpCall::isNull() const
{
    return !d;
}

QString OcpCall::callReference() const
{
    return d ? d->callReference : QString();
}

QString OcpCall::callingParty() const
{
    return d ? d->callingParty : QString();
}

QString OcpCall::calledParty() const
{
    return d ? d->calledParty : QString();
}

int OcpCall::priority() const
{
    return d ? d->priority : 0;
}

int OcpCall::queueEntryTime() const
{
    return d ? d->queueEntryTime : 0;
}

int OcpCall::status() const
{
    return d ? d->status : 0;
}

QString OcpCall::agent() const
{
    return d ? d->agent : QString();
}

void OcpCall::setCallingParty(const QString &number)
{
    // Writing through the non-const pointer detaches first, so other copies of this call keep
    // their old number.
    if (d)
        d->callingParty = number;
}

void OcpCall::setCalledParty(const QString &number)
{
    if (d)
        d->calledParty = number;
}

void OcpCall::setPriority(int priority)
{
    if (d)
        d->priority = priority;
}

void OcpCall::setQueueEntryTime(int seconds)
{
    if (d)
        d->queueEntryTime = seconds;
}

void OcpCall::setStatus(int status)
{
    if (d)
        d->status = status;
}

void OcpCall::setAgent(const QString &agent)
{
    if (d)
        d->agent = agent;
}

bool OcpCall::operator==(const OcpCall &other) const
{
    // Two calls with the same reference are equal even if priority or status differ, which agrees
    // with qHash. Two null values are equal too.
    return callReference() == other.callReference();
}

} // namespace ocp
