#include "HTTPRequest.h"

#include "CLBuffer.h"
#include "CLHashMap.h"
#include "CLInputStream.h"
#include "CLOutputStream.h"
#include "HTTPSession.h"
#include "HTTPSession_p.h"
#include "NetworkHelpers.h"

#include <QByteArray>

#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <curl/curl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

const char kSystemCaBundle[] = "/etc/ssl/certs/ca-certificates.crt";
const char kOwnCaBundle[] = "cacert.pem";
// Transfers and redirects speak HTTP only: no local files or other schemes.
const char kAllowedProtocols[] = "http,https";

// A URL for libcurl: ASCII as it is, every other character as its UTF-8 bytes
// percent-encoded, so that no character can turn into a delimiter.
QByteArray urlBytes(const CLString &url)
{
    static const char digits[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(url.length());
    const int length = url.length();
    for (int i = 0; i < length; ++i) {
        char32_t code = url.charAt(i);
        if (code < 0x80) {
            out.append(static_cast<char>(code));
            continue;
        }
        if (code >= 0xd800 && code <= 0xdbff && i + 1 < length && url.charAt(i + 1) >= 0xdc00
            && url.charAt(i + 1) <= 0xdfff) {
            code = 0x10000 + ((code - 0xd800) << 10) + (url.charAt(i + 1) - 0xdc00);
            ++i;
        } else if (code >= 0xd800 && code <= 0xdfff) {
            code = 0xfffd; // a lone surrogate
        }
        unsigned char bytes[4];
        int count;
        if (code < 0x800) {
            bytes[0] = static_cast<unsigned char>(0xc0 | (code >> 6));
            count = 1;
        } else if (code < 0x10000) {
            bytes[0] = static_cast<unsigned char>(0xe0 | (code >> 12));
            bytes[1] = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3f));
            count = 2;
        } else {
            bytes[0] = static_cast<unsigned char>(0xf0 | (code >> 18));
            bytes[1] = static_cast<unsigned char>(0x80 | ((code >> 12) & 0x3f));
            bytes[2] = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3f));
            count = 3;
        }
        bytes[count++] = static_cast<unsigned char>(0x80 | (code & 0x3f));
        for (int b = 0; b < count; ++b) {
            out.append('%');
            out.append(digits[bytes[b] >> 4]);
            out.append(digits[bytes[b] & 0x0f]);
        }
    }
    return out;
}

// A header line: one byte per character; a character beyond Latin-1 becomes
// '?' and a line break a blank, so that no text can start a header of its own.
QByteArray headerBytes(const CLString &text)
{
    QByteArray out;
    out.reserve(text.length());
    for (int i = 0; i < text.length(); ++i) {
        char16_t unit = text.charAt(i);
        if (unit == u'\r' || unit == u'\n')
            out.append(' ');
        else
            out.append(unit < 0x100 ? static_cast<char>(unit) : '?');
    }
    return out;
}

QByteArray utf8(const CLString &text)
{
    return text.toQString().toUtf8();
}

QByteArray executableDirectory()
{
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return QByteArray("/");
    QByteArray full(path, static_cast<int>(length));
    return full.left(full.lastIndexOf('/') + 1);
}

// Never a file looked up in the working directory: the program's own bundle
// beside the executable when there is one, else the system's bundle.
QByteArray caBundlePath(const CLString &caFile)
{
    if (caFile.isEmpty()) {
        QByteArray own = executableDirectory() + kOwnCaBundle;
        return access(own.constData(), R_OK) == 0 ? own : QByteArray(kSystemCaBundle);
    }
    QByteArray path = utf8(caFile);
    return path.startsWith('/') ? path : executableDirectory() + path;
}

int resultOf(CURLcode code, long httpCode, bool tooLarge)
{
    if (tooLarge)
        return HTTPResponse::ResultTooLarge;
    switch (code) {
    case CURLE_OK:
        return httpCode < 400 ? HTTPResponse::ResultSuccess : HTTPResponse::ResultFailed;
    case CURLE_COULDNT_CONNECT:
        return HTTPResponse::ResultCouldNotConnect;
    case CURLE_ABORTED_BY_CALLBACK:
        return HTTPResponse::ResultAborted;
    case CURLE_OPERATION_TIMEDOUT:
        return HTTPResponse::ResultTimedOut;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
        return HTTPResponse::ResultNotResolved;
    case CURLE_OUT_OF_MEMORY:
        return HTTPResponse::ResultOutOfMemory;
    case CURLE_FILESIZE_EXCEEDED: // the announced length was past the limit
        return HTTPResponse::ResultTooLarge;
    default:
        return HTTPResponse::ResultFailed;
    }
}

