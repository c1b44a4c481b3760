#include "HTTPHelper.h"

#include "Communicator.h"
#include "ConfigurationProperties.h"
#include "ConfigurationValues.h"
#include "EventDispatcher.h"
#include "HTTPProxyEvent.h"
#include "HTTPResponseEvent.h"
#include "HTTPSession.h"
#include "OperatorQuery.h"
#include "Service.h"

#include <atomic>
#include <chrono>
#include <new>

#include <sys/utsname.h>

namespace {

// The profile whose proxy follows only the automatic-proxy switch.
constexpr int kSystemProxyOnlyOpCo = 3;

// Less than 1 byte per second for this long ends a transfer.
constexpr int kStallLimitMs = 20000;

std::atomic<int> s_requestCounter {0};

// While a destructor waits for a send on another thread it cancels again this
// often: a cancel that came before the send's transfer was registered missed it.
constexpr std::chrono::milliseconds kRecancelInterval(50);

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

HTTPHelper::HTTPHelper(Communicator *communicator)
    : m_communicator(communicator)
    , m_requestId(++s_requestCounter)
    , m_bodyStream(&m_bodyBuffer)
    , m_responseStream(&m_responseBuffer)
    , m_headers(16, 0.75f)
{ }

HTTPHelper::~HTTPHelper()
{
    if (m_destructionHandler)
        m_destructionHandler->OnHTTPHelperDestroyed(this);
    std::unique_lock<std::mutex> locker(m_sendLock);
    m_abortSend = true;
    // A send or an Abort running on another thread uses the request and this
    // helper until it returns; the request is not deleted before.
    WaitForAborts(locker);
    while (m_sendsRunning > 0) {
        HTTPRequest *running = m_request;
        locker.unlock();
        if (running)
            running->cancel();
        locker.lock();
        m_sendEnded.wait_for(locker, kRecancelInterval, [this] { return m_sendsRunning == 0; });
    }
    WaitForAborts(locker);
    HTTPRequest *request = m_request;
    m_request = nullptr;
    locker.unlock();
    DropRequest(request);
}

void HTTPHelper::WaitForAborts(std::unique_lock<std::mutex> &locker)
{
    m_abortEnded.wait(locker, [this] { return m_abortsRunning == 0; });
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

void HTTPHelper::DropRequest(HTTPRequest *request)
{
    // A request the HTTP layer could not take out of its transfer loop may
    // still be called back, so it cannot be freed.
    if (request && request->cancel())
        delete request;
}

bool HTTPHelper::Prepare(HTTPSession &session, int flags, std::unique_lock<std::mutex> &locker, HTTPRequest **previous)
{
    if (!m_communicator)
        return false;
    session.setUserAgent(UserAgent(m_communicator->GetUserAgent()));
    session.setLowSpeedTimeout(kStallLimitMs);

    HTTPRequest *request = new HTTPRequest(session);
    if (!request)
        return false;
    // The request an Abort is cancelling stays until that cancel has returned.
    WaitForAborts(locker);
    *previous = m_request;
    m_request = request;

    ConfigurationValues *configuration = Configuration();
    CLString caFile;
    if (flags & FlagConfiguredCaBundle)
        caFile = StringProperty(configuration, CM_PROP_NETWORK_CURL_CAINFO);
    m_request->setVerifyPeer(true, caFile);
    m_request->setVerifyHost(true);
    m_request->setResolvedAddress(m_resolvedHost, m_resolvedPort, m_resolvedAddress);

    for (CLString *name : m_headers.keys()) {
        if (CLString *value = m_headers.get(*name))
            m_request->setHeader(*name, *value);
    }

    const OperatorQuery *operators = m_communicator->GetService<OperatorQuery>(kOperatorServiceId);
    ApplyProxySettings(ReadProxySettings(configuration, operators), session);
    return true;
}

void HTTPHelper::SetResolvedAddress(const CLString &host, int port, const CLString &address)
{
    std::lock_guard<std::mutex> locker(m_sendLock);
    m_resolvedHost = host;
    m_resolvedPort = port;
    m_resolvedAddress = address;
}

bool HTTPHelper::AppendBody(const CLString &body)
{
    return body.toMultiByte(m_bodyBuffer, CLString::EncodingUtf8, false);
}

HTTPRequest *HTTPHelper::BeginSend(HTTPSession &session, int flags)
{
    std::unique_lock<std::mutex> locker(m_sendLock);
    HTTPRequest *previous = nullptr;
    if (!Prepare(session, flags, locker, &previous))
        return nullptr;
    m_request->setCallback(this);
    m_request->setMaxResponseSize(m_maxResponseSize);
    m_request->setTimeout(m_timeoutMs);
    m_abortSend = false;
    ++m_sendsRunning;
    HTTPRequest *request = m_request;
    locker.unlock();
    // Not under the send lock: a request still running reports as it goes.
    DropRequest(previous);
    return request;
}

bool HTTPHelper::SendAborted()
{
    std::lock_guard<std::mutex> locker(m_sendLock);
    return m_abortSend;
}

void HTTPHelper::EndSend()
{
    std::lock_guard<std::mutex> locker(m_sendLock);
    --m_sendsRunning;
    // Under the lock: a destructor woken by it cannot free the helper before
    // this thread has let go of the lock.
    m_sendEnded.notify_all();
}

bool HTTPHelper::SendRequest(HTTPSession &session, const CLString &url, const CLString &contentType,
    const CLString &body, int *requestId, int flags)
{
    HTTPRequest *request = BeginSend(session, flags);
    if (!request)
        return false;
    if (requestId)
        *requestId = m_requestId;
    bool started = false;
    if (contentType.isEmpty())
        started = request->getAsync(url, &m_responseStream);
    else if (AppendBody(body))
        started = request->postAsync(url, &m_responseStream, &m_bodyStream, &contentType, m_bodyBuffer.length());
    // An Abort while the transfer was being started may have found nothing to
    // cancel yet.
    if (started && SendAborted())
        request->cancel();
    EndSend();
    return started;
}

HTTPResponse HTTPHelper::SendRequestSync(
    HTTPSession &session, const CLString &url, const CLString &contentType, const CLString &body, int flags)
{
    HTTPRequest *request = BeginSend(session, flags);
    if (!request)
        return HTTPResponse();
    HTTPResponse response;
    if (!contentType.isEmpty() && !AppendBody(body)) {
        // Not performed; nothing is posted.
    } else if (contentType.isEmpty()) {
        response = request->get(url, &m_responseStream);
    } else {
        response = request->post(url, &m_responseStream, &m_bodyStream, &contentType, m_bodyBuffer.length());
    }
    EndSend();
    return response;
}

bool HTTPHelper::isRunCancelled()
{
    return SendAborted();
}

bool HTTPHelper::Abort()
{
    HTTPRequest *request;
    {
        std::lock_guard<std::mutex> locker(m_sendLock);
        if (m_sendsRunning > 0)
            m_abortSend = true;
        request = m_request;
        if (!request)
            return false;
        ++m_abortsRunning;
    }
    // Not under the send lock: a cancel reports at once, on this thread, and
    // the handlers of that report may send, abort or wait for a sender.
    const bool cancelled = request->cancel();
    std::lock_guard<std::mutex> locker(m_sendLock);
    --m_abortsRunning;
    // Under the lock: a destructor woken by it cannot free the helper before
    // this thread has let go of the lock.
    m_abortEnded.notify_all();
    return cancelled;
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
    if (!m_communicator)
        return;
    EventDispatcher *dispatcher = m_communicator->GetEventDispatcher();
    if (!dispatcher)
        return;
    dispatcher->Post(event);
    if (response.httpCode() == 407)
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
