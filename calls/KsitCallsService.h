#pragma once

#include "OcpSession.h"
#include "ZorvCallsService.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

// The call back-end of the "DI-DI" profile: the SIP call service with the
// call queues taken from the call server's session (OCP). The session is made
// at construction from the remote-settings cache (enciphered with the
// operators key, as sign-in wrote it) or the installation's "ocp-config.cfg"
// (with the call-server key), found beside the program or in the application
// data, and opened only by StartQueuesManagement (it looks the host up with
// the operator's name servers off the GUI thread); its queues fill
// the queue table and the calls waiting in monitored queues the offered-call
// table. Answering a queued call, parking and conferencing dial the
// operator's feature codes, filled through PlaceMarkerFormat.
//
// Threads: as ZorvCallsService. The session's socket and timers live in the
// GUI thread's event loop, so its listener calls arrive on the GUI thread
// like the CallsOperations calls and the SIP reports handed over there. The
// session is made, closed and deleted on that thread also when the service
// sequence constructs, stops or deletes the back-end on another one.
class KsitCallsService : public ZorvCallsService,
                         public ocp::OcpSession::StateListener,
                         public ocp::OcpSession::QueuesListener,
                         public ocp::OcpSession::CallsListener
{
public:
    enum Action {
        ACTION_ANSWER_QUEUED_CALL = 4,
        ACTION_ACTIVATE_QUEUE_MONITORING = 16,
        ACTION_DEACTIVATE_QUEUE_MONITORING = 17,
    };

    explicit KsitCallsService(ServiceManager *manager);
    ~KsitCallsService() override;

    // Fails with ERR_INVALID_OCP_CONFIG of "calls_mngr" (and starts nothing)
    // when no session could be made; reads the feature codes.
    CLStatusCode Start() override;
    CLStatusCode Stop() override;

    bool CreatePickupFAC(const CLString &callId, CLString &fac) override;
    bool CreateParkFAC(const CLString &callId, CLString &fac) override;

    bool StartQueuesManagement(const CLString &user, const CLString &password) override;
    bool ChangeQueuesManagementPassword(const CLString &password) override;
    bool StopQueuesManagement() override;
    bool IsQueuesManagementActive() override;
    bool SetQueuesMonitoring(const QList<CLInteger> &queueIds, bool monitor) override;
    bool ChangeQueueDisplayName(const CLInteger &queueId, const CLString &name) override;
    bool StartConference() override;
    bool RemoveFromConference(const CLString &callId, UserData userData) override;

    // The last nine digits of the service number (0 when it is not a number).
    static CLInteger QueueIdOf(const QString &serviceNumber);

    // The session (tests); null when none could be made.
    ocp::OcpSession *Session() const { return m_session.get(); }

    // --- session listeners (GUI thread) ---
    void stateChanged(ocp::OcpSession::State state) override;
    void queueUpdated(const ocp::OcpQueue &queue, const ocp::OcpQueue &previous) override;
    void callAdded(const QString &serviceNumber, const ocp::OcpCall &call) override;
    void callUpdated(const QString &serviceNumber, const ocp::OcpCall &call) override;
    void callRemoved(const QString &serviceNumber, const QString &callReference, int reason) override;

private:
    CLString InstallationId();
    bool LoadConnection(QMap<QString, QString> &params, const CLString &key);
    // The installation's own call-server file.
    QString InstallationConfigFile();
    void CreateSession();
    void SetListeners(bool on);
    // Runs the task on the session's (the GUI) thread, waiting for it; after a
    // quit no longer than the quit's budget, after which it is dropped unless begun.
    static void OnSessionThread(const std::function<void()> &task);
    // Removes the queue's offered calls; their ids.
    QList<CLString> RemoveQueuedCallsOf(const CLInteger &queueId);
    void AddQueuedCallHistory(const IncomingCallInfo &call, const QString &serviceNumber, int reason);

    CLString m_pickupFormat;
    CLString m_parkFormat;
    CLString m_conferenceFac;
    std::unique_ptr<ocp::OcpSession> m_session;
    // The calls withdrawn here when their queue's monitoring stopped: the session
    // tells of their removal after that (GUI thread).
    QSet<QString> m_withdrawnWithQueue;
};
