#include "HTTPHelper.h"

#include "Communicator.h"
#include "ConfigurationProperties.h"
#include "ConfigurationValues.h"
#include "EventDispatcher.h"
#include "HTTPProxyEvent.h"
#include "HTTPResponseEvent.h"
#include "HTTPSession.h"
#include "LogTag.h"
#include "OperatorQuery.h"
#include "Service.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include <sys/utsname.h>

namespace {

const LogTag kTag(u"HTTPHelper");

// The profile whose proxy follows only the automatic-proxy switch.
constexpr int kSystemProxyOnlyOpCo = 3;

// Less than 1 byte per second for this long ends a transfer.
constexpr int kStallLimitMs = 20000;

std::atomic<int> s_requestCounter {0};

// While a destructor waits for a send on another thread it cancels again this
// often: a cancel that came before the send's transfer was registered missed it.
constexpr std::chrono::milliseconds kRecancelInterval(50);

// Reports of any helper this thread is handing out now (their handlers run).
thread_local int t_reportsHandedOut = 0;

int IntProperty(ConfigurationValues *configuration, int id, int defaultValue)
{
    int value = defaultValue;
    if (configuration)
        configuration->GetIntValue(id, &value);
    return value;
}

CLString StringProperty(ConfigurationValues *configuration, int id)
{
    CLString value;
    if (configuration)
        configuration->GetStringValue(id, value);
    return value;
}

void ReadProxyCredentials(ConfigurationValues *configuration, HTTPHelper::ProxySettings &settings)
{
    CLString user = StringProperty(configuration, CM_PROP_NETWORK_PROXY_USERNAME);
    CLString password = StringProperty(configuration, CM_PROP_NETWORK_PROXY_PASSWORD);
    if (user.isEmpty() || password.isEmpty())
        return;
    settings.withCredentials = true;
    settings.user = user;
    settings.password = password;
}

// False when host or port are missing: nothing is applied then.
bool ReadManualProxy(ConfigurationValues *configuration, HTTPHelper::ProxySettings &settings)
{
    CLString host = StringProperty(configuration, CM_PROP_NETWORK_PROXY_HOST);
    int port = IntProperty(configuration, CM_PROP_NETWORK_PROXY_PORT, 0);
    if (host.isEmpty() || port < 1)
        return false;
    settings.systemProxy = HTTPHelper::ProxySettings::SystemProxyOff;
    settings.explicitProxy = CLString::format(u"%s:%d", host, port);
    return true;
}

HTTPHelper::ProxySettings::SystemProxy SystemProxyOf(int type)
{
    return type == 1 ? HTTPHelper::ProxySettings::SystemProxyOn : HTTPHelper::ProxySettings::SystemProxyOff;
}

// The leading "major.minor" of a kernel release; empty when it starts with no digit.
CLString KernelVersion(const char *release)
{
    CLString version;
    if (!release)
        return version;
    const char *at = release;
    while (*at >= '0' && *at <= '9')
        version.append(static_cast<char16_t>(*at++));
    if (version.isEmpty())
        return version;
    if (at[0] == '.' && at[1] >= '0' && at[1] <= '9') {
        version.append(u'.');
        for (++at; *at >= '0' && *at <= '9'; ++at)
            version.append(static_cast<char16_t>(*at));
    }
    return version;
}

const CLString &ThisSystemSuffix()
{
    static const CLString s_suffix = [] {
        struct utsname names;
        if (uname(&names) != 0)
            return HTTPHelper::SystemSuffix(nullptr, nullptr);
        return HTTPHelper::SystemSuffix(names.sysname, names.release);
    }();
    return s_suffix;
}

} // namespace

// The part of a helper that its calls under way share, which outlives the
// helper while one of them still runs: the lock, the current request, the
// requests let go but still in use, and the calls. A request goes once the
// helper has let it go and no call uses it any more, deleted by whoever used
// it last (a report deletes its own request from inside it, as the HTTP layer
// allows).
class HTTPHelperPrivate : public std::enable_shared_from_this<HTTPHelperPrivate>
{
public:
    // One request of the helper, which reports to it.
    class Carrier final : public HTTPRequest::Callback
    {
    public:
        Carrier(std::shared_ptr<HTTPHelperPrivate> owner, HTTPHelper *helper, HTTPRequest *request)
            : owner(std::move(owner))
            , helper(helper)
            , request(request)
        { }
        ~Carrier() { delete request; }
        Carrier(const Carrier &) = delete;
        Carrier &operator=(const Carrier &) = delete;

