/*
 * Builds a self-signed P-256 certificate authority with OpenSSL and issues server certificates
 * from it as PEM text. The constructor and issue take the same path: make a key, fill in a
 * certificate, set its issuer, add the extensions, sign last. The authority's key and certificate
 * live as long as the object, while those made by issue are freed once their texts are taken. A
 * failed step leaves an invalid authority or empty texts.
 */
#include "TestCertificateAuthority.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <fstream>

namespace {

// Shared by all authorities in the program, so that two certificates do not get the same number,
// also when threads issue at once.
std::atomic<long> s_serial {1};

EVP_PKEY *newKey()
{
    return EVP_EC_gen("P-256");
}

// The value is in OpenSSL's extension configuration syntax, such as "critical,CA:TRUE". The
// context names both certificates because "hash" is computed from the public key of certificate
// and "keyid" is read from issuer, so both must hold these before the call.
bool addExtension(X509 *certificate, X509 *issuer, int nid, const std::string &value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    if (!extension)
        return false;
    bool ok = X509_add_ext(certificate, extension, -1) == 1;
    // X509_add_ext stores a copy, so this one is freed either way.
    X509_EXTENSION_free(extension);
    return ok;
}

// Adds one name (value taken over, null allowed) to names; false when it cannot.
bool pushName(GENERAL_NAMES *names, int type, ASN1_STRING *value)
{
    GENERAL_NAME *name = value ? GENERAL_NAME_new() : nullptr;
    if (!name) {
        ASN1_STRING_free(value);
        return false;
    }
    GENERAL_NAME_set0_value(name, type, value);
    if (sk_GENERAL_NAME_push(names, name) <= 0) {
        // The name owns value by now, so freeing the name frees both.
        GENERAL_NAME_free(name);
        return false;
    }
    return true;
}

// The subjectAltName extension built from its parts, so that a name keeps every byte.
bool addSubjectAltNames(
    X509 *certificate, const std::vector<std::string> &dnsNames, const std::vector<std::string> &ipAddresses)
{
    GENERAL_NAMES *names = sk_GENERAL_NAME_new_null();
    bool ok = names != nullptr;
    for (const std::string &dns : dnsNames) {
        // Once ok is false no further text is allocated, so none is left over when the push below
        // is skipped.
        ASN1_IA5STRING *text = ok ? ASN1_IA5STRING_new() : nullptr;
        if (text && ASN1_STRING_set(text, dns.data(), static_cast<int>(dns.size())) != 1) {
            ASN1_IA5STRING_free(text);
            text = nullptr;
        }
        ok = ok && pushName(names, GEN_DNS, text);
    }
    for (const std::string &address : ipAddresses)
        ok = ok && pushName(names, GEN_IPADD, a2i_IPADDRESS(address.c_str()));
    ok = ok && X509_add1_ext_i2d(certificate, NID_subject_alt_name, names, 0, X509V3_ADD_DEFAULT) == 1;
    GENERAL_NAMES_free(names);
    return ok;
}

// A certificate for key with the common name, not yet signed or extended.
X509 *newCertificate(EVP_PKEY *key, const std::string &commonName, const std::string &unit = std::string())
{
    X509 *certificate = X509_new();
    if (!certificate)
        return nullptr;
    // Versions count from zero: 2 is X.509 v3, the one that may carry extensions.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), s_serial++);
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME *name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(
        name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("Lumadesk Tests"), -1, -1, 0);
    if (!unit.empty())
        X509_NAME_add_entry_by_txt(
            name, "OU", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(unit.c_str()), -1, -1, 0);
    X509_NAME_add_entry_by_txt(
        name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(commonName.c_str()), -1, -1, 0);
    return certificate;
}

std::string certificateText(X509 *certificate)
{
    std::string text;
    BIO *bio = BIO_new(BIO_s_mem());
    if (bio && PEM_write_bio_X509(bio, certificate) == 1) {
        char *data = nullptr;
        // The data pointer leads into the BIO's own memory, so the text is copied before BIO_free.
        long length = BIO_get_mem_data(bio, &data);
        text.assign(data, static_cast<size_t>(length));
    }
    BIO_free(bio);
    return text;
}

std::string keyText(EVP_PKEY *key)
{
    std::string text;
    BIO *bio = BIO_new(BIO_s_mem());
    // No cipher or passphrase is given, so the key is written unencrypted.
    if (bio && PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1) {
        char *data = nullptr;
        long length = BIO_get_mem_data(bio, &data);
        text.assign(data, static_cast<size_t>(length));
    }
    BIO_free(bio);
    return text;
}

} // namespace