const HTTPResponse &notPerformed()
{
    static const HTTPResponse s_response;
    return s_response;
}

} // namespace

// The hidden part of a request. The transfer fields are touched by the thread
// that runs the transfer; while it is in the session's multi handle they are
// guarded by the session lock. runLock guards runMode and the reports; it is
// never held while the session lock is taken nor while a callback runs.
class HTTPRequestPrivate : public CLObject
{
public:
    enum RunMode {
        RunNone = 0,
        RunSynchronous = 1, // from the start of perform until after its report
        RunAsynchronous = 2, // from the start of start until the completion
    };

    enum Phase {
        PhaseIdle = 0,
        PhaseSending = 1,
        PhaseBodySent = 2,
        PhaseResponseStarted = 3,
        PhaseBodyArriving = 4,
    };

    explicit HTTPRequestPrivate(HTTPSession &session)
        : session(session)
        , lowSpeedTimeout(session.d ? session.d->lowSpeedTimeout : 0)
    { }
    ~HTTPRequestPrivate() override { releaseTransfer(); }

    // Builds the transfer; false (result 7, lastError set when libcurl refused
    // an option) when it cannot be set up.
    bool setUp(HTTPRequest *owner, int method, const CLString &url, CLOutputStream *sink, CLInputStream *body,
        const CLString *contentType, int64_t contentLength);
    void releaseTransfer();
    long currentHttpCode() const;

    static size_t onHeader(char *data, size_t size, size_t count, void *user);
    static size_t onWrite(char *data, size_t size, size_t count, void *user);
    static size_t onRead(char *data, size_t size, size_t count, void *user);
    static int onSeek(void *user, curl_off_t offset, int origin);
    static int onProgress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
    // Counts received bytes against the limit; false once it is passed.
    bool takeBytes(size_t count);

    HTTPSession &session;
    CURL *transfer = nullptr;
    curl_slist *headerLines = nullptr;
    curl_slist *resolveLines = nullptr;
    QByteArray resolveEntry; // "host:port:address"; empty for none
    CLHashMap<CLString> requestHeaders;
    int lastError = 0;
    HTTPResponse response;
    HTTPRequest::Callback *callback = nullptr;
    bool verifyPeer = true;
    CLString caFile;
    int verifyHost = 2;
    int totalTimeout = 0;
    int lowSpeedTimeout;
    int phase = PhaseIdle;
    int method = HTTPRequest::MethodNone;
    CLOutputStream *sink = nullptr;
    CLInputStream *body = nullptr;
    CLBuffer readBuffer; // the body stream reads through it into libcurl's buffer
    int64_t maxResponseSize = HTTPRequest::kDefaultMaxResponseSize;
    int64_t receivedBytes = 0; // head and body of the current transfer
    bool tooLarge = false;

    std::atomic<bool> inMulti {false}; // changed under the session lock

    std::mutex runLock;
    std::condition_variable runEnded; // a synchronous run or a report ended
    int runMode = RunNone;
    // Completions being reported now: a restarted transfer may end while the
    // report of its previous run still runs on another thread.
    HTTPRequest::Report *reports = nullptr;
    std::atomic<bool> abortRequested {false}; // asks the synchronous run to stop
    std::atomic<bool> cancelWanted {false}; // a cancel reached the asynchronous run
};

void HTTPRequestPrivate::releaseTransfer()
{
    if (transfer)
        curl_easy_cleanup(transfer);
    transfer = nullptr;
    if (headerLines)
        curl_slist_free_all(headerLines);
    headerLines = nullptr;
    if (resolveLines)
        curl_slist_free_all(resolveLines);
    resolveLines = nullptr;
    phase = PhaseIdle;
    method = HTTPRequest::MethodNone;
    sink = nullptr;
    body = nullptr;
}

long HTTPRequestPrivate::currentHttpCode() const
{
    long code = 0;
    if (transfer) {
        curl_easy_getinfo(transfer, CURLINFO_RESPONSE_CODE, &code);
        if (code == 0)
            curl_easy_getinfo(transfer, CURLINFO_HTTP_CONNECTCODE, &code); // a proxy's answer to CONNECT
    }
    return code;
}