        // The transfer's own callbacks come while the helper lives: its
        // destructor ends every transfer first.
        void onRequestSent() override { helper->onRequestSent(); }
        void onResponseStarted() override { helper->onResponseStarted(); }
        void onResponseHeaders(const HTTPResponse &response) override { helper->onResponseHeaders(response); }
        CLInputStream *onRewindBody(const HTTPResponse &response) override { return helper->onRewindBody(response); }
        bool isRunCancelled() override { return helper->isRunCancelled(); }
        void onRequestCompleted(const HTTPResponse &response) override
        {
            // The report may end the helper and this carrier, not the private part.
            const std::shared_ptr<HTTPHelperPrivate> keep = owner;
            keep->Report(*this, response);
        }

        const std::shared_ptr<HTTPHelperPrivate> owner;
        HTTPHelper *const helper;
        HTTPRequest *const request; // owned
        // Under the owner's lock.
        int users = 0; // calls using the request now
        bool released = false; // no longer the helper's current request
        bool disposing = false; // being cancelled and deleted by disposer
        std::thread::id disposer;
        // The disposer hands out a report itself: it cannot wait for a report
        // of this request on another thread, which therefore posts nothing.
        bool disposerHandsOut = false;
    };

    // One call of the helper under way, on its thread's stack: a send, an
    // Abort or a report. It ends with its scope; its caller keeps the private
    // part alive until then.
    struct Call
    {
        explicit Call(HTTPHelperPrivate &d)
            : d(d)
        { }
        ~Call()
        {
            if (entered)
                d.End(*this);
        }
        Call(const Call &) = delete;
        Call &operator=(const Call &) = delete;

        HTTPHelperPrivate &d;
        const std::thread::id thread = std::this_thread::get_id();
        bool entered = false;
        bool sending = false;
        bool reporting = false;
        bool posting = false; // a report whose handlers run: it may lose the helper
        Carrier *carrier = nullptr; // the request it uses, kept meanwhile
        Call *next = nullptr;
    };

    explicit HTTPHelperPrivate(HTTPHelper *helper)
        : q(helper)
    { }

    // Registers a send and gives it a new current request; null when the
    // helper is being destroyed (refused, logged under operation) or no
    // request could be made.
    HTTPRequest *BeginSend(Call &call, HTTPSession &session, int flags, const CLString &operation);
    // Registers an Abort of the current request; null when there is none to
    // cancel or the helper is going.
    Carrier *BeginAbort(Call &call);
    bool AbortWanted();
    // A report of the carrier's request: posts its events while the helper lives.
    void Report(Carrier &carrier, const HTTPResponse &response);
    // From onRequestCompleted before its first post: the report on this thread
    // now runs its handlers.
    void BeginPosting();
    // The destructor's part, on its thread.
    void Close();
    // Under the lock: the call uses the helper and its carrier from now on.
    void Enter(Call &call);
    // From the call's scope, on its thread.
    void End(Call &call);
    // Under the lock: whether the caller, outside it, disposes of the carrier
    // (let go and unused); it is then no one else's.
    bool TakeForDisposal(Carrier *carrier);
    // Cancels and deletes a carrier taken for disposal.
    static void Dispose(Carrier *carrier);
    // Under the lock: whether the destructor on thread self may go on. Calls on
    // other threads end first, but where this thread hands out a report: then
    // a thread whose own newest call hands out a report of this helper may be
    // waiting for this one, and goes on without the helper.
    bool OthersDone(std::thread::id self, bool handingOut) const;

    std::mutex lock;
    std::condition_variable changed; // a call ended or began handing out
    // Under the lock.
    HTTPHelper *q; // null once the helper is gone
    bool destroying = false;
    bool abortSend = false; // an Abort came while a send was running
    int sendsRunning = 0;
    Carrier *current = nullptr;
    Call *calls = nullptr; // newest first
};

