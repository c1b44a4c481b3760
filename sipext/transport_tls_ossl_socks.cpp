// TLS on memory buffers for SIP connections through a SOCKS5 proxy, see
// transport_tls_ossl_socks.h.

#include "transport_tls_ossl_socks.h"

#include "transport_tls_ossl.h"

#include <pjlib.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <new>

namespace {

const char *kSender = "transport_tls_ossl_socks.c";
// RFC 6066 limits a host name in SNI to 255 bytes; OpenSSL to what fits a record.
constexpr pj_ssize_t kMaxServerName = 255;

// A pj_str_t need not end in a NUL, while OpenSSL's functions want C strings. A length of zero or
// less gives an empty string.
std::string text(const pj_str_t &value)
{
    return value.slen > 0 ? std::string(value.ptr, static_cast<size_t>(value.slen)) : std::string();
}

// The parsed address is freed at once; afterwards the pointer is merely compared with null.
// Freeing null is harmless.
bool isAddressLiteral(const std::string &host)
{
    ASN1_OCTET_STRING *address = a2i_IPADDRESS(host.c_str());
    ASN1_OCTET_STRING_free(address);
    return address != nullptr;
}

// Logs the oldest queued error and empties the thread's queue, because leftovers would distort
// what SSL_get_error says about a later call.
void logOpenSslError(const char *what)
{
    char reason[256] = "no detail";
    const unsigned long code = ERR_get_error();
    if (code)
        ERR_error_string_n(code, reason, sizeof reason);
    ERR_clear_error();
    PJ_LOG(4, (kSender, "%s: %s", what, reason));
}

} // namespace

// One TLS client connection without a socket. Bytes from the network are written into in, OpenSSL
// leaves its answers in out, and the caller carries both. Used from one thread at a time, as
// nothing here locks.
struct tls_ossl_socks_session
{
    SSL_CTX *context = nullptr;
    SSL *ssl = nullptr;
    BIO *in = nullptr; // owned by ssl
    BIO *out = nullptr; // owned by ssl
    std::string host;
    // True once the handshake is complete and the certificate names the host. Writing is refused
    // before that.
    bool ready = false;

    // Freeing ssl also frees both buffers once SSL_set_bio has handed them over. Either pointer
    // may be null after a creation that failed halfway.
    ~tls_ossl_socks_session()
    {
        if (ssl)
            SSL_free(ssl);
        if (context)
            SSL_CTX_free(context);
    }
};

namespace {

// Must follow every OpenSSL call that can produce output, since nothing else moves bytes from the
// out buffer to the caller. It appends, so earlier content of toSend is kept.
void drain(tls_ossl_socks_session *s, std::string &toSend)
{
    char buffer[4096];
    int got;
    while ((got = BIO_read(s->out, buffer, sizeof buffer)) > 0)
        toSend.append(buffer, static_cast<size_t>(got));
}

// One step of the handshake; PJ_EPENDING while it goes on.
pj_status_t handshake(tls_ossl_socks_session *s, std::string &toSend)
{
    const int result = SSL_do_handshake(s->ssl);
    // Done before the result is judged, so that an alert explaining a failure is also handed to
    // the caller for sending.
    drain(s, toSend);
    if (result != 1) {
        const int error = SSL_get_error(s->ssl, result);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
            return PJ_EPENDING;
        // Separates a refused certificate from other failures, so the caller can report the two
        // differently.
        const long verifyResult = SSL_get_verify_result(s->ssl);
        if (verifyResult != X509_V_OK) {
            PJ_LOG(4,
                (kSender, "TLS server %s refused: %s", s->host.c_str(), X509_verify_cert_error_string(verifyResult)));
            ERR_clear_error();
            return PJSIP_TLS_ECERTVERIF;
        }
        logOpenSslError("SSL_connect() error");
        return PJSIP_TLS_ECONNECT;
    }
    // This call returns a reference of its own, which is released below whether or not the name
    // matched.
    X509 *certificate = SSL_get1_peer_certificate(s->ssl);
    pj_str_t host = pj_str(const_cast<char *>(s->host.c_str()));
    const bool named = certificate && transport_tls_ossl_x509_names_host(certificate, &host);
    X509_free(certificate);
    if (!named) {
        PJ_LOG(4, (kSender, "TLS server refused: its certificate is not issued for %s", s->host.c_str()));
        return PJSIP_TLS_ECERTVERIF;
    }
    s->ready = true;
    return PJ_SUCCESS;
}

} // namespace

