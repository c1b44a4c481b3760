#include "CLLdapSessionOpenLdap.h"

#include "CLLdapQuery.h"
#include "CLLdapResultHandler.h"
#include "LdapCLStatusCategory.h"

#include <QDeadlineTimer>
#include <QFile>

#include <ldap.h>
#include <openldap.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const int kMaxHostLength = 256; // units, exclusive
const int kMaxBindTextLength = 256; // units, exclusive
const int kMaxSearchTextLength = 255; // units, inclusive
const int kMaxAttributeUnits = 512; // all names with a terminator each, exclusive
const int kConnectTimeoutMilliseconds = 30000;
const unsigned int kSendTimeoutMilliseconds = 30000;
// How often a waiting bind or search looks at its stop flag and deadline.
const int kPollSliceMicroseconds = 100000;
const int kPollSliceMilliseconds = kPollSliceMicroseconds / 1000;
// The unbind request is only written, never answered.
const int kUnbindMilliseconds = 1000;

// The URI handed to the library: scheme, host and port only.
QByteArray serverUri(const QString &host, int port, bool secure)
{
    QUrl uri;
    uri.setScheme(secure ? QStringLiteral("ldaps") : QStringLiteral("ldap"));
    uri.setHost(host, QUrl::DecodedMode);
    uri.setPort(port);
    return uri.toEncoded();
}

// Certificate and host name are always checked; the new context makes the
// handle use its own options rather than the process-wide ones.
int setUpTls(LDAP *handle, const QString &caFile)
{
    int demand = LDAP_OPT_X_TLS_DEMAND;
    int result = ldap_set_option(handle, LDAP_OPT_X_TLS_REQUIRE_CERT, &demand);
    if (result == LDAP_OPT_SUCCESS && !caFile.isEmpty()) {
        const QByteArray path = QFile::encodeName(caFile);
        result = ldap_set_option(handle, LDAP_OPT_X_TLS_CACERTFILE, path.constData());
    }
    if (result == LDAP_OPT_SUCCESS) {
        int client = 0;
        result = ldap_set_option(handle, LDAP_OPT_X_TLS_NEWCTX, &client);
    }
    return result;
}

// The options every handle of a session carries.
void configure(LDAP *handle)
{
    int version = LDAP_VERSION3;
    ldap_set_option(handle, LDAP_OPT_PROTOCOL_VERSION, &version);
    // A referral would be followed anonymously and without this session's TLS checks.
    ldap_set_option(handle, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
}

// The result code the server answered in message (a chain ending in its
// result); it also becomes the handle's last result.
int resultCode(LDAP *handle, LDAPMessage *message, bool free)
{
    int code = LDAP_OTHER;
    const int parsed = ldap_parse_result(handle, message, &code, nullptr, nullptr, nullptr, nullptr, free ? 1 : 0);
    if (parsed != LDAP_SUCCESS)
        code = parsed;
    ldap_set_option(handle, LDAP_OPT_RESULT_CODE, &code);
    return code;
}

void deliverEntryValues(LDAP *handle, LDAPMessage *entry, CLLdapResultHandler *handler)
{
    BerElement *walk = nullptr;
    for (char *name = ldap_first_attribute(handle, entry, &walk); name;
         name = ldap_next_attribute(handle, entry, walk)) {
        const QString attribute = QString::fromUtf8(name);
        if (berval **values = ldap_get_values_len(handle, entry, name)) {
            for (berval **value = values; *value; ++value)
                handler->onAttributeValue(
                    attribute, QByteArray::fromRawData((*value)->bv_val, static_cast<int>((*value)->bv_len)));
            ldap_value_free_len(values);
        }
        ldap_memfree(name);
    }
    ber_free(walk, 0);
}

} // namespace

// Watches the connection's socket for the session: the library's reads and
// writes go through it (as the lowest layer of the library's socket buffer),
// and each waits for the socket in slices, giving up when the stop flag is set
// or the operation's deadline has passed. The library thus never blocks on
// the socket itself, in the TLS handshake included.
struct CLLdapSessionOpenLdap::Watch
{
    enum Cut { None, Stopped, TimedOut };

    explicit Watch(const CLLdapSession *owner)
        : session(owner)
    { }

