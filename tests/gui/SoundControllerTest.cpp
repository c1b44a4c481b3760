/*
 * Runs a real SoundController on a real AudioDevicesManager over a fake sound card, and checks
 * what ends up in the configuration, what the controller reports back and which calls reach the
 * card. The fixture registers a service factory that takes the fake card from a global pointer,
 * then builds a core and, on its communicator, the controller; that order has to stay. Tests empty
 * the card's call list right before an action and compare what it holds afterwards. Where a
 * changed setting should act by itself, they drain the posted work before looking.
 */
#include "SoundController.h"
#include "AudioDevicesManager.h"
#include "AudioLayer.h"
#include "ServiceId.h"
#include "ServiceManager.h"

#include "SignedInCore.h"

#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// The sound card's stand-in: answers every operation with success (or a code
// a test sets) and writes down each call with its arguments.
class FakeAudioLayer : public AudioLayer
{
public:
    // Filled by call() alone. The getters leave no entry, so a controller that reads devices or
    // levels does not disturb an expected list.
    QStringList calls;
    // Keyed by the bare operation name, without arguments; an operation not listed returns 0.
    // Clearing the calls leaves these codes in force, so a failure set once lasts to the end of
    // the test.
    QMap<QString, int> results;
    QString speaker = QStringLiteral("Speakers A");
    QString micro = QStringLiteral("Mic A");
    // Names are separated by tabs. The two tabs in a row make an empty third name, and the first
    // test expects the list to end there: two speakers, without "Lost".
    QString speakerList = QStringLiteral("Speakers A\tHeadset\t\tLost");
    QString microList = QStringLiteral("Mic A\tMic B\tMic C");

    int GetSpeakerDevice(CLString &name) override { return named("GetSpeakerDevice", speaker, name); }
    int GetMicroDevice(CLString &name) override { return named("GetMicroDevice", micro, name); }
    int GetSpeakerDevices(CLString &list) override { return named("GetSpeakerDevices", speakerList, list); }
    int GetMicroDevices(CLString &list) override { return named("GetMicroDevices", microList, list); }
    int SetSpeakerDevice(const CLString &name) override { return call("SetSpeakerDevice", name.toQString()); }
    int SetMicroDevice(const CLString &name) override { return call("SetMicroDevice", name.toQString()); }
    // Both names are dropped here, so the entry reads "SetSpeakerAndMicroDevices()" whatever
    // devices were passed.
    int SetSpeakerAndMicroDevices(const CLString &, const CLString &) override
    {
        return call("SetSpeakerAndMicroDevices");
    }
    int GetSpeakerVolume(int *volume) override { return level(volume); }
    // The parameter hides the method of the same name, hence the explicit this.
    int GetMicroLevel(int *level) override { return this->level(level); }
    int SetSpeakerVolume(int volume) override { return call("SetSpeakerVolume", QString::number(volume)); }
    int SetMicroLevel(int level) override { return call("SetMicroLevel", QString::number(level)); }
    int SetSpeakerMute(int mute) override { return call("SetSpeakerMute", QString::number(mute)); }
    int SetMicroMute(int mute) override { return call("SetMicroMute", QString::number(mute)); }
    int GetSignalLevel(int *tx, int *rx) override
    {
        *tx = 3;
        *rx = 4;
        return 0;
    }
    int SetRingDevices(const CLString &devices) override { return call("SetRingDevices", devices.toQString()); }
    int RingOnDevices(int slot, const CLString &wavFile, bool loop) override
    {
        // A looped ring in slot 0 is written as "RingOnDevices(0,/tones/ring.wav,loop)", the form
        // the ringing test compares with.
        return call(
            "RingOnDevices", QStringLiteral("%1,%2,%3").arg(slot).arg(wavFile.toQString()).arg(loop ? "loop" : "once"));
    }
    int StopRinging(int slot) override { return call("StopRinging", QString::number(slot)); }
    int StartAudioLoopback() override { return call("StartAudioLoopback"); }
    int StopAudioLoopback() override { return call("StopAudioLoopback"); }
    int StartAudioRendererTest(const CLString &) override { return call("StartAudioRendererTest"); }
    int StopAudioRendererTest() override { return call("StopAudioRendererTest"); }

