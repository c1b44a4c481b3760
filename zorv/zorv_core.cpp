// zorv's life cycle, logging, thread registration, the unsolicited message-waiting
// module and the URI helper.

#include "zorv_p.h"

#include "CLBuffer.h"
#include "CLString.h"
#include "PresenceBodyWriter.h"
#include "QuitBudget.h"

#include <pjsip_simple.h>
#include <pjsua-lib/pjsua_internal.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace zorv_internal;

namespace {

const char kUserAgent[] = "KestraneLumadesk/2.0.0";
// The stack's destruction waits this long after its un-REGISTERs unless it receives nothing.
constexpr int kStackFixedWaitMs = 1000;
const pj_str_t kLoopback = {const_cast<char *>("127.0.0.1"), 9};

// Descriptors of the foreign threads registered with the stack, freed by disconnect.
std::mutex g_threadListLock;
std::vector<long *> g_threadDescriptors;

// The teardown that disconnect leaves to "zorv_destroy_on_unregister" while
// registered. ZorvState::destroyOnUnregister (awaiting the un-REGISTER's answer) and
// the thread's state change only under g_teardownLock, so a waiter never sees the
// moment between the answer and the thread's start as "nothing pending".
std::mutex g_teardownLock;
std::condition_variable g_teardownChanged;
pthread_t g_teardownThread; // g_teardownLock
bool g_teardownThreadJoinable = false; // g_teardownLock
bool g_teardownThreadDone = false; // g_teardownLock

pj_bool_t onUnsolicitedMwiRequest(pjsip_rx_data *rdata);

pjsip_module g_unsolicitedMwiModule = {
    nullptr,
    nullptr,
    {const_cast<char *>("mod-unsolicited-mwi"), 19},
    -1,
    PJSIP_MOD_PRIORITY_APPLICATION + 32,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    &onUnsolicitedMwiRequest,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// Out-of-dialog NOTIFY of the message-summary package: answered here, body to slot 9.
pj_bool_t onUnsolicitedMwiRequest(pjsip_rx_data *rdata)
{
    pjsip_msg *msg = rdata->msg_info.msg;
    if (pjsip_method_cmp(&msg->line.req.method, &pjsip_notify_method) != 0)
        return PJ_FALSE;
    static const pj_str_t kEvent = {const_cast<char *>("Event"), 5};
    static const pj_str_t kEventShort = {const_cast<char *>("o"), 1};
    auto *event = static_cast<pjsip_event_hdr *>(pjsip_msg_find_hdr_by_names(msg, &kEvent, &kEventShort, nullptr));
    if (!event || pj_stricmp2(&event->event_type, "message-summary") != 0)
        return PJ_FALSE;

    zorvLog(4, "unsolicited_mwi_on_rx_request: got unsolicited notify");
    pjsip_endpt_respond_stateless(pjsua_get_pjsip_endpt(), rdata, 200, nullptr, nullptr, nullptr);

    auto callback = state().callbacks.on_unsolicited_mwi;
    if (callback) {
        std::u16string body;
        if (msg->body && msg->body->len > 0)
            body = toUtf16(static_cast<const char *>(msg->body->data), msg->body->len);
        if (body.size() > 255)
            body.clear();
        callback(body.c_str());
    }
    return PJ_TRUE;
}

void freeThreadDescriptors()
{
    std::lock_guard<std::mutex> guard(g_threadListLock);
    for (long *descriptor : g_threadDescriptors)
        std::free(descriptor);
    g_threadDescriptors.clear();
}

void clearStackConfiguration()
{
    ZorvState &s = state();
    s.callbacks = zorv_softphone_callbacks {};
    s.uaConfig = pjsua_config {};
    s.logConfig = pjsua_logging_config {};
    std::memset(s.logFileName, 0, sizeof s.logFileName);
    s.registration = RegistrationSettings {};
    s.dtmfMask = 0;
    s.socksMode = false;
    s.incomingCallResponse = 180;
    s.accountId = PJSUA_INVALID_ID;
    s.transportId = PJSUA_INVALID_ID;
    s.registered = false;
    resetCallSettings();
}

// The stack's own worker wakes every 10 ms to poll its I/O queue. This one waits
// on the queue until a message or the next timer is due, at most kWorkerWaitMs:
// a timer set from another thread while it waits is served at the latest then.
constexpr unsigned kWorkerWaitMs = 100;
std::atomic<bool> g_workerQuit {false};
pj_thread_t *g_worker = nullptr;
pj_pool_t *g_workerPool = nullptr;
// A loopback datagram socket on the same queue: a datagram sent to it ends the
// worker's wait at once, so stopping it does not wait out kWorkerWaitMs.
pj_activesock_t *g_wakeSocket = nullptr;
pj_sockaddr g_wakeAddress;

int workerMain(void *)
{
    while (!g_workerQuit.load())
        pjsua_handle_events(kWorkerWaitMs);
    return 0;
}

pj_bool_t onWakeDatagram(pj_activesock_t *, void *, pj_size_t, const pj_sockaddr_t *, int, pj_status_t)
{
    return PJ_TRUE; // nothing to do: the worker looks at its quit flag next
}

// Without the wake socket the worker still stops, only up to kWorkerWaitMs later.
void openWakeSocket()
{
    pj_sockaddr_init(pj_AF_INET(), &g_wakeAddress, nullptr, 0);
    pj_sockaddr_in_set_str_addr(&g_wakeAddress.ipv4, const_cast<pj_str_t *>(&kLoopback));
    pj_activesock_cb callbacks {};
    callbacks.on_data_recvfrom = &onWakeDatagram;
    pj_activesock_t *socket = nullptr;
    if (pj_activesock_create_udp(g_workerPool, &g_wakeAddress, nullptr,
            pjsip_endpt_get_ioqueue(pjsua_get_pjsip_endpt()), &callbacks, nullptr, &socket, &g_wakeAddress)
        != PJ_SUCCESS)
        return;
    if (pj_activesock_start_recvfrom(socket, g_workerPool, 16, 0) != PJ_SUCCESS) {
        pj_activesock_close(socket);
        return;
    }
    g_wakeSocket = socket;
}

void wakeWorker()
{
    if (!g_wakeSocket)
        return;
    pj_sock_t sender = PJ_INVALID_SOCKET;
    if (pj_sock_socket(pj_AF_INET(), pj_SOCK_DGRAM(), 0, &sender) != PJ_SUCCESS)
        return;
    const char byte = 0;
    pj_ssize_t size = 1;
    pj_sock_sendto(sender, &byte, &size, 0, &g_wakeAddress, pj_sockaddr_get_len(&g_wakeAddress));
    pj_sock_close(sender);
}

pj_status_t startWorker()
{
    g_workerQuit = false;
    g_workerPool = pjsua_pool_create("zorv_worker", 512, 512);
    if (!g_workerPool)
        return PJ_ENOMEM;
    openWakeSocket();
    return pj_thread_create(g_workerPool, "zorv_worker", &workerMain, nullptr, 0, 0, &g_worker);
}

void stopWorker()
{
    if (g_worker) {
        g_workerQuit = true;
        wakeWorker();
        pj_thread_join(g_worker);
        pj_thread_destroy(g_worker);
        g_worker = nullptr;
    }
    if (g_wakeSocket) {
        pj_activesock_close(g_wakeSocket);
        g_wakeSocket = nullptr;
    }
    if (g_workerPool) {
        pj_pool_release(g_workerPool);
        g_workerPool = nullptr;
    }
}

// The stack's destruction waits a second for un-REGISTERs and relay shutdowns to
// be answered. With no call and no registration session left (never registered,
// or the un-REGISTER already answered) nothing is owed: it need not wait. Nor
// for a REGISTER still in flight (one the registrar leaves unanswered): no
// un-REGISTER can go out beside it, so the stack would only wait out its
// unregistration time for an answer it does nothing with.
//
// During a quit the destruction gets what is left of the quit's budget: nothing
// at all once it is spent; no waiting when less is left than the stack's fixed
// second; otherwise its waits for un-PUBLISHes and un-REGISTERs cut to fit.
unsigned destroyFlags(bool sendNothing)
{
    if (sendNothing)
        return PJSUA_DESTROY_NO_NETWORK;
    const int left = QuitBudget::RemainingMs();
    if (left == 0)
        return PJSUA_DESTROY_NO_NETWORK;
    if (left > 0 && left < kStackFixedWaitMs + 100)
        return PJSUA_DESTROY_NO_RX_MSG;
    if (left > 0) {
        const unsigned share = unsigned(left - kStackFixedWaitMs) / 2;
        for (pjsua_acc &account : pjsua_var.acc) {
            account.cfg.unpublish_max_wait_time_msec = std::min(account.cfg.unpublish_max_wait_time_msec, share);
            account.cfg.unreg_timeout = std::min(account.cfg.unreg_timeout, share);
        }
    }
    if (pjsua_call_get_count() > 0)
        return 0;
    pjsua_acc_id accounts[PJSUA_MAX_ACC];
    unsigned count = PJ_ARRAY_SIZE(accounts);
    if (pjsua_enum_accs(accounts, &count) != PJ_SUCCESS)
        return 0;
    for (unsigned i = 0; i < count; ++i) {
        pjsua_acc_info info;
        if (pjsua_acc_get_info(accounts[i], &info) != PJ_SUCCESS)
            return 0;
        if (info.expires == PJSIP_EXPIRES_NOT_SPECIFIED)
            continue;
        pjsip_regc *registration = pjsua_var.acc[accounts[i]].regc;
        pjsip_regc_info registrationInfo;
        if (!registration || pjsip_regc_get_info(registration, &registrationInfo) != PJ_SUCCESS
            || !registrationInfo.is_busy)
            return 0;
    }
    return PJSUA_DESTROY_NO_RX_MSG;
}

int failStep(const char *text, pj_status_t status)
{
    zorvLog(0, "%s (error_code=%d)", text, status);
    teardown();
    return ZORV_ERR_UNKNOWN;
}

bool teardownPending()
{
    return state().destroyOnUnregister || (g_teardownThreadJoinable && !g_teardownThreadDone);
}

// Joins the teardown thread once it has finished; g_teardownLock held (a finished
// thread takes it no more).
void joinFinishedTeardownThread()
{
    if (g_teardownThreadJoinable && g_teardownThreadDone) {
        pthread_join(g_teardownThread, nullptr);
        g_teardownThreadJoinable = false;
        g_teardownThreadDone = false;
    }
}

void *teardownThreadMain(void *)
{
    pthread_setname_np(pthread_self(), "zorv_destroy_on");
    disconnect();
    {
        std::lock_guard<std::mutex> lock(g_teardownLock);
        // A later teardown may have taken over the slot (and joins this thread).
        if (g_teardownThreadJoinable && pthread_equal(g_teardownThread, pthread_self()))
            g_teardownThreadDone = true;
    }
    g_teardownChanged.notify_all();
    return nullptr;
}

// Tears the stack down at once (disconnect without the registered branch).
void teardownNow(bool sendNothing)
{
    {
        std::lock_guard<std::recursive_mutex> lock(state().apiLock);
        if (!isReady())
            return;
        state().closing = true;
    }
    teardown(sendNothing);
}

} // namespace

namespace zorv_internal {

ZorvState &state()
{
    static ZorvState s;
    return s;
}

void zorvLogv(int level, const char *format, va_list args)
{
    ZorvState &s = state();
    auto callback = s.callbacks.log;
    if (!callback || level > s.logLevel)
        return;
    char narrow[1024];
    int length = std::vsnprintf(narrow, sizeof narrow, format, args);
    if (length < 0)
        return;
    std::u16string text = toUtf16(narrow, std::strlen(narrow));
    if (text.size() > ZORV_LOG_MAX_CHARS)
        text.resize(ZORV_LOG_MAX_CHARS);
    callback(level, text.c_str(), s.callbackContext);
}

void zorvLog(int level, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    zorvLogv(level, format, args);
    va_end(args);
}

void registerThread()
{
    if (pj_thread_is_registered())
        return;
    auto *descriptor = static_cast<long *>(std::calloc(1, sizeof(pj_thread_desc)));
    if (!descriptor)
        return;
    pj_thread_t *thread = nullptr;
    if (pj_thread_register(nullptr, descriptor, &thread) != PJ_SUCCESS) {
        std::free(descriptor);
        return;
    }
    std::lock_guard<std::mutex> guard(g_threadListLock);
    g_threadDescriptors.push_back(descriptor);
}

int mapStatus(pj_status_t status)
{
    switch (status) {
    case PJ_SUCCESS:
        return ZORV_SUCCESS;
    case PJ_EINVAL:
    case PJSIP_EINVALIDURI:
        return ZORV_ERR_INVALID_PARAMS;
    case PJ_ENOTFOUND:
        return ZORV_ERR_NOT_FOUND;
    case PJ_ETOOMANY:
        return ZORV_ERR_TOO_MANY_OBJECTS;
    default:
        return ZORV_ERR_UNKNOWN;
    }
}

std::string toUtf8(const char16_t *text)
{
    if (!text || !*text)
        return std::string();
    CLBuffer bytes;
    if (!CLString(text).toMultiByte(bytes, CLString::EncodingUtf8, false))
        return std::string();
    return std::string(reinterpret_cast<const char *>(bytes.data()), bytes.length());
}

void setDestroyOnUnregister(bool on)
{
    std::lock_guard<std::mutex> lock(g_teardownLock);
    state().destroyOnUnregister = on;
}

std::u16string toUtf16(const char *text, size_t length)
{
    if (!text || length == 0)
        return std::u16string();
    CLString wide(text, static_cast<int>(length), CLString::EncodingUtf8);
    return std::u16string(wide.toUnicode(), wide.length());
}

std::u16string toUtf16(const pj_str_t &text)
{
    return toUtf16(text.ptr, text.slen > 0 ? static_cast<size_t>(text.slen) : 0);
}

char16_t *duplicate(const std::u16string &text)
{
    auto *copy = static_cast<char16_t *>(std::malloc((text.size() + 1) * sizeof(char16_t)));
    if (copy) {
        std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(char16_t));
    }
    return copy;
}

void startPendingTeardown()
{
    bool started = false;
    bool joinPrevious = false;
    pthread_t previous {};
    {
        std::lock_guard<std::mutex> lock(g_teardownLock);
        if (!state().destroyOnUnregister)
            return;
        state().destroyOnUnregister = false;
        // The thread of an earlier stack life has torn that one down already and
        // only returns; it is joined below, without the lock it may still take.
        if (g_teardownThreadJoinable) {
            previous = g_teardownThread;
            joinPrevious = true;
            g_teardownThreadJoinable = false;
        }
        started = pthread_create(&g_teardownThread, nullptr, &teardownThreadMain, nullptr) == 0;
        g_teardownThreadJoinable = started;
        g_teardownThreadDone = false;
    }
    if (joinPrevious)
        pthread_join(previous, nullptr);
    if (!started) {
        zorvLog(1, "on_reg_state_cb: unable to destroy sip stack on unregister");
        g_teardownChanged.notify_all();
    }
}

void teardown(bool sendNothing)
{
    ZorvState &s = state();
    switchCallReportsOff();
    joinCallReportWriters();
    zorvLog(3, "disconnect: joining with event thread");
    stopEventThread();
    zorvLog(3, "disconnect: destroying dns resolver!");
    destroyResolver();
    zorvLog(3, "disconnect: releasing log pool");
    if (s.logPool) {
        pj_pool_release(s.logPool);
        s.logPool = nullptr;
    }
    destroyLineTones();
    // ---- audio ----
    zorvLog(3, "disconnect: stopping ringing");
    stopAudio();
    // ---- end audio ----
    zorvLog(3, "disconnect: destroying sip stack");
    if (pjsua_get_state() != PJSUA_STATE_NULL) {
        shutdownEventPackages(!sendNothing);
        // ---- socks ----
        deactivateSocks();
        stopSocksPoller();
        // ---- end socks ----
        // The stack serves its own events while it waits in the destruction.
        stopWorker();
        cancelHoldRetries();
        pjsua_destroy2(destroyFlags(sendNothing));
    }
    releaseCallTraces();
    zorvLog(3, "disconnect: releasing internal data structures");
    freeThreadDescriptors();
    zorvLog(3, "disconnect: done releasing internal data!");
    clearStackConfiguration();
    s.initialized = false;
    s.closing = false;
}

} // namespace zorv_internal

