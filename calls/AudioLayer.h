#pragma once

#include "CLString.h"

// The sound functions of the SIP user agent layer as the audio-devices
// service uses them: every operation answers a ZORV code (0 success) and
// hands names back as texts, so that the service never handles the layer's
// own allocations. Device lists are names joined by tab characters.
// Threads: any; the layer serialises its own work.
class AudioLayer
{
public:
    virtual ~AudioLayer() = default;

    virtual int GetSpeakerDevice(CLString &name) = 0;
    virtual int GetMicroDevice(CLString &name) = 0;
    virtual int GetSpeakerDevices(CLString &list) = 0;
    virtual int GetMicroDevices(CLString &list) = 0;
    virtual int SetSpeakerDevice(const CLString &name) = 0;
    virtual int SetMicroDevice(const CLString &name) = 0;
    virtual int SetSpeakerAndMicroDevices(const CLString &speaker, const CLString &micro) = 0;
    // Levels 0 to 100.
    virtual int GetSpeakerVolume(int *volume) = 0;
    virtual int GetMicroLevel(int *level) = 0;
    virtual int SetSpeakerVolume(int volume) = 0;
    virtual int SetMicroLevel(int level) = 0;
    // mute 1 mutes, 0 restores the level last set.
    virtual int SetSpeakerMute(int mute) = 0;
    virtual int SetMicroMute(int mute) = 0;
    virtual int GetSignalLevel(int *tx, int *rx) = 0;
    // "*" rings on every playback device, an empty text on the default one.
    virtual int SetRingDevices(const CLString &devices) = 0;
    // Ring slots 0 to 7.
    virtual int RingOnDevices(int slot, const CLString &wavFile, bool loop) = 0;
    virtual int StopRinging(int slot) = 0;
    virtual int StartAudioLoopback() = 0;
    virtual int StopAudioLoopback() = 0;
    virtual int StartAudioRendererTest(const CLString &wavFile) = 0;
    virtual int StopAudioRendererTest() = 0;
};
