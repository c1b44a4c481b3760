/*
 * Serves HTTP/1.1 over loopback, plain or TLS, giving each request to a handler and sending the
 * Response it returns. start() launches acceptLoop(), which gives every accepted client a thread
 * running serve(); that thread reads requests and answers them in turn through a Connection. Waits
 * for input poll in short steps and check m_stopping, which is how stop() gets the threads to end.
 * m_lock guards the recorded requests and the thread list; m_tls is set before the threads start
 * and is read without it.
 */
#include "LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstring>

namespace {

// The longest a polling wait goes without looking at the stop flag, in milliseconds.
constexpr int kPollMs = 50;
constexpr size_t kMaxHead = 64 * 1024;
constexpr size_t kMaxBody = 16 * 1024 * 1024;

std::string lowerCase(std::string text)
{
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char above 127 may be.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string trimmed(const std::string &text)
{
    size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos)
        return std::string();
    size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(start, end - start + 1);
}

const char *reasonPhrase(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 407:
        return "Proxy Authentication Required";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

// One client connection, plain or TLS, with reads that give up when the
// server stops.
class LoopbackHttpServer::Connection
{
public:
    // Takes over the socket and the TLS session, both released by the destructor. The flag is held
    // by reference so that a stop() made later is seen here.
    Connection(int socket, SSL *tls, const std::atomic<bool> &stopping)
        : m_socket(socket)
        , m_tls(tls)
        , m_stopping(stopping)
    { }
    ~Connection()
    {
        // The TLS closing message travels over the socket, so the session is ended before the
        // socket is closed.
        if (m_tls) {
            SSL_shutdown(m_tls);
            SSL_free(m_tls);
        }
        close(m_socket);
    }

    // Waits for data, the peer's end or the server's stop; false for the latter two.
    bool waitReadable()
    {
        // Bytes that OpenSSL has already decrypted are no longer in the socket, so poll() would
        // wait for them in vain.
        if (m_tls && SSL_pending(m_tls) > 0)
            return true;
        while (!m_stopping) {
            pollfd waiting {m_socket, POLLIN, 0};
            int ready = poll(&waiting, 1, kPollMs);
            // A hang-up or socket error also counts as ready; the read that follows then reports
            // it.
            if (ready > 0)
                return true;
            if (ready < 0 && errno != EINTR)
                return false;
        }
        return false;
    }

    // Appends what arrives; false at the end of the stream.
    bool readMore(std::string &buffer)
    {
        if (!waitReadable())
            return false;
        char chunk[16384];
        long count = m_tls ? SSL_read(m_tls, chunk, sizeof chunk) : recv(m_socket, chunk, sizeof chunk, 0);
        if (count <= 0)
            return false;
        buffer.append(chunk, static_cast<size_t>(count));
        return true;
    }

    bool send(const std::string &data)
    {
        size_t sent = 0;
        while (sent < data.size()) {
            // A write may take only part of the data, so the rest is sent from where it left off.
            // MSG_NOSIGNAL covers plain sockets; SSL_write has no such flag and relies on SIGPIPE
            // being ignored by the server's constructor.
            long count = m_tls ? SSL_write(m_tls, data.data() + sent, static_cast<int>(data.size() - sent))
                               : ::send(m_socket, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (count <= 0)
                return false;
            sent += static_cast<size_t>(count);
        }
        return true;
    }

    // Silent until the client closes or the server stops.
    void stall()
    {
        // Reading is what reveals that the client has closed. Whatever it sends meanwhile is
        // thrown away so the buffer does not grow.
        std::string ignored;
        while (readMore(ignored))
            ignored.clear();
    }

private:
    int m_socket;
    // Null for a plain connection.
    SSL *m_tls;
    const std::atomic<bool> &m_stopping;
};

std::string LoopbackHttpServer::Request::header(const std::string &name) const
{
    // serve() stores names in lower case, so the lookup ignores case. A missing header and an
    // empty one both give an empty string.
    auto found = headers.find(lowerCase(name));
    return found == headers.end() ? std::string() : found->second;
}

LoopbackHttpServer::Handler LoopbackHttpServer::silent()
{
    return [](const Request &) {
        Response response;
        response.noAnswer = true;
        return response;
    };
}

LoopbackHttpServer::LoopbackHttpServer(Handler handler)
    : m_handler(std::move(handler))
{
    // A client that hangs up must not end the test program through a write over TLS.
    signal(SIGPIPE, SIG_IGN);
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // The threads use m_tls, so they must have ended before the context is released. Freeing a
    // null context does nothing.
    stop();
    SSL_CTX_free(m_tls);
}

bool LoopbackHttpServer::start()
{
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listener < 0)
        return false;
    // Port 0 asks the kernel for a free port, which getsockname() then reports for url().
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(m_listener, 16) != 0
        || getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &size) != 0) {
        close(m_listener);
        m_listener = -1;
        return false;
    }
    m_port = ntohs(address.sin_port);
    // Cleared before the thread exists, otherwise a restarted server's accept loop would end at
    // once.
    m_stopping = false;
    m_acceptThread = std::thread([this] { acceptLoop(); });
    return true;
}