int initialize(const zorv_softphone_callbacks *callbacks)
{
    ZorvState &s = state();
    std::lock_guard<std::recursive_mutex> lock(s.apiLock);
    if (s.initialized)
        return ZORV_ERR_ALREADY_INITIALIZED;
    if (!callbacks)
        return ZORV_ERR_INVALID_PARAMS;
    {
        std::lock_guard<std::mutex> teardownLock(g_teardownLock);
        joinFinishedTeardownThread();
    }

    clearStackConfiguration();
    zorvLog(3, "initialize: setting softphone callbacks");
    s.callbacks = *callbacks;
    s.incomingCallResponse = 180;

    zorvLog(3, "initialize: creating sip stack");
    pj_log_set_level(0);
    pj_status_t status = pjsua_create();
    if (status != PJ_SUCCESS)
        return failStep("initialize: unable to create sip stack", status);

    pj_log_set_level(0);
    pjsua_logging_config_default(&s.logConfig);
    s.logConfig.level = 0;
    s.logConfig.console_level = 0;
    s.logLevel = 4;
    pjsua_config_default(&s.uaConfig);
    s.registration.sessionExpires = s.uaConfig.timer_setting.sess_expires;
    s.uaConfig.max_calls = ZORV_MAX_LINES;
    s.uaConfig.thread_cnt = 0; // startWorker

    s.uaConfig.user_agent = pj_str(const_cast<char *>(kUserAgent));
    // The module below answers unsolicited message-summary NOTIFYs instead.
    s.uaConfig.enable_unsolicited_mwi = PJ_FALSE;
    zorvLog(3, "initialize: setting sip stack callbacks");
    s.uaConfig.cb.on_reg_state2 = &onRegState;
    installCallCallbacks(s.uaConfig.cb);
    // ---- tls ----
    s.uaConfig.cb.on_transport_state = &onTransportState;
    // ---- end tls ----
    s.uaConfig.cb.on_incoming_subscribe = &onIncomingSubscribe; // events

    // Our own writer makes the bodies of the presence NOTIFYs and PUBLISHes.
    sipext::installPresenceBodyWriter();
    zorvLog(3, "initialize: initalizing sip stack");
    // RTP shares the SIP I/O queue and its worker: the media endpoint's own thread
    // sleeps half a second at a time while no call is up, and the stack's
    // destruction waits for it to wake before the program can end.
    pjsua_media_config mediaConfig;
    pjsua_media_config_default(&mediaConfig);
    mediaConfig.has_ioqueue = PJ_FALSE;
    mediaConfig.thread_cnt = 0;
    status = pjsua_init(&s.uaConfig, &s.logConfig, &mediaConfig);
    if (status != PJ_SUCCESS)
        return failStep("initialize: unable to initialize sip stack", status);
    copyCodecPrioritiesToFac();
    applyVadToCodecs();

    // ---- audio ----
    // Before the start, which then finds the sound device idle and lets it close
    // until something is connected to it.
    startAudio();
    // ---- end audio ----

    zorvLog(3, "initialize: starting sip stack");
    status = pjsua_start();
    if (status != PJ_SUCCESS)
        return failStep("initialize: unable to start sip stack", status);
    status = startWorker();
    if (status != PJ_SUCCESS)
        return failStep("initialize: unable to start the stack's worker", status);

    zorvLog(3, "initialize: creating tone generators");
    status = createLineTones();
    if (status != PJ_SUCCESS)
        return failStep("initialize: unable to create tone generators", status);

    zorvLog(3, "initialize: Softphone event queue");
    status = startEventThread();
    if (status != PJ_SUCCESS)
        return failStep("initialize: unable to create the event thread", status);

    zorvLog(3, "initialize: creating dns resolver");
    status = pj_dns_resolver_create(pjsua_get_pool_factory(), "zorv_resolver", 0,
        pjsip_endpt_get_timer_heap(pjsua_get_pjsip_endpt()), pjsip_endpt_get_ioqueue(pjsua_get_pjsip_endpt()),
        &s.resolver);
    if (status != PJ_SUCCESS)
        return failStep("initialize: unable to create dns resolver", status);

    status = pjsip_endpt_register_module(pjsua_get_pjsip_endpt(), &g_unsolicitedMwiModule);
    if (status != PJ_SUCCESS)
        return failStep("initialize: unable to register unsolicited_mwi_mod", status);
    status = registerRetryLimitModule();
    if (status != PJ_SUCCESS)
        return failStep("initialize: unable to register the registration retry module", status);
    status = registerTransportReleaseModule();
    if (status != PJ_SUCCESS)
        return failStep("initialize: unable to register the transport release module", status);
    status = initEventPackages();
    if (status != PJ_SUCCESS)
        return failStep("initialize: unable to register the event packages", status);
    status = registerMessageChecks();
    if (status == PJ_SUCCESS)
        status = registerSessionTimerModule();
    if (status == PJ_SUCCESS)
        status = registerLastResortResponder();
    if (status != PJ_SUCCESS)
        return failStep("initialize: unable to register the request checks", status);

    s.logPool = pjsua_pool_create("file_log_pool", 2048, 512);
    s.initialized = true;
    zorvLog(3, "initialize: softphone initialized");
    return ZORV_SUCCESS;
}

