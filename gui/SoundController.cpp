/*
 * Requests pass from SoundController to a newly leased audio service, while SoundControllerImpl
 * holds what outlives a request: the call counts, the tone files and the microphone mute last set.
 * Stored preferences reach the devices when the communicator reports that it has started, and
 * later property changes renew the ring routing or the tones. The set methods act on the devices,
 * and of them only setMicrophoneMute also stores the value; the save methods store, and those for
 * volume and mute apply the value first. The two call counts together decide which tone sounds, so
 * each start needs its matching end.
 */
#include "SoundController.h"

#include "AudioDevicesManager.h"
#include "CLList.h"
#include "CLString.h"
#include "Communicator.h"
#include "CommunicatorStateChangedEvent.h"
#include "ConfigurationManager.h"
#include "ConfigurationManagerEvent.h"
#include "ConfigurationProperties.h"
#include "EventDispatcher.h"
#include "EventListener.h"
#include "ServiceId.h"
#include "SoundFileLocator.h"

#include <QtDebug>

namespace {

constexpr int kRingSlot = 0;
constexpr int kNotificationSlot = 1;

QStringList toStringList(const CLList<CLString> &names)
{
    QStringList list;
    for (const CLString *name : names)
        list << name->toQString();
    return list;
}

} // namespace

class SoundControllerImpl : public EventListener
{
public:
    SoundControllerImpl(Communicator *communicator, SoundController *owner)
        : communicator(communicator)
        , owner(owner)
    {
        communicator->GetEventDispatcher()->Subscribe(this, CommunicatorStateChangedEvent::Type);
        communicator->GetEventDispatcher()->Subscribe(this, ConfigurationManagerEvent::Type);
    }

    ~SoundControllerImpl() override
    {
        communicator->GetEventDispatcher()->Unsubscribe(this, ConfigurationManagerEvent::Type);
        communicator->GetEventDispatcher()->Unsubscribe(this, CommunicatorStateChangedEvent::Type);
    }

    // Takes a new lease for each request instead of keeping the service. The lease may be empty,
    // so callers test it, and they hold it in a local for as long as they use the service.
    ServiceLease<AudioDevicesManager> audio() const
    {
        return communicator->LeaseService<AudioDevicesManager>(kAudioDevicesServiceId);
    }
    ConfigurationManager *configuration() const { return communicator->GetConfigurationManager(); }

    // Splits the stored list at semicolons, most preferred first, and drops empty parts: "A;;B"
    // gives A and B. Without a configuration the list is empty.
    QStringList preferences(int property) const
    {
        ConfigurationManager *config = configuration();
        const QString stored = config ? config->GetQString(property, QString(), nullptr) : QString();
        return stored.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    }

    int intProperty(int property) const
    {
        ConfigurationManager *config = configuration();
        return config ? config->GetInt(property, 0, nullptr) : 0;
    }

    bool boolProperty(int property) const
    {
        ConfigurationManager *config = configuration();
        return config && config->GetBool(property, false, nullptr);
    }

    void OnEvent(const CommunicatorEvent &event) override
    {
        // The started state is the moment to apply everything. Other state changes must end here
        // too, because below this point the event is read as a configuration change.
        if (event.GetType() == CommunicatorStateChangedEvent::Type) {
            if (CommunicatorStateChangedEvent(event).GetState() == Communicator::COMMUNICATOR_STARTED)
                applyPreferences();
            return;
        }
        const ConfigurationManagerEvent change(event);
        if (change.GetChangeType() != ConfigurationManagerEvent::PropertySet)
            return;
        if (change.GetPropertyId() == CM_PROP_CALL_SETTINGS_AUDIO_ADDITIONAL_RING_DEVICES) {
            applyRingDevices();
        } else if (change.GetPropertyId() == CM_PROP_CALL_SETTINGS_EXTERNAL_CALL_RINGTONE_FILE) {
            loadToneFiles();
        }
    }

    // Rings on all devices only when the stored value is exactly "*"; an empty value or a device
    // name turns that off. False means that there was no service or that it refused.
    bool applyRingDevices()
    {
        ConfigurationManager *config = configuration();
        const auto devices = audio();
        const QString ringDevices = config
            ? config->GetQString(CM_PROP_CALL_SETTINGS_AUDIO_ADDITIONAL_RING_DEVICES, QString(), nullptr)
            : QString();
        return devices && devices->SetRingOnAllDevices(ringDevices == QLatin1String("*"));
    }

