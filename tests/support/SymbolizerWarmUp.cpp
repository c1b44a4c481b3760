// Under ThreadSanitizer, the checker starts its symbolizer (libbacktrace, in
// the process) only when it first needs a function name: for the first report, also one that
// a suppression then leaves out, such as Qt's thread pool handing work over. That
// start, and its reading of every library's debug information, took over five
// seconds on a loaded machine, inside the hand-over: the pool thread that carries
// a sign-in sat in it, and a test's wait for that sign-in gave up. Every module's
// name is looked up once, as the test program starts, before any test's clock runs.

#if defined(__SANITIZE_THREAD__)
#define LUMADESK_WARM_SYMBOLIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define LUMADESK_WARM_SYMBOLIZER 1
#endif
#endif

#ifdef LUMADESK_WARM_SYMBOLIZER

#include <link.h>
#include <sanitizer/common_interface_defs.h>

namespace {

// The first executable address of each loaded module.
int LookUpOneAddress(struct dl_phdr_info *info, size_t, void *)
{
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD || !(segment.p_flags & PF_X) || segment.p_memsz == 0)
            continue;
        char name[256];
        __sanitizer_symbolize_pc(reinterpret_cast<void *>(info->dlpi_addr + segment.p_vaddr + 1), "%F", name,
            sizeof name);
        break;
    }
    return 0;
}

struct SymbolizerWarmUp
{
    SymbolizerWarmUp() { dl_iterate_phdr(LookUpOneAddress, nullptr); }
};

const SymbolizerWarmUp warmUp;

} // namespace

#endif
