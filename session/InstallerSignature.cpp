/*
 * Checks an Ed25519 signature over a file by mapping the whole file into memory and handing the
 * bytes to OpenSSL in a single call. verifyFile opens a path and passes the descriptor on to
 * verifyDescriptor, which wants a regular, non-empty file before verifyBytes does the
 * cryptography. A failure at any step gives the same false, so callers cannot tell a bad signature
 * from a file that could not be read.
 */
#include "InstallerSignature.h"

#include <QFile>

#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace {

constexpr int kPublicKeyLength = 32;
constexpr int kSignatureLength = 64;

// Reads exactly 32 key bytes and 64 signature bytes without looking at the arrays' sizes, so both
// callers' length checks must come first.
bool verifyBytes(const unsigned char *data, size_t length, const QByteArray &signature, const QByteArray &publicKey)
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
            reinterpret_cast<const unsigned char *>(publicKey.constData()), kPublicKeyLength),
        EVP_PKEY_free);
    if (!key)
        return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // Ed25519 signs the message as one piece: no streaming update.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
               kSignatureLength, data, length)
        == 1;
}

} // namespace

QByteArray InstallerSignature::builtInPublicKey()
{
    return QByteArray::fromBase64(QByteArrayLiteral(LUMADESK_UPDATE_PUBLIC_KEY));
}

bool InstallerSignature::verifyFile(const QString &path, const QByteArray &signature, const QByteArray &publicKey)
{
    if (signature.size() != kSignatureLength || publicKey.size() != kPublicKeyLength)
        return false;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool valid = verifyDescriptor(fd, signature, publicKey);
    ::close(fd);
    return valid;
}

bool InstallerSignature::verifyDescriptor(int fd, const QByteArray &signature, const QByteArray &publicKey)
{
    if (fd < 0 || signature.size() != kSignatureLength || publicKey.size() != kPublicKeyLength)
        return false;
    struct stat status
    {
    };
    bool valid = false;
    // The type and size come from the descriptor, not from a path, so they describe the very file
    // that is mapped. An empty file is turned away here because mmap refuses a length of zero.
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
        const size_t length = static_cast<size_t>(status.st_size);
        void *mapped = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapped != MAP_FAILED) {
            valid = verifyBytes(static_cast<const unsigned char *>(mapped), length, signature, publicKey);
            ::munmap(mapped, length);
        }
    }
    return valid;
}