    void loadToneFiles()
    {
        ConfigurationManager *config = configuration();
        if (!config)
            return;
        ringToneFile = CLString(SoundFileLocator::resolve(
            config->GetQString(CM_PROP_CALL_SETTINGS_EXTERNAL_CALL_RINGTONE_FILE, QString(), nullptr)));
        notificationToneFile = CLString(SoundFileLocator::resolve(
            config->GetQString(CM_PROP_VOICEMAIL_SETTINGS_AUDIO_CUSTOM_NOTIFICATION, QString(), nullptr)));
    }

    void applyPreferences()
    {
        const auto devices = audio();
        const QStringList speakers = preferences(CM_PROP_CALL_SETTINGS_AUDIO_OUTPUT_SELECTED_DEVICES);
        // Volume and mute are applied only when a preferred speaker is stored; with an empty list
        // the devices keep what they have. A failed switch is logged and the remaining steps still
        // run.
        if (!speakers.isEmpty() && devices) {
            if (!owner->setSpeakerSelection(speakers.first()))
                qWarning() << "Failed to set preferred speaker from user selection" << speakers;
            devices->SetSpeakersVolume(intProperty(CM_PROP_CALL_SETTINGS_AUDIO_OUTPUT_VOLUME));
            const bool mute = boolProperty(CM_PROP_CALL_SETTINGS_AUDIO_OUTPUT_MUTE);
            if (devices->MuteSpeakers(mute))
                emit owner->speakerMuteChanged(mute);
        }
        const QStringList microphones = preferences(CM_PROP_CALL_SETTINGS_AUDIO_INPUT_SELECTED_DEVICES);
        if (!microphones.isEmpty() && devices) {
            if (!owner->setMicrophoneSelection(microphones.first()))
                qWarning() << "Failed to set preferred micro from user selection" << microphones;
            devices->SetMicrophoneVolume(intProperty(CM_PROP_CALL_SETTINGS_AUDIO_INPUT_VOLUME));
            const bool mute = boolProperty(CM_PROP_CALL_SETTINGS_AUDIO_INPUT_MUTE);
            if (devices->MuteMicrophone(mute)) {
                // A non-empty list means that preferences() found a configuration, so it is used
                // here without a test.
                configuration()->SetBoolValue(CM_PROP_CALL_SETTINGS_AUDIO_INPUT_MUTE, mute, true);
                // Recorded only once the service has accepted the mute, so that activeCallEnded()
                // compares the stored value with what was really set.
                microphoneMuted = mute;
                emit owner->microphoneMuteChanged(mute);
            }
        }
        loadToneFiles();
    }

    // Walks the preferences, not the present devices, so the user's order decides: with "A;B;C"
    // stored and C and B present, the result is B.
    QString preferred(int property, const QStringList &present) const
    {
        for (const QString &device : preferences(property)) {
            if (present.contains(device))
                return device;
        }
        return QString();
    }

    // Moves the device to the front and stores the list, but does not switch to the device. With
    // "A;B;C" stored, choosing C gives "C;A;B", so the earlier favourites remain as fallbacks.
    // When nothing is stored yet, the list starts from the devices present.
    bool saveSelection(int property, const QString &device, const QStringList &present, const char *logText)
    {
        ConfigurationManager *config = configuration();
        if (device.isEmpty() || !config)
            return false;
        QStringList list = preferences(property);
        if (list.isEmpty())
            list = present;
        list.removeAll(device);
        list.prepend(device);
        const QString joined = list.join(QLatin1Char(';'));
        qDebug() << logText << joined;
        config->SetStringValue(property, CLString(joined), true);
        return true;
    }

    // Picks the tone by activeCalls at this moment, so callers must update that count first. With
    // a conversation going on the notification plays once; with none the ring tone loops.
    void ring()
    {
        const auto devices = audio();
        if (!devices)
            return;
        if (activeCalls > 0)
            devices->RingOnDevice(notificationToneFile, kNotificationSlot, false);
        else
            devices->RingOnDevice(ringToneFile, kRingSlot, true);
    }

    // Stops both slots, because activeCalls may have changed since the tone started and nothing
    // records which slot is in use.
    void stopRinging()
    {
        if (const auto devices = audio()) {
            devices->StopRingOnDevice(kRingSlot);
            devices->StopRingOnDevice(kNotificationSlot);
        }
    }

    Communicator *communicator;
    int ringingCalls = 0;
    int activeCalls = 0;
    // What the microphone was last set to, by a call or by the settings.
    bool microphoneMuted = false;
    CLString notificationToneFile;
    CLString ringToneFile;
    SoundController *owner;
};

SoundController::SoundController(Communicator *communicator, QObject *parent)
    : QObject(parent)
    , d(new SoundControllerImpl(communicator, this))
{ }

