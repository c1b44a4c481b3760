#pragma once

#include "CLObject.h"

#include <cstdint>

class CLBuffer;
class CLString;
struct AesKeySchedule;

// AES (128-, 192- and 256-bit keys) in CBC mode. The block function is
// OpenSSL's; the padding and the chaining across calls are ours:
// - encrypt pads a partial last block of r bytes with 16 - r bytes of value
//   16 - r; an input that is a whole number of blocks gets no extra block;
// - decrypt leaves the padding in place (readers stop at their own end marker);
// - the chaining value starts as the IV (zero unless given) and afterwards holds
//   the last cipher block processed, so a second call continues the first.
// A cipher without a key refuses every operation and empties the output.
// One thread at a time: callers build an object per operation.
class AesCipher : public CLObject
{
public:
    static constexpr int BlockSize = 16;

    // No key, zero IV.
    AesCipher();
    // The key bytes are the low byte of each unit; 16, 24 or 32 units make a key.
    explicit AesCipher(const CLString &keyText);
    AesCipher(const uint8_t *key, int keyBits);
    AesCipher(const uint8_t *key, int keyBits, const uint8_t iv[BlockSize]);
    ~AesCipher() override;

    AesCipher(const AesCipher &) = delete;
    AesCipher &operator=(const AesCipher &) = delete;

    // 128, 192 and 256 bits only; any other size leaves the cipher without a key.
    bool setKey(const uint8_t *key, int keyBits);
    // Replaces the chaining value.
    void setIV(const uint8_t iv[BlockSize]);
    bool hasKey() const;
    // 10, 12 or 14 with a key, 0 without.
    int rounds() const;

    // The output's content becomes the input padded to a whole number of
    // blocks, enciphered; in and out may be the same buffer. False (with an
    // empty output) without a key or when the output cannot grow.
    bool encrypt(const CLBuffer &in, CLBuffer &out);
    // The output's content becomes the deciphered input, same length, padding
    // kept; in and out may be the same buffer. False (with an empty output)
    // without a key or when the input is not a whole number of blocks.
    bool decrypt(const CLBuffer &in, CLBuffer &out);

    // CBC over blockCount whole blocks, continuing the chain; in and out may
    // be the same memory but must not overlap otherwise.
    bool encryptBlocks(const uint8_t *in, uint8_t *out, int blockCount);
    bool decryptBlocks(const uint8_t *in, uint8_t *out, int blockCount);

    // One block, no chaining; in and out may be the same.
    bool encryptBlock(const uint8_t in[BlockSize], uint8_t out[BlockSize]);
    bool decryptBlock(const uint8_t in[BlockSize], uint8_t out[BlockSize]);

private:
    bool cbc(bool encrypting, const uint8_t *in, uint8_t *out, int length, const uint8_t iv[BlockSize]);

    AesKeySchedule *m_schedule = nullptr;
    uint8_t m_chain[BlockSize] = {};
};