bool LoopbackHttpServer::startTls(const std::string &certificatePem, const std::string &keyPem)
{
    SSL_CTX *context = SSL_CTX_new(TLS_server_method());
    if (!context)
        return false;
    BIO *certificateBio = BIO_new_mem_buf(certificatePem.data(), static_cast<int>(certificatePem.size()));
    BIO *keyBio = BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size()));
    X509 *certificate = certificateBio ? PEM_read_bio_X509(certificateBio, nullptr, nullptr, nullptr) : nullptr;
    EVP_PKEY *key = keyBio ? PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr) : nullptr;
    bool ok = certificate && key && SSL_CTX_use_certificate(context, certificate) == 1
        && SSL_CTX_use_PrivateKey(context, key) == 1;
    // The context holds its own references to the certificate and key, so these are released on
    // success and failure alike. Null is accepted by all four calls.
    X509_free(certificate);
    EVP_PKEY_free(key);
    BIO_free(certificateBio);
    BIO_free(keyBio);
    if (!ok) {
        SSL_CTX_free(context);
        return false;
    }
    // Replaces the context of an earlier startTls(). The new one must be in place before start(),
    // since connection threads and url() choose TLS by whether m_tls is set.
    SSL_CTX_free(m_tls);
    m_tls = context;
    return start();
}

void LoopbackHttpServer::stop()
{
    m_stopping = true;
    // The accept thread goes first, so that no connection thread can be added after the list is
    // taken.
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        threads.swap(m_connectionThreads);
    }
    // Joined without holding m_lock: a connection thread takes that lock to record its request,
    // and waiting for it with the lock held would deadlock. A handler still running is waited for.
    for (std::thread &thread : threads)
        thread.join();
    if (m_listener >= 0)
        close(m_listener);
    m_listener = -1;
}

std::string LoopbackHttpServer::url(const std::string &path, const std::string &host) const
{
    return std::string(m_tls ? "https://" : "http://") + host + ":" + std::to_string(m_port) + path;
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::requests() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_requests;
}

void LoopbackHttpServer::acceptLoop()
{
    while (!m_stopping) {
        pollfd waiting {m_listener, POLLIN, 0};
        if (poll(&waiting, 1, kPollMs) <= 0)
            continue;
        int client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        int one = 1;
        // Small writes go out at once instead of waiting to be merged with later ones.
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::lock_guard<std::mutex> guard(m_lock);
        // A finished thread stays in the list until stop() joins it.
        m_connectionThreads.emplace_back([this, client] { serve(client); });
    }
}

