#pragma once

#include "CLString.h"
#include "CommunicatorService.h"

class PresenceManagerData;

// The busy-lamp service (kPresenceServiceId): one dialog-event subscription of the SIP layer
// per watched colleague, each dialog-state report turned into a PresenceEvent.
// A colleague is named by a number or address; the operator's pattern and
// substitution (CM_PROP_PRESENCE_REGEX_SUBSTITUTION_MATCH/CM_PROP_PRESENCE_REGEX_SUBSTITUTION_RESULT) turn it into the
// address subscribed to.
//
// Threads: subscribe, unsubscribe, stopRefresh, Start and Stop on any
// application thread; they take the manager's lock, which is held across the
// SIP layer's calls. The dialog-state reports come on the SIP stack's thread
// with the subscription's dialog locked: they take only the short record lock
// (never held across a SIP layer call or a post), find the record by its token
// and drop the report of a record that unsubscribe or Stop has removed. Events
// are posted with no lock held.
class PresenceManager : public CommunicatorService
{
public:
    enum Mode {
        // A subscription kept for the subscription duration (CM_PROP_PRESENCE_SUBSCRIPTION_DURATION).
        ModeSubscribe = 1,
        // Any other mode: a poll with the poll duration (CM_PROP_PRESENCE_POLL_DURATION).
        ModePoll = 0,
    };

    explicit PresenceManager(ServiceManager *manager);
    ~PresenceManager() override;

    CLStatusCode Setup() override { return CLStatusCode(); }
    // Reads the durations and the number pattern and listens to the SIP layer's
    // dialog-state reports. Always success.
    CLStatusCode Start() override;
    // Stops listening and drops every subscription. Always success.
    CLStatusCode Stop() override;

    void subscribe(const CLString &text, int mode);
    void unsubscribe(const CLString &text);
    void stopRefresh(const CLString &text);

    // As read by the last Start (seconds).
    int GetSubscriptionDuration() const;
    int GetPollDuration() const;
    // The address subscribed to for the text, after the number pattern.
    CLString MakeSipUri(const CLString &text) const;

private:
    PresenceManagerData *d;
};