SoundController::~SoundController()
{
    delete d;
}

// An empty name ends the list: "A", "", "B" adds only A. On failure out stays as it was and the
// result is 0, even if the caller had already put names in it.
int SoundController::speakers(QStringList &out) const
{
    const auto devices = d->audio();
    CLList<CLString> names;
    if (!devices || devices->GetSpeakers(names) <= 0)
        return 0;
    for (const QString &name : toStringList(names)) {
        if (name.isEmpty())
            break;
        out << name;
    }
    return out.size();
}

int SoundController::microphones(QStringList &out) const
{
    const auto devices = d->audio();
    CLList<CLString> names;
    if (!devices || devices->GetMicrophones(names) <= 0)
        return 0;
    out << toStringList(names);
    return out.size();
}

QString SoundController::activeSpeaker() const
{
    const auto devices = d->audio();
    return devices ? devices->GetActiveSpeaker().toQString() : QString();
}

QString SoundController::activeMicrophone() const
{
    const auto devices = d->audio();
    return devices ? devices->GetActiveMicrophone().toQString() : QString();
}

QString SoundController::preferredSpeaker() const
{
    QStringList present;
    speakers(present);
    return d->preferred(CM_PROP_CALL_SETTINGS_AUDIO_OUTPUT_SELECTED_DEVICES, present);
}

QString SoundController::preferredMicrophone() const
{
    QStringList present;
    microphones(present);
    return d->preferred(CM_PROP_CALL_SETTINGS_AUDIO_INPUT_SELECTED_DEVICES, present);
}

int SoundController::speakerVolume() const
{
    return d->intProperty(CM_PROP_CALL_SETTINGS_AUDIO_OUTPUT_VOLUME);
}

int SoundController::microphoneVolume() const
{
    return d->intProperty(CM_PROP_CALL_SETTINGS_AUDIO_INPUT_VOLUME);
}

bool SoundController::speakerMute() const
{
    return d->boolProperty(CM_PROP_CALL_SETTINGS_AUDIO_OUTPUT_MUTE);
}

bool SoundController::microphoneMute() const
{
    return d->boolProperty(CM_PROP_CALL_SETTINGS_AUDIO_INPUT_MUTE);
}

// Returns the remembered value without asking the service. It can differ from microphoneMute()
// after setCallMicrophoneMute().
bool SoundController::microphoneMuteInEffect() const
{
    return d->microphoneMuted;
}

bool SoundController::saveSpeakerSelection(const QString &device)
{
    QStringList present;
    speakers(present);
    return d->saveSelection(
        CM_PROP_CALL_SETTINGS_AUDIO_OUTPUT_SELECTED_DEVICES, device, present, "User speakers selection changed to:");
}

bool SoundController::saveMicrophoneSelection(const QString &device)
{
    QStringList present;
    microphones(present);
    return d->saveSelection(
        CM_PROP_CALL_SETTINGS_AUDIO_INPUT_SELECTED_DEVICES, device, present, "User microphones selection changed to:");
}

// The service goes first: a volume it refuses is not stored, so the configuration does not take on
// a level that was never in effect.
bool SoundController::saveSpeakerVolume(int volume)
{
    const auto devices = d->audio();
    if (!devices || !devices->SetSpeakersVolume(volume))
        return false;
    d->configuration()->SetIntValue(CM_PROP_CALL_SETTINGS_AUDIO_OUTPUT_VOLUME, volume, true);
    return true;
}

bool SoundController::saveMicrophoneVolume(int volume)
{
    const auto devices = d->audio();
    if (!devices || !devices->SetMicrophoneVolume(volume))
        return false;
    d->configuration()->SetIntValue(CM_PROP_CALL_SETTINGS_AUDIO_INPUT_VOLUME, volume, true);
    return true;
}

// Stores the mute and emits nothing, whereas setSpeakerMute() emits and does not store.
bool SoundController::saveSpeakerMute(bool mute)
{
    const auto devices = d->audio();
    if (!devices || !devices->MuteSpeakers(mute))
        return false;
    d->configuration()->SetBoolValue(CM_PROP_CALL_SETTINGS_AUDIO_OUTPUT_MUTE, mute, true);
    return true;
}

bool SoundController::saveMicrophoneMute(bool mute)
{
    const auto devices = d->audio();
    if (!devices || !devices->MuteMicrophone(mute))
        return false;
    d->microphoneMuted = mute;
    d->configuration()->SetBoolValue(CM_PROP_CALL_SETTINGS_AUDIO_INPUT_MUTE, mute, true);
    return true;
}

