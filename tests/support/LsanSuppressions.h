#pragma once

// LeakSanitizer's suppressions of a test program, beside those every test program
// has (tests/support/SanitizerOptions.cpp): one definition per program at most, in
// the form of an entry of a suppressions file per line.
//
//     extern "C" const char *LumadeskLsanSuppressions() { return "leak:Something\n"; }
extern "C" const char *LumadeskLsanSuppressions();
