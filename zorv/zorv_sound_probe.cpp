#include "zorv_sound_probe.h"

#include <pjmedia-audiodev/audiodev.h>
#include <portaudio.h>

#include <chrono>
#include <condition_variable>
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

// Process-wide: a probe may end after the stack life that started it.
std::mutex g_lock;
std::condition_variable g_ended;
Stage g_stage = Stage::Idle; // g_lock
PaError g_result = paNoError; // g_lock; the ended probe's
bool g_wanted = false; // g_lock; a stack life waits for the devices
bool g_taken = false; // g_lock; this stack life's table has the driver

void probe()
{
    // The library counts its starts: the driver's own start later only adds one.
    const PaError result = Pa_Initialize();
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_wanted) {
        g_stage = Stage::Ended;
        g_result = result;
    } else {
        if (result == paNoError)
            Pa_Terminate();
        g_stage = Stage::Idle;
    }
    g_ended.notify_all();
}

} // namespace

void startSoundProbe()
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_wanted = true;
    g_taken = false;
    if (g_stage != Stage::Idle)
        return; // the probe of an earlier life still runs, or ended for this one
    try {
        std::thread(&probe).detach();
    } catch (const std::system_error &) {
        // No thread: the library stays out, the null device stands in.
        g_stage = Stage::Ended;
        g_result = paInternalError;
        return;
    }
    g_stage = Stage::Running;
}

bool soundProbeRunning()
{
    std::lock_guard<std::mutex> lock(g_lock);
    return g_stage == Stage::Running;
}

SoundProbe takeProbedSoundDriver()
{
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_taken)
        return SoundProbe::Taken;
    if (g_stage == Stage::Running)
        return SoundProbe::Running;
    g_taken = true;
    if (g_stage != Stage::Ended || g_result != paNoError) {
        g_stage = Stage::Idle;
        return SoundProbe::Failed;
    }
    const pj_status_t status = pjmedia_aud_register_factory(&pjmedia_pa_factory);
    Pa_Terminate(); // the driver holds its own start now
    g_stage = Stage::Idle;
    return status == PJ_SUCCESS ? SoundProbe::Listed : SoundProbe::Failed;
}

void abandonSoundProbe()
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_wanted = false;
    g_taken = false;
    if (g_stage == Stage::Ended) {
        if (g_result == paNoError)
            Pa_Terminate();
        g_stage = Stage::Idle;
    }
}

bool waitForSoundProbe(unsigned milliseconds)
{
    std::unique_lock<std::mutex> lock(g_lock);
    return g_ended.wait_for(lock, std::chrono::milliseconds(milliseconds), [] { return g_stage != Stage::Running; });
}

} // namespace zorv_internal
