#pragma once

#include "AudioLayer.h"

// The sound functions of the zorv layer. Ringing on chosen devices is not
// part of the layer yet: those operations log that and answer
// ZORV_ERR_UNKNOWN, so that callers see a failure and never a ring that
// does not sound.
class ZorvAudioLayer : public AudioLayer
{
public:
    static ZorvAudioLayer *Instance();

    int GetSpeakerDevice(CLString &name) override;
    int GetMicroDevice(CLString &name) override;
    int GetSpeakerDevices(CLString &list) override;
    int GetMicroDevices(CLString &list) override;
    int SetSpeakerDevice(const CLString &name) override;
    int SetMicroDevice(const CLString &name) override;
    int SetSpeakerAndMicroDevices(const CLString &speaker, const CLString &micro) override;
    int GetSpeakerVolume(int *volume) override;
    int GetMicroLevel(int *level) override;
    int SetSpeakerVolume(int volume) override;
    int SetMicroLevel(int level) override;
    int SetSpeakerMute(int mute) override;
    int SetMicroMute(int mute) override;
    int GetSignalLevel(int *tx, int *rx) override;
    int SetRingDevices(const CLString &devices) override;
    int RingOnDevices(int slot, const CLString &wavFile, bool loop) override;
    int StopRinging(int slot) override;
    int StartAudioLoopback() override;
    int StopAudioLoopback() override;
    int StartAudioRendererTest(const CLString &wavFile) override;
    int StopAudioRendererTest() override;
};
