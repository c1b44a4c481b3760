#pragma once

#include "ActiveCall.h"
#include "CLString.h"
#include "Call.h"
#include "CallReport.h"
#include "CallsOperations.h"
#include "IncomingCallInfo.h"
#include "MessageWaitingIndication.h"
#include "Notify.h"
#include "ZorvCallsService.h"

#include <QObject>
#include <QRegExp>
#include <QString>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

// An operation that waits until the call with active media has been put on
// hold; it runs at that call's next state report.
struct ZorvCallsService::PendingOperation
{
    CLString name;
    std::function<bool(CallsOperations &)> run;
    int action = 0; // the error-log action of the waiting operation
    // Tells the caller that the far end refused the hold and the operation
    // will not run (reason: the SIP status, or a zorv code); may be empty.
    std::function<void(ZorvCallsService &, int reason)> refused;
};

// What the service keeps per SIP line. The SIP layer holds only the context's
// token (its user data), never a pointer, so a late report finds a context
// that is gone as "none" instead of reading freed memory.
struct ZorvCallContext
{
    CLString callId;
    CLString sipCallId; // the SIP Call-ID of the line's call, once a report named it
    CLString number; // dialled number of an outgoing call
    CLString displayName; // of the called party: as the user placed the call, or as the SIP layer named it
    CLDateTime dialled; // when an outgoing call was placed: its start time
    CallsOperations::UserData userData = 0;
    std::unique_ptr<ZorvCallsService::PendingOperation> pending;
    bool tracked = true;
    bool noHistory = false;
    bool holdAllowed = true;
    bool endWhenConnected = false; // an automatic answer refused after the fact
    bool referred = false; // placed on the far end's transfer request, not dialled here
    bool announced = false; // an outgoing call's ActiveCall was put in the table (its caller heard of it)
    int transferStatusFloor = 0;
    // The hold (1) or resume (0) asked of the SIP layer whose outcome has not been
    // reported yet; -1 none.
    int holdRequest = -1;
    // A transfer of this line in progress: the call it names and the text its
    // history gets once the transfer is reported successful (which ends the line's call).
    CLString transferCallId;
    CLString transferTarget;
    IncomingCallInfo pickupTarget; // the offered call this call picks up
    // The SIP layer's record of the line is still needed (the Call-ID is not
    // known yet). Read by the reporting thread, cleared by the GUI thread.
    std::atomic<bool> needsRecord {true};
};

// One call-state report as the SIP layer gave it, with the line's SIP record
// read on the reporting thread (the line may be gone when the GUI thread runs).
struct ZorvCallReport
{
    int line = -1;
    int state = 0;
    bool incoming = false;
    bool hasMuhgTrigger = false;
    CLString muhgTrigger;
    int lastStatus = 0;
    uintptr_t token = 0; // the context's token, 0 for none
    bool hasRecord = false;
    // The record was asked for and the line held no call any more: the call this
    // report tells of ended before the report was read (its end is reported on its own).
    bool lineFree = false;
    CLString callId;
    CLString assertedIdentity;
    CLString remoteInfo;
    bool referred = false; // placed by the SIP layer on the far end's transfer request
};