bool HTTPRequestPrivate::setUp(HTTPRequest *owner, int newMethod, const CLString &url, CLOutputStream *newSink,
    CLInputStream *newBody, const CLString *contentType, int64_t contentLength)
{
    response.reset();
    receivedBytes = 0;
    tooLarge = false;
    HTTPSessionImplementation *shared = session.d;
    if (!shared || shared->initResult != 0)
        return false;
    transfer = curl_easy_init();
    if (!transfer)
        return false;
    phase = PhaseSending;
    method = newMethod;
    sink = newSink;
    body = newBody;

    CURLcode code = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
        if (code == CURLE_OK)
            code = curl_easy_setopt(transfer, option, value);
    };
    auto setText = [&](CURLoption option, const QByteArray &text) { set(option, text.constData()); };

    setText(CURLOPT_URL, urlBytes(url));
    set(CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
    set(CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);
    // Threads other than the main one must not get signals from name look-ups.
    set(CURLOPT_NOSIGNAL, 1L);

    // Certificate checks hold for every transfer whatever the case of its scheme.
    set(CURLOPT_SSL_VERIFYHOST, static_cast<long>(verifyHost));
    if (verifyPeer) {
        set(CURLOPT_SSL_VERIFYPEER, 1L);
        setText(CURLOPT_CAINFO, caBundlePath(caFile));
        // Only the bundle is trusted, not libcurl's default CA folder as well.
        set(CURLOPT_CAPATH, static_cast<const char *>(nullptr));
    } else {
        set(CURLOPT_SSL_VERIFYPEER, 0L);
    }

    if (!resolveEntry.isEmpty()) {
        // The name stays in the URL (SNI, certificate check, Host header); only its address is given.
        resolveLines = curl_slist_append(nullptr, resolveEntry.constData());
        if (!resolveLines)
            code = CURLE_OUT_OF_MEMORY;
        set(CURLOPT_RESOLVE, resolveLines);
    }

    if (!shared->user.isEmpty()) {
        setText(CURLOPT_USERNAME, utf8(shared->user));
        setText(CURLOPT_PASSWORD, utf8(shared->password));
        const bool safeOnly = !shared->plainSchemesOverHttp && !url.startsWith(u"https:", true);
        set(CURLOPT_HTTPAUTH, static_cast<unsigned long>(safeOnly ? CURLAUTH_ANYSAFE : CURLAUTH_ANY));
    }

    CLString proxy;
    if (shared->proxyMode == HTTPSession::ProxyExplicit)
        proxy = shared->proxy;
    else if (shared->proxyMode == HTTPSession::ProxySystem)
        getSystemProxy(proxy, url);
    if (!proxy.isEmpty()) {
        setText(CURLOPT_PROXY, urlBytes(proxy));
        if (!shared->proxyUser.isEmpty()) {
            setText(CURLOPT_PROXYUSERNAME, utf8(shared->proxyUser));
            setText(CURLOPT_PROXYPASSWORD, utf8(shared->proxyPassword));
            set(CURLOPT_PROXYAUTH, static_cast<unsigned long>(CURLAUTH_ANY));
        }
    } else {
        set(CURLOPT_PROXY, static_cast<const char *>(nullptr));
    }

    auto addLine = [&](const QByteArray &line) {
        if (code != CURLE_OK)
            return;
        curl_slist *grown = curl_slist_append(headerLines, line.constData());
        if (!grown)
            code = CURLE_OUT_OF_MEMORY;
        else
            headerLines = grown;
    };
    if (!requestHeaders.get(CLString(u"User-Agent")))
        addLine("User-Agent: " + headerBytes(shared->userAgent));
    bool sendsBody = newMethod == HTTPRequest::MethodPost || newMethod == HTTPRequest::MethodPut;
    if (sendsBody && contentType)
        addLine("Content-Type: " + headerBytes(*contentType));
    for (CLString *name : requestHeaders.keys())
        addLine(headerBytes(*name) + ": " + headerBytes(*requestHeaders.get(*name)));
    if (!requestHeaders.get(CLString(u"Accept")))
        addLine("Accept: */*");

    if (contentLength >= 0 && newMethod == HTTPRequest::MethodPost)
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(contentLength));
    if (contentLength >= 0 && newMethod == HTTPRequest::MethodPut)
        set(CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(contentLength));

    set(CURLOPT_HTTPHEADER, headerLines);
    set(CURLOPT_PRIVATE, reinterpret_cast<char *>(owner));
    set(CURLOPT_HEADERFUNCTION, &HTTPRequestPrivate::onHeader);
    set(CURLOPT_HEADERDATA, this);
    set(CURLOPT_WRITEFUNCTION, &HTTPRequestPrivate::onWrite);
    set(CURLOPT_WRITEDATA, this);
    if (sendsBody) {
        set(CURLOPT_READFUNCTION, &HTTPRequestPrivate::onRead);
        set(CURLOPT_READDATA, this);
        set(CURLOPT_SEEKFUNCTION, &HTTPRequestPrivate::onSeek);
        set(CURLOPT_SEEKDATA, this);
    }
    if (newMethod == HTTPRequest::MethodDelete)
        set(CURLOPT_CUSTOMREQUEST, "DELETE");
    else if (newMethod == HTTPRequest::MethodPost)
        set(CURLOPT_POST, 1L);
    else if (newMethod == HTTPRequest::MethodPut)
        set(CURLOPT_UPLOAD, 1L);
    set(CURLOPT_FAILONERROR, 0L); // error bodies are delivered to the sink
    if (totalTimeout != 0)
        set(CURLOPT_TIMEOUT_MS, static_cast<long>(totalTimeout));
    if (lowSpeedTimeout != 0) {
        set(CURLOPT_LOW_SPEED_LIMIT, 1L);
        set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(lowSpeedTimeout / 1000));
    }
    // Refuses an announced length past the limit before any body arrives.
    if (maxResponseSize > 0)
        set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxResponseSize));
    // Lets cancel() stop a synchronous transfer from another thread.
    set(CURLOPT_XFERINFOFUNCTION, &HTTPRequestPrivate::onProgress);
    set(CURLOPT_XFERINFODATA, this);
    set(CURLOPT_NOPROGRESS, 0L);

    if (code != CURLE_OK) {
        lastError = code;
        releaseTransfer();
        response.setResult(HTTPResponse::ResultNotPerformed);
        return false;
    }
    return true;
}