TestCertificateAuthority::TestCertificateAuthority(const std::string &commonName)
{
    m_key = newKey();
    if (!m_key)
        return;
    X509 *certificate = newCertificate(m_key, commonName);
    if (!certificate)
        return;
    X509_set_issuer_name(certificate, X509_get_subject_name(certificate));
    // The signature covers the extensions, so it comes after them. The subject key identifier set
    // here is what issue later copies into the authority key identifier of its certificates.
    bool ok = addExtension(certificate, certificate, NID_basic_constraints, "critical,CA:TRUE")
        && addExtension(certificate, certificate, NID_key_usage, "critical,keyCertSign,cRLSign")
        && addExtension(certificate, certificate, NID_subject_key_identifier, "hash")
        && X509_sign(certificate, m_key, EVP_sha256()) > 0;
    // Set only when each step worked, so isValid stays false after a failure even though m_key is
    // there.
    if (ok)
        m_certificate = certificate;
    else
        X509_free(certificate);
}

TestCertificateAuthority::~TestCertificateAuthority()
{
    X509_free(m_certificate);
    EVP_PKEY_free(m_key);
}

std::string TestCertificateAuthority::certificatePem() const
{
    return m_certificate ? certificateText(m_certificate) : std::string();
}

bool TestCertificateAuthority::writeCertificate(const std::string &path) const
{
    std::string text = certificatePem();
    // Checked before the file is opened, so an invalid authority does not truncate what is already
    // at path.
    if (text.empty())
        return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

TestCertificateAuthority::Issued TestCertificateAuthority::issue(const std::string &commonName,
    const std::vector<std::string> &dnsNames, const std::vector<std::string> &ipAddresses) const
{
    return issue(Subject {commonName, dnsNames, ipAddresses, std::string()});
}

TestCertificateAuthority::Issued TestCertificateAuthority::issue(const Subject &subject) const
{
    Issued issued;
    if (!isValid())
        return issued;
    EVP_PKEY *key = newKey();
    X509 *certificate = key ? newCertificate(key, subject.commonName, subject.organisationalUnit) : nullptr;
    if (certificate) {
        // A verifier looks for the issuer by this name, so it must equal the authority's subject.
        X509_set_issuer_name(certificate, X509_get_subject_name(m_certificate));
        // With neither DNS names nor addresses the subjectAltName extension is left out, not
        // written empty.
        bool ok = addExtension(certificate, m_certificate, NID_basic_constraints, "critical,CA:FALSE")
            && addExtension(certificate, m_certificate, NID_key_usage, "critical,digitalSignature")
            && addExtension(certificate, m_certificate, NID_ext_key_usage, "serverAuth")
            && addExtension(certificate, m_certificate, NID_authority_key_identifier, "keyid")
            && ((subject.dnsNames.empty() && subject.ipAddresses.empty())
                || addSubjectAltNames(certificate, subject.dnsNames, subject.ipAddresses))
            && X509_sign(certificate, m_key, EVP_sha256()) > 0;
        if (ok) {
            issued.certificatePem = certificateText(certificate);
            issued.keyPem = keyText(key);
        }
    }
    X509_free(certificate);
    EVP_PKEY_free(key);
    return issued;
}
