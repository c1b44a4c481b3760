/*
 * Serves the sound-device calls: listing and choosing devices, levels and mute, signal levels,
 * loopback, the speaker test and key tones. Calls that reach the stack make an AudioCall first,
 * which takes the API lock, and go on only if ready() holds; they then work on the AudioState
 * inside the shared state. startAudio() puts the stack on its null device and starts a background
 * probe, and adoptProbedDevices() moves it to the real default devices once the probe has ended,
 * driven by a timer or by the next request for the device table. Selection matches names against a
 * fresh table and passes table indexes to the stack. Levels are gain factors on slot 0 of the
 * conference bridge, and the last ones set are remembered for unmuting.
 */
#include "zorv_audio.h"

#include "zorv_jack.h"
#include "zorv_p.h"
#include "zorv_sound_probe.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

using namespace zorv_internal;

namespace {

// The main conference bridge's slot of the sound device.
constexpr pjsua_conf_port_id kSoundSlot = 0;
// Sizes the buffer and is also the count handed to the stack, so the two must stay equal; devices
// past the 64th are not listed.
constexpr int kMaxDevices = 64;
// Counted in UTF-8 bytes after trimming, not in characters: 33 two-byte letters make 66 bytes and
// are already too long.
constexpr int kMaxDeviceNameBytes = 64;
// Counted in UTF-16 units of the given name, before its conversion to UTF-8.
constexpr int kMaxFileNameChars = 255;

// The side of a device a request is about. One device may serve both, which is why Device has two
// flags and not a Kind.
enum class Kind { Capture, Playback };

struct Device
{
    // Equals the row's position in the table and is the id the stack takes when devices are set.
    // It holds only for the table it came from, since a refresh may renumber the devices.
    int index;
    std::string name;
    bool capture;
    bool playback;
};

// The stack's device table as its drivers list it now.
std::vector<Device> listedDevices()
{
    // Makes the drivers enumerate again, so a card plugged in or pulled since the last call is
    // seen. Without it the stack would answer from its earlier list.
    pjmedia_aud_dev_refresh();
    std::vector<pjmedia_aud_dev_info> info(kMaxDevices);
    unsigned count = kMaxDevices;
    std::vector<Device> table;
    // On failure the table is returned empty, so callers see a failed enumeration and a machine
    // without devices as the same case.
    if (pjsua_enum_aud_devs(info.data(), &count) != PJ_SUCCESS)
        return table;
    // Rows are added for every device, even one with neither inputs nor outputs. Skipping one
    // would shift the later rows away from their stack ids.
    for (unsigned i = 0; i < count; ++i)
        table.push_back({static_cast<int>(i), info[i].name, info[i].input_count > 0, info[i].output_count > 0});
    return table;
}

void adoptProbedDevices();

// The device table, with the sound library's devices once its probe has ended.
std::vector<Device> devices()
{
    // Adoption comes before the listing, so the devices the probe brought in already appear in
    // this call's table. It needs the API lock.
    adoptProbedDevices();
    return listedDevices();
}

bool isKind(const Device &device, Kind kind)
{
    return kind == Kind::Capture ? device.capture : device.playback;
}

const char *deviceWord(Kind kind)
{
    return kind == Kind::Capture ? "microphone" : "speaker";
}

// A given name as the stack's text, trimmed; empty when it is too long to be a device's.
std::string deviceName(const char16_t *name)
{
    std::string text = toUtf8(name);
    const size_t first = text.find_first_not_of(" \t\r\n");
    const size_t last = text.find_last_not_of(" \t\r\n");
    // A name of nothing but blanks has no first character to keep and becomes empty, which callers
    // treat as matching no device. For " USB " first is 1 and last is 3, so three characters
    // remain.
    text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    return text.size() > kMaxDeviceNameBytes ? std::string() : text;
}

// Level 0..100 <-> factor 0.0..2.0, as the stack keeps it in 1/128 steps.
float factorOf(int level)
{
    // Level 50 gives 1.0, which leaves the signal unchanged; 0 gives 0.0 and 100 gives 2.0.
    return static_cast<float>(level) * 2.0f / 100.0f;
}

int levelOf(float factor)
{
    const int adjustment = static_cast<int>((factor - 1.0f) * 128.0f);
    return static_cast<int>((static_cast<float>(adjustment) / 128.0f + 1.0f) * 100.0f * 0.5f);
}

AudioState &audio()
{
    return state().audio;
}

// Meant for a table that lacks at least one side; with both flags true it would still answer
// "playback". Speakers alone give canCapture false and canPlay true, hence "capture".
const char *missingKind(bool canCapture, bool canPlay)
{
    return !canCapture && !canPlay ? "sound" : !canCapture ? "capture" : "playback";
}

// With the API lock, once the sound library's probe has ended: its devices join
// the table, and the stack leaves the null device that stood in while they were
// listed when they can carry a call. The devices open when something sounds.
void adoptProbedDevices()
{
    const SoundProbe probe = takeProbedSoundDriver();
    // Running means there is nothing to adopt yet, Taken that there is nothing more to do here.
    // The other results go on: a failed or switched-off library is only logged, and the table is
    // still judged by what it lists.
    if (probe == SoundProbe::Running || probe == SoundProbe::Taken)
        return;
    if (probe == SoundProbe::Failed)
        zorvLog(2, "audio: the sound library did not start");
    else if (probe == SoundProbe::SwitchedOff)
        zorvLog(3, "audio: the sound library is switched off (LUMADESK_SOUND_LIBRARY=off)");
    // Uses listedDevices() and not devices(), which would call straight back into this function.
    const std::vector<Device> table = listedDevices();
    zorvLog(3, "audio: %zu sound devices listed", table.size());
    const bool canCapture = std::any_of(table.begin(), table.end(), [](const Device &d) { return d.capture; });
    const bool canPlay = std::any_of(table.begin(), table.end(), [](const Device &d) { return d.playback; });
    // A call needs both directions, so a microphone without a speaker, or the reverse, leaves the
    // stack on the null device.
    if (!canCapture || !canPlay) {
        zorvLog(2, "audio: no %s device found, using the null sound device", missingKind(canCapture, canPlay));
        return;
    }
    pjsua_snd_dev_param param;
    pjsua_snd_dev_param_default(&param);
    param.capture_dev = PJMEDIA_AUD_DEFAULT_CAPTURE_DEV;
    param.playback_dev = PJMEDIA_AUD_DEFAULT_PLAYBACK_DEV;
    param.mode = PJSUA_SND_DEV_NO_IMMEDIATE_OPEN;
    if (pjsua_set_snd_dev2(&param) != PJ_SUCCESS) {
        zorvLog(1, "audio: unable to leave the null sound device");
        return;
    }
    // Cleared only after the stack accepted the switch; the failure paths above leave the flag as
    // it was.
    audio().nullSoundDevice = false;
}

constexpr unsigned kAdoptionCheckMs = 100;

// Runs on the stack's worker until the probe has ended, so that a call finds the
// devices although nothing asked for them. The API lock is only tried, never
// waited for (its holder may be waiting for the stack).
void adoptionCheck(void *)
{
    // Each run schedules at most one successor, so a single chain of checks goes on until the
    // probe has ended and the lock was free once.
    if (soundProbeRunning()) {
        pjsua_schedule_timer2(&adoptionCheck, nullptr, kAdoptionCheckMs);
        return;
    }
    std::unique_lock<std::recursive_mutex> lock(state().apiLock, std::try_to_lock);
    if (!lock.owns_lock()) {
        pjsua_schedule_timer2(&adoptionCheck, nullptr, kAdoptionCheckMs);
        return;
    }
    // If the stack is not ready the chain simply ends here; startAudio() begins a new one.
    if (isReady())
        adoptProbedDevices();
}

// Joins the names of one kind with tabs, in table order, into a copy the caller must free. Devices
// "A" and "B" give "A", a tab, "B".
int listDevices(const char *function, Kind kind, char16_t **list)
{
    if (!list)
        return ZORV_ERR_INVALID_PARAMS;
    AudioCall call;
    if (!call.ready())
        return ZORV_ERR_NOT_INITIALIZED;
    const std::vector<Device> table = devices();
    if (table.empty()) {
        zorvLog(1, "%s: no audio devices found", function);
        return ZORV_ERR_NOT_FOUND;
    }
    std::string joined;
    // Tracks the first match separately from the text, because an empty first name leaves joined
    // empty and the next device must still get its tab.
    bool first = true;
    for (const Device &device : table) {
        if (!isKind(device, kind))
            continue;
        if (!first)
            joined += '\t';
        joined += device.name;
        first = false;
    }
    // Reached when devices exist but none is of this kind, or when its only one has no name.
    if (joined.empty()) {
        zorvLog(1, "%s: empty %s device names", function, deviceWord(kind));
        return ZORV_ERR_NOT_FOUND;
    }
    *list = duplicate(toUtf16(joined.c_str(), joined.size()));
    if (!*list) {
        zorvLog(1, "%s: failed to allocate memory", function);
        return ZORV_ERR_UNKNOWN;
    }
    return ZORV_SUCCESS;
}

int selectedDevice(const char *function, Kind kind, char16_t **name)
{
    if (!name)
        return ZORV_ERR_INVALID_PARAMS;
    AudioCall call;
    if (!call.ready())
        return ZORV_ERR_NOT_INITIALIZED;
    const std::vector<Device> table = devices();
    int capture = PJMEDIA_AUD_DEFAULT_CAPTURE_DEV;
    int playback = PJMEDIA_AUD_DEFAULT_PLAYBACK_DEV;
    if (pjsua_get_snd_dev(&capture, &playback) != PJ_SUCCESS) {
        zorvLog(1, "%s: unable to retrieve selected audio devices", function);
        return ZORV_ERR_NOT_FOUND;
    }
    const int index = kind == Kind::Capture ? capture : playback;
    // The default devices and the null device have negative ids and so name no row; they end here
    // as not found. The upper bound guards the table access below.
    if (index < 0 || index >= static_cast<int>(table.size())) {
        zorvLog(1, "%s: unable to retrieve %s device information", function, deviceWord(kind));
        return ZORV_ERR_NOT_FOUND;
    }
    const std::string &text = table[static_cast<size_t>(index)].name;
    if (text.empty()) {
        zorvLog(1, "%s: empty %s device name", function, deviceWord(kind));
        return ZORV_ERR_NOT_FOUND;
    }
    *name = duplicate(toUtf16(text.c_str(), text.size()));
    return *name ? ZORV_SUCCESS : ZORV_ERR_UNKNOWN;
}

// Takes no lock and touches no stack state, so it also works after the stack has gone. It uses
// std::free, so the text must come from a matching C allocation.
int release(char16_t *text)
{
    if (!text)
        return ZORV_ERR_INVALID_PARAMS;
    std::free(text);
    return ZORV_SUCCESS;
}

// Returns the index of a device of this kind with that name, letter case ignored, or -1. With two
// cards called "USB Audio" at 2 and 5, last picks 5 and otherwise the search stops at 2.
int findDevice(const std::vector<Device> &table, Kind kind, const std::string &name, bool last)
{
    int found = -1;
    for (const Device &device : table) {
        if (isKind(device, kind) && strcasecmp(device.name.c_str(), name.c_str()) == 0) {
            found = device.index;
            if (!last)
                break;
        }
    }
    return found;
}

// The device table and the devices in use, for a choice among them; with the
// API lock held.
int readDevicesAndSelection(const char *function, std::vector<Device> &table, int &capture, int &playback)
{
    // Reading the table first also lets a finished probe be adopted, so the selection read next
    // may already be the defaults instead of the null device.
    table = devices();
    if (table.empty()) {
        zorvLog(1, "%s: no audio devices found", function);
        return ZORV_ERR_NOT_FOUND;
    }
    if (pjsua_get_snd_dev(&capture, &playback) != PJ_SUCCESS) {
        zorvLog(1, "%s: unable to retrieve selected audio devices", function);
        return ZORV_ERR_NOT_FOUND;
    }
    // On the null device (no card at start) the other side of a switch is the
    // system default.
    if (capture < PJMEDIA_AUD_DEFAULT_PLAYBACK_DEV)
        capture = PJMEDIA_AUD_DEFAULT_CAPTURE_DEV;
    // Both sides are compared with the playback default because it is the lower of the two default
    // ids (-2, against -1 for capture). Anything below it is a special id such as the null device,
    // while a default or a real index is kept.
    if (playback < PJMEDIA_AUD_DEFAULT_PLAYBACK_DEV)
        playback = PJMEDIA_AUD_DEFAULT_PLAYBACK_DEV;
    return ZORV_SUCCESS;
}

// Switches one side and hands the other back as it was, since the stack only takes pairs. The
// result is success only if exactly the requested pair was accepted.
int setDevice(const char *function, Kind kind, const char16_t *given)
{
    if (!given || !*given)
        return ZORV_ERR_INVALID_PARAMS;
    const std::string name = deviceName(given);
    AudioCall call;
    if (!call.ready())
        return ZORV_ERR_NOT_INITIALIZED;
    std::vector<Device> table;
    int capture = PJMEDIA_AUD_DEFAULT_CAPTURE_DEV;
    int playback = PJMEDIA_AUD_DEFAULT_PLAYBACK_DEV;
    if (const int read = readDevicesAndSelection(function, table, capture, playback); read != ZORV_SUCCESS)
        return read;
    // A name that was blank or too long arrives here empty and counts as not found; only null or a
    // zero-length argument is an invalid parameter.
    const int found = name.empty() ? -1 : findDevice(table, kind, name, false);
    if (found < 0) {
        zorvLog(1, "%s: no matching %s device found", function, deviceWord(kind));
        return ZORV_ERR_NOT_FOUND;
    }
    const bool capturing = kind == Kind::Capture;
    if (pjsua_set_snd_dev(capturing ? found : capture, capturing ? playback : found) == PJ_SUCCESS)
        return ZORV_SUCCESS;

    // The pair may not open together: fall back towards the defaults, and say it failed.
    zorvLog(1, "%s: could not set sound devices", function);
    const int defaultCapture = PJMEDIA_AUD_DEFAULT_CAPTURE_DEV;
    const int defaultPlayback = PJMEDIA_AUD_DEFAULT_PLAYBACK_DEV;
    // Tried in order, giving up as little as possible. For microphone 3 with speaker 1 in use, the
    // pair (3, 1) has failed, so it tries 3 with the default speaker, then the default microphone
    // with 1, then both defaults.
    const int fallbacks[3][2] = {
        {capturing ? found : defaultCapture, capturing ? defaultPlayback : found},
        {capturing ? defaultCapture : capture, capturing ? playback : defaultPlayback},
        {defaultCapture, defaultPlayback},
    };
    for (const auto &pair : fallbacks) {
        if (pjsua_set_snd_dev(pair[0], pair[1]) == PJ_SUCCESS) {
            zorvLog(2, "%s: audio devices refreshed", function);
            if (pjsua_get_snd_dev(&capture, &playback) != PJ_SUCCESS)
                zorvLog(1, "%s: unable to retrieve newly selected audio devices", function);
            // Still an error although a pair is now in use: the caller did not get what was asked
            // for and should read the selection again.
            return ZORV_ERR_NOT_FOUND;
        }
    }
    zorvLog(1, "%s: no valid devices", function);
    return ZORV_ERR_NOT_FOUND;
}

// Reads the live gain of the slot, not the remembered factor, so it yields 0 while muted. The
// output is written only on success.
int getLevel(const char *function, bool microphone, int *level)
{
    if (!level)
        return ZORV_ERR_INVALID_PARAMS;
    AudioCall call;
    if (!call.ready())
        return ZORV_ERR_NOT_INITIALIZED;
    pjsua_conf_port_info info;
    if (pjsua_conf_get_port_info(kSoundSlot, &info) != PJ_SUCCESS) {
        zorvLog(
            1, "%s: unable to retrieve %s information", function, microphone ? "microphone level" : "speaker volume");
        return ZORV_ERR_NOT_FOUND;
    }
    *level = levelOf(microphone ? info.rx_level_adj : info.tx_level_adj);
    return ZORV_SUCCESS;
}

// Directions are seen from the bridge: it receives from the microphone (rx) and transmits to the
// speaker (tx).
pj_status_t adjust(bool microphone, float factor)
{
    return microphone ? pjsua_conf_adjust_rx_level(kSoundSlot, factor) : pjsua_conf_adjust_tx_level(kSoundSlot, factor);
}

// Stores the factor only after the stack took it, so unmuting never restores a refused level.
// Setting a level while muted takes effect at once and so ends the mute.
int setLevel(const char *function, bool microphone, int level)
{
    AudioCall call;
    if (!call.ready())
        return ZORV_ERR_NOT_INITIALIZED;
    if (level < 0 || level > 100)
        return ZORV_ERR_INVALID_PARAMS;
    const float factor = factorOf(level);
    if (adjust(microphone, factor) != PJ_SUCCESS) {
        zorvLog(1, "%s: unable to change %s", function,
            microphone ? "level in the microphone device" : "volume in the speaker device");
        return ZORV_ERR_NOT_FOUND;
    }
    (microphone ? audio().microLevel : audio().speakerLevel) = factor;
    // Ringing runs through its own bridge, which does not see the change to slot 0 and has to be
    // told. The microphone has no part in it.
    if (!microphone)
        applyRingVolume();
    return ZORV_SUCCESS;
}

int setMute(const char *function, bool microphone, int mute)
{
    AudioCall call;
    if (!call.ready())
        return ZORV_ERR_NOT_INITIALIZED;
    if (mute != 0 && mute != 1)
        return ZORV_ERR_INVALID_PARAMS;
    const char *what = microphone ? "level in the microphone device" : "volume in the speaker device";
    zorvLog(4, "%s: %s %s", function, mute ? "muting" : "unmuting", what);
    // Muting leaves the remembered factor alone. After level 75 it is 1.5; mute sends 0.0 to the
    // slot, and unmute sends 1.5 again.
    const float factor = mute ? 0.0f : (microphone ? audio().microLevel : audio().speakerLevel);
    if (adjust(microphone, factor) != PJ_SUCCESS) {
        zorvLog(1, "%s: unable to %s %s", function, mute ? "mute" : "unmute", what);
        return ZORV_ERR_NOT_FOUND;
    }
    if (!microphone)
        applyRingVolume();
    return ZORV_SUCCESS;
}

} // namespace