size_t HTTPRequestPrivate::onHeader(char *data, size_t size, size_t count, void *user)
{
    auto *self = static_cast<HTTPRequestPrivate *>(user);
    if (self->method == HTTPRequest::MethodGet && self->phase == PhaseSending) {
        self->phase = PhaseResponseStarted;
        if (self->callback) {
            self->callback->onRequestSent();
            self->callback->onResponseStarted();
        }
    } else if (self->method == HTTPRequest::MethodPost && self->phase == PhaseBodySent) {
        self->phase = PhaseResponseStarted;
        if (self->callback)
            self->callback->onResponseStarted();
    }
    size_t total = size * count;
    if (!self->takeBytes(total))
        return 0;
    const char *colon = static_cast<const char *>(std::memchr(data, ':', total));
    if (colon && total < INT_MAX) {
        int nameLength = static_cast<int>(colon - data);
        CLString name(data, nameLength, CLString::EncodingLatin1);
        CLString value(colon + 1, static_cast<int>(total) - nameLength - 1, CLString::EncodingLatin1);
        name.toLowerCase();
        value.trim();
        self->response.setHeader(name, value);
    }
    return total;
}

size_t HTTPRequestPrivate::onWrite(char *data, size_t size, size_t count, void *user)
{
    auto *self = static_cast<HTTPRequestPrivate *>(user);
    if ((self->method == HTTPRequest::MethodGet || self->method == HTTPRequest::MethodPost)
        && self->phase == PhaseResponseStarted) {
        self->phase = PhaseBodyArriving;
        self->response.setResult(HTTPResponse::ResultSuccess);
        self->response.setHttpCode(static_cast<int>(self->currentHttpCode()));
        if (self->callback)
            self->callback->onResponseHeaders(self->response);
    }
    size_t total = size * count;
    if (!self->takeBytes(total))
        return 0;
    if (self->sink && total > 0)
        self->sink->write(data, static_cast<int>(total));
    return total;
}