bool SoundController::audioLevels(int *tx, int *rx) const
{
    const auto devices = d->audio();
    return devices && devices->GetAudioLevels(tx, rx);
}

bool SoundController::startAudioLoopback()
{
    const auto devices = d->audio();
    return devices && devices->StartAudioLoopback();
}

bool SoundController::stopAudioLoopback()
{
    const auto devices = d->audio();
    return devices && devices->StopAudioLoopback();
}

// Loops the file in the notification slot, so stopRinging() ends the test too, and stopRingTest()
// also ends a call's notification.
bool SoundController::startRingTest(const QString &wavFile)
{
    const auto devices = d->audio();
    return devices && devices->RingOnDevice(CLString(SoundFileLocator::resolve(wavFile)), kNotificationSlot, true);
}

bool SoundController::stopRingTest()
{
    const auto devices = d->audio();
    return devices && devices->StopRingOnDevice(kNotificationSlot);
}

void SoundController::ringingStarted()
{
    ++d->ringingCalls;
    d->ring();
}

// The tone goes on while another call rings. An unmatched stop would take the count to -1; the
// next start and stop would then give 0 and -1, and that tone would not be stopped.
void SoundController::ringingStopped()
{
    if (--d->ringingCalls == 0)
        d->stopRinging();
}

// Silences the calls still ringing once a conversation starts. Those still waiting when the last
// conversation ends ring again from activeCallEnded(); a call that starts ringing in between gets
// the notification.
void SoundController::activeCallStarted()
{
    ++d->activeCalls;
    if (d->ringingCalls > 0)
        d->stopRinging();
}

// With two active calls, the first end leaves 1 and changes nothing. The last end restores the
// stored mute and then lets waiting calls ring, now with the looped tone because activeCalls is 0.
void SoundController::activeCallEnded()
{
    if (--d->activeCalls > 0)
        return;
    // A mute chosen for a call ends with the calls: the next one starts as the settings say.
    const bool stored = microphoneMute();
    if (d->microphoneMuted != stored) {
        const auto devices = d->audio();
        if (devices && devices->MuteMicrophone(stored)) {
            d->microphoneMuted = stored;
            emit microphoneMuteChanged(stored);
        }
    }
    if (d->ringingCalls > 0)
        d->ring();
}

// Skips the switch when the speaker is already active, but applies the ring routing either way,
// even after a failed switch. True needs both, so false can also mean that only the routing
// failed.
bool SoundController::setSpeakerSelection(QString selectedDevice)
{
    const auto devices = d->audio();
    if (selectedDevice.isEmpty() || !devices)
        return false;
    bool switched = true;
    if (selectedDevice != activeSpeaker())
        switched = devices->SetActiveSpeaker(CLString(selectedDevice));
    const bool ringDevices = d->applyRingDevices();
    return switched && ringDevices;
}

bool SoundController::setSpeakerMute(bool mute)
{
    const auto devices = d->audio();
    if (!devices || !devices->MuteSpeakers(mute))
        return false;
    emit speakerMuteChanged(mute);
    return true;
}

bool SoundController::setSpeakerVolume(int volume)
{
    const auto devices = d->audio();
    return devices && devices->SetSpeakersVolume(volume);
}

bool SoundController::setMicrophoneSelection(QString selectedDevice)
{
    const auto devices = d->audio();
    if (selectedDevice.isEmpty() || !devices)
        return false;
    if (selectedDevice == activeMicrophone())
        return true;
    return devices->SetActiveMicrophone(CLString(selectedDevice));
}

// The lasting mute: the service first, then the remembered and the stored value, and the signal
// last, so that slots called by it find both already updated.
bool SoundController::setMicrophoneMute(bool mute)
{
    const auto devices = d->audio();
    if (!devices || !devices->MuteMicrophone(mute))
        return false;
    d->microphoneMuted = mute;
    d->configuration()->SetBoolValue(CM_PROP_CALL_SETTINGS_AUDIO_INPUT_MUTE, mute, true);
    emit microphoneMuteChanged(mute);
    return true;
}

// Leaves the configuration alone, so microphoneMuteInEffect() and microphoneMute() may differ from
// here on. That difference is what activeCallEnded() looks for.
bool SoundController::setCallMicrophoneMute(bool mute)
{
    const auto devices = d->audio();
    if (!devices || !devices->MuteMicrophone(mute))
        return false;
    d->microphoneMuted = mute;
    emit microphoneMuteChanged(mute);
    return true;
}

bool SoundController::setMicrophoneVolume(int volume)
{
    const auto devices = d->audio();
    return devices && devices->SetMicrophoneVolume(volume);
}