void HTTPHelperPrivate::Enter(Call &call)
{
    call.entered = true;
    call.next = calls;
    calls = &call;
    if (call.carrier)
        ++call.carrier->users;
}

void HTTPHelperPrivate::End(Call &call)
{
    Carrier *dropped = nullptr;
    {
        std::lock_guard<std::mutex> locker(lock);
        for (Call **link = &calls; *link; link = &(*link)->next) {
            if (*link == &call) {
                *link = call.next;
                break;
            }
        }
        if (call.sending)
            --sendsRunning;
        if (call.posting)
            --t_reportsHandedOut;
        if (call.carrier) {
            --call.carrier->users;
            if (TakeForDisposal(call.carrier))
                dropped = call.carrier;
        }
        changed.notify_all();
    }
    Dispose(dropped);
}

bool HTTPHelperPrivate::TakeForDisposal(Carrier *carrier)
{
    if (!carrier->released || carrier->users > 0 || carrier->disposing)
        return false;
    carrier->disposing = true;
    carrier->disposer = std::this_thread::get_id();
    carrier->disposerHandsOut = t_reportsHandedOut > 0;
    return true;
}

void HTTPHelperPrivate::Dispose(Carrier *carrier)
{
    // A request the HTTP layer could not take out of its transfer loop may
    // still be called back, so it cannot be freed.
    if (carrier && carrier->request->cancel())
        delete carrier;
}

HTTPRequest *HTTPHelperPrivate::BeginSend(Call &call, HTTPSession &session, int flags, const CLString &operation)
{
    HTTPHelper *helper = nullptr;
    {
        std::lock_guard<std::mutex> locker(lock);
        if (!destroying) {
            call.sending = true;
            ++sendsRunning;
            abortSend = false;
            Enter(call);
            helper = q;
        }
    }
    if (!helper) {
        kTag.error(operation, u"The helper is being destroyed: no request is sent");
        return nullptr;
    }
    // The helper stays until this call ends: its destructor waits for it.
    HTTPRequest *request = helper->Prepare(session, flags);
    Carrier *carrier = request ? new (std::nothrow) Carrier(shared_from_this(), helper, request) : nullptr;
    if (!carrier) {
        delete request;
        return nullptr;
    }
    request->setCallback(carrier);
    Carrier *dropped = nullptr;
    {
        std::lock_guard<std::mutex> locker(lock);
        call.carrier = carrier;
        ++carrier->users;
        if (current) {
            current->released = true;
            if (TakeForDisposal(current))
                dropped = current;
        }
        current = carrier;
    }
    // Not under the lock: a request still running reports its cancel as it goes.
    Dispose(dropped);
    return request;
}

HTTPHelperPrivate::Carrier *HTTPHelperPrivate::BeginAbort(Call &call)
{
    std::lock_guard<std::mutex> locker(lock);
    if (!q || destroying)
        return nullptr;
    if (sendsRunning > 0)
        abortSend = true;
    if (!current)
        return nullptr;
    call.carrier = current;
    Enter(call);
    return current;
}

bool HTTPHelperPrivate::AbortWanted()
{
    std::lock_guard<std::mutex> locker(lock);
    return abortSend;
}

void HTTPHelperPrivate::Report(Carrier &carrier, const HTTPResponse &response)
{
    Call call(*this);
    HTTPHelper *helper;
    {
        std::lock_guard<std::mutex> locker(lock);
        // Gone, or being deleted by another thread that cannot wait for this
        // report: nothing is reported.
        if (!q || (carrier.disposing && carrier.disposer != call.thread && carrier.disposerHandsOut))
            return;
        call.reporting = true;
        call.carrier = &carrier;
        Enter(call);
        helper = q;
    }
    helper->onRequestCompleted(response);
}

void HTTPHelperPrivate::BeginPosting()
{
    std::lock_guard<std::mutex> locker(lock);
    const std::thread::id self = std::this_thread::get_id();
    for (Call *call = calls; call; call = call->next) {
        if (call->thread != self)
            continue;
        if (call->reporting && !call->posting) {
            call->posting = true;
            ++t_reportsHandedOut;
            changed.notify_all();
        }
        return;
    }
}

