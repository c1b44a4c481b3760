// Feeds every file named on the command line (or found in a folder named
// there) to the fuzz target once, as libFuzzer does with a corpus, so that
// the seeds run in the ordinary test trees without libFuzzer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

bool replay(const std::filesystem::path &file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    int replayed = 0;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path given(argv[i]);
        std::error_code error;
        if (std::filesystem::is_directory(given, error)) {
            for (const auto &entry : std::filesystem::directory_iterator(given, error)) {
                if (entry.is_regular_file() && replay(entry.path()))
                    ++replayed;
            }
        } else if (replay(given)) {
            ++replayed;
        }
    }
    std::printf("replayed %d inputs\n", replayed);
    // A seed corpus that vanished must not pass as a clean run.
    return replayed > 0 ? 0 : 1;
}
