/*
 * Holds the values of an offered call in a data block that exists only for records built from call
 * values or copied from such a record. The constructor splits the remote party's text into number
 * and display name once, so the getters just read fields. Each getter checks for the block first
 * and falls back to a default.
 */
#include "IncomingCallInfo.h"

#include "SipCoordinator.h"

#include <QSharedData>

namespace {

// Differs from the 0 that a fresh data block starts with, so the two cases do not read alike.
constexpr int kPriorityWithoutData = 10;

} // namespace

class IncomingCallInfoData : public QSharedData
{
public:
    CLString id;
    CLInteger queueId {-1};
    CLDateTime arrivalTime;
    CLString number;
    CLString displayName;
    int32_t source = 0;
    int32_t kind = 0;
    CLString extraText;
    int32_t priority = 0;
};

IncomingCallInfo::IncomingCallInfo() = default;

IncomingCallInfo::IncomingCallInfo(const CLString &id, const CLInteger &queueId, const CLDateTime &arrivalTime,
    const CLString &remoteInfo, int source, int kind, int priority, const CLString &extraText)
    : d(new IncomingCallInfoData)
{
    d->id = id;
    d->queueId = queueId;
    d->arrivalTime = arrivalTime;
    ParseRemoteInfo(remoteInfo, d->number, d->displayName);
    d->source = source;
    d->kind = kind;
    d->extraText = extraText;
    d->priority = priority;
}

// A record without data stays without data; the new source is then dropped.
IncomingCallInfo::IncomingCallInfo(const IncomingCallInfo &other, int source)
    : d(other.d)
{
    if (d)
        d->source = source;
}

IncomingCallInfo::IncomingCallInfo(const IncomingCallInfo &other) = default;
IncomingCallInfo &IncomingCallInfo::operator=(const IncomingCallInfo &other) = default;
// Defaulted here because the data class is complete only in this file, and releasing the shared
// data needs the complete type.
IncomingCallInfo::~IncomingCallInfo() = default;

void IncomingCallInfo::ParseRemoteInfo(const CLString &remoteInfo, CLString &number, CLString &displayName)
{
    number = remoteInfo;
    ExtractNumberFromUri(number);
    displayName = CLString();
    // For "sip:anonymous@host" the number is first cut to "anonymous", then emptied, and the
    // display name stays empty because the split below is skipped.
    if (number == u"anonymous" || number == u"unavailable") {
        number = CLString();
        return;
    }
    if (number.isEmpty())
        return;
    CLString uri;
    // Splits the original text, since number has already lost the name; uri only receives the
    // other half and is not used.
    SplitNameAddress(remoteInfo, displayName, uri);
}

CLString IncomingCallInfo::GetId() const
{
    return d ? d->id : CLString();
}

CLInteger IncomingCallInfo::GetQueueId() const
{
    return d ? d->queueId : CLInteger(-1);
}

CLDateTime IncomingCallInfo::GetTime() const
{
    return d ? d->arrivalTime : CLDateTime();
}

CLString IncomingCallInfo::GetNumber() const
{
    return d ? d->number : CLString();
}

CLString IncomingCallInfo::GetDisplayName() const
{
    return d ? d->displayName : CLString();
}

// Tests for the data block alone, so a record built with an empty id still counts as valid.
bool IncomingCallInfo::IsValid() const
{
    return d.constData() != nullptr;
}

int IncomingCallInfo::GetSource() const
{
    return d ? d->source : 0;
}

int IncomingCallInfo::GetKind() const
{
    return d ? d->kind : 0;
}

CLString IncomingCallInfo::GetExtraText() const
{
    return d ? d->extraText : CLString();
}

int IncomingCallInfo::GetPriority() const
{
    return d ? d->priority : kPriorityWithoutData;
}
