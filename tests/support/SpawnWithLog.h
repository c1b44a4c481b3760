#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// Starts arguments[0] (looked up in PATH) with stdin from /dev/null and stdout and
// stderr into logPath; with ownGroup in a process group of its own, so that its
// children can be signalled with it. The child's pid, or -1.
pid_t spawnWithLog(std::vector<std::string> arguments, const std::string &logPath, bool ownGroup = false);

// The whole text of a file (a child's log), or an empty text when it cannot be read.
std::string readTextFile(const std::string &path);