// The listener of the SIP layer's reports. Shared: the relay installed in the
// SIP coordinator and every queued report keep it alive, so a report that
// races with Stop or the service's destruction finds a listener that answers
// "stopped" instead of a freed one.
//
// Threads: the report entry points run on the SIP layer's threads and only
// copy the report and queue it (RunOnGuiThread); the handlers run on the GUI
// thread while the owner lives and runs. EvalAnswerMode runs on the stack's
// thread under m_pickupLock only. The context table is guarded by
// m_contextLock (EvalAnswerMode adds to it); a context's fields are touched on
// the GUI thread only. The line table is the GUI thread's.
class ZorvCallsServiceImpl : public std::enable_shared_from_this<ZorvCallsServiceImpl>,
                             public Call::StateCallback,
                             public ActiveCall::DestructorCallback,
                             public MessageWaitingIndication::MwiCallback,
                             public CallReport::CallReportCallback,
                             public Notify::NotifyCallback
{
public:
    explicit ZorvCallsServiceImpl(ZorvCallsService *owner);
    ~ZorvCallsServiceImpl() override;

    // Stack threads and the event thread.
    int EvalAnswerMode(int line, const char16_t *referenceToken) override;
    void OnCallState(int line, int state, int isIncoming, const char16_t *address, const char16_t *muhgTrigger,
        int lastStatus, void *userData) override;
    void OnCallTransferState(int line, int statusCode, bool final) override;
    void OnCallsQueueState(int queueId) override;
    void OnCallParkState() override;
    void OnMwi(const char16_t *body) override;
    void OnCallReport(int line, const char16_t *reportFile, int context) override;
    void OnNotify(const char16_t *body, int value) override;

    // GUI thread (history entry of a record being destroyed).
    void OnActiveCallDestroyed(ActiveCall *call) override;

    // A report that no running service takes: a call offered now (its first
    // report, no context) is turned away; any other report is of a call the
    // stop has recorded, which the session's un-REGISTER ends.
    static void DropReport(int line, int state, bool incoming, void *userData);

    // After construction (needs the shared owner): the GUI thread's wake-up receiver.
    void CreateReceiver();
    // Any thread: queues task for the GUI thread while the service runs.
    // atStop, when given, runs instead if the service stops before the task ran.
    bool Post(std::function<void()> task, std::function<void()> atStop = nullptr);
    // GUI thread: runs the queued tasks while the service runs.
    void RunQueued();
    // Under m_postLock, with a receiver.
    void WakeReceiverUp();
    // The service's thread: reports are accepted (and queued ones run) or not.
    void SetRunning(bool running);
    // The service's Stop: no report is taken or run any more; the reports that
    // were waiting are handled here (none of them runs a waiting operation),
    // then every call still known ends as if its caller or the user had ended
    // it just now: its history entry and its removal.
    void EndCallsAtStop();
    // The owner's destructor: no queued report runs from now on.
    void Detach();
    // The owner's destructor, on its thread.
    void DeleteReceiver();

    // --- contexts (tokens are never 0) ---
    uintptr_t AddContext(std::shared_ptr<ZorvCallContext> context);
    std::shared_ptr<ZorvCallContext> FindContext(uintptr_t token) const;
    void DropContext(uintptr_t token);
    // GUI thread: the line's context (line table), null for none.
    std::shared_ptr<ZorvCallContext> LineContext(int line) const;
    uintptr_t LineToken(int line) const;
    // Puts the context under the line; a different older one is dropped.
    void PutLineContext(int line, uintptr_t token);
    void ClearLines();

    // Sets (or with null clears) the operation that runs once the line's call is
    // held; false, the operation dropped, when one waits already.
    bool SetPendingOperation(int line, std::unique_ptr<ZorvCallsService::PendingOperation> operation);
    bool HasPendingOperation(int line) const;
    bool SetTransferStatusFloor(int line, int value);
    // Remembers the transfer sent on line: once a final success is reported the
    // line's call is ended and callId's history names target; a failure leaves both.
    void SetPendingTransfer(int line, const CLString &callId, const CLString &target);
    void SetPickupReference(
        const IncomingCallInfo &pickedUp, const CLString &callId, CallsOperations::UserData userData);
    void ClearPickupReference();
    // Whether the SIP layer says the line holds no call, or another one, by now.
    bool CallLeftLine(int line, const CLString &callId) const;
    // Whether the call is in the tables as a call of the line (active, or offered as ringing here).
    bool ShowsCallOfLine(const CLString &callId, int line) const;

    // The SIP layer's context of the line; null (logged under operation) when it fails.
    std::shared_ptr<ZorvCallContext> SipLineContext(int line, const CLString &operation);

    void SetMuhgTrigger(const QRegExp &pattern, const QString &replacement);

    // GUI-thread handlers.
    void HandleCallState(const ZorvCallReport &report);
    void HandleTransferState(int line, int statusCode, bool final);
    void HandleQueueState(int queueId);
    void HandleParkState();
    void HandleMwi(const CLString &body);

private:
    void HandleOutgoing(const ZorvCallReport &report, const std::shared_ptr<ZorvCallContext> &context);
    // An outgoing call the far end asked for (REFER): a context and a call of its own.
    void HandleReferred(const ZorvCallReport &report);
    void HandleNewIncoming(const ZorvCallReport &report);
    void HandleIncoming(const ZorvCallReport &report, const std::shared_ptr<ZorvCallContext> &context);
    // refusedHold: the SIP status with which the far end refused the hold or resume
    // asked for (0 none), carried by the update as its reason.
    void UpdateActiveCall(ActiveCall *call, int state, int lastStatus, int refusedHold = 0);
    // The outcome of the hold or resume the context waits for, from a report of its
    // line: the refusal's SIP status (error log, and cleared), or 0.
    int HoldChangeRefusal(ZorvCallContext &context, int state, int lastStatus);
    void RunPendingOperation(const std::shared_ptr<ZorvCallContext> &context, int state, int lastStatus);
    void AddActiveCall(ActiveCall *call, bool history);
    // The history entry of an offered call that was never answered here: a
    // missed call, in its queue.
    void RecordMissedCall(const IncomingCallInfo &call);
    // A pickup by feature code was refused: the offered call rings on (or is
    // reported gone) with the status as the reason.
    void PickupFailed(const IncomingCallInfo &target, int status);
    // The second condition of an automatic answer: the caller's From or
    // P-Asserted-Identity carries the picked-up call's number, as the pickup
    // options ask (none asked: true).
    bool CallerIdentityHolds(const ZorvCallReport &report, const ZorvCallContext &context) const;

    ZorvCallsService *m_owner; // m_runLock; the GUI thread reads it inside a queued report

    // Queued reports: posting and running.
    std::mutex m_postLock;
    QObject *m_receiver = nullptr; // m_postLock
    bool m_accepting = false; // m_postLock
    struct QueuedTask
    {
        std::function<void()> run;
        std::function<void()> atStop;
    };
    std::deque<QueuedTask> m_tasks; // m_postLock
    bool m_wakePending = false; // m_postLock
    std::recursive_mutex m_runLock;
    bool m_running = false; // m_runLock

    // The pending pickup reference and the contexts accepted for auto-answer,
    // by line, until their first report.
    std::mutex m_pickupLock;
    IncomingCallInfo m_pickedUp; // m_pickupLock
    CLString m_pickupCallId; // m_pickupLock
    CallsOperations::UserData m_pickupUserData = 0; // m_pickupLock
    struct AutoAnswered
    {
        uintptr_t token;
        CLDateTime accepted;
    };
    std::map<int, AutoAnswered> m_autoAnswered; // m_pickupLock

    mutable std::mutex m_contextLock;
    std::unordered_map<uintptr_t, std::shared_ptr<ZorvCallContext>> m_contexts; // m_contextLock

    std::map<int, uintptr_t> m_lines; // GUI thread

    QRegExp m_muhgPattern; // GUI thread (set by Start)
    QString m_muhgReplacement;

    friend class ZorvCallsService;
};