pj_status_t tls_ossl_socks_create(const pjsip_tls_setting *setting, const pj_str_t *host, tls_ossl_socks_session **out)
{
    PJ_ASSERT_RETURN(setting && host && out, PJ_EINVAL);
    // An empty host gets the same error as one that is too long, as there would be no name to
    // verify.
    if (host->slen <= 0 || host->slen > kMaxServerName)
        return PJ_ENAMETOOLONG;
    auto *s = new (std::nothrow) tls_ossl_socks_session();
    if (!s)
        return PJ_ENOMEM;
    s->host = text(*host);
    // Shared exit for failures after the session exists. The error is logged first, then the
    // destructor frees whatever has been created so far.
    auto fail = [&](const char *what, pj_status_t status) {
        logOpenSslError(what);
        delete s;
        return status;
    };
    s->context = SSL_CTX_new(TLS_client_method());
    if (!s->context)
        return fail("Error creating SSL context", PJSIP_TLS_ECTX);
    SSL_CTX_set_min_proto_version(s->context, TLS1_2_VERSION);
    const std::string caFile = text(setting->ca_list_file);
    const std::string caPath = text(setting->ca_list_path);
    // OpenSSL takes null for a source that is not given. With neither, no roots are loaded and, as
    // verification stays on, the handshake finds no trusted issuer.
    if ((!caFile.empty() || !caPath.empty())
        && SSL_CTX_load_verify_locations(
               s->context, caFile.empty() ? nullptr : caFile.c_str(), caPath.empty() ? nullptr : caPath.c_str())
            != 1)
        return fail("Error loading CA list", PJSIP_TLS_ECACERT);
    // The server is verified whatever the settings say: the line never talks to a
    // server it cannot name.
    SSL_CTX_set_verify(s->context, SSL_VERIFY_PEER, nullptr);

    s->ssl = SSL_new(s->context);
    s->in = BIO_new(BIO_s_mem());
    s->out = BIO_new(BIO_s_mem());
    // The buffers do not belong to ssl yet and the destructor leaves them alone, so they are freed
    // here. Freeing a null one does nothing.
    if (!s->ssl || !s->in || !s->out) {
        BIO_free(s->in);
        BIO_free(s->out);
        return fail("Error creating SSL connection object", PJSIP_TLS_ESSLCONN);
    }
    SSL_set_bio(s->ssl, s->in, s->out);
    SSL_set_connect_state(s->ssl);
    // The name is checked during the handshake, so a wrong server sees it fail, and
    // once more with the line's own matcher when it is done.
    X509_VERIFY_PARAM *verify = SSL_get0_param(s->ssl);
    X509_VERIFY_PARAM_set_hostflags(verify, X509_CHECK_FLAG_NO_WILDCARDS);
    const bool literal = isAddressLiteral(s->host);
    if ((literal ? X509_VERIFY_PARAM_set1_ip_asc(verify, s->host.c_str())
                 : X509_VERIFY_PARAM_set1_host(verify, s->host.c_str(), s->host.size()))
        != 1)
        return fail("Error setting the server name to verify", PJSIP_TLS_ESSLCONN);
    // A failure here is just logged: the handshake can go on without SNI, and the name is still
    // verified.
    if (!literal && SSL_set_tlsext_host_name(s->ssl, s->host.c_str()) != 1)
        logOpenSslError("SSL_set_tlsext_host_name() failed");
    *out = s;
    return PJ_SUCCESS;
}

void tls_ossl_socks_destroy(tls_ossl_socks_session *session)
{
    delete session;
}

// Called once the proxy's tunnel is open. The first step has no input yet, so it normally puts the
// client's hello into toSend and returns PJ_EPENDING; the server's bytes then go to
// tls_ossl_socks_receive.
pj_status_t tls_ossl_socks_start(tls_ossl_socks_session *session, std::string &toSend)
{
    PJ_ASSERT_RETURN(session, PJ_EINVAL);
    return handshake(session, toSend);
}

// Takes encrypted bytes cut at any point, since the buffer keeps an incomplete record until the
// rest arrives. toSend may hold data to send even when an error is returned.
pj_status_t tls_ossl_socks_receive(
    tls_ossl_socks_session *session, const void *data, pj_size_t length, std::string &plain, std::string &toSend)
{
    PJ_ASSERT_RETURN(session, PJ_EINVAL);
    tls_ossl_socks_session *s = session;
    if (length > 0 && BIO_write(s->in, data, static_cast<int>(length)) != static_cast<int>(length))
        return PJSIP_TLS_EREAD;
    // After the step that completes the handshake the code goes on to read, because application
    // data may have come in the same chunk and no further input might follow to trigger it.
    if (!s->ready) {
        const pj_status_t status = handshake(s, toSend);
        if (status != PJ_SUCCESS)
            return status;
    }
    char buffer[4096];
    // Reads until OpenSSL wants more input, as one chunk can hold several records and a record can
    // exceed the 4096-byte buffer: 10000 bytes take three rounds.
    for (;;) {
        const int got = SSL_read(s->ssl, buffer, sizeof buffer);
        if (got > 0) {
            plain.append(buffer, static_cast<size_t>(got));
            continue;
        }
        const int error = SSL_get_error(s->ssl, got);
        drain(s, toSend); // a key update or a session ticket's answer
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
            return PJ_SUCCESS;
        // The server closed the TLS session in the regular way. Whatever was decrypted before that
        // is already in plain.
        if (error == SSL_ERROR_ZERO_RETURN)
            return PJ_EEOF;
        logOpenSslError("Error reading data with SSL_read()");
        return PJSIP_TLS_EREAD;
    }
}

pj_status_t tls_ossl_socks_write(
    tls_ossl_socks_session *session, const void *data, pj_size_t length, std::string &toSend)
{
    PJ_ASSERT_RETURN(session, PJ_EINVAL);
    if (!session->ready)
        return PJ_EINVALIDOP;
    // Returns early because SSL_write has no defined result for a length of zero.
    if (length == 0)
        return PJ_SUCCESS;
    // Memory buffers take everything at once: no partial write to resume.
    const int written = SSL_write(session->ssl, data, static_cast<int>(length));
    // Runs even when the write failed, so anything OpenSSL produced is still passed on.
    drain(session, toSend);
    if (written != static_cast<int>(length)) {
        logOpenSslError("Error sending with SSL_write()");
        return PJSIP_TLS_ESEND;
    }
    return PJ_SUCCESS;
}

bool tls_ossl_socks_ready(const tls_ossl_socks_session *session)
{
    return session && session->ready;
}
