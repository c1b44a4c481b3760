#pragma once

#include <string>

// A new folder, 0700, named prefix-XXXXXX in the test program's temporary folder
// (TMPDIR, which points into the program's own home under the build tree): what a
// fixture or its peer writes goes with that home, also when the program is killed
// at its time limit and nothing of its own runs at exit. The path, or empty when
// none could be made.
std::string makeTemporaryFolder(const std::string &prefix);