int get_micro_devices(char16_t **list)
{
    return listDevices("get_micro_devices", Kind::Capture, list);
}

int get_speaker_devices(char16_t **list)
{
    return listDevices("get_speaker_devices", Kind::Playback, list);
}

int get_micro_device(char16_t **name)
{
    return selectedDevice("get_micro_device", Kind::Capture, name);
}

int get_speaker_device(char16_t **name)
{
    return selectedDevice("get_speaker_device", Kind::Playback, name);
}

// The four free functions do the same work; they are separate so that each getter has its
// counterpart.
int free_micro_devices(char16_t *list)
{
    return release(list);
}

int free_speaker_devices(char16_t *list)
{
    return release(list);
}

int free_micro_device(char16_t *name)
{
    return release(name);
}

int free_speaker_device(char16_t *name)
{
    return release(name);
}

int set_micro_device(const char16_t *name)
{
    return setDevice("set_micro_device", Kind::Capture, name);
}

int set_speaker_device(const char16_t *name)
{
    return setDevice("set_speaker_device", Kind::Playback, name);
}

// Finds both devices before switching, so an unmatched name leaves the current pair untouched.
// Unlike setDevice() it tries no fallback when the stack refuses the pair.
int zorv_set_speaker_and_micro_devices(const char16_t *speaker, const char16_t *micro)
{
    static const char *const function = "zorv_set_speaker_and_micro_devices";
    if (!speaker || !*speaker || !micro || !*micro)
        return ZORV_ERR_INVALID_PARAMS;
    const std::string speakerName = deviceName(speaker);
    const std::string microName = deviceName(micro);
    AudioCall call;
    if (!call.ready())
        return ZORV_ERR_NOT_INITIALIZED;
    std::vector<Device> table;
    int capture = PJMEDIA_AUD_DEFAULT_CAPTURE_DEV;
    int playback = PJMEDIA_AUD_DEFAULT_PLAYBACK_DEV;
    if (const int read = readDevicesAndSelection(function, table, capture, playback); read != ZORV_SUCCESS)
        return read;
    // Passing true takes the last device of that name, where the single setters take the first.
    const int foundSpeaker = speakerName.empty() ? -1 : findDevice(table, Kind::Playback, speakerName, true);
    if (foundSpeaker < 0) {
        zorvLog(1, "%s: no matching speaker device found", function);
        return ZORV_ERR_NOT_FOUND;
    }
    const int foundMicro = microName.empty() ? -1 : findDevice(table, Kind::Capture, microName, true);
    if (foundMicro < 0) {
        zorvLog(1, "%s: no matching microphone device found", function);
        return ZORV_ERR_NOT_FOUND;
    }
    if (pjsua_set_snd_dev(foundMicro, foundSpeaker) != PJ_SUCCESS) {
        zorvLog(1, "%s: failed to pjsua_set_snd_dev", function);
        return ZORV_ERR_NOT_FOUND;
    }
    return ZORV_SUCCESS;
}

