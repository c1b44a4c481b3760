#pragma once

// The sound group's state inside zorv's state (zorv_p.h); API lock.

#include <pjmedia.h>
#include <pjsua-lib/pjsua.h>

#include <mutex>
#include <string>
#include <vector>

namespace zorv_internal {

enum { kRingSlots = 8, kRingOutputs = 5 };

// One extra playback device of the ring bridge: a playback-only sound port fed by
// the reverse channel of a splitter that sits in the ring bridge.
struct RingOutput
{
    pjmedia_snd_port *sound = nullptr;
    pjmedia_port *splitter = nullptr;
    pjmedia_port *reverse = nullptr;
    int slot = -1;
};

struct AudioState
{
    // Level factors last set (1.0 leaves the signal as it is), restored by unmuting.
    float microLevel = 1.0f;
    float speakerLevel = 1.0f;
    // The speaker test's player, -1 when none runs.
    pjsua_player_id testPlayer = PJSUA_INVALID_ID;
    pjsua_conf_port_id testPlayerSlot = PJSUA_INVALID_ID;
    // The key-tone generator in the main bridge, connected to the sound device.
    pj_pool_t *keyTonePool = nullptr;
    pjmedia_port *keyTone = nullptr;
    pjsua_conf_port_id keyToneSlot = PJSUA_INVALID_ID;
    // The ringtone bridge (its own slot 0 is the system default device).
    pjmedia_conf *ringBridge = nullptr;
    pj_pool_t *bridgePool = nullptr;
    pj_pool_t *outputPool = nullptr;
    pjmedia_port *players[kRingSlots] = {};
    int playerSlot[kRingSlots] = {-1, -1, -1, -1, -1, -1, -1, -1};
    RingOutput outputs[kRingOutputs];
    bool useBridgeDevice = true;
    std::string ringDevices;
    // The last ring file that could not be opened (reported once; the built-in ring plays).
    std::string unreadableRingFile;
    // No capture or playback device at start: the stack runs on its null device.
    bool nullSoundDevice = false;
};

// Holds the API lock for an audio function and makes the thread known to the stack.
class AudioCall
{
public:
    AudioCall();
    bool ready() const;

private:
    std::lock_guard<std::recursive_mutex> m_lock;
};

// The playback devices of the stack's table, enumerated afresh, in table order.
struct PlaybackDevice
{
    int index;
    std::string name;
};
std::vector<PlaybackDevice> playbackDevices();

// Applies the speaker factor of the main bridge's sound slot to every port of the
// ring bridge, so ringing follows the speaker level and mute; a ZORV code.
int applyRingVolume();

// Called by initialize before the stack starts: the null device when there is no
// sound device, the key-tone generator (connected to the device only while a tone
// plays).
void startAudio();
// Called by the teardown before the stack goes: stops the ring slots, removes the ring
// bridge, the key tone and the speaker test.
void stopAudio();

} // namespace zorv_internal
