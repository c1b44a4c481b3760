/*
 * Watches the call state of colleagues through the SIP layer and posts each reported change as a
 * PresenceEvent. Start loads the durations and the number rule and registers the callback;
 * subscribe creates a record and asks the layer for reports, which OnDialogInfo matches to the
 * record by its token. Two locks guard the records: the manager lock, held across layer calls, and
 * the record lock, which the SIP thread takes alone. A thread that needs both takes the manager
 * lock first, and must release the record lock before it calls the layer.
 */
#include "PresenceManager.h"

#include "CLHashMap.h"
#include "Communicator.h"
#include "ConfigurationProperties.h"
#include "ConfigurationValues.h"
#include "DialogInfo.h"
#include "EventDispatcher.h"
#include "LogTag.h"
#include "PresenceEvent.h"
#include "ServiceId.h"
#include "ServiceManager.h"
#include "SipCoordinator.h"
#include "zorv.h"

#include <QRegExp>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

namespace {

const LogTag kTag(u"PresenceManager");

constexpr int kDurationCeiling = 300;
constexpr int kInitialSubscriptionDuration = 300;
constexpr int kStateNotFound = 0;
constexpr int kStateUnknown = 1;
constexpr int kNoLayerId = -1;

Service *createPresenceManager(int, ServiceManager *manager, CLStatusCode *result)
{
    auto *service = new (std::nothrow) PresenceManager(manager);
    *result = service ? CLStatusCode() : CLStatusCode(SC_NO_MEMORY);
    return service;
}

// Takes the presence entry of the service table whenever the service is part of the program.
[[maybe_unused]] const bool kRegistered
    = ServiceManager::RegisterServiceClass(kPresenceServiceId, &createPresenceManager);

// Folds the layer's dialog states into the presence numbers of PresenceEvent; the three set-up
// phases share state 3. State 0 has a further effect: the next subscribe for that record drops its
// layer subscription instead of renewing it.
int PresenceStateOf(int dialogState)
{
    switch (dialogState) {
    case ZORV_BLF_NULL:
        return 0;
    case ZORV_BLF_TRYING:
    case ZORV_BLF_PROCEEDING:
    case ZORV_BLF_EARLY:
        return 3;
    case ZORV_BLF_CONFIRMED:
        return 4;
    case ZORV_BLF_TERMINATED:
        return 2;
    default:
        return kStateUnknown;
    }
}

// This pair captures the whole text and puts it back, so without a custom rule only white space is
// removed: "12 34" becomes "1234".
const QString kDefaultMatch = QStringLiteral("^(.*)$");
const QString kDefaultSubstitution = QStringLiteral("\\1");

} // namespace

// One watched colleague. The layer knows it by its token, never by its address,
// so that a report for a record already deleted finds nothing.
struct PresenceRecord
{
    CLString key;
    CLString sipUri;
    bool terminated = false; // record lock
    int state = kStateUnknown; // record lock
    PresenceManager *owner = nullptr;
    // Equals kNoLayerId while the layer holds no subscription for this record. The record may
    // outlive its layer subscription, and a later subscribe can give it a new id.
    int layerId = kNoLayerId; // manager lock
    uintptr_t token = 0;
};

class PresenceManagerData : public DialogInfo::DialogInfoCallback
{
public:
    explicit PresenceManagerData(PresenceManager *owner)
        : owner(owner)
    { }

    // The SIP stack's thread, with the subscription's dialog locked: takes only
    // the record lock, which no thread holds across a SIP layer call.
    void OnDialogInfo(int dialogState, bool terminated, void *userData) override
    {
        CLString key;
        int state = kStateUnknown;
        {
            std::lock_guard<std::mutex> guard(recordLock);
            PresenceRecord *record = FindByToken(reinterpret_cast<uintptr_t>(userData));
            if (!record)
                return;
            record->terminated = terminated;
            record->state = PresenceStateOf(dialogState);
            // The key is copied because another thread may delete the record as soon as the lock
            // is released; the event is then posted from the copies, outside the lock.
            key = record->key;
            state = record->state;
        }
        Post(state, key);
    }

    void Post(int state, const CLString &key) const
    {
        Communicator *communicator = owner->GetCommunicator();
        EventDispatcher *dispatcher = communicator ? communicator->GetEventDispatcher() : nullptr;
        if (dispatcher)
            dispatcher->Post(PresenceEvent(state, key));
    }

    // Record lock held.
    PresenceRecord *FindByToken(uintptr_t token) const
    {
        auto found = byToken.find(token);
        return found == byToken.end() ? nullptr : found->second;
    }