int get_micro_level(int *level)
{
    return getLevel("get_micro_level", true, level);
}

int get_speaker_volume(int *volume)
{
    return getLevel("get_speaker_volume", false, volume);
}

int set_micro_level(int level)
{
    return setLevel("set_micro_level", true, level);
}

int set_speaker_volume(int volume)
{
    return setLevel("set_speaker_volume", false, volume);
}

int set_micro_mute(int mute)
{
    return setMute("set_micro_mute", true, mute);
}

int set_speaker_mute(int mute)
{
    return setMute("set_speaker_mute", false, mute);
}

int get_signal_level(int *tx, int *rx)
{
    if (!tx || !rx)
        return ZORV_ERR_INVALID_PARAMS;
    AudioCall call;
    if (!call.ready())
        return ZORV_ERR_NOT_INITIALIZED;
    // Read into locals first, so the caller's values stay unchanged when the stack fails.
    unsigned transmitted = 0;
    unsigned received = 0;
    if (pjsua_conf_get_signal_level(kSoundSlot, &transmitted, &received) != PJ_SUCCESS)
        return ZORV_ERR_NOT_FOUND;
    *tx = static_cast<int>(transmitted);
    *rx = static_cast<int>(received);
    return ZORV_SUCCESS;
}

namespace {

// The sound device's capture connected to (or cut from) its own playback.
int switchAudioLoopback(bool on)
{
    AudioCall call;
    if (!call.ready())
        return ZORV_ERR_NOT_INITIALIZED;
    const pj_status_t status
        = on ? pjsua_conf_connect(kSoundSlot, kSoundSlot) : pjsua_conf_disconnect(kSoundSlot, kSoundSlot);
    if (status != PJ_SUCCESS) {
        zorvLog(1, on ? "start_audio_loopback: unable start loopback" : "stop_audio_loopback: unable stop loopback");
        return ZORV_ERR_NOT_FOUND;
    }
    return ZORV_SUCCESS;
}

} // namespace

