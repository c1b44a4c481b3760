#pragma once

#include <string>
#include <vector>

typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;

// A throw-away certificate authority made at test time (P-256 keys, SHA-256
// signatures, valid from an hour ago for a day) that issues server
// certificates for the loopback servers. Nothing is written to disk unless a
// test asks for the CA certificate as a file to trust.
class TestCertificateAuthority
{
public:
    struct Issued
    {
        std::string certificatePem;
        std::string keyPem;
    };

    // What a server certificate names. DNS names are taken byte for byte (a NUL
    // inside one is kept); the organisational unit goes before the common name.
    struct Subject
    {
        std::string commonName;
        std::vector<std::string> dnsNames;
        std::vector<std::string> ipAddresses;
        std::string organisationalUnit;
    };

    explicit TestCertificateAuthority(const std::string &commonName = "Lumadesk Test CA");
    ~TestCertificateAuthority();
    TestCertificateAuthority(const TestCertificateAuthority &) = delete;
    TestCertificateAuthority &operator=(const TestCertificateAuthority &) = delete;

    bool isValid() const { return m_key && m_certificate; }
    std::string certificatePem() const;
    // The CA certificate as a PEM file; false when it cannot be written.
    bool writeCertificate(const std::string &path) const;
    // A server certificate for the names (subjectAltName DNS entries) and IPv4
    // addresses (IP entries); empty texts when it cannot be made.
    Issued issue(const std::string &commonName, const std::vector<std::string> &dnsNames,
        const std::vector<std::string> &ipAddresses = {}) const;
    Issued issue(const Subject &subject) const;

private:
    EVP_PKEY *m_key = nullptr;
    X509 *m_certificate = nullptr;
};
