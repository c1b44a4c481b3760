#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class Communicator;
class SoundControllerImpl;

// The GUI's door to the local sound devices: lists and switches speakers and
// microphones, keeps the user's preferred devices (most preferred first),
// volumes and mute states in the configuration, puts them into effect when
// the services start, and rings for incoming calls: a looped ring tone while
// calls ring and none is in conversation, one notification tone for a call
// that rings during a conversation.
//
// Threads: GUI thread only.
class SoundController : public QObject
{
    Q_OBJECT

public:
    explicit SoundController(Communicator *communicator, QObject *parent = nullptr);
    ~SoundController() override;

    // Append the service's device names to out; the size of out, or 0 on failure.
    int speakers(QStringList &out) const;
    int microphones(QStringList &out) const;
    QString activeSpeaker() const;
    QString activeMicrophone() const;
    // The first preferred device that is present; empty when none is.
    QString preferredSpeaker() const;
    QString preferredMicrophone() const;
    int speakerVolume() const;
    int microphoneVolume() const;
    bool speakerMute() const;
    // The stored microphone mute, which the settings page shows and the
    // microphone returns to when no call is in conversation.
    bool microphoneMute() const;
    // Whether the microphone is muted now, for this call or by the settings.
    bool microphoneMuteInEffect() const;

    bool saveSpeakerSelection(const QString &device);
    bool saveMicrophoneSelection(const QString &device);
    bool saveSpeakerVolume(int volume);
    bool saveMicrophoneVolume(int volume);
    bool saveSpeakerMute(bool mute);
    bool saveMicrophoneMute(bool mute);

    bool audioLevels(int *tx, int *rx) const;
    bool startAudioLoopback();
    bool stopAudioLoopback();
    bool startRingTest(const QString &wavFile);
    bool stopRingTest();

    // Each start pairs with exactly one end.
    void ringingStarted();
    void ringingStopped();
    void activeCallStarted();
    void activeCallEnded();

public slots:
    bool setSpeakerSelection(QString selectedDevice);
    bool setSpeakerMute(bool mute);
    bool setSpeakerVolume(int volume);
    bool setMicrophoneSelection(QString selectedDevice);
    bool setMicrophoneMute(bool mute);
    bool setMicrophoneVolume(int volume);
    // Mutes or unmutes the microphone for the calls in conversation only: the
    // stored mute stays, and takes effect again when the last of them ends.
    bool setCallMicrophoneMute(bool mute);

signals:
    void speakerMuteChanged(bool muted);
    void microphoneMuteChanged(bool muted);

private:
    friend class SoundControllerImpl;
    SoundControllerImpl *d;
};