int start_audio_loopback()
{
    return switchAudioLoopback(true);
}

int stop_audio_loopback()
{
    return switchAudioLoopback(false);
}

int start_audio_renderer_test(const char16_t *wavFile)
{
    AudioCall call;
    if (!call.ready())
        return ZORV_ERR_NOT_INITIALIZED;
    // Checked after readiness, so without a stack even a null name reports that the stack is not
    // initialized.
    if (!wavFile || !*wavFile)
        return ZORV_ERR_INVALID_PARAMS;
    const std::u16string name(wavFile);
    if (name.size() > kMaxFileNameChars) {
        zorvLog(1, "start_audio_renderer_test: buffer to small to hold filename");
        return ZORV_ERR_INVALID_PARAMS;
    }
    if (audio().testPlayer != PJSUA_INVALID_ID) {
        zorvLog(1, "start_audio_renderer_test: Unable to start audio player, audio player already in use.");
        return ZORV_ERR_NOT_FOUND;
    }
    // pj_str() only points at the characters and wants them writable, so path has to be a local
    // that outlives the create call.
    std::string path = toUtf8(wavFile);
    pj_str_t file = pj_str(&path[0]);
    pjsua_player_id player = PJSUA_INVALID_ID;
    // Options of 0 leave the player looping, so the sound goes on until
    // stop_audio_renderer_test().
    if (pjsua_player_create(&file, 0, &player) != PJ_SUCCESS || player < 0) {
        zorvLog(1, "start_audio_renderer_test: Invalid status or player id");
        return ZORV_ERR_NOT_FOUND;
    }
    const pjsua_conf_port_id slot = pjsua_player_get_conf_port(player);
    if (slot < 0) {
        // The player is not yet recorded in the state, so nothing else could release it after this
        // return.
        pjsua_player_destroy(player);
        zorvLog(1, "start_audio_renderer_test: Invalid player port");
        return ZORV_ERR_NOT_FOUND;
    }
    audio().testPlayer = player;
    audio().testPlayerSlot = slot;
    pjsua_conf_connect(slot, kSoundSlot);
    return ZORV_SUCCESS;
}