bool HTTPHelperPrivate::OthersDone(std::thread::id self, bool handingOut) const
{
    for (const Call *call = calls; call; call = call->next) {
        if (call->thread == self)
            continue;
        if (!handingOut)
            return false;
        bool newest = true;
        for (const Call *newer = calls; newer != call; newer = newer->next)
            newest = newest && newer->thread != call->thread;
        if (newest && !call->posting)
            return false;
    }
    return true;
}

void HTTPHelperPrivate::Close()
{
    const std::thread::id self = std::this_thread::get_id();
    const bool handingOut = t_reportsHandedOut > 0;
    std::unique_lock<std::mutex> locker(lock);
    destroying = true;
    abortSend = true;
    for (;;) {
        // The current request is cancelled here, so that its report comes on
        // this thread while the helper is whole; so are the requests that other
        // threads send, whose reports come there. The calls of this thread are
        // below this one on its stack: they go on without the helper.
        Carrier *cancelled = current;
        std::vector<Carrier *> targets;
        if (current)
            targets.push_back(current);
        for (Call *call = calls; call; call = call->next) {
            if (call->thread != self && call->sending && call->carrier && call->carrier != current)
                targets.push_back(call->carrier);
        }
        for (Carrier *carrier : targets)
            ++carrier->users;
        locker.unlock();
        for (Carrier *carrier : targets)
            carrier->request->cancel();
        locker.lock();
        std::vector<Carrier *> dropped;
        for (Carrier *carrier : targets) {
            --carrier->users;
            if (TakeForDisposal(carrier))
                dropped.push_back(carrier);
        }
        if (!dropped.empty()) {
            locker.unlock();
            for (Carrier *carrier : dropped)
                Dispose(carrier);
            locker.lock();
        }
        if (current == cancelled && OthersDone(self, handingOut))
            break;
        changed.wait_for(locker, kRecancelInterval, [&] { return OthersDone(self, handingOut); });
    }
    Carrier *last = current;
    current = nullptr;
    if (last) {
        last->released = true;
        if (!TakeForDisposal(last))
            last = nullptr;
    }
    locker.unlock();
    // A completion of it being reported on another thread now is awaited there
    // (and posted, unless this thread hands out a report itself).
    Dispose(last);
    locker.lock();
    changed.wait(locker, [&] { return OthersDone(self, handingOut); });
    q = nullptr;
}

void HTTPHelper::DestructionLink::Tell(HTTPHelper *helper)
{
    std::unique_lock<std::mutex> locker(m_lock);
    DestructionHandler *handler = m_handler;
    if (!handler)
        return;
    ++m_calls;
    locker.unlock();
    handler->OnHTTPHelperDestroyed(helper);
    locker.lock();
    --m_calls;
    m_callEnded.notify_all();
}

void HTTPHelper::DestructionLink::Sever()
{
    std::unique_lock<std::mutex> locker(m_lock);
    m_handler = nullptr;
    m_callEnded.wait(locker, [this] { return m_calls == 0; });
}

bool HTTPHelper::AbortHandle::Abort() const
{
    if (!m_helper)
        return false;
    HTTPHelperPrivate::Call call(*m_helper);
    HTTPHelperPrivate::Carrier *carrier = m_helper->BeginAbort(call);
    // Not under the lock: a cancel reports at once, on this thread, and the
    // handlers of that report may send, abort or delete the helper.
    return carrier && carrier->request->cancel();
}

HTTPHelper::HTTPHelper(Communicator *communicator)
    : m_communicator(communicator)
    , m_requestId(++s_requestCounter)
    , m_private(std::make_shared<HTTPHelperPrivate>(this))
    , m_bodyStream(&m_bodyBuffer)
    , m_responseStream(&m_responseBuffer)
    , m_headers(16, 0.75f)
{ }

HTTPHelper::~HTTPHelper()
{
    if (m_destructionLink)
        m_destructionLink->Tell(this);
    m_private->Close();
}

