// Fuzz target of the update check's answer reader: any bytes as the update
// server's POST answer and as its static file, read by a service with no
// configuration to write to.
#include "AutoUpdateManager.h"
#include "CLBuffer.h"
#include "ServiceManager.h"

#include <climits>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > INT_MAX)
        return 0;
    static char program[] = "lumadesk";
    static char *argv[] = {program, nullptr};
    static int argc = 1;
    static ServiceManager manager(&argc, argv);
    static AutoUpdateManager updates(&manager);
    const CLBuffer body(data, static_cast<int>(size));
    updates.ReadAnswer(body, false);
    updates.ReadAnswer(body, true);
    return 0;
}
