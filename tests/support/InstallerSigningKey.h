/*
 * Makes a fresh Ed25519 key pair in memory through OpenSSL and hands out the raw public key and
 * raw signatures. The constructor generates the pair, which lives as long as the object; a failure
 * shows later as an empty result instead of an exception.
 */
#pragma once

#include <QByteArray>

#include <openssl/evp.h>

#include <string>

// A publisher's key pair made for a test: the public half to pin, the
// private half to sign test installers with (Ed25519).
class InstallerSigningKey
{
public:
    InstallerSigningKey()
    {
        EVP_PKEY_CTX *context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        if (context && EVP_PKEY_keygen_init(context) == 1)
            EVP_PKEY_keygen(context, &m_key);
        EVP_PKEY_CTX_free(context);
    }
    ~InstallerSigningKey() { EVP_PKEY_free(m_key); }

    QByteArray publicKey() const
    {
        unsigned char raw[32];
        size_t length = sizeof raw;
        // Empty when key generation failed; otherwise the 32 raw bytes, without any PEM or DER
        // wrapping.
        if (!m_key || EVP_PKEY_get_raw_public_key(m_key, raw, &length) != 1)
            return QByteArray();
        return QByteArray(reinterpret_cast<const char *>(raw), int(length));
    }

    std::string sign(const std::string &message) const
    {
        unsigned char signature[64];
        size_t length = sizeof signature;
        EVP_MD_CTX *context = EVP_MD_CTX_new();
        // No digest is named because Ed25519 hashes the message itself; it therefore has to be
        // signed in one call, not in pieces. The signature is 64 bytes.
        const bool ok = context && EVP_DigestSignInit(context, nullptr, nullptr, nullptr, m_key) == 1
            && EVP_DigestSign(
                   context, signature, &length, reinterpret_cast<const unsigned char *>(message.data()), message.size())
                == 1;
        EVP_MD_CTX_free(context);
        return ok ? std::string(reinterpret_cast<const char *>(signature), length) : std::string();
    }

private:
    EVP_PKEY *m_key = nullptr;
};
