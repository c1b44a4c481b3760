// The line's TLS settings: what the stack's TLS transport is told to trust and speak.

#include "transport_tls_ossl.h"

#include <openssl/x509.h>

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

namespace {

// Sets up PJLIB, then the caching pool, then a pool from it, and takes them down in reverse,
// because each is built on the one before. The settings under test are allocated from that pool.
class TransportTlsOsslTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(pj_init(), PJ_SUCCESS);
        pj_caching_pool_init(&cachingPool, nullptr, 0);
        pool = pj_pool_create(&cachingPool.factory, "tls_test", 512, 512, nullptr);
        ASSERT_NE(pool, nullptr);
    }
    void TearDown() override
    {
        pj_pool_release(pool);
        pj_caching_pool_destroy(&cachingPool);
        pj_shutdown();
    }

    // A pj_str_t carries its length and need not end in a zero byte. A null pointer becomes an
    // empty string, which is right as long as its length is 0.
    static std::string text(const pj_str_t &value) { return std::string(value.ptr ? value.ptr : "", value.slen); }

    pj_caching_pool cachingPool;
    pj_pool_t *pool = nullptr;
};

// Accepts files and folders alike, and treats a null path as absent.
bool exists(const char *path)
{
    struct stat info;
    return path && stat(path, &info) == 0;
}

} // namespace

TEST_F(TransportTlsOsslTest, TrustsTheConfiguredCaFileOrElseTheSystemStore)
{
    // A null and an empty path must both fall back to the system store. What is expected there is
    // worked out at run time, because OpenSSL's default locations may be missing on a machine. The
    // configured path is expected back unchanged, with no check that it exists.
    struct Case
    {
        const char *caFile;
        std::string expectedFile;
        std::string expectedFolder;
    } cases[] = {
        {"/etc/lumadesk/operator-ca.pem", "/etc/lumadesk/operator-ca.pem", ""},
        {nullptr, exists(X509_get_default_cert_file()) ? X509_get_default_cert_file() : "",
            exists(X509_get_default_cert_dir()) ? X509_get_default_cert_dir() : ""},
        {"", exists(X509_get_default_cert_file()) ? X509_get_default_cert_file() : "",
            exists(X509_get_default_cert_dir()) ? X509_get_default_cert_dir() : ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.caFile ? c.caFile : "(null)");
        pjsip_tls_setting setting;
        const pj_status_t status = transport_tls_ossl_client_setting(pool, c.caFile, &setting);
        // An error is expected only when neither a file nor a folder is available. The checks
        // below apply in that case too, so the setting must be filled in even when the call fails.
        EXPECT_EQ(status, c.expectedFile.empty() && c.expectedFolder.empty() ? PJ_ENOTFOUND : PJ_SUCCESS);
        EXPECT_EQ(text(setting.ca_list_file), c.expectedFile);
        EXPECT_EQ(text(setting.ca_list_path), c.expectedFolder);
        // Verified, TLS 1.2 or newer, a bounded handshake, no client certificate.
        EXPECT_TRUE(setting.verify_server);
        // Compared as an exact mask: an older protocol left enabled alongside these two would fail
        // here.
        EXPECT_EQ(setting.proto, static_cast<pj_uint32_t>(PJ_SSL_SOCK_PROTO_TLS1_2 | PJ_SSL_SOCK_PROTO_TLS1_3));
        EXPECT_EQ(setting.method, PJSIP_SSL_UNSPECIFIED_METHOD);
        EXPECT_EQ(setting.timeout.sec, 30);
        EXPECT_EQ(text(setting.cert_file), "");
        EXPECT_EQ(setting.qos_params.dscp_val, 24);
    }
}

TEST_F(TransportTlsOsslTest, DescribesARefusedCertificateWithItsReasons)
{
    char text[300];
    // The reasons are bit flags, so one call can carry several, and the text must mention both as
    // well as the numeric status.
    transport_tls_ossl_describe_failure(
        PJSIP_TLS_ECERTVERIF, PJ_SSL_CERT_EUNTRUSTED | PJ_SSL_CERT_EIDENTITY_NOT_MATCH, text, sizeof text);
    const std::string described(text);
    EXPECT_NE(described.find(std::to_string(PJSIP_TLS_ECERTVERIF)), std::string::npos) << described;
    EXPECT_NE(described.find("untrusted"), std::string::npos) << described;
    // A word stem, so the check accepts "identity" as well as "identities".
    EXPECT_NE(described.find("identit"), std::string::npos) << described;

    // A small buffer holds a cut, terminated text.
    char small[12];
    transport_tls_ossl_describe_failure(PJSIP_TLS_ECERTVERIF, PJ_SSL_CERT_EUNTRUSTED, small, sizeof small);
    // The length is found by the terminator: 11 characters and the final zero fill the 12 bytes
    // exactly, so the text is cut no earlier than needed.
    EXPECT_EQ(std::string(small).size(), sizeof small - 1);
}