    // The SIP thread writes the state under the record lock alone, so holding the manager lock is
    // not enough to read it.
    int StateOf(const PresenceRecord *record)
    {
        std::lock_guard<std::mutex> guard(recordLock);
        return record->state;
    }

    // Manager lock held; the record lock is taken for the change of the tables.
    PresenceRecord *Create(const CLString &text)
    {
        auto *record = new (std::nothrow) PresenceRecord;
        if (!record)
            return nullptr;
        record->key = text;
        record->sipUri = text;
        record->owner = owner;
        // Tokens start at 1 and keep counting through Stop and a new Start, so a late report for
        // an old record cannot match a newer one.
        record->token = ++lastToken;
        // Only the address is rewritten. The key stays the subscriber's own text, which is the
        // name that events carry and that lookups use.
        ApplyNumberRule(record->sipUri);
        std::lock_guard<std::mutex> guard(recordLock);
        // A record that did not get into the table has no other holder, so it is deleted here,
        // before any token refers to it.
        if (!subscriptions.put(text, record)) {
            delete record;
            return nullptr;
        }
        byToken[record->token] = record;
        return record;
    }

    // Manager lock held.
    void Delete(const CLString &text)
    {
        std::lock_guard<std::mutex> guard(recordLock);
        // The token goes before the record is deleted, under the same lock, so OnDialogInfo finds
        // either a live record or nothing.
        if (PresenceRecord *record = subscriptions.get(text))
            byToken.erase(record->token);
        subscriptions.removeAndDelete(text);
    }

    // Manager lock held.
    void DeleteAll()
    {
        std::lock_guard<std::mutex> guard(recordLock);
        byToken.clear();
        subscriptions.clear();
    }

    // Manager lock held.
    PresenceRecord *FindByLayerId(int id) const
    {
        // Needs no record lock: the table changes only under both locks, and layerId belongs to
        // the manager lock.
        for (auto &entry : byToken) {
            if (entry.second->layerId == id)
                return entry.second;
        }
        return nullptr;
    }

    void ApplyNumberRule(CLString &uri) const
    {
        if (!match.isValid())
            return;
        // White space goes first, so a pattern need not allow for it. With match "^0(.*)$" and
        // substitution "9\1", "0 12 34" becomes "01234" and then "91234". An invalid pattern has
        // already returned above, leaving the text untouched, spaces included.
        QString text = uri.toQString();
        text.remove(QRegExp(QStringLiteral("\\s")));
        text.replace(match, substitution);
        uri = CLString(text);
    }

    // The result is a number in pointer form for the layer's user data; it must never be
    // dereferenced.
    static void *Token(const PresenceRecord *record) { return reinterpret_cast<void *>(record->token); }

    PresenceManager *owner;
    int pollDuration = 0; // manager lock
    int subscriptionDuration = kInitialSubscriptionDuration; // manager lock
    // The manager lock: held across the SIP layer's calls. A std::mutex rather
    // than a QMutex, whose lock-free fast path the race checker cannot see.
    mutable std::mutex mutex;
    QRegExp match {kDefaultMatch};
    QString substitution {kDefaultSubstitution};
    uintptr_t lastToken = 0; // manager lock
    // Written under both locks, read under either.
    mutable std::mutex recordLock;
    CLHashMap<PresenceRecord> subscriptions;
    // A second index over the records of subscriptions, for the SIP thread's lookups. An entry
    // must be added and removed together with its counterpart there.
    std::unordered_map<uintptr_t, PresenceRecord *> byToken;
};

PresenceManager::PresenceManager(ServiceManager *manager)
    : CommunicatorService(kPresenceServiceId, manager, -1)
    , d(new PresenceManagerData(this))
{ }

PresenceManager::~PresenceManager()
{
    // The coordinator must not keep a pointer to d after the delete below. A callback that someone
    // else has registered since is left in place.
    if (SipCoordinator *coordinator = SipCoordinator::Initialize(false, nullptr)) {
        if (coordinator->GetDialogInfoCallback() == d)
            coordinator->SetDialogInfoCallback(nullptr);
    }
    delete d;
}

