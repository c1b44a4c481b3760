// A program whose own ThreadSanitizer suppressions are longer than the buffer every
// program's lists are joined in (tests/support/SanitizerOptions.cpp): it must stop as
// it starts. SanitizerOptionsTest runs it.
#include "TsanSuppressions.h"

namespace {

#define LUMADESK_TIMES4(text) text text text text
// Lines that match nothing, over 16 KiB of them.
constexpr char kLongList[]
    = LUMADESK_TIMES4(LUMADESK_TIMES4(LUMADESK_TIMES4(LUMADESK_TIMES4(LUMADESK_TIMES4("race:NoSuchFrame\n")))));
#undef LUMADESK_TIMES4
static_assert(sizeof kLongList > 16 * 1024, "the list must not fit");

} // namespace

// Called while the checker starts, before it can check anything.
extern "C" __attribute__((no_sanitize("thread"))) const char *LumadeskTsanSuppressions()
{
    return kLongList;
}

int main()
{
    return 0;
}
