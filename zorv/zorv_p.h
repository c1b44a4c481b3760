#pragma once

// zorv's shared state and helpers, for its own sources only.

#include "zorv.h"

#include <pjlib-util.h>
#include <pjsua-lib/pjsua.h>

#include <atomic>
#include <cstdarg>
#include <mutex>
#include <string>

namespace zorv_internal {

// The settings of one registration, kept for the next zorv_register.
struct RegistrationSettings
{
    int timeoutSeconds = 0; // 0: the stack's 300 seconds
    bool halfTime = false;
    unsigned sessionExpires = PJSIP_SESS_TIMER_DEF_SE;
};

// Everything zorv keeps between calls. Fields under "API lock" are touched only by
// API functions (which hold ZorvState::apiLock); the atomics are also read or
// written by the stack's callbacks, which never take the API lock.
struct ZorvState
{
    std::recursive_mutex apiLock;

    std::atomic<bool> initialized {false};
    // Set while disconnect tears the stack down; the API then answers "not
    // initialized" and initialize "already initialized".
    std::atomic<bool> closing {false};
    std::atomic<bool> registered {false};
    // disconnect while registered waits for the un-REGISTER's answer; written under
    // the teardown lock of zorv_core.cpp only (setDestroyOnUnregister).
    std::atomic<bool> destroyOnUnregister {false};
    std::atomic<int> accountId {PJSUA_INVALID_ID};
    std::atomic<int> transportId {PJSUA_INVALID_ID};
    std::atomic<int> logLevel {4};
    std::atomic<int> callbackContext {0};

    // Written by initialize before the stack's threads exist, cleared by disconnect
    // after they are gone.
    zorv_softphone_callbacks callbacks {};
    pjsua_config uaConfig {};
    pjsua_logging_config logConfig {};
    char logFileName[261] = {};

    // API lock.
    RegistrationSettings registration;
    int dtmfMask = 0;
    bool socksMode = false;
    int incomingCallResponse = 180;
    pj_pool_t *logPool = nullptr;

    // Resolver (see zorv_codecs.cpp); created and destroyed under the API lock, used
    // by the stack's thread for answers.
    pj_dns_resolver *resolver = nullptr;
};

ZorvState &state();

// The stack is up and not being torn down.
inline bool isReady()
{
    return state().initialized && !state().closing;
}

// Logging through the log callback; printf-style with narrow (UTF-8) arguments only.
void zorvLog(int level, const char *format, ...) __attribute__((format(printf, 2, 3)));
void zorvLogv(int level, const char *format, va_list args);

// Makes the calling thread known to the stack (once per thread and stack life).
void registerThread();

// Stack status -> zorv result.
int mapStatus(pj_status_t status);

// UTF-16 <-> UTF-8. A null text converts to an empty one.
std::string toUtf8(const char16_t *text);
std::u16string toUtf16(const char *text, size_t length);
std::u16string toUtf16(const pj_str_t &text);
// A heap copy (malloc) for handing out; null when out of memory.
char16_t *duplicate(const std::u16string &text);

// Event queue: started by initialize, stopped by disconnect.
pj_status_t startEventThread();
void stopEventThread();
// Kind 0: on_connection_state.
void postConnectionState(int state, int lastStatus);
// Kind 4: on_notify_cb.
void postNotify(const char16_t *body, int value);

// Registration pieces the core wires into the stack.
void onRegState(pjsua_acc_id accountId, pjsua_reg_info *info);
pj_status_t registerRetryLimitModule();
// The account's address of record, its registrar and its outbound proxy (empty for
// none) as zorv_register gives them to the stack; a ZORV code.
int buildAccountUris(const char16_t *sipUri, const char16_t *proxyHost, unsigned proxyPort, int transport,
    std::string &id, std::string &registrar, std::string &proxy);

// Codec and resolver pieces.
void copyCodecPrioritiesToFac();
void applyVadToCodecs();
void destroyResolver();
// The offer of a FAC call reordered by the FAC set (formats of disabled codecs go).
void applyFacCodecs(pjmedia_sdp_session *offer);

// Stack teardown without the not-initialized check (also used by a failing initialize);
// sendNothing neither sends (the stack would un-REGISTER accounts still there) nor
// waits for answers.
void teardown(bool sendNothing = false);
void setDestroyOnUnregister(bool on);
// Registration callback, once the account is gone: when disconnect is waiting for
// that, starts the thread "zorv_destroy_on_unregister" that finishes the teardown.
void startPendingTeardown();

// ---- events ----
// NOTIFY bodies larger than this are not handed on.
constexpr int kMaxNotifyBodyBytes = 64 * 1024;
// Stack start and end for the event packages (feature events, busy lamps).
pj_status_t initEventPackages();
void shutdownEventPackages();
// The feature subscription's NOTIFY hook: splits the body and posts its parts (kind 4).
void onFeatureNotify(pjsip_rx_data *rdata);
void resetBlfSlots();
void shutdownBlfSlots();
// The zorv account, when it is set, valid in the stack and its information readable;
// else logs "<operation>: invalid account" or "<operation>: unable to get account info".
bool checkZorvAccount(const char *operation, pjsua_acc_id &account);
// The presence server's check of each incoming presence SUBSCRIBE.
void onIncomingSubscribe(pjsua_acc_id account, pjsua_srv_pres *subscription, pjsua_buddy_id buddy,
    const pj_str_t *from, pjsip_rx_data *rdata, pjsip_status_code *code, pj_str_t *reason, pjsua_msg_data *data);
// The Centrex monitoring hooks, on the stack's thread.
void zorv_queue_state_hook(int queueId);
void zorv_callpark_state_hook(int accountId);
// Kinds 2 and 5 of the event queue.
void postQueueState(int queueId);
void postCallParkState();

} // namespace zorv_internal