CLStatusCode PresenceManager::Start()
{
    Communicator *communicator = GetCommunicator();
    auto *configuration
        = communicator ? communicator->GetService<ConfigurationValues>(kConfigurationServiceId) : nullptr;
    int subscription = 0;
    int poll = 0;
    CLString match;
    CLString substitution;
    if (configuration) {
        configuration->GetIntValue(CM_PROP_PRESENCE_SUBSCRIPTION_DURATION, &subscription);
        configuration->GetIntValue(CM_PROP_PRESENCE_POLL_DURATION, &poll);
        configuration->GetStringValue(CM_PROP_PRESENCE_REGEX_SUBSTITUTION_MATCH, match);
        configuration->GetStringValue(CM_PROP_PRESENCE_REGEX_SUBSTITUTION_RESULT, substitution);
    }
    {
        std::lock_guard<std::mutex> locker(d->mutex);
        // A configured 3600 becomes 300 and -5 becomes 0. For the poll duration below, a poll of
        // 120 with a subscription of 60 gives 60, and a poll of 600 with a subscription of 3600
        // gives 300.
        d->subscriptionDuration = std::clamp(subscription, 0, kDurationCeiling);
        // Bounded by the same ceiling: the layer refuses longer expiries, and a
        // poll should not outlast a subscription.
        d->pollDuration = poll <= 0 ? 0 : std::clamp(std::min(poll, subscription), 0, kDurationCeiling);
        // A rule counts only when both halves are set, because the back-references in the
        // substitution refer to groups of its own pattern. One half alone selects the default
        // pair.
        const bool custom = !match.isEmpty() && !substitution.isEmpty();
        d->match = QRegExp(custom ? match.toQString() : kDefaultMatch);
        d->substitution = custom ? substitution.toQString() : kDefaultSubstitution;
    }
    if (SipCoordinator *coordinator = SipCoordinator::Initialize(false, nullptr))
        coordinator->SetDialogInfoCallback(d);
    return CLStatusCode();
}

CLStatusCode PresenceManager::Stop()
{
    // The callback is withdrawn first, so reports that the deletion below may cause are no longer
    // directed to d.
    if (SipCoordinator *coordinator = SipCoordinator::Initialize(false, nullptr)) {
        if (coordinator->GetDialogInfoCallback() == d)
            coordinator->SetDialogInfoCallback(nullptr);
    }
    std::lock_guard<std::mutex> locker(d->mutex);
    // A failure is only logged and the tables are emptied regardless; a report that still carries
    // an old token then finds no record.
    if (zorv_blf_del_all() != ZORV_SUCCESS)
        kTag.warning(CLString(u"PresenceManager::Stop"), CLString(u"Failed to delete buddy"));
    d->DeleteAll();
    return CLStatusCode();
}

int PresenceManager::GetSubscriptionDuration() const
{
    std::lock_guard<std::mutex> locker(d->mutex);
    return d->subscriptionDuration;
}

int PresenceManager::GetPollDuration() const
{
    std::lock_guard<std::mutex> locker(d->mutex);
    return d->pollDuration;
}

// Applies the same rule as Create, so the result equals the address used for a subscription made
// under the current settings. The lock is needed because Start replaces the pattern and the
// substitution.
CLString PresenceManager::MakeSipUri(const CLString &text) const
{
    std::lock_guard<std::mutex> locker(d->mutex);
    CLString uri(text);
    d->ApplyNumberRule(uri);
    return uri;
}