size_t HTTPRequestPrivate::onRead(char *data, size_t size, size_t count, void *user)
{
    auto *self = static_cast<HTTPRequestPrivate *>(user);
    if (self->method == HTTPRequest::MethodPost && self->phase == PhaseSending) {
        self->phase = PhaseBodySent;
        if (self->callback)
            self->callback->onRequestSent();
    }
    size_t room = size * count;
    if (!self->body || room == 0)
        return 0;
    if (room > INT_MAX)
        room = INT_MAX;
    self->readBuffer.clear();
    if (!self->body->read(self->readBuffer, static_cast<int>(room)))
        return 0;
    size_t got = self->readBuffer.length() < room ? self->readBuffer.length() : room;
    std::memcpy(data, self->readBuffer.data(), got);
    return got;
}

int HTTPRequestPrivate::onSeek(void *user, curl_off_t offset, int origin)
{
    auto *self = static_cast<HTTPRequestPrivate *>(user);
    if (offset != 0 || origin != SEEK_SET)
        return CURL_SEEKFUNC_CANTSEEK;
    // Only a rewind to the start is ever asked for: the body must go again.
    self->response.setResult(HTTPResponse::ResultSuccess);
    self->response.setHttpCode(static_cast<int>(self->currentHttpCode()));
    CLInputStream *fresh = self->callback ? self->callback->onRewindBody(self->response) : nullptr;
    if (!fresh)
        return CURL_SEEKFUNC_FAIL;
    self->body = fresh;
    return CURL_SEEKFUNC_OK;
}

int HTTPRequestPrivate::onProgress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<HTTPRequestPrivate *>(user)->abortRequested ? 1 : 0;
}

bool HTTPRequestPrivate::takeBytes(size_t count)
{
    receivedBytes += static_cast<int64_t>(count);
    if (maxResponseSize > 0 && receivedBytes > maxResponseSize)
        tooLarge = true;
    return !tooLarge;
}

HTTPRequest::HTTPRequest(HTTPSession &session)
    : d(new HTTPRequestPrivate(session))
{ }

HTTPRequest::~HTTPRequest()
{
    if (!d)
        return;
    {
        std::unique_lock<std::mutex> locker(d->runLock);
        if (d->runMode == HTTPRequestPrivate::RunSynchronous) {
            // curl_easy_perform still runs on another thread with this request.
            d->abortRequested = true;
            d->runEnded.wait(locker, [this] { return d->runMode != HTTPRequestPrivate::RunSynchronous; });
        }
    }
    if (d->inMulti) {
        HTTPSessionImplementation *shared = d->session.d;
        shared->lockForCaller();
        if (d->inMulti && shared->multi)
            curl_multi_remove_handle(shared->multi, d->transfer);
        d->inMulti = false;
        shared->unlock();
    }
    {
        // A transfer that left the multi handle before is listed as reported
        // (under the session lock): the request outlives every report on
        // another thread. From inside a report, that report leaves it alone.
        std::unique_lock<std::mutex> locker(d->runLock);
        const std::thread::id self = std::this_thread::get_id();
        auto elsewhere = [this, self] {
            for (const Report *report = d->reports; report; report = report->next) {
                if (report->thread != self)
                    return true;
            }
            return false;
        };
        for (Report *report = d->reports; report; report = report->next) {
            if (report->thread == self)
                report->destroyed = true;
        }
        d->runEnded.wait(locker, [&elsewhere] { return !elsewhere(); });
    }
    delete d;
}

void HTTPRequest::setHeader(const CLString &name, const CLString &value)
{
    if (!d)
        return;
    CLString *copy = new CLString(value);
    if (copy && !d->requestHeaders.put(name, copy))
        delete copy;
}

void HTTPRequest::setCallback(Callback *callback)
{
    if (d)
        d->callback = callback;
}

void HTTPRequest::setVerifyPeer(bool verify, const CLString &caFile)
{
    if (!d)
        return;
    d->verifyPeer = verify;
    d->caFile = caFile;
}

void HTTPRequest::setResolvedAddress(const CLString &host, int port, const CLString &address)
{
    if (!d)
        return;
    if (host.isEmpty() || address.isEmpty() || port <= 0 || port > 65535) {
        d->resolveEntry.clear();
        return;
    }
    // An IPv6 address goes in brackets.
    const QByteArray hostBytes = utf8(host);
    QByteArray addressBytes = utf8(address);
    if (addressBytes.contains(':') && !addressBytes.startsWith('['))
        addressBytes = '[' + addressBytes + ']';
    d->resolveEntry = hostBytes + ':' + QByteArray::number(port) + ':' + addressBytes;
}