int stop_audio_renderer_test()
{
    AudioCall call;
    if (!call.ready())
        return ZORV_ERR_NOT_INITIALIZED;
    // Destroying the player also takes its port off the bridge, so no separate disconnect is
    // needed. Calling this with no test running does nothing but reset the ids.
    if (audio().testPlayer != PJSUA_INVALID_ID)
        pjsua_player_destroy(audio().testPlayer);
    audio().testPlayer = PJSUA_INVALID_ID;
    audio().testPlayerSlot = PJSUA_INVALID_ID;
    return ZORV_SUCCESS;
}

namespace zorv_internal {

// The lock is held for as long as the object lives, so it must be a named local of the calling
// function. The mutex is recursive, so a thread already holding it may make another.
AudioCall::AudioCall()
    : m_lock(state().apiLock)
{
    // PJLIB wants foreign threads registered before they call it, and that is possible only while
    // the stack is up.
    if (isReady())
        registerThread();
}

bool AudioCall::ready() const
{
    return isReady();
}

std::vector<PlaybackDevice> playbackDevices()
{
    std::vector<PlaybackDevice> found;
    for (const Device &device : devices()) {
        if (device.playback)
            found.push_back({device.index, device.name});
    }
    return found;
}

void startAudio()
{
    AudioState &a = audio();
    // Returns levels to 1.0 and ids to invalid. Raw pointers are merely forgotten, so whatever an
    // earlier run left in them has to be released before this.
    a = AudioState {};

    // The stack's clock comes from its null device until the sound library has
    // listed the cards (and for good when there is none): the calls carry
    // signalling and RTP meanwhile, and the window does not wait for the library.
    zorvLog(3, "initialize: listing the sound devices in the background");
    // Done before startSoundProbe(), so it is in place when the background listing begins.
    keepJackToTheUsersOwnServer();
    if (pjsua_set_null_snd_dev() == PJ_SUCCESS)
        a.nullSoundDevice = true;
    else
        zorvLog(1, "initialize: unable to use the null sound device");
    startSoundProbe();
    pjsua_schedule_timer2(&adoptionCheck, nullptr, kAdoptionCheckMs);

    pjsua_conf_port_info bridge;
    // The tone generator must produce frames in the bridge's own format, so rate, channels and
    // frame size are read from slot 0. If that fails there is no key tone, but the rest of the
    // audio still works.
    if (pjsua_conf_get_port_info(kSoundSlot, &bridge) != PJ_SUCCESS) {
        zorvLog(2, "initialize: unable to read the sound device slot");
        return;
    }
    a.keyTonePool = pjsua_pool_create("keytone_pool", 512, 512);
    if (!a.keyTonePool
        || pjmedia_tonegen_create(a.keyTonePool, bridge.clock_rate, bridge.channel_count, bridge.samples_per_frame,
               bridge.bits_per_sample, 0, &a.keyTone)
            != PJ_SUCCESS) {
        zorvLog(2, "initialize: unable to create the key tone generator");
        // A null generator is what zorv_play_keytone() and keyToneCheck() test for.
        a.keyTone = nullptr;
        return;
    }
    // Connected to the sound device only while a tone plays: an idle bridge lets
    // the stack close the device, and with it the device's clock.
    pj_status_t status = pjsua_conf_add_port(a.keyTonePool, a.keyTone, &a.keyToneSlot);
    if (status != PJ_SUCCESS) {
        zorvLog(2, "zorv_play_keytone: unable to add tone generator to the conference (error_code=%d)", status);
        a.keyToneSlot = PJSUA_INVALID_ID;
    }
}

} // namespace zorv_internal