int disconnect()
{
    ZorvState &s = state();
    {
        std::lock_guard<std::recursive_mutex> lock(s.apiLock);
        if (!isReady())
            return ZORV_ERR_NOT_INITIALIZED;
        registerThread();
        // A writer ends at its next record and removes its unfinished file.
        switchCallReportsOff();
        joinCallReportWriters();
        if (s.registered) {
            zorvLog(2, "disconnect: still registered");
            // The un-SUBSCRIBEs go first, answered while the un-REGISTER's answer is awaited.
            shutdownEventPackages(true);
            setDestroyOnUnregister(true);
            if (unregister() == ZORV_SUCCESS)
                return ZORV_SUCCESS;
            // Nothing will answer: tear down here instead of waiting forever.
            setDestroyOnUnregister(false);
        }
        s.closing = true;
    }
    // Without the API lock: the event thread may be inside a callback that calls
    // zorv (and now gets "not initialized") while it is joined.
    teardown(false);
    return ZORV_SUCCESS;
}

int zorv_wait_for_teardown(unsigned milliseconds)
{
    std::unique_lock<std::mutex> lock(g_teardownLock);
    g_teardownChanged.wait_for(lock, std::chrono::milliseconds(milliseconds), [] { return !teardownPending(); });
    if (state().destroyOnUnregister) {
        // The un-REGISTER got no answer in time: finish here, sending nothing more.
        state().destroyOnUnregister = false;
        lock.unlock();
        zorvLog(2, "zorv_wait_for_teardown: no answer to the unregister, tearing down now");
        teardownNow(true);
        return ZORV_SUCCESS;
    }
    if (teardownPending()) {
        zorvLog(1, "zorv_wait_for_teardown: the teardown is still running");
        return ZORV_ERR_UNKNOWN;
    }
    joinFinishedTeardownThread();
    return state().initialized ? ZORV_ERR_ALREADY_INITIALIZED : ZORV_SUCCESS;
}