void LoopbackHttpServer::serve(int socket)
{
    SSL *tls = nullptr;
    if (m_tls) {
        // The handshake blocks; a bounded receive time keeps a silent client from holding it forever.
        timeval limit {5, 0};
        setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        tls = SSL_new(m_tls);
        // No Connection owns the session and socket yet, so a failed handshake releases both by
        // hand. SSL_free() accepts null.
        if (!tls || SSL_set_fd(tls, socket) != 1 || SSL_accept(tls) != 1) {
            SSL_free(tls);
            close(socket);
            return;
        }
    }
    // From here on each return closes the connection through this object's destructor.
    Connection connection(socket, tls, m_stopping);
    // Lives across requests: bytes read beyond one request are the beginning of the next.
    std::string buffer;
    for (;;) {
        // The head.
        size_t headEnd;
        while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
            // The size is checked before each further read. An oversized or cut-off head closes
            // the connection without an answer.
            if (buffer.size() > kMaxHead || !connection.readMore(buffer))
                return;
        }
        Request request;
        std::string head = buffer.substr(0, headEnd);
        buffer.erase(0, headEnd + 4);
        size_t lineEnd = head.find("\r\n");
        std::string requestLine = head.substr(0, lineEnd);
        size_t firstSpace = requestLine.find(' ');
        // Without a first space, npos + 1 wraps to 0 and this search finds nothing either; the
        // check below covers both.
        size_t secondSpace = requestLine.find(' ', firstSpace + 1);
        if (firstSpace == std::string::npos || secondSpace == std::string::npos)
            return;
        request.method = requestLine.substr(0, firstSpace);
        // In "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the 6 - 3 - 1 = 2
        // characters "/a".
        request.target = requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
        size_t at = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
        while (at < head.size()) {
            size_t end = head.find("\r\n", at);
            if (end == std::string::npos)
                end = head.size();
            std::string line = head.substr(at, end - at);
            // Only the first colon splits the line, so a value such as "localhost:80" stays whole.
            // A line without a colon is skipped, and a repeated header keeps its last value.
            size_t colon = line.find(':');
            if (colon != std::string::npos)
                request.headers[lowerCase(line.substr(0, colon))] = trimmed(line.substr(colon + 1));
            at = end + 2;
        }

        // The body.
        if (lowerCase(request.header("expect")) == "100-continue" && !connection.send("HTTP/1.1 100 Continue\r\n\r\n"))
            return;
        // Looked at before Content-Length, so chunked framing wins when a request carries both.
        if (lowerCase(request.header("transfer-encoding")) == "chunked") {
            for (;;) {
                size_t sizeEnd;
                while ((sizeEnd = buffer.find("\r\n")) == std::string::npos) {
                    if (!connection.readMore(buffer))
                        return;
                }
                // The size is hexadecimal, and parsing ends at the first other character, so an
                // extension as in "4;x=1" is ignored.
                size_t chunkSize = std::stoul(buffer.substr(0, sizeEnd), nullptr, 16);
                if (request.body.size() + chunkSize > kMaxBody)
                    return;
                // A chunk is complete with its size line, data and closing line break:
                // "4\r\nabcd\r\n" needs 1 + 2 + 4 + 2 = 9 bytes.
                while (buffer.size() < sizeEnd + 2 + chunkSize + 2) {
                    if (!connection.readMore(buffer))
                        return;
                }
                request.body += buffer.substr(sizeEnd + 2, chunkSize);
                buffer.erase(0, sizeEnd + 2 + chunkSize + 2);
                // The zero-sized chunk ends the body; its closing line break has just been removed
                // from the buffer.
                if (chunkSize == 0)
                    break;
            }
        } else if (!request.header("content-length").empty()) {
            size_t length = std::stoul(request.header("content-length"));
            if (length > kMaxBody)
                return;
            // Part of the body may have arrived with the head, so only what is lacking is read.
            while (buffer.size() < length) {
                if (!connection.readMore(buffer))
                    return;
            }
            request.body = buffer.substr(0, length);
            buffer.erase(0, length);
        }

        // Runs on this connection's thread without m_lock. Handlers for different clients can
        // overlap, so state they share needs its own guarding.
        Response response = m_handler(request);
        {
            // Recorded after the handler returns but before anything is answered: a client that
            // has its answer finds the request in requests(), while the handler itself does not
            // see the current one there.
            std::lock_guard<std::mutex> guard(m_lock);
            m_requests.push_back(request);
        }
        if (response.noAnswer) {
            connection.stall();
            return;
        }
        std::string reply
            = "HTTP/1.1 " + std::to_string(response.status) + " " + reasonPhrase(response.status) + "\r\n";
        bool hasLength = false;
        for (const auto &header : response.headers) {
            reply += header.first + ": " + header.second + "\r\n";
            // A handler that sends its own framing gets no Content-Length of ours.
            hasLength = hasLength || lowerCase(header.first) == "content-length"
                || lowerCase(header.first) == "transfer-encoding";
        }
        // HTTP allows no Content-Length on 204 and 1xx answers. Elsewhere the client needs it to
        // tell where the body ends on a connection that stays open.
        if (!hasLength && response.status != 204 && response.status / 100 != 1)
            reply += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
        reply += "\r\n";
        // A negative value means no stall; 0 sends the head alone. With a 10-byte body and a value
        // of 4, the computed Content-Length still says 10, so the client gets 4 bytes and waits
        // for the rest.
        if (response.stallAfterBodyBytes >= 0) {
            size_t count = std::min(response.body.size(), static_cast<size_t>(response.stallAfterBodyBytes));
            if (connection.send(reply + response.body.substr(0, count)))
                connection.stall();
            return;
        }
        // Otherwise the loop goes on to the next request on the same connection.
        if (!connection.send(reply + response.body) || response.closeAfterAnswer)
            return;
    }
}