void HTTPRequest::setVerifyHost(bool verify)
{
    if (d)
        d->verifyHost = verify ? 2 : 0;
}

void HTTPRequest::setLowSpeedTimeout(int milliseconds)
{
    if (d)
        d->lowSpeedTimeout = milliseconds;
}

void HTTPRequest::setTimeout(int milliseconds)
{
    if (d)
        d->totalTimeout = milliseconds;
}

void HTTPRequest::setMaxResponseSize(int64_t bytes)
{
    if (d)
        d->maxResponseSize = bytes < 0 ? 0 : bytes;
}

const HTTPResponse &HTTPRequest::perform(int method, const CLString &url, CLOutputStream *sink, CLInputStream *body,
    const CLString *contentType, int64_t contentLength)
{
    if (!d)
        return notPerformed();
    {
        // From here on a cancel reaches this run, however early it comes.
        std::lock_guard<std::mutex> locker(d->runLock);
        if (d->runMode != HTTPRequestPrivate::RunNone)
            return notPerformed();
        d->runMode = HTTPRequestPrivate::RunSynchronous;
        d->abortRequested = false;
    }
    // A destructor waiting on another thread may free d once the run is over.
    const HTTPResponse &response = d->response;
    if (d->callback && d->callback->isRunCancelled())
        d->abortRequested = true;
    if (d->setUp(this, method, url, sink, body, contentType, contentLength))
        completeTransfer(d->abortRequested ? CURLE_ABORTED_BY_CALLBACK : curl_easy_perform(d->transfer), nullptr);
    endSynchronousRun();
    return response;
}

void HTTPRequest::endSynchronousRun()
{
    std::lock_guard<std::mutex> locker(d->runLock);
    // A cancel of this run must not stop the next one.
    d->abortRequested = false;
    d->runMode = HTTPRequestPrivate::RunNone;
    d->runEnded.notify_all();
}

bool HTTPRequest::start(int method, const CLString &url, CLOutputStream *sink, CLInputStream *body,
    const CLString *contentType, int64_t contentLength)
{
    HTTPSessionImplementation *shared = d ? d->session.d : nullptr;
    if (!shared || !shared->multi)
        return false;
    {
        std::lock_guard<std::mutex> locker(d->runLock);
        if (d->runMode != HTTPRequestPrivate::RunNone)
            return false;
        d->runMode = HTTPRequestPrivate::RunAsynchronous;
        d->cancelWanted = false;
    }
    if (!d->setUp(this, method, url, sink, body, contentType, contentLength)) {
        std::lock_guard<std::mutex> locker(d->runLock);
        d->runMode = HTTPRequestPrivate::RunNone;
        return false;
    }
    Report report;
    shared->lockForCaller();
    bool added = shared->addTransfer(d->transfer);
    d->inMulti = added;
    if (added && d->cancelWanted && curl_multi_remove_handle(shared->multi, d->transfer) == CURLM_OK) {
        // Cancelled while it was being set up: the cancel found nothing to stop.
        beginReport(report);
        shared->unlock();
        completeTransfer(CURLE_ABORTED_BY_CALLBACK, &report);
        return true;
    }
    if (!added)
        beginReport(report);
    shared->unlock();
    // From here the session thread may complete the transfer and the callback
    // may delete this request.
    if (!added)
        completeTransfer(CURLE_FAILED_INIT, &report); // could not be started: result 1
    return true;
}

void HTTPRequest::beginReport(Report &report)
{
    std::lock_guard<std::mutex> locker(d->runLock);
    report.next = d->reports;
    d->reports = &report;
    // After the listing: a destructor that finds the transfer out of the multi
    // handle also finds its report.
    d->inMulti = false;
}