    // The calls of one operation since the last clear, as "name(arguments)".
    QStringList of(const QString &name) const { return calls.filter(QRegularExpression("^" + name + "\\(")); }

private:
    // Records first and looks up the result afterwards, so a call that a test makes fail still
    // shows up in the list.
    int call(const QString &name, const QString &arguments = QString())
    {
        calls << QStringLiteral("%1(%2)").arg(name, arguments);
        return results.value(name, 0);
    }
    // Fills in the name even when a failure code is set for the operation, and records nothing.
    int named(const QString &name, const QString &value, CLString &out)
    {
        out = CLString(value);
        return results.value(name, 0);
    }
    // Answers 50 whatever was set before. A test that expects 0 or 60 therefore knows that the
    // value did not come from the card.
    int level(int *out)
    {
        *out = 50;
        return 0;
    }
};

// The factory's parameters have no room for the fixture's card, so it travels through this
// pointer. It owns nothing and is set from SetUp to TearDown.
FakeAudioLayer *g_layer = nullptr;

Service *createAudioService(int, ServiceManager *manager, CLStatusCode *result)
{
    *result = CLStatusCode();
    return new AudioDevicesManager(manager, g_layer);
}

class SoundControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The factory reads the pointer when it runs, so pointer and registration both come before
        // the core that may ask for the service.
        g_layer = &m_layer;
        ServiceManager::RegisterServiceClass(kAudioDevicesServiceId, createAudioService);
        m_core.reset(new SignedInCore("DI-DI"));
        m_controller.reset(new SoundController(m_core->communicator()));
    }

    // Undoes SetUp backwards: the controller goes before the core whose communicator it was given,
    // and the pointer is cleared when both are gone.
    void TearDown() override
    {
        m_controller.reset();
        m_core.reset();
        g_layer = nullptr;
    }

    // A property that is not set reads as an empty string.
    QString property(int id) { return m_core->configuration().GetQString(id, QString(), nullptr); }

    FakeAudioLayer m_layer;
    std::unique_ptr<SignedInCore> m_core;
    std::unique_ptr<SoundController> m_controller;
};

} // namespace

TEST_F(SoundControllerTest, SavedDevicesGoToTheFrontOfThePreferenceList)
{
    QStringList speakers;
    EXPECT_EQ(m_controller->speakers(speakers), 2) << "stops at the first empty name";
    EXPECT_EQ(speakers, QStringList({"Speakers A", "Headset"}));

    // The rows build on each other, starting from the card's order A, B, C. Saving "Mic B" moves
    // it to the front. "USB Mic" is not on the card's list, yet it is stored first, while the
    // preferred microphone stays "Mic B", the first stored name the card knows. "Mic C" then moves
    // forward without leaving a second entry behind.
    struct Case
    {
        const char *device;
        const char *stored;
        const char *preferred;
    } cases[] = {
        {"Mic B", "Mic B;Mic A;Mic C", "Mic B"},
        {"USB Mic", "USB Mic;Mic B;Mic A;Mic C", "Mic B"},
        {"Mic C", "Mic C;USB Mic;Mic B;Mic A", "Mic C"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.device);
        ASSERT_TRUE(m_controller->saveMicrophoneSelection(QString::fromLatin1(c.device)));
        EXPECT_EQ(property(CM_PROP_CALL_SETTINGS_AUDIO_INPUT_SELECTED_DEVICES), QString::fromLatin1(c.stored));
        EXPECT_EQ(m_controller->preferredMicrophone(), QString::fromLatin1(c.preferred));
    }
    EXPECT_FALSE(m_controller->saveMicrophoneSelection(QString()));
    EXPECT_FALSE(m_controller->setMicrophoneSelection(QString()));

    // The active speaker is not switched again, but the extra ring devices are re-applied.
    m_core->configuration().SetStringValue(CM_PROP_CALL_SETTINGS_AUDIO_ADDITIONAL_RING_DEVICES, CLString(u"*"), false);
    m_layer.calls.clear();
    // The speaker is already the active one, so the failing ring devices are what turns the answer
    // to false.
    m_layer.results.insert(QStringLiteral("SetRingDevices"), 1);
    EXPECT_FALSE(m_controller->setSpeakerSelection(QStringLiteral("Speakers A")));
    EXPECT_TRUE(m_layer.of("SetSpeakerDevice").isEmpty());
    EXPECT_EQ(m_layer.of("SetRingDevices"), QStringList({"SetRingDevices(*)"}));

    // Volumes and mute are stored only when the device took them.
    m_layer.results.insert(QStringLiteral("SetSpeakerVolume"), 1);
    EXPECT_FALSE(m_controller->saveSpeakerVolume(30));
    // Neither the refused 30 nor the card's 50 may appear here.
    EXPECT_EQ(m_controller->speakerVolume(), 0);
    ASSERT_TRUE(m_controller->saveMicrophoneVolume(60));
    EXPECT_EQ(m_controller->microphoneVolume(), 60);
    QSignalSpy micMuted(m_controller.get(), &SoundController::microphoneMuteChanged);
    ASSERT_TRUE(m_controller->setMicrophoneMute(true));
    EXPECT_TRUE(m_controller->microphoneMute());
    ASSERT_EQ(micMuted.size(), 1);
}

