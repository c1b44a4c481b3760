// Test programs that draw text load fontconfig's configuration, whose own loss every
// program's leak suppressions name by fontconfig's call (tests/support/SanitizerOptions.cpp).
// Fontconfig keeps no frame pointers: only the slow unwinder reaches that call's name
// from an allocation of fontconfig's.
extern "C" const char *LumadeskAsanOptions()
{
    return "fast_unwind_on_malloc=0";
}
