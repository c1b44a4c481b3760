#include "zorv_sound_probe.h"

#include "QuitBudget.h"

#include <pjmedia-audiodev/audiodev.h>
#include <portaudio.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

// The stack's PortAudio driver, which the stack leaves for the application to register.
extern "C" pjmedia_aud_dev_factory *pjmedia_pa_factory(pj_pool_factory *pf);

namespace zorv_internal {

namespace {

enum class Stage {
    Idle, // no probe, or its start handed to the driver
    Running,
    Ended, // the library holds the probe's start until the driver takes it over
};

bool switchedOff()
{
    const char *value = std::getenv("LUMADESK_SOUND_LIBRARY");
    return value && std::strcmp(value, "off") == 0;
}

// Process-wide: a probe may end after the stack life that started it, and even
// after the process's statics are gone, so this is never destroyed.
struct ProbeState
{
    std::mutex lock;
    std::condition_variable ended;
    Stage stage = Stage::Idle; // lock
    PaError result = paNoError; // lock; the ended probe's
    bool wanted = false; // lock; a stack life waits for the devices
    bool taken = false; // lock; this stack life's table has the driver
    bool off = false; // lock; the ended "probe" of a library switched off
};

ProbeState &probeState()
{
    static ProbeState *const state = new ProbeState;
    return *state;
}

// How long the process's end waits for a running probe.
constexpr int kExitWaitMs = 3000;

// The JACK client library keeps a lock of its own in shared memory (/dev/shm,
// for every process of the user): a process that ends while the probe holds it
// leaves it taken for good, and every later JACK client of the user waits for
// ever. The process's end therefore waits a while for the probe; one that still
// waits for a silent server then holds no such lock. After a quit the wait is
// part of the quit's budget.
struct ExitWait
{
    ~ExitWait() { waitForSoundProbe(unsigned(QuitBudget::Bound(kExitWaitMs))); }
} g_exitWait;

void probe()
{
    // The library counts its starts: the driver's own start later only adds one.
    const PaError result = Pa_Initialize();
    ProbeState &s = probeState();
    std::lock_guard<std::mutex> lock(s.lock);
    if (s.wanted) {
        s.stage = Stage::Ended;
        s.result = result;
    } else {
        if (result == paNoError)
            Pa_Terminate();
        s.stage = Stage::Idle;
    }
    s.ended.notify_all();
}

} // namespace

void startSoundProbe()
{
    ProbeState &s = probeState();
    std::lock_guard<std::mutex> lock(s.lock);
    s.wanted = true;
    s.taken = false;
    if (s.stage != Stage::Idle)
        return; // the probe of an earlier life still runs, or ended for this one
    s.off = switchedOff();
    if (s.off) {
        s.stage = Stage::Ended;
        return;
    }
    try {
        std::thread(&probe).detach();
    } catch (const std::system_error &) {
        // No thread: the library stays out, the null device stands in.
        s.stage = Stage::Ended;
        s.result = paInternalError;
        return;
    }
    s.result = paNoError;
    s.stage = Stage::Running;
}

bool soundProbeRunning()
{
    ProbeState &s = probeState();
    std::lock_guard<std::mutex> lock(s.lock);
    return s.stage == Stage::Running;
}

SoundProbe takeProbedSoundDriver()
{
    ProbeState &s = probeState();
    std::lock_guard<std::mutex> lock(s.lock);
    if (s.taken)
        return SoundProbe::Taken;
    if (s.stage == Stage::Running)
        return SoundProbe::Running;
    s.taken = true;
    if (s.off || s.stage != Stage::Ended || s.result != paNoError) {
        const bool off = s.off;
        s.stage = Stage::Idle;
        s.off = false;
        return off ? SoundProbe::SwitchedOff : SoundProbe::Failed;
    }
    const pj_status_t status = pjmedia_aud_register_factory(&pjmedia_pa_factory);
    Pa_Terminate(); // the driver holds its own start now
    s.stage = Stage::Idle;
    return status == PJ_SUCCESS ? SoundProbe::Listed : SoundProbe::Failed;
}

void abandonSoundProbe()
{
    ProbeState &s = probeState();
    std::lock_guard<std::mutex> lock(s.lock);
    s.wanted = false;
    s.taken = false;
    if (s.stage == Stage::Ended) {
        if (!s.off && s.result == paNoError)
            Pa_Terminate();
        s.stage = Stage::Idle;
        s.off = false;
    }
}

bool waitForSoundProbe(unsigned milliseconds)
{
    ProbeState &s = probeState();
    std::unique_lock<std::mutex> lock(s.lock);
    return s.ended.wait_for(lock, std::chrono::milliseconds(milliseconds), [&s] { return s.stage != Stage::Running; });
}

} // namespace zorv_internal
