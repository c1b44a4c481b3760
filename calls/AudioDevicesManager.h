#pragma once

#include "CLList.h"
#include "CLString.h"
#include "CommunicatorService.h"

#include <cstdint>

class AudioLayer;

// The audio-devices service (kAudioDevicesServiceId): lists, selects, tests and adjusts the
// local sound devices for the sound settings through the SIP layer's sound
// functions. It keeps no state of its own: each operation turns the layer's
// ZORV code into a result, a log line and, for the failures the user should
// learn of, an error-log entry. Start and Stop do nothing, so it works
// whenever the SIP layer is up, also before sign-in.
//
// Threads: the GUI thread.
class AudioDevicesManager : public CommunicatorService
{
public:
    // Error-log actions of the failures the user sees.
    enum Action {
        ACTION_SET_SPEAKER = 18,
        ACTION_GET_SPEAKERS = 20,
        ACTION_SET_SPEAKERS_VOLUME = 21,
        ACTION_GET_SPEAKERS_VOLUME = 22,
        ACTION_MUTE_SPEAKERS = 24,
        ACTION_UNMUTE_SPEAKERS = 25,
        ACTION_START_RENDERER_TEST = 26,
        ACTION_STOP_RENDERER_TEST = 27,
        ACTION_SET_MICROPHONE = 28,
        ACTION_GET_MICROPHONES = 30,
        ACTION_SET_MICROPHONE_VOLUME = 31,
        ACTION_GET_MICROPHONE_VOLUME = 32,
        ACTION_MUTE_MICROPHONE = 33,
        ACTION_UNMUTE_MICROPHONE = 34,
        ACTION_START_LOOPBACK = 35,
        ACTION_STOP_LOOPBACK = 36,
    };

    // layer null: the SIP layer's own sound functions.
    explicit AudioDevicesManager(ServiceManager *manager, AudioLayer *layer = nullptr);
    ~AudioDevicesManager() override;

    CLStatusCode Setup() override { return CLStatusCode(); }
    CLStatusCode Start() override { return CLStatusCode(); }
    CLStatusCode Stop() override { return CLStatusCode(); }

    // Empty on failure.
    CLString GetActiveSpeaker();
    CLString GetActiveMicrophone();
    // The list is emptied first; the number of names, -1 on failure. A machine
    // without such devices is no failure: 0, said once in the log, no error-log entry.
    int GetSpeakers(CLList<CLString> &names);
    int GetMicrophones(CLList<CLString> &names);
    bool SetActiveSpeaker(const CLString &name);
    bool SetActiveMicrophone(const CLString &name);
    bool SetActiveSpeakerAndMicro(const CLString &speaker, const CLString &micro);
    // 0 to 100; -1 on failure.
    int GetSpeakersVolume();
    int GetMicrophoneVolume();
    bool SetSpeakersVolume(int volume);
    bool SetMicrophoneVolume(int volume);
    bool MuteSpeakers(bool mute);
    bool MuteMicrophone(bool mute);
    bool GetAudioLevels(int *tx, int *rx);
    bool SetRingDevices(const CLString &devices);
    bool SetRingOnAllDevices(bool all);
    bool RingOnDevice(const CLString &wavFile, int slot, bool loop);
    bool StopRingOnDevice(int slot);
    bool StartAudioLoopback();
    bool StopAudioLoopback();
    // Plays the configured sample file (CM_PROP_CALL_SETTINGS_AUDIO_SAMPLE_FILE) on the speaker.
    bool StartAudioRendererTest();
    bool StopAudioRendererTest();

protected:
    // The error log and the sample-file setting; tests watch them here.
    virtual void AddErrorLogEntry(int action, int64_t errorCode);
    // 0 with the file name; 1 when the setting has no value.
    virtual int ReadSampleFile(CLString &fileName);

private:
    enum class Device { Speaker, Microphone };
    CLString GetActive(Device device);
    int GetList(Device device, CLList<CLString> &names);
    bool SetActive(Device device, const CLString &name);

    AudioLayer *m_layer;
    // Whether the lack of speakers or microphones was already logged.
    bool m_saidNoSpeakers = false;
    bool m_saidNoMicrophones = false;
};
