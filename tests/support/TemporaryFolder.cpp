/*
 * Makes a uniquely named folder below the system's temporary directory and reports failure as an
 * empty path.
 */
#include "TemporaryFolder.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include <stdlib.h>

std::string makeTemporaryFolder(const std::string &prefix)
{
    std::error_code error;
    const std::filesystem::path root = std::filesystem::temp_directory_path(error);
    if (error)
        return std::string();
    const std::string pattern = (root / (prefix + "-XXXXXX")).string();
    std::vector<char> path(pattern.begin(), pattern.end());
    // mkdtemp replaces the six X in place, so it needs a writable copy that ends in a NUL.
    path.push_back('\0');
    return mkdtemp(path.data()) ? std::string(path.data()) : std::string();
}