namespace {

// Interval for repeated checks only; the first one comes when the tone should have ended.
constexpr unsigned kKeyToneCheckMs = 250;

// Runs on the stack's worker: disconnects the key-tone generator once its tone
// has ended. The API lock is only tried, never waited for (a caller holding it
// may be waiting for the stack); a busy lock or tone tries again later.
void keyToneCheck(void *)
{
    using namespace zorv_internal;
    std::unique_lock<std::recursive_mutex> lock(state().apiLock, std::try_to_lock);
    AudioState &a = audio();
    if (lock.owns_lock() && (!a.keyTone || a.keyToneSlot == PJSUA_INVALID_ID))
        return; // gone with the stack's audio
    // The lock test comes first, so the generator is touched only with the lock held. A new key
    // pressed meanwhile makes it busy again, and the connection stays until that tone ends too.
    if (!lock.owns_lock() || pjmedia_tonegen_is_busy(a.keyTone)) {
        pjsua_schedule_timer2(&keyToneCheck, nullptr, kKeyToneCheckMs);
        return;
    }
    pjsua_conf_disconnect(a.keyToneSlot, kSoundSlot);
}

} // namespace

int zorv_wait_for_sound_devices(unsigned milliseconds)
{
    using namespace zorv_internal;
    // Waits without the API lock, so other calls and the timer's adoption can go on meanwhile.
    if (!waitForSoundProbe(milliseconds))
        return ZORV_ERR_NOT_FOUND;
    AudioCall call;
    if (!call.ready())
        return ZORV_ERR_NOT_INITIALIZED;
    // Adopts at once rather than leaving it to the next timer run, so the devices are listed by
    // the time this returns. If the timer was quicker, there is nothing left to do.
    adoptProbedDevices();
    return ZORV_SUCCESS;
}

