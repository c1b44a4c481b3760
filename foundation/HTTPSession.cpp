#include "HTTPSession.h"

#include "HTTPRequest.h"
#include "HTTPSession_p.h"

namespace {

// Sessions holding a count of curl_global_init. Sessions are made and destroyed
// on one thread at a time, so the count takes no lock.
int s_liveSessions = 0;

// How long the session thread waits for socket activity before it looks again.
constexpr int kPollMs = 1000;

} // namespace

HTTPSessionImplementation::HTTPSessionImplementation()
    : userAgent(u"Fennick-Labs Client Library")
{
    if (s_liveSessions == 0) {
        initResult = curl_global_init(CURL_GLOBAL_ALL);
        if (initResult != 0)
            return;
    }
    ++s_liveSessions;
    counted = true;
    multi = curl_multi_init();
}

HTTPSessionImplementation::~HTTPSessionImplementation()
{
    lockForCaller();
    if (multi) {
        curl_multi_cleanup(multi);
        multi = nullptr;
    }
    lock.unlock();
    // The loop sees the missing handle at its next round; it must be gone
    // before this object is.
    join();
    if (counted && --s_liveSessions == 0)
        curl_global_cleanup();
}

void HTTPSessionImplementation::lockForCaller()
{
    ++m_callersWaiting;
    // The handle changes only in the constructor and destructor, never while
    // another thread can get here.
    if (multi)
        curl_multi_wakeup(multi);
    lock.lock();
    --m_callersWaiting;
}

bool HTTPSessionImplementation::addTransfer(CURL *transfer)
{
    if (!multi || curl_multi_add_handle(multi, transfer) != CURLM_OK)
        return false;
    if (running)
        return true; // the loop picks it up when this caller releases the lock
    running = true;
    if (start())
        return true;
    running = false;
    curl_multi_remove_handle(multi, transfer);
    return false;
}

void HTTPSessionImplementation::run()
{
    CLThread::setThreadName(u"HTTP Session (cURL)");
    lock.lock();
    for (;;) {
        if (!multi)
            break;
        int stillRunning = 0;
        CURLMcode code;
        do {
            code = curl_multi_perform(multi, &stillRunning);
        } while (code == CURLM_CALL_MULTI_PERFORM);
        if (code != CURLM_OK)
            break;

        bool failed = false;
        bool reported = false;
        int queued = 0;
        // One finished transfer at a time: a report may delete or start other
        // requests of this session, so the queue is read afresh after each.
        while (CURLMsg *message = multi ? curl_multi_info_read(multi, &queued) : nullptr) {
            if (message->msg != CURLMSG_DONE)
                continue;
            // The message does not survive the removal: copy what is needed first.
            CURL *transfer = message->easy_handle;
            CURLcode result = message->data.result;
            char *owner = nullptr;
            if (curl_multi_remove_handle(multi, transfer) != CURLM_OK
                || curl_easy_getinfo(transfer, CURLINFO_PRIVATE, &owner) != CURLE_OK || !owner) {
                failed = true;
                break;
            }
            auto *request = reinterpret_cast<HTTPRequest *>(owner);
            HTTPRequest::Report report;
            request->beginReport(report);
            // The report runs the owner's code (and whatever it starts): never
            // under the lock that cancel() and the destructor take.
            lock.unlock();
            request->completeTransfer(result, &report);
            lock.lock();
            reported = true;
        }
        if (failed || !multi)
            break;
        if (reported)
            continue; // transfers may have come or gone meanwhile
        if (stillRunning == 0)
            break;

        if (curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr) != CURLM_OK)
            break;
        if (m_callersWaiting > 0) {
            // Step aside until every waiting caller has had the lock.
            lock.unlock();
            while (m_callersWaiting > 0)
                CLThread::sleep(1);
            lock.lock();
        }
    }
    running = false;
    lock.unlock();
}

HTTPSession::HTTPSession()
    : d(new HTTPSessionImplementation)
{ }

HTTPSession::~HTTPSession()
{
    delete d;
}

void HTTPSession::setUseSystemProxy(bool use)
{
    if (d)
        d->proxyMode = use ? ProxySystem : ProxyDefault;
}

void HTTPSession::setProxy(const CLString &proxy)
{
    if (!d)
        return;
    d->proxy = proxy;
    if (d->proxyMode == ProxyDefault)
        d->proxyMode = ProxyExplicit;
}

void HTTPSession::setProxyCredentials(const CLString &user, const CLString &password)
{
    if (!d)
        return;
    d->proxyUser = user;
    d->proxyPassword = password;
}

void HTTPSession::setCredentials(const CLString &user, const CLString &password, bool plainSchemesOverHttp)
{
    if (!d)
        return;
    d->user = user;
    d->password = password;
    d->plainSchemesOverHttp = plainSchemesOverHttp;
}

void HTTPSession::setUserAgent(const CLString &agent)
{
    if (d)
        d->userAgent = agent;
}

void HTTPSession::setLowSpeedTimeout(int milliseconds)
{
    if (d)
        d->lowSpeedTimeout = milliseconds;
}

int HTTPSession::initResult() const
{
    return d ? d->initResult : CURLE_OUT_OF_MEMORY;
}

int HTTPSession::proxyMode() const
{
    return d ? d->proxyMode : ProxyDefault;
}
