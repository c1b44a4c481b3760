// Fuzz target of the short-message codec. The first octet picks the fill bits
// and the coding; the rest is read as a received user data field (count and
// packed septets), its septets as GSM text, as address digits and as time
// fields, and, taken as UTF-16 units, sent through the splitter, whose parts
// must give the text's encoding back without cutting a pair in two.
#include "SmsPduCodec.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace SmsPduCodec;

namespace {

void decodeReceived(const CLBuffer &field, int fillBits)
{
    CLBuffer septets;
    unpackSeptets(field, septets, fillBits);
    CLString text;
    decodeGsm7(septets, text);
    decodeGsm7(field, text);

    CLString digits;
    if (field.length() > 0)
        decodeSemiOctetDigits(field, field.data()[0], digits);
    for (uint32_t i = 0; i < field.length(); ++i) {
        decodeSemiOctetValue(field.data()[i]);
        decodeTimeZone(field.data()[i]);
        semiOctetToDigit(field.data()[i]);
    }
}

void checkSplit(const CLString &text, int coding)
{
    int used = coding;
    CLList<CLBuffer> parts;
    if (!encodeMessage(text, parts, &used).isSuccess())
        return;
    if (parts.count() == 1) {
        const CLBuffer *part = parts.get(0);
        if (part->length() == 0 || part->data()[0] != part->length() - 1)
            std::abort();
        return;
    }
    for (int k = 0; k < parts.count(); ++k) {
        const CLBuffer *part = parts.get(k);
        const uint32_t payload = part->length() - 6;
        if (part->length() <= 6 || part->data()[4] != parts.count() || part->data()[5] != k + 1)
            std::abort();
        const uint8_t *last = part->data() + part->length();
        if (used == CODING_UCS2) {
            if (payload > 134 || payload % 2)
                std::abort();
            // A high surrogate may end a part only when no low one opens the next.
            const unsigned unit = last[-2] << 8 | last[-1];
            const CLBuffer *next = parts.get(k + 1);
            const unsigned following = next ? next->data()[6] << 8 | next->data()[7] : 0;
            if (unit >= 0xD800 && unit <= 0xDBFF && following >= 0xDC00 && following <= 0xDFFF)
                std::abort();
        } else if (payload > 153 || last[-1] == 0x1B) {
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0 || size > 65536)
        return 0;
    const int fillBits = data[0] % 8; // 7 is refused by the unpacker
    const int coding = data[0] >> 7 ? CODING_UCS2 : CODING_GSM7;
    const CLBuffer field(data + 1, static_cast<int>(size - 1));
    decodeReceived(field, fillBits);

    CLString text;
    text.reserve(static_cast<int>(size / 2));
    for (size_t i = 1; i + 1 < size; i += 2)
        text.append(static_cast<char16_t>(data[i] << 8 | data[i + 1]));
    checkSplit(text, coding);
    return 0;
}