int zorv_set_log_level(unsigned level)
{
    ZorvState &s = state();
    std::lock_guard<std::recursive_mutex> lock(s.apiLock);
    if (!isReady())
        return ZORV_ERR_NOT_INITIALIZED;
    registerThread();
    if (level > 4)
        zorvLog(2, "zorv_set_log_level: unknown log level given");
    s.logLevel = level > 3 ? 4 : static_cast<int>(level);
    return ZORV_SUCCESS;
}

int zorv_get_log_level(int *level)
{
    ZorvState &s = state();
    if (!level)
        return ZORV_ERR_INVALID_PARAMS;
    if (!s.initialized)
        return ZORV_ERR_NOT_INITIALIZED;
    *level = s.logLevel;
    return ZORV_SUCCESS;
}

int zorv_set_callback_context(int value)
{
    ZorvState &s = state();
    if (!s.initialized)
        return ZORV_ERR_NOT_INITIALIZED;
    s.callbackContext = value;
    return ZORV_SUCCESS;
}

int zorv_get_callback_context(int *value)
{
    ZorvState &s = state();
    if (!value)
        return ZORV_ERR_INVALID_PARAMS;
    if (!s.initialized)
        return ZORV_ERR_NOT_INITIALIZED;
    *value = s.callbackContext;
    return ZORV_SUCCESS;
}