TEST_F(SoundControllerTest, StoredPreferencesTakeEffectAtSignInOnlyWhenThereAreAny)
{
    // Nothing is stored at this first sign-in, so the card's own volume and level must be left
    // alone.
    ASSERT_TRUE(m_core->signIn());
    EXPECT_TRUE(m_layer.of("SetSpeakerVolume").isEmpty());
    EXPECT_TRUE(m_layer.of("SetMicroLevel").isEmpty());
    // The user's settings, stored for the next sign-in.
    ConfigurationManager &configuration = m_core->configuration();
    configuration.SetStringValue(
        CM_PROP_CALL_SETTINGS_AUDIO_OUTPUT_SELECTED_DEVICES, CLString(u"Headset;Speakers A"), true);
    configuration.SetIntValue(CM_PROP_CALL_SETTINGS_AUDIO_OUTPUT_VOLUME, 40, true);
    configuration.SetBoolValue(CM_PROP_CALL_SETTINGS_AUDIO_OUTPUT_MUTE, true, true);
    configuration.SetStringValue(CM_PROP_CALL_SETTINGS_AUDIO_INPUT_SELECTED_DEVICES, CLString(u"Gone"), true);
    configuration.SetIntValue(CM_PROP_CALL_SETTINGS_AUDIO_INPUT_VOLUME, 55, true);
    ASSERT_TRUE(m_core->signOut());
    // The microphone switch is made to fail to show that the stored level of 55 is still sent
    // afterwards.
    m_layer.results.insert(QStringLiteral("SetMicroDevice"), 1);
    QSignalSpy speakerMuted(m_controller.get(), &SoundController::speakerMuteChanged);
    // Emptied between sign-out and sign-in, so the lists below hold the calls of the second
    // sign-in alone.
    m_layer.calls.clear();
    ASSERT_TRUE(m_core->signIn());
    EXPECT_EQ(m_layer.of("SetSpeakerDevice"), QStringList({"SetSpeakerDevice(Headset)"}));
    EXPECT_EQ(m_layer.of("SetSpeakerVolume"), QStringList({"SetSpeakerVolume(40)"}));
    EXPECT_EQ(m_layer.of("SetSpeakerMute"), QStringList({"SetSpeakerMute(1)"}));
    ASSERT_EQ(speakerMuted.size(), 1);
    EXPECT_TRUE(speakerMuted.at(0).at(0).toBool());
    EXPECT_EQ(m_layer.of("SetMicroDevice"), QStringList({"SetMicroDevice(Gone)"}));
    EXPECT_EQ(m_layer.of("SetMicroLevel"), QStringList({"SetMicroLevel(55)"})) << "applied after a failed switch";

    // A removed CM_PROP_CALL_SETTINGS_AUDIO_ADDITIONAL_RING_DEVICES changes nothing; a set one applies at once.
    m_layer.calls.clear();
    configuration.UnsetValue(CM_PROP_CALL_SETTINGS_AUDIO_ADDITIONAL_RING_DEVICES, false);
    // Draining first makes the empty list mean that no call was made, not that one is still
    // waiting.
    QueuedPoster::DrainAll();
    EXPECT_TRUE(m_layer.of("SetRingDevices").isEmpty());
    configuration.SetStringValue(CM_PROP_CALL_SETTINGS_AUDIO_ADDITIONAL_RING_DEVICES, CLString(u"*"), false);
    QueuedPoster::DrainAll();
    EXPECT_EQ(m_layer.of("SetRingDevices"), QStringList({"SetRingDevices(*)"}));
}

