#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

// Test programs that draw text load fontconfig's configuration at their first text
// or font. Fontconfig holds a block of it through a reference LeakSanitizer does
// not read, reported lost at some lengths of the home's folders only. The name every
// program's list gives that load (tests/support/SanitizerOptions.cpp) is reached only
// by the slow unwinder, which makes these programs four times slower: here the
// configuration is loaded before the first test instead, with the test home's
// folders in place and the leak check paused for the load alone. What the program
// does through fontconfig afterwards stays checked.
namespace {

class FontconfigLoaded : public ::testing::Environment
{
public:
    void SetUp() override
    {
#if defined(__SANITIZE_ADDRESS__)
        __lsan_disable();
#endif
        FcInit();
#if defined(__SANITIZE_ADDRESS__)
        __lsan_enable();
#endif
    }
};

const ::testing::Environment *const kFontconfigLoaded = ::testing::AddGlobalTestEnvironment(new FontconfigLoaded);

} // namespace
