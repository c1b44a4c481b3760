/*
 * Declares the identifiers that tell one kind of event from another, with a list of pointers to
 * them and its length. CommunicatorStateChangedEvent, for instance, binds its own Type to the
 * member here that bears its name and passes it to the CommunicatorEvent constructor, which keeps
 * a copy. A receiver can then compare an event's GetType() with these members to learn which typed
 * view fits it.
 */
#pragma once

#include "CommunicatorEventType.h"

// The type of every event class, by the name of its class. Constant-initialised
// (see CommunicatorEventType), so usable from any static initialiser.
class CommunicatorEventTypes
{
public:
    static const CommunicatorEventType CommunicatorStateChangedEvent;
    static const CommunicatorEventType ConfigurationManagerEvent;
    static const CommunicatorEventType ActiveCallEvent;
    static const CommunicatorEventType CallReportEvent;
    static const CommunicatorEventType CallTransferStatusEvent;
    static const CommunicatorEventType CallsForwardingEvent;
    static const CommunicatorEventType DoNotDisturbEvent;
    static const CommunicatorEventType IncomingCallEvent;
    static const CommunicatorEventType QueueMonitoringEvent;
    static const CommunicatorEventType QueueNameChangeEvent;
    static const CommunicatorEventType QueuesManagementStateEvent;
    static const CommunicatorEventType VoicemailEvent;
    static const CommunicatorEventType ContactListResetEvent;
    static const CommunicatorEventType ContactsAddedEvent;
    static const CommunicatorEventType ContactsDeletedEvent;
    static const CommunicatorEventType ContactsUpdatedEvent;
    static const CommunicatorEventType SessionStateEvent;
    static const CommunicatorEventType AddErrorLogEntryEvent;
    static const CommunicatorEventType UpdateErrorLogEntriesEvent;
    static const CommunicatorEventType AddHistoryEvent;
    static const CommunicatorEventType DeleteHistoryEvent;
    static const CommunicatorEventType DeleteHistoryGroupEvent;
    static const CommunicatorEventType UpdateHistoryEvent;
    static const CommunicatorEventType AutoUpdateAvailableEvent;
    static const CommunicatorEventType LyncCallEvent;
    static const CommunicatorEventType LyncStateEvent;
    static const CommunicatorEventType OperatorEvent;
    static const CommunicatorEventType DownloadProgressEvent;
    static const CommunicatorEventType UpdateDownloaderEvent;
    static const CommunicatorEventType ImportProgressEvent;
    static const CommunicatorEventType ServiceResultEvent;
    static const CommunicatorEventType AsyncTaskEvent;
    static const CommunicatorEventType HTTPResponseEvent;
    static const CommunicatorEventType HTTPProxyEvent;
    static const CommunicatorEventType SmsMessageSendReportReceivedEvent;
    static const CommunicatorEventType PresenceEvent;

    // Every type above, in table order, for code that walks them all.
    static const CommunicatorEventType *const All[];
    // The length of All, which is declared without a bound, so code that walks the list needs this
    // number to know where to stop. It matches the 36 members above: a new type needs its member,
    // its entry in All and one more here, or a walk would miss it.
    static constexpr int Count = 36;
};