void HTTPRequest::completeTransfer(int curlCode, Report *report)
{
    d->inMulti = false;
    long httpCode = d->currentHttpCode();
    d->response.setHttpCode(static_cast<int>(httpCode));
    d->response.setResult(resultOf(static_cast<CURLcode>(curlCode), httpCode, d->tooLarge));
    d->releaseTransfer();
    {
        // A synchronous run stays registered until perform has reported it.
        std::lock_guard<std::mutex> locker(d->runLock);
        if (d->runMode == HTTPRequestPrivate::RunAsynchronous)
            d->runMode = HTTPRequestPrivate::RunNone;
    }
    if (d->callback)
        d->callback->onRequestCompleted(d->response);
    // The callback may have deleted this request: then nothing is touched.
    if (!report || report->destroyed)
        return;
    std::lock_guard<std::mutex> locker(d->runLock);
    for (Report **link = &d->reports; *link; link = &(*link)->next) {
        if (*link == report) {
            *link = report->next;
            break;
        }
    }
    // Under the lock: a destructor woken by it cannot free the request before
    // this thread has let go of the lock.
    d->runEnded.notify_all();
}

const HTTPResponse &HTTPRequest::get(const CLString &url, CLOutputStream *sink)
{
    return perform(MethodGet, url, sink, nullptr, nullptr, -1);
}

const HTTPResponse &HTTPRequest::post(
    const CLString &url, CLOutputStream *sink, CLInputStream *body, const CLString *contentType, int64_t contentLength)
{
    return perform(MethodPost, url, sink, body, contentType, contentLength);
}

const HTTPResponse &HTTPRequest::put(
    const CLString &url, CLOutputStream *sink, CLInputStream *body, const CLString *contentType, int64_t contentLength)
{
    return perform(MethodPut, url, sink, body, contentType, contentLength);
}

const HTTPResponse &HTTPRequest::del(const CLString &url, CLOutputStream *sink)
{
    return perform(MethodDelete, url, sink, nullptr, nullptr, -1);
}

bool HTTPRequest::getAsync(const CLString &url, CLOutputStream *sink)
{
    return start(MethodGet, url, sink, nullptr, nullptr, -1);
}

bool HTTPRequest::postAsync(
    const CLString &url, CLOutputStream *sink, CLInputStream *body, const CLString *contentType, int64_t contentLength)
{
    return start(MethodPost, url, sink, body, contentType, contentLength);
}

bool HTTPRequest::putAsync(
    const CLString &url, CLOutputStream *sink, CLInputStream *body, const CLString *contentType, int64_t contentLength)
{
    return start(MethodPut, url, sink, body, contentType, contentLength);
}

bool HTTPRequest::delAsync(const CLString &url, CLOutputStream *sink)
{
    return start(MethodDelete, url, sink, nullptr, nullptr, -1);
}

bool HTTPRequest::cancel()
{
    if (!d)
        return true;
    {
        std::lock_guard<std::mutex> locker(d->runLock);
        if (d->runMode == HTTPRequestPrivate::RunSynchronous) {
            // It stops at libcurl's next progress call and reports on its own thread.
            d->abortRequested = true;
            return true;
        }
        // Seen by start() when the transfer is not in the multi handle yet.
        if (d->runMode == HTTPRequestPrivate::RunAsynchronous)
            d->cancelWanted = true;
    }
    HTTPSessionImplementation *shared = d->session.d;
    // Not in the multi handle: nothing runs, or its completion is being
    // reported already (the destructor waits for that report, not this).
    if (!shared || !d->inMulti)
        return true;
    shared->lockForCaller();
    if (!d->inMulti || d->phase == HTTPRequestPrivate::PhaseIdle || !d->transfer) {
        shared->unlock();
        return true;
    }
    if (shared->multi && curl_multi_remove_handle(shared->multi, d->transfer) != CURLM_OK) {
        shared->unlock();
        return false;
    }
    Report report;
    beginReport(report);
    shared->unlock();
    completeTransfer(CURLE_ABORTED_BY_CALLBACK, &report);
    return true;
}

bool HTTPRequest::pause()
{
    if (!d || !d->session.d)
        return false;
    HTTPSessionImplementation *shared = d->session.d;
    shared->lockForCaller();
    bool ok = d->inMulti && curl_easy_pause(d->transfer, CURLPAUSE_ALL) == CURLE_OK;
    shared->unlock();
    return ok;
}

bool HTTPRequest::resume()
{
    if (!d || !d->session.d)
        return false;
    HTTPSessionImplementation *shared = d->session.d;
    shared->lockForCaller();
    bool ok = d->inMulti && curl_easy_pause(d->transfer, CURLPAUSE_CONT) == CURLE_OK;
    shared->unlock();
    return ok;
}

int HTTPRequest::lastError() const
{
    return d ? d->lastError : 0;
}