    // Whether fd is ready for events before both the operation's deadline and
    // bound; cut tells which ended the wait when it was the stop or the deadline.
    bool waitFor(int fd, short events, const QDeadlineTimer &bound = QDeadlineTimer(QDeadlineTimer::Forever))
    {
        int wait = 0; // a first look without waiting, so that ready data goes even after the deadline
        for (;;) {
            pollfd watched = {fd, events, 0};
            const int ready = ::poll(&watched, 1, wait);
            if (ready > 0)
                return true;
            if (ready < 0 && errno != EINTR)
                return false;
            if (session->stopRequested()) {
                cut = Stopped;
                errno = ECONNABORTED;
                return false;
            }
            if (deadline.hasExpired()) {
                cut = TimedOut;
                errno = ETIMEDOUT;
                return false;
            }
            if (bound.hasExpired()) {
                errno = ETIMEDOUT;
                return false;
            }
            const qint64 left = qMin(deadline.remainingTime(), bound.remainingTime());
            wait = left < 0 ? kPollSliceMilliseconds : static_cast<int>(qMin<qint64>(left, kPollSliceMilliseconds));
        }
    }

    // The host's addresses (freeaddrinfo frees them). A literal at once; a name
    // on a thread of its own, as the system's resolver cannot be interrupted:
    // the wait ends with the stop flag or the deadline, and a lookup given up
    // frees its own answer when it ends.
    bool lookUp(const QByteArray &host, int port, addrinfo **found)
    {
        const QByteArray service = QByteArray::number(port);
        addrinfo hints = {};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICSERV | AI_NUMERICHOST;
        *found = nullptr;
        if (getaddrinfo(host.constData(), service.constData(), &hints, found) == 0)
            return *found != nullptr;
        hints.ai_flags = AI_NUMERICSERV;

        struct Lookup
        {
            std::mutex lock;
            std::condition_variable ended;
            bool finished = false; // lock
            bool abandoned = false; // lock
            addrinfo *answer = nullptr; // lock
        };
        auto lookup = std::make_shared<Lookup>();
        std::thread([lookup, host, service, hints]() {
            addrinfo *answer = nullptr;
            if (getaddrinfo(host.constData(), service.constData(), &hints, &answer) != 0)
                answer = nullptr;
            std::lock_guard<std::mutex> locker(lookup->lock);
            if (lookup->abandoned && answer)
                freeaddrinfo(answer);
            else
                lookup->answer = answer;
            lookup->finished = true;
            lookup->ended.notify_all();
        }).detach();

        std::unique_lock<std::mutex> locker(lookup->lock);
        while (!lookup->finished) {
            if (session->stopRequested()) {
                cut = Stopped;
                break;
            }
            if (deadline.hasExpired()) {
                cut = TimedOut;
                break;
            }
            lookup->ended.wait_for(locker, std::chrono::milliseconds(kPollSliceMilliseconds));
        }
        if (!lookup->finished) {
            lookup->abandoned = true;
            return false;
        }
        *found = lookup->answer;
        return *found != nullptr;
    }

