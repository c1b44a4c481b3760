/*
 * Prepares the TLS settings for a client connection, checks whether a certificate belongs to a
 * host, and turns a failed connection into readable text. The settings are filled before
 * connecting, from a given CA file or else from OpenSSL's default locations. After the handshake
 * the name check parses the stack's PEM text into an OpenSSL certificate and passes it to the
 * check that works on such objects, which can also be called directly. The functions share no
 * state.
 */
#include "transport_tls_ossl.h"

#include <pjlib.h>

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

const char *kSender = "transport_tls_ossl";

bool isFile(const char *path)
{
    struct stat info;
    return path && *path && stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

bool isFolder(const char *path)
{
    struct stat info;
    return path && *path && stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

pj_status_t transport_tls_ossl_client_setting(pj_pool_t *pool, const char *caListFile, pjsip_tls_setting *setting)
{
    PJ_ASSERT_RETURN(pool && setting, PJ_EINVAL);
    pjsip_tls_setting_default(setting);
    // No single method is chosen, so the protocol mask on the next line decides which versions are
    // offered.
    setting->method = PJSIP_SSL_UNSPECIFIED_METHOD;
    setting->proto = PJ_SSL_SOCK_PROTO_TLS1_2 | PJ_SSL_SOCK_PROTO_TLS1_3;
    setting->verify_server = PJ_TRUE;
    setting->verify_client = PJ_FALSE;
    setting->require_client_cert = PJ_FALSE;
    setting->timeout.sec = TRANSPORT_TLS_OSSL_HANDSHAKE_SECONDS;
    setting->timeout.msec = 0;
    setting->qos_type = PJ_QOS_TYPE_BEST_EFFORT;
    setting->qos_params.flags = PJ_QOS_PARAM_HAS_DSCP;
    setting->qos_params.dscp_val = TRANSPORT_TLS_OSSL_DSCP;
    // A system that refuses the DSCP marking does not cost the connection.
    setting->qos_ignore_error = PJ_TRUE;

    // A configured file replaces the system's store rather than adding to it, and its existence is
    // not tested here.
    if (caListFile && *caListFile) {
        pj_strdup2_with_null(pool, &setting->ca_list_file, caListFile);
        return PJ_SUCCESS;
    }
    // The system's store: OpenSSL's default bundle and hashed folder.
    const char *bundle = X509_get_default_cert_file();
    const char *folder = X509_get_default_cert_dir();
    // Either source is enough and both are used when present. Testing them first keeps a missing
    // default path out of the setting, where loading it would fail.
    if (isFile(bundle))
        pj_strdup2_with_null(pool, &setting->ca_list_file, bundle);
    if (isFolder(folder))
        pj_strdup2_with_null(pool, &setting->ca_list_path, folder);
    if (setting->ca_list_file.slen == 0 && setting->ca_list_path.slen == 0) {
        PJ_LOG(1,
            (kSender, "No trusted CA certificates found (%s, %s): every TLS server will be refused",
                bundle ? bundle : "", folder ? folder : ""));
        return PJ_ENOTFOUND;
    }
    return PJ_SUCCESS;
}

pj_bool_t transport_tls_ossl_names_host(const pj_ssl_cert_info *certificate, const pj_str_t *host)
{
    if (!certificate || !host || host->slen <= 0 || certificate->raw.slen <= 0)
        return PJ_FALSE;
    // The buffer is read in place, so the certificate text must stay valid until the parse is
    // done. Text that does not parse counts as no match.
    BIO *bio = BIO_new_mem_buf(certificate->raw.ptr, static_cast<int>(certificate->raw.slen));
    X509 *x509 = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    if (!x509)
        return PJ_FALSE;
    const pj_bool_t matched = transport_tls_ossl_x509_names_host(x509, host);
    X509_free(x509);
    return matched;
}

pj_bool_t transport_tls_ossl_x509_names_host(X509 *x509, const pj_str_t *host)
{
    if (!x509 || !host || host->slen <= 0)
        return PJ_FALSE;
    const std::string name(host->ptr, static_cast<size_t>(host->slen));
    // A name with a NUL in it never matches (OpenSSL refuses such names too).
    if (name.find('\0') != std::string::npos)
        return PJ_FALSE;
    bool matched = false;
    ASN1_OCTET_STRING *address = a2i_IPADDRESS(name.c_str());
    if (address) {
        matched
            = X509_check_ip(x509, ASN1_STRING_get0_data(address), static_cast<size_t>(ASN1_STRING_length(address)), 0)
            == 1;
        ASN1_OCTET_STRING_free(address);
    } else {
        matched = X509_check_host(x509, name.data(), name.size(), X509_CHECK_FLAG_NO_WILDCARDS, nullptr) == 1;
    }
    return matched ? PJ_TRUE : PJ_FALSE;
}

// Writes the status text first, then the verification reasons in brackets, so two reasons read as
// "text (first; second)". The result is cut to size and stays terminated.
void transport_tls_ossl_describe_failure(pj_status_t status, pj_uint32_t verifyStatus, char *buffer, pj_size_t size)
{
    if (!buffer || size == 0)
        return;
    char error[PJ_ERR_MSG_SIZE];
    const pj_str_t text = pj_strerror(status, error, sizeof error);
    // OpenSSL's own codes have no text in the stack.
    int written = pj_strncmp2(&text, "Unknown error", 13) == 0
        ? std::snprintf(buffer, size, "error %d", status)
        : std::snprintf(buffer, size, "%.*s", static_cast<int>(text.slen), text.ptr);
    if (verifyStatus == PJ_SSL_CERT_ESUCCESS || written < 0 || static_cast<pj_size_t>(written) >= size)
        return;
    const char *reasons[32];
    // Capacity on the way in, number of reasons found on the way out.
    unsigned count = PJ_ARRAY_SIZE(reasons);
    if (pj_ssl_cert_get_verify_status_strings(verifyStatus, reasons, &count) != PJ_SUCCESS)
        return;
    for (unsigned i = 0; i < count; ++i) {
        const pj_size_t used = std::strlen(buffer);
        // Stops when no room is left beyond the terminator: with size 64, a used length of 63 ends
        // the loop.
        if (used + 1 >= size)
            break;
        std::snprintf(buffer + used, size - used, "%s%s", i == 0 ? " (" : "; ", reasons[i]);
    }
    const pj_size_t used = std::strlen(buffer);
    if (used + 1 < size)
        std::snprintf(buffer + used, size - used, ")");
}
