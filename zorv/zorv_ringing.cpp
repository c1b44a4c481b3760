// Ringing: the ringtone bridge, its extra playback devices and the ring players.

#include "zorv_audio.h"

#include "zorv_p.h"
#include "zorv_sound_probe.h"

#include <pjmedia/tonegen.h>

#include <cstdlib>
#include <cstring>

using namespace zorv_internal;

namespace {

// Marks a bridge slot field as unused. Slot 0 is a real port, the bridge's own device, so zero
// could not mean "nothing here".
constexpr int kNone = -1;
// Both limits count the terminating NUL, and the checks reject with >=, so the longest text that
// passes has 259 units.
constexpr size_t kRingDevicesBytes = 260;
constexpr size_t kFileNameBytes = 260;
// Ring slots that ring_on_devices takes: one per call the stack may carry, plus one.
constexpr int kMaxRingSlot = ZORV_MAX_LINES;
// The built-in ring, played when the ring file cannot be opened: 440 + 480 Hz, two
// seconds on, four off.
constexpr short kBuiltInRingHz[2] = {440, 480};
constexpr short kBuiltInRingOnMs = 2000;
constexpr short kBuiltInRingOffMs = 4000;

// Gives a reference into the global state, not a copy, so what one function here writes is seen by
// the next. Entry points check call.ready() before they reach it.
AudioState &audio()
{
    return state().audio;
}

// Takes down the extra devices and leaves the bridge and the players alone. Counting starts at 1
// because rebuildOutputs never fills outputs[0]. Entries already empty are passed over, so a
// second call does nothing.
void destroyOutputs()
{
    AudioState &a = audio();
    for (int i = 1; i < kRingOutputs; ++i) {
        RingOutput &output = a.outputs[i];
        if (output.slot == kNone)
            continue;
        // The order matters. The device stops pulling frames first, then the bridge lets go of the
        // reverse channel, and only then are the two ports destroyed. Destroying a port earlier
        // would leave the device thread or the bridge using freed memory.
        pjmedia_snd_port_disconnect(output.sound);
        pjmedia_snd_port_destroy(output.sound);
        pjmedia_conf_remove_port(a.ringBridge, static_cast<unsigned>(output.slot));
        pjmedia_port_destroy(output.reverse);
        pjmedia_port_destroy(output.splitter);
        output = RingOutput {};
    }
}

// Builds a second conference bridge, apart from the stack's own, in the format of the main
// bridge's slot 0. On failure ringBridge is null again, which ensureRingBridge and
// set_ring_devices read as "not made yet". The device outputs are not made here: callers go on to
// rebuildOutputs.
pj_status_t createRingBridge()
{
    AudioState &a = audio();
    pjsua_conf_port_info main;
    pj_status_t status = pjsua_conf_get_port_info(0, &main);
    if (status != PJ_SUCCESS)
        return status;
    a.bridgePool = pjsua_pool_create("ringtone_cnf_pool", 4000, 4000);
    if (!a.bridgePool)
        return PJ_ENOMEM;
    // No options: the bridge opens the system default device as its own slot 0.
    status = pjmedia_conf_create(a.bridgePool, pjsua_conf_get_max_ports(), main.clock_rate, main.channel_count,
        main.samples_per_frame, main.bits_per_sample, 0, &a.ringBridge);
    if (status != PJ_SUCCESS) {
        zorvLog(1, "Error creating conference bridge (error_code=%d)", status);
        a.ringBridge = nullptr;
        // The pool goes back and its pointer is cleared, so that a later attempt starts fresh and
        // stopAudio does not release it twice.
        pj_pool_release(a.bridgePool);
        a.bridgePool = nullptr;
        return status;
    }
    // Slot numbers belong to one bridge. Any left from an earlier one would name wrong ports in
    // this one.
    for (int &slot : a.playerSlot)
        slot = kNone;
    for (RingOutput &output : a.outputs)
        output = RingOutput {};
    return PJ_SUCCESS;
}

// The devices of the ring device list, at most kRingOutputs, in list then table order.
std::vector<int> matchRingDevices()
{
    const std::string &list = audio().ringDevices;
    const std::vector<PlaybackDevice> table = playbackDevices();
    if (table.empty())
        zorvLog(1, "enum_playback_devices: no audio devices found");
    std::vector<int> matches;
    size_t start = 0;
    // The test is <= so that the text after the last tab is still read. For "Desk\tHall" (9
    // characters) the entries start at 0 and 5; the next start is 10, past the end, and the loop
    // stops. An entry must equal the device name exactly, blanks included.
    while (start <= list.size()) {
        size_t end = list.find('\t', start);
        if (end == std::string::npos)
            end = list.size();
        const std::string entry = list.substr(start, end - start);
        for (const PlaybackDevice &device : table) {
            // The cap keeps every index rebuildOutputs uses within the outputs. A list that is
            // just "*" takes devices in table order until the cap; two devices of the same name
            // both match.
            if (matches.size() < static_cast<size_t>(kRingOutputs) && (list == "*" || entry == device.name))
                matches.push_back(device.index);
        }
        start = end + 1;
    }
    return matches;
}

// Builds one chain: ring bridge, reverse channel, splitter, sound device. The bridge writes into
// the reverse channel and the device reads from the splitter on its own clock; the reverse
// channel's buffering sits between the two clocks. On failure before the slot is set, everything
// made so far is undone and the entry is empty again.
pj_status_t addOutput(RingOutput &output, int device)
{
    AudioState &a = audio();
    // The ring bridge has the main bridge's format (see createRingBridge).
    pjsua_conf_port_info main;
    pj_status_t status = pjsua_conf_get_port_info(0, &main);
    if (status != PJ_SUCCESS)
        return status;
    const unsigned clockRate = main.clock_rate;
    const unsigned channels = main.channel_count;
    const unsigned samplesPerFrame = main.samples_per_frame;
    const unsigned bits = main.bits_per_sample;
    status = pjmedia_snd_port_create_player(
        a.outputPool, device, clockRate, channels, samplesPerFrame, bits, 0, &output.sound);
    if (status != PJ_SUCCESS) {
        zorvLog(1, "Unable to add create player: %d", status);
        output.sound = nullptr;
        return status;
    }
    status = pjmedia_splitcomb_create(a.outputPool, clockRate, channels, samplesPerFrame, bits, 0, &output.splitter);
    if (status != PJ_SUCCESS) {
        zorvLog(1, "pjmedia_splitcomb_create_rev_channel (error_code=%d)", status);
        pjmedia_snd_port_destroy(output.sound);
        output = RingOutput {};
        return status;
    }
    status = pjmedia_splitcomb_create_rev_channel(a.outputPool, output.splitter, 0, 0, &output.reverse);
    unsigned slot = 0;
    if (status != PJ_SUCCESS)
        zorvLog(1, "Unable to create rev channel (error_code=%d)", status);
    else if ((status = pjmedia_conf_add_port(a.ringBridge, a.outputPool, output.reverse, nullptr, &slot)) != PJ_SUCCESS)
        zorvLog(1, "Unable to add rev channel port (error_code=%d)", status);
    // One cleanup serves both failures above: if the reverse channel was never made its pointer is
    // null, and if the bridge refused it the channel must still be destroyed.
    if (status != PJ_SUCCESS) {
        if (output.reverse)
            pjmedia_port_destroy(output.reverse);
        pjmedia_port_destroy(output.splitter);
        pjmedia_snd_port_destroy(output.sound);
        output = RingOutput {};
        return status;
    }
    // Set before the device is connected, so that if connecting fails the entry counts as in use
    // and the next destroyOutputs takes the whole chain down.
    output.slot = static_cast<int>(slot);
    status = pjmedia_snd_port_connect(output.sound, output.splitter);
    if (status != PJ_SUCCESS)
        zorvLog(1, "Unable to connect splitcomb to snd_port (error_code=%d)", status);
    return status;
}

// Tears the device outputs down and builds them again for the ring device list.
pj_status_t rebuildOutputs()
{
    AudioState &a = audio();
    // Must come before the pool is released: the sound ports, splitters and reverse channels were
    // allocated from it.
    destroyOutputs();
    // Players also take their memory from this pool, so their slots cannot outlive it.
    // set_ring_devices stops the rings before it calls here.
    for (int &slot : a.playerSlot)
        slot = kNone;
    if (a.outputPool) {
        zorvLog(4, "Releasing ringtone_snd_pool");
        pj_pool_release(a.outputPool);
    }
    a.outputPool = pjsua_pool_create("ringtone_snd_pool", 512, 4000);
    if (!a.outputPool)
        return PJ_ENOMEM;
    // The default until the extra devices are wanted: connectPlayer and disconnectPlayer then use
    // slot 0 alone.
    a.useBridgeDevice = true;
    if (a.ringDevices.empty())
        return PJ_SUCCESS;
    const std::vector<int> matches = matchRingDevices();
    // The first device is the one the bridge itself plays on; with fewer than three
    // the ring stays there.
    if (matches.size() < 3)
        return PJ_SUCCESS;
    a.useBridgeDevice = false;
    // List and output share an index: matches of 4, 7 and 9 put device 7 in outputs[1] and device
    // 9 in outputs[2]. The first failure ends the loop; outputs already built stay until the next
    // destroyOutputs.
    for (size_t i = 1; i < matches.size(); ++i) {
        if (pj_status_t status = addOutput(a.outputs[i], matches[i]); status != PJ_SUCCESS)
            return status;
    }
    return PJ_SUCCESS;
}

// Disconnects the slot's player from where it rings; the stack's status.
pj_status_t disconnectPlayer(int ringSlot)
{
    // Mirrors connectPlayer and depends on the same useBridgeDevice value, so the outputs may be
    // rebuilt only while nothing rings.
    AudioState &a = audio();
    const unsigned player = static_cast<unsigned>(a.playerSlot[ringSlot]);
    if (a.useBridgeDevice) {
        pj_status_t status = pjmedia_conf_disconnect_port(a.ringBridge, player, 0);
        if (status != PJ_SUCCESS)
            zorvLog(1, "Unable to disconnect %d - 0", player);
        return status;
    }
    for (const RingOutput &output : a.outputs) {
        if (output.slot == kNone)
            continue;
        pj_status_t status = pjmedia_conf_disconnect_port(a.ringBridge, player, static_cast<unsigned>(output.slot));
        if (status != PJ_SUCCESS) {
            zorvLog(1, "Unable to disconnect %d - %d", player, output.slot);
            return status;
        }
    }
    return PJ_SUCCESS;
}

// The port leaves the bridge before it is destroyed, since the bridge's device thread may be
// reading from it. The slot must hold a player: kNone cast to unsigned would name no valid port.
void removePlayer(int ringSlot)
{
    AudioState &a = audio();
    pjmedia_conf_remove_port(a.ringBridge, static_cast<unsigned>(a.playerSlot[ringSlot]));
    pjmedia_port_destroy(a.players[ringSlot]);
    a.players[ringSlot] = nullptr;
    a.playerSlot[ringSlot] = kNone;
}

// An idle slot, or no bridge yet, counts as success, so stopping twice does no harm. If
// disconnecting fails the player is kept and the slot stays taken, so the stop can be tried again.
// Callers check the range of ringSlot.
int stopRingSlot(unsigned ringSlot)
{
    AudioState &a = audio();
    if (!a.ringBridge || a.playerSlot[ringSlot] == kNone)
        return ZORV_SUCCESS;
    if (pj_status_t status = disconnectPlayer(static_cast<int>(ringSlot)); status != PJ_SUCCESS) {
        zorvLog(1, "Error stopping ringing on conference (%u)", ringSlot);
        return mapStatus(status);
    }
    removePlayer(static_cast<int>(ringSlot));
    return ZORV_SUCCESS;
}

// A tone generator in the ring bridge's format that plays the built-in ring.
pj_status_t createBuiltInRing(bool loop, pjmedia_port **port)
{
    pjsua_conf_port_info main;
    pj_status_t status = pjsua_conf_get_port_info(0, &main);
    if (status != PJ_SUCCESS)
        return status;
    status = pjmedia_tonegen_create(
        audio().outputPool, main.clock_rate, main.channel_count, main.samples_per_frame, main.bits_per_sample, 0, port);
    if (status != PJ_SUCCESS)
        return status;
    pjmedia_tone_desc tone {};
    // Both frequencies sound together for 2000 ms, then 4000 ms of silence follow. With loop set
    // this six-second cycle repeats; without it, it plays once.
    tone.freq1 = kBuiltInRingHz[0];
    tone.freq2 = kBuiltInRingHz[1];
    tone.on_msec = kBuiltInRingOnMs;
    tone.off_msec = kBuiltInRingOffMs;
    status = pjmedia_tonegen_play(*port, 1, &tone, loop ? PJMEDIA_TONEGEN_LOOP : 0);
    if (status != PJ_SUCCESS) {
        // The caller gets either a playing generator or null, never one that has no tone queued.
        pjmedia_port_destroy(*port);
        *port = nullptr;
    }
    return status;
}

// Puts a player on the bridge without connecting it; connectPlayer makes it heard. A slot that
// already rings has its old player replaced. playerSlot is set last, after the bridge took the
// port, so on any failure it stays kNone and the slot reads as idle.
pj_status_t startPlayer(int ringSlot, const std::string &file, bool loop)
{
    AudioState &a = audio();
    if (a.playerSlot[ringSlot] != kNone) {
        pjmedia_conf_disconnect_port(a.ringBridge, static_cast<unsigned>(a.playerSlot[ringSlot]), 0);
        removePlayer(ringSlot);
    }
    pj_status_t status = pjmedia_wav_player_port_create(
        a.outputPool, file.c_str(), 0, loop ? 0 : PJMEDIA_FILE_NO_LOOP, 0, &a.players[ringSlot]);
    if (status == PJ_SUCCESS) {
        // Forgets the noted failure once the file opens, so that if it goes missing again later,
        // that is logged again.
        if (file == a.unreadableRingFile)
            a.unreadableRingFile.clear();
    } else {
        // An incoming call never rings silently: a missing or unreadable file rings
        // with the built-in tone, and says so once per file.
        a.players[ringSlot] = nullptr;
        if (file != a.unreadableRingFile) {
            zorvLog(1, "Unable to open ring file '%s' (error_code=%d): ringing with the built-in tone", file.c_str(),
                status);
            a.unreadableRingFile = file;
        }
        status = createBuiltInRing(loop, &a.players[ringSlot]);
        if (status != PJ_SUCCESS) {
            zorvLog(1, "Unable to create wav conference port to line (%d)", ringSlot);
            a.players[ringSlot] = nullptr;
            return status;
        }
    }
    unsigned slot = 0;
    status = pjmedia_conf_add_port(a.ringBridge, a.outputPool, a.players[ringSlot], nullptr, &slot);
    if (status != PJ_SUCCESS) {
        zorvLog(1, "Unable to add wav conference port to line (%d)", ringSlot);
        pjmedia_port_destroy(a.players[ringSlot]);
        a.players[ringSlot] = nullptr;
        return status;
    }
    a.playerSlot[ringSlot] = static_cast<int>(slot);
    return PJ_SUCCESS;
}

// Connects at level 0, meaning no change; loudness is set by applyRingVolume. With extra outputs
// it stops at the first failure, and connections made before it remain.
pj_status_t connectPlayer(int ringSlot)
{
    AudioState &a = audio();
    const unsigned player = static_cast<unsigned>(a.playerSlot[ringSlot]);
    if (a.useBridgeDevice) {
        pj_status_t status = pjmedia_conf_connect_port(a.ringBridge, player, 0, 0);
        if (status != PJ_SUCCESS)
            zorvLog(1, "Unable to connect %d - 0", player);
        return status;
    }
    for (const RingOutput &output : a.outputs) {
        if (output.slot == kNone)
            continue;
        pj_status_t status = pjmedia_conf_connect_port(a.ringBridge, player, static_cast<unsigned>(output.slot), 0);
        if (status != PJ_SUCCESS) {
            zorvLog(1, "Unable to connect conf devices %d-%d", player, output.slot);
            return status;
        }
    }
    return PJ_SUCCESS;
}

// The ring bridge with its outputs, made on first use.
pj_status_t ensureRingBridge(const char *failureText)
{
    // The outputs are built only along with the bridge. Later changes to the device list reach
    // them through set_ring_devices.
    if (audio().ringBridge)
        return PJ_SUCCESS;
    pj_status_t status = createRingBridge();
    if (status != PJ_SUCCESS) {
        zorvLog(1, "%s", failureText);
        return status;
    }
    status = rebuildOutputs();
    if (status != PJ_SUCCESS)
        zorvLog(1, "Error setting ring conference devices");
    return status;
}

std::string trimmed(std::string text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    const size_t last = text.find_last_not_of(" \t\r\n");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

} // namespace

namespace zorv_internal {

// Copies the main bridge's slot 0 transmit level to every port of the ring bridge, so ringing
// follows the speaker volume. Without a ring bridge it returns an error, so callers must have made
// one.
int applyRingVolume()
{
    AudioState &a = audio();
    if (!a.ringBridge)
        return ZORV_ERR_UNKNOWN;
    pjsua_conf_port_info main;
    if (pjsua_conf_get_port_info(0, &main) != PJ_SUCCESS) {
        zorvLog(1, "get_speaker_volume: unable to retrieve speaker volume information");
        return ZORV_ERR_UNKNOWN;
    }
    // The stack reports a factor where 1.0 means unchanged, while the bridge takes an offset in
    // 1/128 steps where 0 means unchanged. A factor of 0.5 becomes (0.5 - 1) * 128 = -64, and 0
    // becomes -128, silence.
    const int adjustment = static_cast<int>((main.tx_level_adj - 1.0f) * 128.0f);
    unsigned ports[PJSUA_MAX_CONF_PORTS];
    unsigned count = PJ_ARRAY_SIZE(ports);
    if (pjmedia_conf_enum_ports(a.ringBridge, ports, &count) != PJ_SUCCESS)
        count = 0;
    for (unsigned i = 0; i < count; ++i) {
        if (pjmedia_conf_adjust_tx_level(a.ringBridge, ports[i], adjustment) != PJ_SUCCESS) {
            zorvLog(1, "set_speaker_volume: unable to change volume in the ring speaker device");
            return ZORV_ERR_UNKNOWN;
        }
    }
    return ZORV_SUCCESS;
}

// Releases users before what they use: players, outputs, bridge, then pools. The lock is
// recursive, so a thread that already holds it may call this.
void stopAudio()
{
    std::lock_guard<std::recursive_mutex> lock(state().apiLock);
    abandonSoundProbe();
    AudioState &a = audio();
    for (unsigned slot = 0; slot < kRingSlots; ++slot) {
        stopRingSlot(slot);
        // A player that would not disconnect still goes (its file is closed).
        if (a.ringBridge && a.playerSlot[slot] != kNone)
            removePlayer(static_cast<int>(slot));
    }
    // The bridge's pools come from the stack, which goes next: the bridge and its
    // device threads must go first.
    if (a.ringBridge) {
        destroyOutputs();
        pjmedia_conf_destroy(a.ringBridge);
    }
    if (a.outputPool)
        pj_pool_release(a.outputPool);
    if (a.bridgePool)
        pj_pool_release(a.bridgePool);
    if (a.testPlayer != PJSUA_INVALID_ID)
        pjsua_player_destroy(a.testPlayer);
    // The main bridge gives up the key tone's port before the port is destroyed, and its pool goes
    // last.
    if (a.keyToneSlot != PJSUA_INVALID_ID)
        pjsua_conf_remove_port(a.keyToneSlot);
    if (a.keyTone)
        pjmedia_port_destroy(a.keyTone);
    if (a.keyTonePool)
        pj_pool_release(a.keyTonePool);
    // Clears every pointer and slot just released, so a second call finds nothing to free and the
    // next ring builds a new bridge.
    a = AudioState {};
}

} // namespace zorv_internal

int set_ring_devices(const char16_t *devices)
{
    AudioCall call;
    if (!call.ready())
        return ZORV_ERR_NOT_INITIALIZED;
    if (!devices || std::char_traits<char16_t>::length(devices) >= kRingDevicesBytes)
        return ZORV_ERR_INVALID_PARAMS;
    // Length is checked again after conversion, since one UTF-16 unit can take up to three bytes:
    // 200 Cyrillic letters pass the first check but need 400 bytes. Such a list is stored as
    // empty, which leaves the ring on the bridge's own device.
    std::string list = trimmed(toUtf8(devices));
    if (list.size() >= kRingDevicesBytes)
        list.clear();
    // Stored before the rebuild because matchRingDevices reads the list from the state, not from a
    // parameter. It stays stored if the rebuild fails.
    audio().ringDevices = list;
    // Every ring ends here, and none is restarted on the new devices; the caller has to ring
    // again.
    for (unsigned slot = 0; slot < kRingSlots; ++slot)
        stopRingSlot(slot);
    if (!audio().ringBridge) {
        if (pj_status_t status = createRingBridge(); status != PJ_SUCCESS)
            return mapStatus(status);
    }
    if (pj_status_t status = rebuildOutputs(); status != PJ_SUCCESS) {
        zorvLog(1, "Error setting ring conference devices");
        return mapStatus(status);
    }
    return ZORV_SUCCESS;
}

// Hands out a copy that the caller owns and gives back through free_ring_devices.
int get_ring_devices(char16_t **devices)
{
    if (!devices)
        return ZORV_ERR_INVALID_PARAMS;
    AudioCall call;
    if (!call.ready())
        return ZORV_ERR_NOT_INITIALIZED;
    const std::string &list = audio().ringDevices;
    *devices = duplicate(toUtf16(list.c_str(), list.size()));
    return *devices ? ZORV_SUCCESS : ZORV_ERR_UNKNOWN;
}

// Touches no shared state, so a list can still be freed when the library is not initialized.
int free_ring_devices(char16_t *devices)
{
    if (!devices)
        return ZORV_ERR_INVALID_PARAMS;
    std::free(devices);
    return ZORV_SUCCESS;
}

// Runs in a fixed order: bridge, player, connection, volume. Ringing a slot that already rings
// starts it over with the new file.
int ring_on_devices(int slot, const char16_t *wavFile, int loop)
{
    AudioCall call;
    if (!call.ready())
        return ZORV_ERR_NOT_INITIALIZED;
    if (slot < 0 || slot > kMaxRingSlot || !wavFile || !*wavFile)
        return ZORV_ERR_INVALID_PARAMS;
    std::string file = toUtf8(wavFile);
    if (file.size() >= kFileNameBytes)
        file.clear(); // does not fit: no such file
    if (pj_status_t status = ensureRingBridge("Error creating ring conference"); status != PJ_SUCCESS)
        return mapStatus(status);
    if (pj_status_t status = startPlayer(slot, file, loop != 0); status != PJ_SUCCESS) {
        zorvLog(1, "Error creating ring conference (%d) player", slot);
        return mapStatus(status);
    }
    if (pj_status_t status = connectPlayer(slot); status != PJ_SUCCESS) {
        zorvLog(1, "Error starting ringing on conference (%d) devices", slot);
        return mapStatus(status);
    }
    // Applied at each start because a port just added to the bridge begins at the unchanged level.
    // By now the player is connected, so an error returned here does not stop the ring;
    // stop_ringing does.
    if (const int volume = applyRingVolume(); volume != ZORV_SUCCESS) {
        zorvLog(1, "Error setting ring volume on conference (%d) devices", slot);
        return volume;
    }
    return ZORV_SUCCESS;
}

int ring_on_devices_loop(int slot, const char16_t *wavFile)
{
    return ring_on_devices(slot, wavFile, 1);
}

// The slot is unsigned, so a negative number passed in becomes a very large one and fails the
// range check.
int stop_ringing(unsigned slot)
{
    AudioCall call;
    if (!call.ready())
        return ZORV_ERR_NOT_INITIALIZED;
    if (slot >= kRingSlots)
        return ZORV_ERR_INVALID_PARAMS;
    return stopRingSlot(slot);
}