void HTTPHelper::SetDestructionHandler(DestructionHandler *handler)
{
    m_destructionLink = handler ? std::make_shared<DestructionLink>(handler) : nullptr;
}

bool HTTPHelper::AddHeader(const CLString &name, const CLString &value)
{
    CLString *copy = new CLString(value);
    if (!copy)
        return false;
    if (!m_headers.put(name, copy)) {
        delete copy;
        return false;
    }
    return true;
}

ConfigurationValues *HTTPHelper::Configuration() const
{
    return m_communicator ? m_communicator->GetService<ConfigurationValues>(kConfigurationServiceId) : nullptr;
}

HTTPRequest *HTTPHelper::Prepare(HTTPSession &session, int flags)
{
    if (!m_communicator)
        return nullptr;
    // Before the request is made: it takes the session's stall limit.
    session.setUserAgent(UserAgent(m_communicator->GetUserAgent()));
    session.setLowSpeedTimeout(kStallLimitMs);
    auto *request = new HTTPRequest(session);
    if (!request)
        return nullptr;

    ConfigurationValues *configuration = Configuration();
    CLString caFile;
    if (flags & FlagConfiguredCaBundle)
        caFile = StringProperty(configuration, CM_PROP_NETWORK_CURL_CAINFO);
    request->setVerifyPeer(true, caFile);
    request->setVerifyHost(true);
    {
        std::lock_guard<std::mutex> locker(m_private->lock);
        request->setResolvedAddress(m_resolvedHost, m_resolvedPort, m_resolvedAddress);
    }
    request->setMaxResponseSize(m_maxResponseSize);
    request->setTimeout(m_timeoutMs);

    for (CLString *name : m_headers.keys()) {
        if (CLString *value = m_headers.get(*name))
            request->setHeader(*name, *value);
    }

    const OperatorQuery *operators = m_communicator->GetService<OperatorQuery>(kOperatorServiceId);
    ApplyProxySettings(ReadProxySettings(configuration, operators), session);
    return request;
}

void HTTPHelper::SetResolvedAddress(const CLString &host, int port, const CLString &address)
{
    std::lock_guard<std::mutex> locker(m_private->lock);
    m_resolvedHost = host;
    m_resolvedPort = port;
    m_resolvedAddress = address;
}

bool HTTPHelper::AppendBody(const CLString &body)
{
    return body.toMultiByte(m_bodyBuffer, CLString::EncodingUtf8, false);
}

bool HTTPHelper::SendRequest(HTTPSession &session, const CLString &url, const CLString &contentType,
    const CLString &body, int *requestId, int flags)
{
    static const CLString operation(u"HTTPHelper::SendRequest");
    const std::shared_ptr<HTTPHelperPrivate> d = m_private;
    HTTPHelperPrivate::Call call(*d);
    HTTPRequest *request = d->BeginSend(call, session, flags, operation);
    if (!request)
        return false;
    if (requestId)
        *requestId = m_requestId;
    bool started = false;
    if (contentType.isEmpty())
        started = request->getAsync(url, &m_responseStream);
    else if (AppendBody(body))
        started = request->postAsync(url, &m_responseStream, &m_bodyStream, &contentType, m_bodyBuffer.length());
    // The start may have been reported already, on this thread, and its
    // handlers may have deleted this helper: only the call's own parts are
    // used from here. An Abort while the transfer was being started may have
    // found nothing to cancel yet.
    if (started && d->AbortWanted())
        request->cancel();
    return started;
}

HTTPResponse HTTPHelper::SendRequestSync(
    HTTPSession &session, const CLString &url, const CLString &contentType, const CLString &body, int flags)
{
    static const CLString operation(u"HTTPHelper::SendRequestSync");
    const std::shared_ptr<HTTPHelperPrivate> d = m_private;
    HTTPHelperPrivate::Call call(*d);
    HTTPRequest *request = d->BeginSend(call, session, flags, operation);
    if (!request)
        return HTTPResponse();
    // The report's handlers may delete this helper: the response is copied
    // from the request, which this call keeps, and nothing else is touched.
    if (contentType.isEmpty())
        return request->get(url, &m_responseStream);
    if (!AppendBody(body))
        return HTTPResponse(); // not performed; nothing is posted
    return request->post(url, &m_responseStream, &m_bodyStream, &contentType, m_bodyBuffer.length());
}