TEST_F(SoundControllerTest, RingsLoopedAloneAndOnceOverAConversation)
{
    ASSERT_TRUE(m_core->signIn());
    // A new ring tone reloads both tones.
    m_core->configuration().SetStringValue(
        CM_PROP_VOICEMAIL_SETTINGS_AUDIO_CUSTOM_NOTIFICATION, CLString(u"/tones/pop.wav"), false);
    m_core->configuration().SetStringValue(
        CM_PROP_CALL_SETTINGS_EXTERNAL_CALL_RINGTONE_FILE, CLString(u"/tones/ring.wav"), false);
    QueuedPoster::DrainAll();
    // The steps share one controller, so their order matters. Ringing alone loops the ring tone in
    // slot 0; ringing during a conversation plays the other tone once in slot 1. In the fifth step
    // the conversation ends while the ringing goes on, which brings the loop back. In the last one
    // nothing rings any more, so no call is expected.
    struct Step
    {
        void (SoundController::*operation)();
        QStringList calls;
    } steps[] = {
        {&SoundController::ringingStarted, {"RingOnDevices(0,/tones/ring.wav,loop)"}},
        {&SoundController::activeCallStarted, {"StopRinging(0)", "StopRinging(1)"}},
        {&SoundController::ringingStopped, {"StopRinging(0)", "StopRinging(1)"}},
        {&SoundController::ringingStarted, {"RingOnDevices(1,/tones/pop.wav,once)"}},
        {&SoundController::activeCallEnded, {"RingOnDevices(0,/tones/ring.wav,loop)"}},
        {&SoundController::activeCallStarted, {"StopRinging(0)", "StopRinging(1)"}},
        {&SoundController::ringingStopped, {"StopRinging(0)", "StopRinging(1)"}},
        {&SoundController::activeCallEnded, {}},
    };
    int index = 0;
    for (const Step &step : steps) {
        SCOPED_TRACE(index++);
        m_layer.calls.clear();
        (m_controller.get()->*step.operation)();
        // Other calls the controller makes when a conversation starts or ends are filtered out;
        // the order of the remaining ones is still compared.
        EXPECT_EQ(m_layer.calls.filter(QRegularExpression("^(RingOnDevices|StopRinging)")), step.calls);
    }
}

TEST_F(SoundControllerTest, AMuteChosenForACallEndsWithTheLastCallInConversation)
{
    ASSERT_TRUE(m_core->signIn());
    QSignalSpy muted(m_controller.get(), &SoundController::microphoneMuteChanged);
    // Two conversations are opened so that the first end leaves one running. The call's mute has
    // to survive that one and fall with the second.
    m_controller->activeCallStarted();
    m_controller->activeCallStarted();
    m_layer.calls.clear();
    ASSERT_TRUE(m_controller->setCallMicrophoneMute(true));
    EXPECT_EQ(m_layer.of("SetMicroMute"), QStringList({"SetMicroMute(1)"}));
    EXPECT_TRUE(m_controller->microphoneMuteInEffect()) << "a second call window shows it";
    EXPECT_FALSE(m_controller->microphoneMute()) << "the settings keep their mute";
    m_controller->activeCallEnded();
    EXPECT_TRUE(m_controller->microphoneMuteInEffect()) << "one call is still in conversation";

    m_layer.calls.clear();
    m_controller->activeCallEnded();
    EXPECT_EQ(m_layer.of("SetMicroMute"), QStringList({"SetMicroMute(0)"}));
    EXPECT_FALSE(m_controller->microphoneMuteInEffect());
    ASSERT_FALSE(muted.isEmpty());
    EXPECT_FALSE(muted.last().at(0).toBool()) << "every call window learns it";

    // A mute the settings hold comes back after a call that lifted it.
    ASSERT_TRUE(m_controller->saveMicrophoneMute(true));
    m_controller->activeCallStarted();
    // The call is now unmuted while the settings still say muted. Its end has to send
    // SetMicroMute(1), the settings' value, and not simply unmute.
    ASSERT_TRUE(m_controller->setCallMicrophoneMute(false));
    m_layer.calls.clear();
    m_controller->activeCallEnded();
    EXPECT_EQ(m_layer.of("SetMicroMute"), QStringList({"SetMicroMute(1)"}));
    EXPECT_TRUE(m_controller->microphoneMuteInEffect());
    EXPECT_TRUE(m_controller->microphoneMute());
}
