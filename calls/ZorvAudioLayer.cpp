/*
 * Passes sound requests to the C functions of the zorv layer and returns their result codes
 * unchanged. The work done here is conversion: texts go in as UTF-16 pointers, a bool becomes 1 or
 * 0, and a text the layer allocates is copied into the caller's string and released through Take.
 * The object has no state of its own, so one instance serves the whole process.
 */
#include "ZorvAudioLayer.h"

#include "zorv.h"
#include "zorv_audio.h"

namespace {

// Copies a text the layer allocated and gives it back to the layer. The
// caller asks the layer before, not in Take's arguments: their order of
// evaluation is not fixed, so text could be read before the layer set it.
int Take(int result, char16_t *text, int (*release)(char16_t *), CLString &out)
{
    // On failure out keeps what the caller had in it.
    if (result == ZORV_SUCCESS && text)
        out = CLString(text);
    // Released whatever the result was, since the layer may have set a text and still report an
    // error. Each getter must pass the release function that belongs to its own query.
    if (text)
        release(text);
    return result;
}

} // namespace

ZorvAudioLayer *ZorvAudioLayer::Instance()
{
    // Built on the first call; C++ guarantees that this happens once even if two threads get here
    // together.
    static ZorvAudioLayer layer;
    return &layer;
}

int ZorvAudioLayer::GetSpeakerDevice(CLString &name)
{
    // Starts as null so that Take has nothing to copy or release when the layer fails without
    // setting it.
    char16_t *text = nullptr;
    const int result = get_speaker_device(&text);
    return Take(result, text, &free_speaker_device, name);
}

int ZorvAudioLayer::GetMicroDevice(CLString &name)
{
    char16_t *text = nullptr;
    const int result = get_micro_device(&text);
    return Take(result, text, &free_micro_device, name);
}

int ZorvAudioLayer::GetSpeakerDevices(CLString &list)
{
    char16_t *text = nullptr;
    const int result = get_speaker_devices(&text);
    return Take(result, text, &free_speaker_devices, list);
}

int ZorvAudioLayer::GetMicroDevices(CLString &list)
{
    char16_t *text = nullptr;
    const int result = get_micro_devices(&text);
    return Take(result, text, &free_micro_devices, list);
}

int ZorvAudioLayer::SetSpeakerDevice(const CLString &name)
{
    return set_speaker_device(name.toUnicode());
}

int ZorvAudioLayer::SetMicroDevice(const CLString &name)
{
    return set_micro_device(name.toUnicode());
}

int ZorvAudioLayer::SetSpeakerAndMicroDevices(const CLString &speaker, const CLString &micro)
{
    return zorv_set_speaker_and_micro_devices(speaker.toUnicode(), micro.toUnicode());
}

int ZorvAudioLayer::GetSpeakerVolume(int *volume)
{
    return get_speaker_volume(volume);
}

int ZorvAudioLayer::GetMicroLevel(int *level)
{
    return get_micro_level(level);
}

int ZorvAudioLayer::SetSpeakerVolume(int volume)
{
    return set_speaker_volume(volume);
}

int ZorvAudioLayer::SetMicroLevel(int level)
{
    return set_micro_level(level);
}

int ZorvAudioLayer::SetSpeakerMute(int mute)
{
    return set_speaker_mute(mute);
}

int ZorvAudioLayer::SetMicroMute(int mute)
{
    return set_micro_mute(mute);
}

int ZorvAudioLayer::GetSignalLevel(int *tx, int *rx)
{
    return get_signal_level(tx, rx);
}

int ZorvAudioLayer::SetRingDevices(const CLString &devices)
{
    return set_ring_devices(devices.toUnicode());
}

int ZorvAudioLayer::RingOnDevices(int slot, const CLString &wavFile, bool loop)
{
    return ring_on_devices(slot, wavFile.toUnicode(), loop ? 1 : 0);
}

int ZorvAudioLayer::StopRinging(int slot)
{
    // A negative slot is no slot: the layer answers 2 for it, as for one above 7.
    return stop_ringing(slot < 0 ? 8u : static_cast<unsigned>(slot));
}

int ZorvAudioLayer::StartAudioLoopback()
{
    return start_audio_loopback();
}

int ZorvAudioLayer::StopAudioLoopback()
{
    return stop_audio_loopback();
}

int ZorvAudioLayer::StartAudioRendererTest(const CLString &wavFile)
{
    return start_audio_renderer_test(wavFile.toUnicode());
}

int ZorvAudioLayer::StopAudioRendererTest()
{
    return stop_audio_renderer_test();
}
