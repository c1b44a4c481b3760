#pragma once

#include "AbstractCallsOperations.h"
#include "CommunicatorService.h"

#include <QMap>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

class CommunicatorEvent;
class ConfigurationManager;
class QueueSettingsStore;
class ZorvCallsServiceImpl;

// The call back-end on the SIP line (zorv): places, answers, holds, transfers,
// parks and ends calls, keeps the active and offered calls in the tables of
// AbstractCallsOperations from the SIP layer's call-state reports, answers the
// calls a pickup of this client announced, and writes a history entry for
// every call that ends. The operator variants derive from it and supply the
// feature codes, the number formatting, do-not-disturb, forwarding and queues.
//
// Threads: construction, Start, Stop and destruction on the thread of the
// service sequence; every CallsOperations call on the GUI thread. The SIP
// layer's reports arrive on its own threads; the listener object copies them
// and hands them to the GUI thread (RunOnGuiThread) before the tables, call
// contexts or any other field is touched, so those need no lock. Only the
// auto-answer question is answered on the stack's thread, under a lock of its
// own around the pending pickup reference. After Stop (or destruction) no
// handed-over report runs on the GUI thread any more: Stop handles the
// call-state reports still queued itself, on its own thread, and drops the rest.
class ZorvCallsService : public CommunicatorService, public AbstractCallsOperations
{
public:
    explicit ZorvCallsService(ServiceManager *manager);
    ~ZorvCallsService() override;
    ZorvCallsService(const ZorvCallsService &) = delete;
    ZorvCallsService &operator=(const ZorvCallsService &) = delete;

    // Installs the listener in the SIP coordinator and reads the answer-mode,
    // MUHG trigger and feature-code codec settings. Code -2 of "calls_mngr"
    // for an unusable MUHG trigger header, -3 for unusable feature-code codecs.
    CLStatusCode Start() override;
    // Detaches the listener, handles the reports still queued, and ends every
    // call still known as its caller or the user would have just now (history
    // entry, removal event; a call that rang here or was being picked up is
    // missed), then empties the tables. Later reports of those calls are dropped.
    CLStatusCode Stop() override;
    bool Init() override;

    // --- CallsOperations ---
    bool MakeCall(const CLString &number, UserData userData) override;
    bool MakeNamedCall(const CLString &number, const CLString &displayName, UserData userData) override;
    bool HangUpCall(const CLString &callId) override;
    bool DialDtmfOnActiveCall(const CLString &digits) override;
    bool DialDtmf(const CLString &callId, const CLString &digits) override;
    bool HoldCall(const CLString &callId, bool hold) override;
    bool ParkCall(const CLString &callId, bool park) override;
    bool TransferCall(const CLString &callId, const CLString &targetCallId) override;
    bool TransferCallToNumber(const CLString &callId, const CLString &destination) override;
    // No queue-management session of its own: the operator variants supply it.
    bool StartQueuesManagement(const CLString &user, const CLString &password) override;
    bool ChangeQueuesManagementPassword(const CLString &password) override;
    bool StopQueuesManagement() override;
    bool IsQueuesManagementActive() override;
    bool SetQueuesMonitoring(const QList<CLInteger> &queueIds, bool monitor) override;
    bool ChangeQueueDisplayName(const CLInteger &queueId, const CLString &name) override;
    using AbstractCallsOperations::AnswerCall;
    bool AnswerCall(const CLString &callId, UserData userData) override;
    bool EnableCallDiagnostics(bool on) override;
    bool StartCallReport(const CLString &callId, const CLString &fileName) override;
    bool AbortCallReport(const CLString &callId) override;
    bool SetCallUserData(const CLString &callId, UserData userData) override;
    UserData GetCallUserData(const CLString &callId) override;
    bool CanStartConference() override;
    bool StartConference() override;
    bool RemoveFromConference(const CLString &callId, UserData userData) override;
    // False: this back-end has no do-not-disturb of its own.
    bool SetDoNotDisturb(bool on) override;

    // --- operations the operator variants supply or change ---
    // The feature code that picks the offered call up; false when none can be built (the default).
    virtual bool CreatePickupFAC(const CLString &callId, CLString &fac);
    // The feature code that parks the active call; false when none can be built (the default).
    virtual bool CreateParkFAC(const CLString &callId, CLString &fac);
    // In place; false refuses the number. The default accepts any non-empty number unchanged.
    virtual bool NormalizeOutgoingNumber(CLString &number);
    // The operator profile's dial plan, in place; false (number unchanged)
    // when no entry matched. options receives the matching entry's options.
    virtual bool ApplyDialPlan(CLString &number, int32_t *options);

    // A feature-code call whose state is not followed.
    bool DialFac(const CLString &featureCode, UserData userData);

    // The user's stored queue choices (the per-user "Queues" table), by queue number.
    void SetQueueDisplayNameSetting(const CLString &number, const CLString &name);
    void SetQueueMonitoringSetting(const CLString &number, bool monitor);
    bool GetQueueMonitoringSettings(QMap<QString, bool> &choices);
    bool GetQueuesDisplayNames(QMap<QString, QString> &names);

    // The pickup options read by Start (flags 1, 2, 4, 8 and 0x20).
    int32_t GetPickupOptions() const { return m_pickupOptions; }

protected:
    // Runs task on the GUI thread by a queued invocation, unless the service
    // has stopped or gone by then. Any thread; false when it cannot be queued
    // (no application object, or the service stopped).
    bool RunOnGuiThread(std::function<void()> task);
    // The feature-event NOTIFY bodies of the SIP layer, each part handed to
    // the GUI thread and given to HandleFeatureNotify there (last: the final
    // part of a NOTIFY). Installed while on; Stop switches it off.
    void SetFeatureNotifyEnabled(bool on);
    virtual void HandleFeatureNotify(const CLString &bodyPart, bool last);

    // Posts on the Communicator's event dispatcher; nothing without one.
    void PostEvent(const CommunicatorEvent &event);
    // The error log: performed action, error code, empty details.
    void AddErrorLogEntry(int action, int64_t errorCode);
    // Null when the service manager has none.
    ConfigurationManager *Configuration() const;
    // A service of the owning manager; null without a manager.
    Service *FindService(int id) const;
    QueueSettingsStore QueueSettings() const;

private:
    // Points the SIP layer's call reports at the log file's folder.
    void UseLogFolderForCallReports();
    friend class ZorvCallsServiceImpl;
    friend struct ZorvCallContext;

    // Hold-first: holds the call with active media (registering pending on
    // its line) and answers "deferred" with the hold request's result, or
    // fails with the error-log action when a call is still being set up.
    enum class HoldFirst { Proceed, Deferred, Failed };
    struct PendingOperation;
    HoldFirst HoldOthersFirst(std::unique_ptr<PendingOperation> pending, int action, int connectingBelow,
        bool requireHoldAllowed, bool *result);

    // A call the user asked for that was never placed (or ended before its
    // first report named it): announced as added and at once removed with the
    // reason, so that whoever waits for it learns of its end.
    void ReportUnplacedCall(const CLString &number, UserData userData, int reason);
    // Keeps the user data of an ended call for a while: its added event is
    // read after the call is gone.
    void RememberEndedUserData(const CLString &callId, UserData userData);

    std::shared_ptr<ZorvCallsServiceImpl> m_impl;
    std::deque<std::pair<CLString, UserData>> m_endedUserData;
    unsigned m_unplacedCalls = 0;
    int32_t m_pickupOptions = 0;
    bool m_started = false;
};