int zorv_play_keytone(char16_t digit)
{
    AudioCall call;
    if (!call.ready())
        return ZORV_ERR_NOT_INITIALIZED;
    AudioState &a = audio();
    static const char kDigits[] = "0123456789*#ABCDabcd";
    // Zero is excluded because strchr() would match the string's terminator. Values above 0x7f are
    // excluded because the cast could fold them onto a key: 0x0131 would become 0x31, the digit 1.
    if (!a.keyTone || digit == 0 || digit > 0x7f || !std::strchr(kDigits, static_cast<char>(digit))) {
        zorvLog(1, "zorv_play_keytone: unable to play keytone on the tone generator");
        return ZORV_ERR_NOT_FOUND;
    }
    // Digits are queued behind those still sounding, so without the stop a quick second key would
    // be heard late.
    if (pjmedia_tonegen_is_busy(a.keyTone))
        pjmedia_tonegen_stop(a.keyTone);
    pjmedia_tone_digit tone;
    pj_bzero(&tone, sizeof tone);
    tone.digit = static_cast<char>(digit);
    tone.on_msec = 120;
    tone.off_msec = 80;
    tone.volume = 0; // the generator's default
    // A generator that never got a bridge slot is given an error status here, so it shares the
    // failure path of a refused connection.
    pj_status_t status = a.keyToneSlot == PJSUA_INVALID_ID ? PJ_EINVAL : pjsua_conf_connect(a.keyToneSlot, kSoundSlot);
    if (status != PJ_SUCCESS) {
        zorvLog(2, "zorv_play_keytone: unable to connect tone generator to speaker (error_code=%d)", status);
        return ZORV_ERR_NOT_FOUND;
    }
    if (pjmedia_tonegen_play_digits(a.keyTone, 1, &tone, 0) != PJ_SUCCESS) {
        zorvLog(1, "zorv_play_keytone: unable to play keytone on the tone generator");
        // Undoes the connection made just above; no check has been scheduled yet that would do it,
        // and a lasting connection would keep the sound device open.
        pjsua_conf_disconnect(a.keyToneSlot, kSoundSlot);
        return ZORV_ERR_NOT_FOUND;
    }
    // First look after 120 + 80 = 200 ms, when the digit and its pause should be over; if the
    // generator is still busy, keyToneCheck() repeats every 250 ms.
    pjsua_schedule_timer2(&keyToneCheck, nullptr, tone.on_msec + tone.off_msec);
    return ZORV_SUCCESS;
}
