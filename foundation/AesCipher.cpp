/*
 * Enciphers and deciphers AES in CBC mode through OpenSSL, in whole blocks or in buffers that are
 * padded as needed. A key must be accepted by setKey, directly or through a constructor, before
 * any operation succeeds. The buffer methods go through encryptBlocks and decryptBlocks, which
 * start from the chain value in m_chain and leave the last cipher block there for the next call.
 * Both directions share that value, so setIV is needed before deciphering what the same object has
 * just enciphered. The single-block methods neither read nor change it.
 */
#include "AesCipher.h"

#include "CLBuffer.h"
#include "CLString.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <climits>
#include <cstring>
#include <new>

// OpenSSL's contexts hold the expanded keys. Both exist from construction on;
// keyBits is 0 until a key has been accepted.
struct AesKeySchedule
{
    EVP_CIPHER_CTX *encryptContext = nullptr;
    EVP_CIPHER_CTX *decryptContext = nullptr;
    int keyBits = 0;
};

namespace {

constexpr uint8_t ZeroBlock[AesCipher::BlockSize] = {};

const EVP_CIPHER *cbcCipherFor(int keyBits)
{
    switch (keyBits) {
    case 128:
        return EVP_aes_128_cbc();
    case 192:
        return EVP_aes_192_cbc();
    case 256:
        return EVP_aes_256_cbc();
    default:
        return nullptr;
    }
}

// An allocation failure does not throw; it leaves a null schedule or context, which setKey
// detects, so the object simply never has a key.
AesKeySchedule *newSchedule()
{
    AesKeySchedule *schedule = new (std::nothrow) AesKeySchedule;
    if (!schedule)
        return nullptr;
    schedule->encryptContext = EVP_CIPHER_CTX_new();
    schedule->decryptContext = EVP_CIPHER_CTX_new();
    return schedule;
}

} // namespace

AesCipher::AesCipher()
    : m_schedule(newSchedule())
{ }

// Takes the low byte of each character as a key byte, so 16, 24 or 32 characters give a 128, 192
// or 256 bit key. With another length the object stays without a key, which hasKey reveals.
AesCipher::AesCipher(const CLString &keyText)
    : m_schedule(newSchedule())
{
    uint8_t key[32];
    const int length = keyText.length();
    // Returning here keeps the loop within the 32-byte array.
    if (length > static_cast<int>(sizeof key))
        return;
    for (int i = 0; i < length; ++i)
        key[i] = static_cast<uint8_t>(keyText.charAt(i) & 0xFF);
    setKey(key, length * 8);
    // Unlike a plain memset, this call is not optimised away, so the key copy does leave the
    // stack.
    OPENSSL_cleanse(key, sizeof key);
}

AesCipher::AesCipher(const uint8_t *key, int keyBits)
    : m_schedule(newSchedule())
{
    setKey(key, keyBits);
}

AesCipher::AesCipher(const uint8_t *key, int keyBits, const uint8_t iv[BlockSize])
    : m_schedule(newSchedule())
{
    setKey(key, keyBits);
    setIV(iv);
}

AesCipher::~AesCipher()
{
    if (m_schedule) {
        EVP_CIPHER_CTX_free(m_schedule->encryptContext);
        EVP_CIPHER_CTX_free(m_schedule->decryptContext);
        delete m_schedule;
    }
    OPENSSL_cleanse(m_chain, sizeof m_chain);
}

// Leaves the chain value alone: a new key does not restart the chain, setIV does.
bool AesCipher::setKey(const uint8_t *key, int keyBits)
{
    if (!m_schedule || !m_schedule->encryptContext || !m_schedule->decryptContext)
        return false;
    // Cleared first, so a rejected key also retires the earlier one and hasKey turns false.
    m_schedule->keyBits = 0;
    const EVP_CIPHER *cipher = cbcCipherFor(keyBits);
    if (!cipher || !key)
        return false;
    // The zero IV is only a placeholder, as cbc sets the real one on each call.
    if (EVP_EncryptInit_ex(m_schedule->encryptContext, cipher, nullptr, key, ZeroBlock) != 1
        || EVP_DecryptInit_ex(m_schedule->decryptContext, cipher, nullptr, key, ZeroBlock) != 1)
        return false;
    m_schedule->keyBits = keyBits;
    return true;
}

void AesCipher::setIV(const uint8_t iv[BlockSize])
{
    std::memcpy(m_chain, iv, BlockSize);
}

bool AesCipher::hasKey() const
{
    return m_schedule && m_schedule->keyBits != 0;
}

int AesCipher::rounds() const
{
    // Gives 10, 12 or 14 rounds: for 192 bits, 192 / 32 + 6 = 12. Without a key it is 0.
    return hasKey() ? m_schedule->keyBits / 32 + 6 : 0;
}