int zorv_set_log_file(const char16_t *path, int level)
{
    ZorvState &s = state();
    std::lock_guard<std::recursive_mutex> lock(s.apiLock);
    if (!path || !*path) {
        if (!s.logFileName[0])
            return ZORV_SUCCESS;
        registerThread();
        pj_log_set_level(0);
        s.logConfig.level = 0;
        s.logConfig.console_level = 0;
        s.logFileName[0] = '\0';
    } else {
        if (!isReady())
            return ZORV_ERR_NOT_INITIALIZED;
        if (std::char_traits<char16_t>::length(path) > 260)
            return ZORV_ERR_INVALID_PARAMS;
        registerThread();
        if (level <= 0)
            level = 4;
        std::string name = toUtf8(path);
        size_t first = name.find_first_not_of(" \t\r\n");
        size_t last = name.find_last_not_of(" \t\r\n");
        name = first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
        if (name.size() >= sizeof s.logFileName)
            return ZORV_ERR_INVALID_PARAMS;
        std::memcpy(s.logFileName, name.c_str(), name.size() + 1);
        pj_log_set_level(level);
        s.logConfig.level = static_cast<unsigned>(level);
        s.logConfig.console_level = 0;
    }
    s.logConfig.log_filename = pj_str(s.logFileName);
    if (pjsua_reconfigure_logging(&s.logConfig) != PJ_SUCCESS)
        return ZORV_ERR_UNKNOWN;
    return ZORV_SUCCESS;
}

int normalize_zorv_uri(char *buffer, int size, const char16_t *uri)
{
    ZorvState &s = state();
    std::lock_guard<std::recursive_mutex> lock(s.apiLock);
    if (!buffer || size <= 0 || !uri)
        return -1;
    if (!isReady()) {
        zorvLog(1, "normalize_zorv_uri: account is not valid");
        return -1;
    }
    registerThread();
    std::string text = toUtf8(uri);

    if (!isSipUri(text))
        text.insert(0, "sip:");
    if (static_cast<int>(text.size()) >= size) {
        zorvLog(1, "normalize_zorv_uri: buffer too small to hold uri");
        return size;
    }

    if (text.find('@') == std::string::npos) {
        pjsua_acc_id account = s.accountId;
        if (account == PJSUA_INVALID_ID || !pjsua_acc_is_valid(account)) {
            zorvLog(1, "normalize_zorv_uri: account is not valid");
            return -1;
        }
        std::string domain;
        if (!accountDomain("normalize_zorv_uri", domain))
            return -1;
        if (static_cast<int>(text.size() + domain.size()) >= size) {
            zorvLog(1, "normalize_zorv_uri: buffer too small to hold address");
            return size;
        }
        text += domain;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<int>(text.size());
}
