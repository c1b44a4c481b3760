// The shipped ring and notification tones, found through the default settings
// beside the program and played by the sound layer on the fake sound devices.
#include "LsanSuppressions.h"
#include "SoundController.h"
#include "SoundFileLocator.h"

#include "FakeAudioDevices.h"
#include "SignedInCore.h"

#include "AddressBookController.h"
#include "AddressBookModel.h"
#include "CallsController.h"
#include "CallsModel.h"
#include "CallsOperations.h"
#include "SingleCallWidget.h"

#include "../../zorv/zorv_p.h"

#include <QFileInfo>
#include <QToolButton>

#include <gtest/gtest.h>

// Fontconfig keeps the pattern of the first font matched for drawn text in a
// cache that it never frees.
extern "C" const char *LumadeskLsanSuppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace {

// The tones' own pitches (scripts/make-sounds.sh); the sound layer's built-in
// ring, which a missing file would fall back to, has neither.
constexpr double kRingtoneHz = 784.0;
constexpr double kNotificationHz = 1175.0;
// Rings on the bridge's own device: the first that both captures and plays.
const std::string kHeadset = "Fake Headset";

} // namespace

TEST(SoundFileLocatorTest, RelativeSettingsLiveUnderTheProgramsFolder)
{
    const struct
    {
        const char *stored;
        const char *resolved;
    } cases[] = {
        {"resources/sounds/pop.wav", "/opt/lumadesk/resources/sounds/pop.wav"},
        // A profile written on Windows.
        {"resources\\sounds\\call-ringing_incoming.wav", "/opt/lumadesk/resources/sounds/call-ringing_incoming.wav"},
        // A user's own file stays where it is.
        {"/home/ana/Music/bell.wav", "/home/ana/Music/bell.wav"},
        {"", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(SoundFileLocator::resolve(QString::fromUtf8(c.stored), QStringLiteral("/opt/lumadesk")),
            QString::fromUtf8(c.resolved));
    }
}

// The test account's demo calls ring through their call windows: the first
// with the shipped ring tone; the second, once the first is answered, with one
// notification tone over the conversation.
TEST(ShippedTonesTest, ADemoCallRingsWithTheShippedToneAndOneOverAConversationPops)
{
    // Declared first, so that it outlives the core, which takes the SIP stack
    // down with the devices' streams.
    FakeAudioDevices devices {{{"Fake Microphone", 1, 0}, {"Fake Speaker", 0, 1}, {kHeadset, 1, 1}}};
    SignedInCore core("DI-DI");
    // The core brought the SIP stack up; its sound layer plays on the fake devices.
    devices.setDeliveryLock(&zorv_internal::state().apiLock);
    ASSERT_TRUE(devices.install());

    AddressBookController addressBook(core.communicator());
    CallsController controller(core.communicator(), addressBook.addressBookModel());
    SoundController sounds(core.communicator());
    ASSERT_TRUE(core.signIn());
    // The defaults name files that the build put beside this program.
    for (int property :
        {CM_PROP_CALL_SETTINGS_EXTERNAL_CALL_RINGTONE_FILE, CM_PROP_VOICEMAIL_SETTINGS_AUDIO_CUSTOM_NOTIFICATION}) {
        const QString stored = core.configuration().GetQString(property, QString(), nullptr);
        EXPECT_TRUE(QFileInfo(SoundFileLocator::resolve(stored)).isFile()) << stored.toStdString();
    }
    SingleCallWidget::Services services;
    services.callsModel = controller.callsModel();
    services.communicator = core.communicator();
    services.soundController = &sounds;
    services.contacts = addressBook.addressBookModel();

    // Whether the headset heard the tone since the last clear, allowing a
    // loaded machine three seconds.
    auto hears = [&](double hz) { return RunEventsUntil([&] { return devices.toneShare(kHeadset, hz) > 0.5; }, 3000); };
    core.communicator()->GetCallsOperations()->GenerateDemoCalls();
    QueuedPoster::DrainAll();
    ASSERT_EQ(controller.callsModel()->rowCount(), 2);
    devices.clearRecordings();
    {
        SingleCallWidget first(controller.callsModel()->index(0, 0), services);
        first.show();
        EXPECT_TRUE(hears(kRingtoneHz)) << devices.toneShare(kHeadset, kRingtoneHz);

        first.findChild<QToolButton *>(QStringLiteral("acceptButton"))->click();
        QueuedPoster::DrainAll();
        ASSERT_TRUE(RunEventsUntil([&] { return first.windowTitle().startsWith(QStringLiteral("Active")); }, 5000))
            << first.windowTitle().toStdString();
        // The bridges settle first, so that no ring is still on its way.
        RunEventsUntil([] { return false; }, 200);
        devices.clearRecordings();
        SingleCallWidget second(controller.callsModel()->index(1, 0), services);
        second.show();
        EXPECT_TRUE(hears(kNotificationHz)) << devices.toneShare(kHeadset, kNotificationHz);
    }
    core.signOut();
}