    static int setup(Sockbuf_IO_Desc *sbiod, void *arg)
    {
        sbiod->sbiod_pvt = arg;
        return 0;
    }
    // The lowest layer: nothing buffered here.
    static int control(Sockbuf_IO_Desc *, int, void *) { return 0; }
    static int socketOf(Sockbuf_IO_Desc *sbiod)
    {
        ber_socket_t fd = -1;
        ber_sockbuf_ctrl(sbiod->sbiod_sb, LBER_SB_OPT_GET_FD, &fd);
        return fd;
    }
    // Waits for the socket, then moves what it can at once.
    static ber_slen_t transfer(Sockbuf_IO_Desc *sbiod, void *buffer, ber_len_t length, short events,
        ber_slen_t (*move)(Sockbuf_IO_Desc *, void *, ber_len_t))
    {
        auto *watch = static_cast<Watch *>(sbiod->sbiod_pvt);
        for (;;) {
            if (!watch->waitFor(socketOf(sbiod), events))
                return -1;
            const ber_slen_t done = move(sbiod, buffer, length);
            if (done >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                return done;
        }
    }
    static ber_slen_t read(Sockbuf_IO_Desc *sbiod, void *buffer, ber_len_t length)
    {
        return transfer(sbiod, buffer, length, POLLIN, ber_sockbuf_io_tcp.sbi_read);
    }
    static ber_slen_t write(Sockbuf_IO_Desc *sbiod, void *buffer, ber_len_t length)
    {
        return transfer(sbiod, buffer, length, POLLOUT, ber_sockbuf_io_tcp.sbi_write);
    }
    static int close(Sockbuf_IO_Desc *sbiod) { return ber_sockbuf_io_tcp.sbi_close(sbiod); }

    static Sockbuf_IO io;

    const CLLdapSession *session;
    QDeadlineTimer deadline;
    Cut cut = None;
};

Sockbuf_IO CLLdapSessionOpenLdap::Watch::io
    = {&Watch::setup, nullptr, &Watch::control, &Watch::read, &Watch::write, &Watch::close};

CLLdapSessionOpenLdap::CLLdapSessionOpenLdap(const QUrl &url, const QString &caFile)
    : CLLdapSession(url)
{
    // QUrl empties the host of a URL it cannot parse.
    if (!url.isValid()) {
        m_lastError = LDAP_PARAM_ERROR;
        return;
    }
    const bool secure = url.scheme() == QLatin1String("ldaps");
    const QString host = url.host(QUrl::FullyDecoded);
    const int port = url.port(secure ? 636 : 389);
    // No host ("ldap:", "ldap://:389") would mean the local server to the library.
    if (host.isEmpty() || host.size() >= kMaxHostLength) {
        m_lastError = LDAP_PARAM_ERROR;
        return;
    }

    const QByteArray uri = serverUri(host, port, secure);
    LDAP *handle = nullptr;
    int result = ldap_initialize(&handle, uri.constData());
    if (result != LDAP_SUCCESS || !handle) {
        m_lastError = result != LDAP_SUCCESS ? result : LDAP_NO_MEMORY;
        return;
    }
    configure(handle);

    // An unverified TLS session is worse than none.
    if (secure && setUpTls(handle, caFile) != LDAP_OPT_SUCCESS) {
        ldap_unbind_ext_s(handle, nullptr, nullptr);
        m_lastError = LDAP_CONNECT_ERROR;
        return;
    }
    m_handle = handle;
    m_watch.reset(new Watch(this));
    m_uri = uri;
    m_host = host.toUtf8();
    m_port = port;
    m_secure = secure;
    m_caFile = caFile;
}

CLLdapSessionOpenLdap::~CLLdapSessionOpenLdap()
{
    dropLink();
    if (m_handle)
        ldap_unbind_ext_s(m_handle, nullptr, nullptr);
}

CLStatusCode CLLdapSessionOpenLdap::lastError()
{
    if (!m_handle)
        return makeLdapStatusCode(m_lastError);
    int result = LDAP_SUCCESS;
    if (ldap_get_option(m_link ? m_link : m_handle, LDAP_OPT_RESULT_CODE, &result) != LDAP_OPT_SUCCESS)
        return SC_UNKNOWN;
    return makeLdapStatusCode(result);
}

CLStatusCode CLLdapSessionOpenLdap::setTimeLimit(int seconds)
{
    if (!m_handle)
        return SC_INVALID_OPERATION;
    const int result = ldap_set_option(m_handle, LDAP_OPT_TIMELIMIT, &seconds);
    if (result == LDAP_OPT_SUCCESS && m_link)
        return makeLdapStatusCode(ldap_set_option(m_link, LDAP_OPT_TIMELIMIT, &seconds));
    return makeLdapStatusCode(result);
}

void CLLdapSessionOpenLdap::recordResult(int code)
{
    ldap_set_option(m_link ? m_link : m_handle, LDAP_OPT_RESULT_CODE, &code);
}

int CLLdapSessionOpenLdap::dropLink()
{
    if (!m_link)
        return LDAP_SUCCESS;
    // Written at once or not at all: the stop flag or a cut connection ends it sooner.
    m_watch->deadline = QDeadlineTimer(kUnbindMilliseconds);
    const int result = ldap_unbind_ext_s(m_link, nullptr, nullptr);
    m_link = nullptr;
    return result;
}

CLStatusCode CLLdapSessionOpenLdap::failed(int code)
{
    const Watch::Cut cut = m_watch->cut;
    if (cut == Watch::None) {
        recordResult(code);
        return makeLdapStatusCode(code);
    }
    // Cut in the middle of a message: the connection cannot go on.
    dropLink();
    if (cut == Watch::Stopped)
        return CLStatusCode(SC_ABORTED);
    recordResult(LDAP_TIMEOUT);
    return makeLdapStatusCode(LDAP_TIMEOUT);
}

CLStatusCode CLLdapSessionOpenLdap::begin()
{
    if (stopRequested())
        return CLStatusCode(SC_ABORTED);
    m_watch->deadline = QDeadlineTimer(responseTimeout());
    m_watch->cut = Watch::None;
    return m_link ? CLStatusCode() : connectLink();
}

CLStatusCode CLLdapSessionOpenLdap::connectLink()
{
    addrinfo *found = nullptr;
    if (!m_watch->lookUp(m_host, m_port, &found))
        return failed(LDAP_SERVER_DOWN);

    // Each address in turn, as the library would; the 30 s bound is for all of them.
    const QDeadlineTimer connectBound(kConnectTimeoutMilliseconds);
    int fd = -1;
    for (addrinfo *address = found; address && fd < 0 && m_watch->cut == Watch::None; address = address->ai_next) {
        fd = ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address->ai_protocol);
        if (fd < 0)
            continue;
        // Bounds a write the server never takes.
        setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &kSendTimeoutMilliseconds, sizeof kSendTimeoutMilliseconds);
        bool connected = ::connect(fd, address->ai_addr, address->ai_addrlen) == 0;
        if (!connected && errno == EINPROGRESS && m_watch->waitFor(fd, POLLOUT, connectBound)) {
            int error = 0;
            socklen_t size = sizeof error;
            connected = getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
        }
        if (!connected) {
            ::close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    if (fd < 0)
        return failed(LDAP_SERVER_DOWN);

    LDAP *link = nullptr;
    const int made = ldap_init_fd(fd, LDAP_PROTO_EXT, m_uri.constData(), &link);
    if (made != LDAP_SUCCESS || !link) {
        ::close(fd);
        return failed(made != LDAP_SUCCESS ? made : LDAP_NO_MEMORY);
    }
    Sockbuf *buffer = nullptr;
    if (ldap_get_option(link, LDAP_OPT_SOCKBUF, &buffer) != LDAP_OPT_SUCCESS || !buffer
        || ber_sockbuf_add_io(buffer, &Watch::io, LBER_SBIOD_LEVEL_PROVIDER, m_watch.get()) != 0) {
        // Out of memory. Without a layer the library would write its unbind
        // through nothing, so the handle is left as it is.
        ::close(fd);
        return failed(LDAP_NO_MEMORY);
    }
    configure(link);
    int timeLimit = 0;
    if (ldap_get_option(m_handle, LDAP_OPT_TIMELIMIT, &timeLimit) == LDAP_OPT_SUCCESS)
        ldap_set_option(link, LDAP_OPT_TIMELIMIT, &timeLimit);
    m_link = link;
    if (m_secure) {
        int result = setUpTls(link, m_caFile);
        if (result == LDAP_OPT_SUCCESS)
            result = ldap_install_tls(link);
        if (result != LDAP_SUCCESS) {
            const CLStatusCode status = failed(result == LDAP_OPT_ERROR ? LDAP_CONNECT_ERROR : result);
            // Not an operation to go on with: the next one connects anew.
            const int code = status == CLStatusCode(SC_ABORTED) ? LDAP_SERVER_DOWN : status.code();
            dropLink();
            recordResult(code);
            return status;
        }
    }
    return CLStatusCode();
}

CLStatusCode CLLdapSessionOpenLdap::bind(const QString &dn, const QString &password)
{
    if (!m_handle)
        return SC_INVALID_OPERATION;
    if (dn.size() >= kMaxBindTextLength || password.size() >= kMaxBindTextLength)
        return SC_INVALID_ARGUMENT;

    const QByteArray dnText = dn.toUtf8();
    QByteArray secret = password.toUtf8();
    berval credentials;
    credentials.bv_val = secret.data();
    credentials.bv_len = static_cast<ber_len_t>(secret.size());
    const CLStatusCode linked = begin();
    if (!linked.isSuccess())
        return linked;
    int messageId = -1;
    const int sent
        = ldap_sasl_bind(m_link, dnText.constData(), LDAP_SASL_SIMPLE, &credentials, nullptr, nullptr, &messageId);
    if (sent != LDAP_SUCCESS)
        return failed(sent);
    LDAPMessage *answer = nullptr;
    const CLStatusCode waited = awaitAnswer(messageId, &answer);
    if (!waited.isSuccess())
        return waited;
    return makeLdapStatusCode(resultCode(m_link, answer, true));
}

CLStatusCode CLLdapSessionOpenLdap::awaitAnswer(int messageId, LDAPMessage **answer)
{
    for (;;) {
        const bool stopped = stopRequested();
        if (stopped || m_watch->deadline.hasExpired()) {
            ldap_abandon_ext(m_link, messageId, nullptr, nullptr);
            if (m_watch->cut != Watch::None)
                return failed(LDAP_SERVER_DOWN);
            if (stopped)
                return CLStatusCode(SC_ABORTED);
            recordResult(LDAP_TIMEOUT);
            return makeLdapStatusCode(LDAP_TIMEOUT);
        }
        timeval slice = {0, kPollSliceMicroseconds};
        const int type = ldap_result(m_link, messageId, LDAP_MSG_ALL, &slice, answer);
        if (type > 0)
            return CLStatusCode();
        if (type < 0) {
            int code = LDAP_OTHER;
            ldap_get_option(m_link, LDAP_OPT_RESULT_CODE, &code);
            return failed(code == LDAP_SUCCESS ? LDAP_OTHER : code);
        }
    }
}

CLStatusCode CLLdapSessionOpenLdap::unbind()
{
    if (!m_handle)
        return SC_INVALID_OPERATION;
    // The library frees the handles whatever the result.
    m_lastError = dropLink();
    ldap_unbind_ext_s(m_handle, nullptr, nullptr);
    m_handle = nullptr;
    return makeLdapStatusCode(m_lastError);
}

CLStatusCode CLLdapSessionOpenLdap::search(const CLLdapQuery &query, CLLdapResultHandler *handler)
{
    if (!m_handle)
        return SC_INVALID_OPERATION;
    if (!handler)
        return SC_INVALID_ARGUMENT;
    if (query.baseDn().size() > kMaxSearchTextLength || query.filter().size() > kMaxSearchTextLength)
        return SC_INVALID_ARGUMENT;
    const int scope = query.scope();
    if (scope != CLLdapQuery::ScopeBase && scope != CLLdapQuery::ScopeOneLevel && scope != CLLdapQuery::ScopeSubtree)
        return SC_INVALID_ARGUMENT;

    int attributeUnits = 0;
    for (const QString &name : query.attributes())
        attributeUnits += name.size() + 1;
    if (attributeUnits >= kMaxAttributeUnits)
        return SC_INVALID_ARGUMENT;
    std::vector<QByteArray> names;
    std::vector<char *> attributes;
    if (!query.attributes().isEmpty()) {
        names.reserve(query.attributes().size());
        for (const QString &name : query.attributes()) {
            names.push_back(name.toUtf8());
            attributes.push_back(names.back().data());
        }
        attributes.push_back(nullptr);
    }

    const QByteArray base = query.baseDn().toUtf8();
    const QByteArray filter = query.filter().toUtf8();
    const CLStatusCode linked = begin();
    if (!linked.isSuccess())
        return linked;
    int messageId = -1;
    const int sent = ldap_search_ext(m_link, base.constData(), scope, filter.constData(),
        attributes.empty() ? nullptr : attributes.data(), 0, nullptr, nullptr, nullptr, query.sizeLimit(), &messageId);
    if (sent != LDAP_SUCCESS)
        return failed(sent);
    LDAPMessage *result = nullptr;
    const CLStatusCode waited = awaitAnswer(messageId, &result);
    if (!waited.isSuccess())
        return waited;
    const int answer = resultCode(m_link, result, false);
    const bool partial = answer == LDAP_SIZELIMIT_EXCEEDED && query.keepsPartialResult() && result;
    if (answer != LDAP_SUCCESS && !partial) {
        // A partial result (size limit exceeded) is dropped with the rest.
        if (result)
            ldap_msgfree(result);
        return makeLdapStatusCode(answer);
    }
    if (!result)
        return SC_UNKNOWN;

    for (LDAPMessage *entry = ldap_first_entry(m_link, result); entry; entry = ldap_next_entry(m_link, entry)) {
        QString dn;
        if (char *dnText = ldap_get_dn(m_link, entry)) {
            dn = QString::fromUtf8(dnText);
            ldap_memfree(dnText);
        }
        if (!handler->onEntryStart(dn))
            break;
        deliverEntryValues(m_link, entry, handler);
        if (!handler->onEntryEnd(dn))
            break;
    }
    ldap_msgfree(result);

    const CLStatusCode status = makeLdapStatusCode(answer);
    handler->onSearchCompleted(status);
    return status;
}