// Common core of the block methods. It takes the IV from the caller and does not update m_chain,
// which is left to encryptBlocks and decryptBlocks.
bool AesCipher::cbc(bool encrypting, const uint8_t *in, uint8_t *out, int length, const uint8_t iv[BlockSize])
{
    if (!hasKey() || length < 0 || length % BlockSize != 0)
        return false;
    if (length == 0)
        return true;
    EVP_CIPHER_CTX *context = encrypting ? m_schedule->encryptContext : m_schedule->decryptContext;
    // Re-keying with the IV only keeps the expanded key; padding is ours, so
    // OpenSSL must neither add nor hold back a block.
    if (EVP_CipherInit_ex(context, nullptr, nullptr, nullptr, iv, encrypting ? 1 : 0) != 1)
        return false;
    EVP_CIPHER_CTX_set_padding(context, 0);
    int written = 0;
    return EVP_CipherUpdate(context, out, &written, in, length) == 1 && written == length;
}

// Carrying the last cipher block over makes split calls equal to one: 3 blocks and then 2 give the
// same output as 5 at once. On failure the chain value stays as it was.
bool AesCipher::encryptBlocks(const uint8_t *in, uint8_t *out, int blockCount)
{
    // Checked before the multiplication, which could otherwise overflow an int.
    if (blockCount < 0 || blockCount > INT_MAX / BlockSize)
        return false;
    const int length = blockCount * BlockSize;
    if (!cbc(true, in, out, length, m_chain))
        return false;
    if (length > 0)
        std::memcpy(m_chain, out + length - BlockSize, BlockSize);
    return true;
}

bool AesCipher::decryptBlocks(const uint8_t *in, uint8_t *out, int blockCount)
{
    if (blockCount < 0 || blockCount > INT_MAX / BlockSize)
        return false;
    const int length = blockCount * BlockSize;
    // With no blocks there is no last cipher block to save, and the copy below would read before
    // the input. The result matches encryptBlocks, which also needs a key for zero blocks.
    if (length == 0)
        return hasKey();
    // Deciphering in place overwrites the block that chains into the next call.
    uint8_t lastCipherBlock[BlockSize];
    std::memcpy(lastCipherBlock, in + length - BlockSize, BlockSize);
    if (!cbc(false, in, out, length, m_chain))
        return false;
    std::memcpy(m_chain, lastCipherBlock, BlockSize);
    return true;
}

bool AesCipher::encryptBlock(const uint8_t in[BlockSize], uint8_t out[BlockSize])
{
    // CBC of one block with a zero IV is the bare block function.
    return cbc(true, in, out, BlockSize, ZeroBlock);
}

bool AesCipher::decryptBlock(const uint8_t in[BlockSize], uint8_t out[BlockSize])
{
    return cbc(false, in, out, BlockSize, ZeroBlock);
}

// Continues from the current chain value, so enciphering the same text twice gives different
// output unless setIV is called in between. On failure the output is emptied, which in place means
// the input is lost.
bool AesCipher::encrypt(const CLBuffer &in, CLBuffer &out)
{
    // Read once up front, because in place setLength below changes the length of the input too.
    const uint32_t length = in.length();
    // Rounds up to whole blocks: 20 bytes become (20 + 15) / 16 * 16 = 32, while 32 stay 32 and
    // get no extra block.
    const uint32_t padded = (length + BlockSize - 1) / BlockSize * BlockSize;
    if (!hasKey() || padded > static_cast<uint32_t>(INT_MAX)) {
        out.clear();
        return false;
    }
    if (&in != &out) {
        out.clear();
        if (length == 0)
            return true;
        if (!out.reserve(static_cast<int>(padded)))
            return false;
        std::memcpy(out.data(), in.data(), length);
    } else if (length == 0) {
        return true;
    } else if (!out.reserve(static_cast<int>(padded))) {
        out.clear();
        return false;
    }
    out.setLength(static_cast<int>(padded));
    // Each padding byte holds the padding count: 20 bytes of text are followed by 12 bytes of
    // value 12.
    std::memset(out.data() + length, static_cast<int>(padded - length), padded - length);
    if (!encryptBlocks(out.data(), out.data(), static_cast<int>(padded / BlockSize))) {
        out.clear();
        return false;
    }
    return true;
}

// Padding is not removed: 20 bytes enciphered come back as 32, so the caller must know the real
// length.
bool AesCipher::decrypt(const CLBuffer &in, CLBuffer &out)
{
    const uint32_t length = in.length();
    if (!hasKey() || length % BlockSize != 0 || length > static_cast<uint32_t>(INT_MAX)) {
        out.clear();
        return false;
    }
    if (length == 0) {
        out.clear();
        return true;
    }
    // In place the buffer must not be cleared, as it still holds the cipher text.
    if (&in != &out) {
        out.clear();
        if (!out.reserve(static_cast<int>(length)))
            return false;
    }
    if (!decryptBlocks(in.data(), out.data(), static_cast<int>(length / BlockSize))) {
        out.clear();
        return false;
    }
    out.setLength(static_cast<int>(length));
    return true;
}
