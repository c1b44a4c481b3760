#pragma once

#include "ZorvCallsService.h"

#include <QMap>
#include <QString>

#include <memory>

class KsptCallsServicePrivate;

namespace Orbiline {
class AccountInfo;
}

// The call back-end of the KS operator profiles: the SIP call service with the
// outgoing number formatted for the calling-line identity the user presents,
// do-not-disturb and forwarding through the application server's feature
// events, and queue monitoring through the SIP layer's queue subscriptions
// with the user's choice stored per queue number. The queue-management session
// is always regarded as open.
//
// After Start, on the GUI thread, the account's monitored queues are added to
// the SIP layer (without subscription) and to the queue table, and the stored
// choices are restored.
//
// Threads: as ZorvCallsService; the feature-event notifications come on the SIP
// event thread and are handed to the GUI thread before they touch the feature
// state.
class KsptCallsService : public ZorvCallsService
{
public:
    enum Action {
        ACTION_ACTIVATE_QUEUE_MONITORING = 16,
        ACTION_DEACTIVATE_QUEUE_MONITORING = 17,
    };

    explicit KsptCallsService(ServiceManager *manager);
    ~KsptCallsService() override;

    CLStatusCode Start() override;
    CLStatusCode Stop() override;

    bool NormalizeOutgoingNumber(CLString &number) override;

    bool StartQueuesManagement(const CLString &user, const CLString &password) override;
    bool ChangeQueuesManagementPassword(const CLString &password) override;
    bool StopQueuesManagement() override;
    bool IsQueuesManagementActive() override;
    bool RestoreQueuesMonitoring() override;
    bool SetQueuesMonitoring(const QList<CLInteger> &queueIds, bool monitor) override;
    bool ChangeQueueDisplayName(const CLInteger &queueId, const CLString &name) override;
    bool SetDoNotDisturb(bool on) override;
    bool IsCallsForwardingSupported() override;
    CLStatusCode SetCallsForwardingSettings(int type, const CallsForwardingSettings &settings) override;
    CallsForwardingSettings GetCallsForwardingSettings(int type, CLStatusCode *status) override;

protected:
    void HandleFeatureNotify(const CLString &bodyPart, bool last) override;

private:
    Orbiline::AccountInfo *Account() const;
    // The queue id of an account queue: its own, else the one the SIP layer gave at Start.
    int QueueIdOf(int accountQueueId, const CLString &number) const;
    void AddAccountQueues();

    std::unique_ptr<KsptCallsServicePrivate> d;
    QMap<QString, int> m_layerQueueIds; // by number, from Start
};
