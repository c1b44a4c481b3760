#pragma once

// The sound library's device probe (PortAudio's start, which asks every host API
// for its devices) runs on a thread of its own: a slow or silent host would
// otherwise hold the stack's start, and with it the window. The stack starts on
// its null device; once the probe has ended, the library's driver joins the
// stack's device table. A probe outlives the stack life that started it when it
// does not end in time; the next life takes it over.
namespace zorv_internal {

enum class SoundProbe {
    Running, // still asking the hosts
    Listed, // the driver joined the device table now
    Failed, // the library did not start: no devices of its own
    SwitchedOff, // LUMADESK_SOUND_LIBRARY=off: the library is left out
    Taken, // the driver joined earlier in this stack life
};

// Starts the probe for this stack life unless one still runs (initialize). With
// LUMADESK_SOUND_LIBRARY=off in the environment there is none: the library stays
// out, and the stack has only the devices registered otherwise (the tests').
void startSoundProbe();
// True while the probe still asks the hosts.
bool soundProbeRunning();
// With the API lock: adds the library's driver to the stack's device table once
// the probe has ended. Cheap: the library is started already.
SoundProbe takeProbedSoundDriver();
// The teardown, before the stack goes: stops waiting for the probe, which then
// ends on its own, and releases what an unclaimed probe holds.
void abandonSoundProbe();
// Waits up to the given time for the probe to end; true when it has (or none runs).
bool waitForSoundProbe(unsigned milliseconds);

} // namespace zorv_internal