// Serves both to create a subscription and to renew one. A record in state 0 is not asked for
// again: its layer subscription is dropped and 0 is posted once more. A record with a layer id is
// switched on again, and one without an id gets a new subscription.
void PresenceManager::subscribe(const CLString &text, int mode)
{
    static const CLString operation(u"PresenceManager::subscribe");
    kTag.info(operation, CLString::format(u"Subscribing to %s presence!", text));
    std::vector<int> toPost; // states posted for text once the lock is released
    bool failed = false;
    CLString sipUri;
    {
        std::lock_guard<std::mutex> locker(d->mutex);
        PresenceRecord *record = d->subscriptions.get(text);
        if (!record)
            record = d->Create(text);
        if (!record) {
            kTag.error(operation, CLString(u"Out of memory"));
            return;
        }
        sipUri = record->sipUri;
        const int state = d->StateOf(record);
        if (state == kStateNotFound) {
            if (record->layerId != kNoLayerId) {
                kTag.debug(operation, CLString::format(u"Deleting BLF subscription '%s'...", text));
                if (zorv_blf_del(record->layerId) == ZORV_SUCCESS)
                    record->layerId = kNoLayerId;
            }
            toPost.push_back(kStateNotFound);
        } else {
            int result = ZORV_SUCCESS;
            if (record->layerId != kNoLayerId) {
                result = zorv_blf_set_subscribe(record->layerId, 1);
            } else {
                // Any mode other than ModeSubscribe uses the poll duration, which may be 0.
                const int expiry = mode == ModeSubscribe ? d->subscriptionDuration : d->pollDuration;
                int id = kNoLayerId;
                result = zorv_dialog_info_subscribe(sipUri, 1, expiry, PresenceManagerData::Token(record), &id);
                record->layerId = result == ZORV_SUCCESS ? id : kNoLayerId;
                if (result == ZORV_ERR_TOO_MANY_OBJECTS) {
                    // Without a slot to free there is nothing to retry. The record stays without a
                    // layer id, so a later subscribe for this text tries again.
                    if (id == kNoLayerId) {
                        kTag.error(operation, CLString::format(u"Could not subscribe BLF '%s' (too many)", sipUri));
                        return;
                    }
                    // The layer names a slot without a live subscription to give up.
                    kTag.debug(operation, CLString::format(u"Deleting BLF subscription '%d'...", id));
                    // If the layer names slot 7 and another record holds it, that record loses its
                    // id and this text is tried once more, perhaps getting 7 itself. A slot that
                    // no record here holds is left alone, and the attempt counts as failed.
                    PresenceRecord *holder = d->FindByLayerId(id);
                    if (holder && zorv_blf_del(id) == ZORV_SUCCESS) {
                        holder->layerId = kNoLayerId;
                        int retried = kNoLayerId;
                        result = zorv_dialog_info_subscribe(
                            sipUri, 1, expiry, PresenceManagerData::Token(record), &retried);
                        record->layerId = result == ZORV_SUCCESS ? retried : kNoLayerId;
                    }
                    failed = result != ZORV_SUCCESS;
                } else if (result != ZORV_SUCCESS) {
                    // Here too the record stays without a layer id, which lets the next subscribe
                    // start afresh.
                    return;
                }
            }
            if (result == ZORV_SUCCESS) {
                // Read again because a report may have arrived during the layer call. A known
                // state is repeated, so a caller that renews while the colleague is in a call gets
                // 4 without waiting for a change; unknown is not worth an event.
                const int now = d->StateOf(record);
                if (now != kStateUnknown)
                    toPost.push_back(now);
            } else {
                failed = true;
            }
        }
    }
    for (int state : toPost)
        d->Post(state, text);
    // Must follow the locked block: unsubscribe takes the manager lock itself, and a std::mutex
    // cannot be locked twice by one thread. It deletes the record only if a layer id is left, as
    // after a failed renewal.
    if (failed) {
        kTag.error(operation, CLString::format(u"Could not subscribe BLF %s!", sipUri));
        unsubscribe(text);
    }
}

void PresenceManager::unsubscribe(const CLString &text)
{
    static const CLString operation(u"PresenceManager::unsubscribe");
    kTag.debug(operation, CLString::format(u"Unsubscribing to %s presence!", text));
    std::lock_guard<std::mutex> locker(d->mutex);
    PresenceRecord *record = d->subscriptions.get(text);
    if (!record || record->layerId == kNoLayerId)
        return;
    // The layer goes first. If it refuses, the record and its id are kept, so the call can be
    // repeated.
    if (zorv_blf_del(record->layerId) != ZORV_SUCCESS) {
        kTag.error(operation, CLString::format(u"Failed to unsubscribe to %s BLF!", record->sipUri));
        return;
    }
    d->Delete(text);
}

// Ends the renewal but keeps the record, unlike unsubscribe, so reports that still arrive are
// matched and posted.
void PresenceManager::stopRefresh(const CLString &text)
{
    static const CLString operation(u"PresenceManager::stopRefresh");
    kTag.debug(operation, CLString::format(u"Stop Refreshing to %s presence!", text));
    std::lock_guard<std::mutex> locker(d->mutex);
    PresenceRecord *record = d->subscriptions.get(text);
    if (!record) {
        kTag.warning(operation, CLString::format(u"BLF subscription not found: '%s'", text));
        return;
    }
    if (d->StateOf(record) != kStateNotFound) {
        if (record->layerId == kNoLayerId)
            kTag.warning(operation, CLString::format(u"Could not stop BLF refresh: '%s'", text));
        else if (zorv_blf_stop_refresh(record->layerId) != ZORV_SUCCESS)
            kTag.error(operation, CLString::format(u"Could not stop BLF refresh: '%s'", text));
        return;
    }
    // In state 0 there is nothing to keep refreshing, so the layer's subscription is deleted
    // outright. The id is cleared only on success, otherwise the layer's slot could no longer be
    // reached from this record.
    if (record->layerId != kNoLayerId) {
        kTag.debug(operation, CLString::format(u"Deleting BLF subscription: '%s'", text));
        if (zorv_blf_del(record->layerId) == ZORV_SUCCESS)
            record->layerId = kNoLayerId;
    }
}