bool HTTPHelper::isRunCancelled()
{
    return m_private->AbortWanted();
}

bool HTTPHelper::Abort()
{
    return GetAbortHandle().Abort();
}

int HTTPHelper::ResponseStatus(const HTTPResponse &response, bool *withBody)
{
    const int code = response.httpCode();
    const int result = response.result();
    // A transfer that did not complete is never an answer, whatever head had
    // come: its body may be cut anywhere.
    const bool incomplete
        = result != HTTPResponse::ResultSuccess && (result != HTTPResponse::ResultFailed || (code != 0 && code < 400));
    int status;
    if (incomplete)
        status = 0;
    else if (code >= 200 && code <= 299)
        status = 200;
    else if (code != 0)
        status = code;
    else if (response.result() == HTTPResponse::ResultFailed)
        status = 404;
    else if (response.result() == HTTPResponse::ResultSuccess)
        status = 200;
    else
        status = 0;
    if (withBody)
        *withBody = status == 200;
    return status;
}

void HTTPHelper::onRequestCompleted(const HTTPResponse &response)
{
    HTTPResponseEvent event;
    event.SetRequestId(m_requestId);
    bool withBody = false;
    event.SetStatus(ResponseStatus(response, &withBody));
    if (withBody)
        event.SetBody(m_responseBuffer);
    const bool proxyAsked = response.httpCode() == 407;
    EventDispatcher *dispatcher = m_communicator ? m_communicator->GetEventDispatcher() : nullptr;
    m_private->BeginPosting();
    if (!dispatcher)
        return;
    dispatcher->Post(event);
    if (proxyAsked)
        dispatcher->Post(HTTPProxyEvent(0));
}

CLInputStream *HTTPHelper::onRewindBody(const HTTPResponse &)
{
    m_bodyStream.rewind();
    return &m_bodyStream;
}

CLString HTTPHelper::SystemSuffix(const char *kernelName, const char *kernelRelease)
{
    if (!kernelName || !*kernelName)
        return CLString(u" (Linux)");
    const CLString name(kernelName, CLString::EncodingUtf8);
    const CLString version = KernelVersion(kernelRelease);
    if (version.isEmpty())
        return CLString::format(u" (%s)", name);
    return CLString::format(u" (%s %s)", name, version);
}

CLString HTTPHelper::UserAgent(const CLString &base)
{
    CLString agent(base);
    agent.append(ThisSystemSuffix());
    return agent;
}

HTTPHelper::ProxySettings HTTPHelper::ReadProxySettings(
    ConfigurationValues *configuration, const OperatorQuery *operators)
{
    ProxySettings settings;
    const int type = IntProperty(configuration, CM_PROP_NETWORK_PROXY_TYPE, 0);
    if (operators && operators->IsCurrentOpCo(kSystemProxyOnlyOpCo)) {
        settings.systemProxy = SystemProxyOf(type);
        return settings;
    }
    switch (IntProperty(configuration, CM_PROP_NETWORK_PROXY_TYPE_UI, -1)) {
    case 0:
        settings.systemProxy = ProxySettings::SystemProxyOff;
        break;
    case 1:
        ReadProxyCredentials(configuration, settings);
        break;
    case 2:
        if (ReadManualProxy(configuration, settings))
            ReadProxyCredentials(configuration, settings);
        break;
    default:
        settings.systemProxy = SystemProxyOf(type);
        break;
    }
    return settings;
}

void HTTPHelper::ApplyProxySettings(const ProxySettings &settings, HTTPSession &session)
{
    if (settings.systemProxy != ProxySettings::SystemProxyUnchanged)
        session.setUseSystemProxy(settings.systemProxy == ProxySettings::SystemProxyOn);
    if (!settings.explicitProxy.isEmpty())
        session.setProxy(settings.explicitProxy);
    if (settings.withCredentials)
        session.setProxyCredentials(settings.user, settings.password);
}
