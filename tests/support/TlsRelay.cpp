/*
 * Accepts TLS connections on a loopback port, passes the decrypted bytes to a plain TCP port on
 * the same machine and sends the answers back encrypted. start loads the credentials and launches
 * the accept thread, which gives each client a thread of its own running relay. Both loops check
 * m_stop between short waits, which lets stop join the threads; m_lock guards the list of threads
 * and the server names. The destructor calls stop before it frees the context that the connections
 * use.
 */
#include "TlsRelay.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kPollMs = 50;

SSL_CTX *context(void *handle)
{
    return static_cast<SSL_CTX *>(handle);
}

int connectTo(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool loadCredentials(SSL_CTX *ctx, const std::string &certificatePem, const std::string &keyPem)
{
    BIO *certificateBio = BIO_new_mem_buf(certificatePem.data(), static_cast<int>(certificatePem.size()));
    BIO *keyBio = BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size()));
    X509 *certificate = certificateBio ? PEM_read_bio_X509(certificateBio, nullptr, nullptr, nullptr) : nullptr;
    EVP_PKEY *key = keyBio ? PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr) : nullptr;
    const bool loaded
        = certificate && key && SSL_CTX_use_certificate(ctx, certificate) == 1 && SSL_CTX_use_PrivateKey(ctx, key) == 1;
    // The context holds references of its own once it has taken them, so these are released in
    // either case.
    X509_free(certificate);
    EVP_PKEY_free(key);
    BIO_free(certificateBio);
    BIO_free(keyBio);
    return loaded;
}

} // namespace

TlsRelay::TlsRelay(Options options, int targetPort)
    : m_options(std::move(options))
    , m_targetPort(targetPort)
{ }

TlsRelay::~TlsRelay()
{
    stop();
    SSL_CTX_free(context(m_context));
}

bool TlsRelay::start(int port)
{
    SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
    m_context = ctx;
    if (!ctx || !loadCredentials(ctx, m_options.certificatePem, m_options.keyPem))
        return false;
    if (m_options.minVersion || m_options.maxVersion) {
        // An old-protocol server has to allow the old ciphers as well.
        SSL_CTX_set_security_level(ctx, 0);
        SSL_CTX_set_cipher_list(ctx, "DEFAULT:@SECLEVEL=0");
    }
    // A bound of 0 counts as not set and leaves OpenSSL's own default in place.
    if (m_options.minVersion)
        SSL_CTX_set_min_proto_version(ctx, m_options.minVersion);
    if (m_options.maxVersion)
        SSL_CTX_set_max_proto_version(ctx, m_options.maxVersion);

    m_listener = socket(AF_INET, SOCK_STREAM, 0);
    if (m_listener < 0)
        return false;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t length = sizeof address;
    // bind settles the port and getsockname reads it back into address: asked for port 0, address
    // then holds the number the kernel picked.
    if (bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0 || listen(m_listener, 8) != 0)
        return false;
    m_port = ntohs(address.sin_port);
    m_acceptThread = std::thread(&TlsRelay::acceptLoop, this);
    return true;
}

void TlsRelay::stop()
{
    m_stop = true;
    // The accept thread ends first, so no connection is added after the swap below.
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    std::vector<std::thread> connections;
    {
        // The threads are joined without m_lock: relay takes it to store a server name, and a join
        // that held it could wait for good.
        std::lock_guard<std::mutex> lock(m_lock);
        connections.swap(m_connections);
    }
    for (std::thread &connection : connections)
        connection.join();
    // Closed only when the accept thread no longer polls it; the -1 keeps a second stop from
    // closing it again.
    if (m_listener >= 0) {
        close(m_listener);
        m_listener = -1;
    }
}

std::vector<std::string> TlsRelay::serverNames() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_serverNames;
}

// True as soon as one handshake has ended, well or not, also when that was before the call.
bool TlsRelay::waitForHandshake(int timeoutMs) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_completed + m_failed == 0) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void TlsRelay::acceptLoop()
{
    while (!m_stop) {
        pollfd waiting {m_listener, POLLIN, 0};
        if (poll(&waiting, 1, kPollMs) <= 0)
            continue;
        const int client = accept(m_listener, nullptr, nullptr);
        if (client < 0)
            continue;
        std::lock_guard<std::mutex> lock(m_lock);
        m_connections.emplace_back(&TlsRelay::relay, this, client);
    }
}

void TlsRelay::relay(int client)
{
    // A client that stalls the handshake is given up after two seconds.
    timeval limit {2, 0};
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    SSL *ssl = SSL_new(context(m_context));
    // The descriptor stays with this method: SSL_free does not close one set this way, hence the
    // close at the end.
    SSL_set_fd(ssl, client);
    const bool handshake = SSL_accept(ssl) == 1;
    {
        // Stored before the counter rises, so that a caller back from waitForHandshake finds it in
        // serverNames. A client that sent no name leaves an empty text.
        const char *name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
        std::lock_guard<std::mutex> lock(m_lock);
        m_serverNames.push_back(name ? name : "");
    }
    ++(handshake ? m_completed : m_failed);
    const int target = handshake ? connectTo(m_targetPort) : -1;
    // 50 * 1000 makes 50000 microseconds: a read of a record that has arrived only in part gives
    // up after 50 ms, and the loop looks at m_stop again.
    timeval shortLimit {0, kPollMs * 1000};
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &shortLimit, sizeof shortLimit);
    char buffer[8192];
    while (target >= 0 && !m_stop) {
        pollfd sockets[2] = {{client, POLLIN, 0}, {target, POLLIN, 0}};
        // Bytes OpenSSL has already decrypted do not show in poll, so they are read without
        // waiting. revents is then still 0, which leaves the target for a later round.
        if (SSL_pending(ssl) == 0 && poll(sockets, 2, kPollMs) <= 0)
            continue;
        if (SSL_pending(ssl) > 0 || (sockets[0].revents & (POLLIN | POLLHUP))) {
            const int read = SSL_read(ssl, buffer, sizeof buffer);
            if (read <= 0) {
                const int error = SSL_get_error(ssl, read);
                if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
                    continue;
                break;
            }
            if (send(target, buffer, static_cast<size_t>(read), MSG_NOSIGNAL) != read)
                break;
            m_forwarded += read;
        }
        if (sockets[1].revents & (POLLIN | POLLHUP)) {
            const ssize_t read = recv(target, buffer, sizeof buffer, 0);
            if (read <= 0 || SSL_write(ssl, buffer, static_cast<int>(read)) != read)
                break;
        }
    }
    if (target >= 0)
        close(target);
    // Without a completed handshake there is no session to send a closing notice for.
    if (handshake)
        SSL_shutdown(ssl);
    SSL_free(ssl);
    close(client);
    ERR_clear_error();
}
