/*
 * Drives a real settings page against a live sound controller whose devices are fakes, and checks
 * what the page changes at once, what it stores and what it refuses. The application, its login
 * and the installed devices outlive the single test, so SetUp() writes the stored settings back to
 * known values before it builds and loads a fresh page. The tests then work the page's widgets as
 * a user would and read the outcome from the controller, the configuration or the fake's
 * recording. Each change follows the same path: load(), a widget change, then cancel() or save().
 */
#include "SoundSetupPage.h"

#include "ConfigurationManager.h"
#include "ConfigurationProperties.h"
#include "FakeAudioDevices.h"
#include "OperatorManager.h"
#include "RingtoneFile.h"
#include "SoundController.h"
#include "TestApplication.h"
#include "zorv_p.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <cmath>
#include <memory>

#include <sys/stat.h>

namespace {

// These names serve both as the fake devices' names and as the texts looked for in the page's
// boxes. The headset is set up with 1 for both directions, so it can be chosen as speaker and as
// microphone, which lets a test switch either box away from its stored device.
const QString kMicrophone = QStringLiteral("Fake Microphone");
const QString kSpeaker = QStringLiteral("Fake Speaker");
const QString kHeadset = QStringLiteral("Fake Headset");

class SoundSetupPageTest : public ::testing::Test
{
protected:
    // Sets the active device as well as the stored one, because an earlier test may have saved
    // others: ChangesActAtOnceAndCancelRestores ends with the headset, volume 40 and a muted
    // microphone stored. The volumes 70 and 60 are the numbers that test expects on the sliders. A
    // failed ASSERT here leaves page null, and the test body is then not run.
    void SetUp() override
    {
        TestApplication &app = application();
        ASSERT_TRUE(app.communicator()->GetOperatorManager()->SetCurrentOperator(OperatorManager::OPCO_KS_PT));
        QCoreApplication::processEvents();
        if (app.communicator()->GetState().state != Communicator::COMMUNICATOR_STARTED) {
            ASSERT_TRUE(app.login(QStringLiteral("plink"), QStringLiteral("secret")));
            ASSERT_TRUE(waitForState(Communicator::COMMUNICATOR_STARTED));
        }
        if (!s_devices) {
            // Installed once: the stack keeps the devices in its table until it ends.
            s_devices = new FakeAudioDevices(std::vector<FakeAudioDevices::Device> {
                {kMicrophone.toStdString(), 1, 0}, {kSpeaker.toStdString(), 0, 1}, {kHeadset.toStdString(), 1, 1}});
            s_devices->setDeliveryLock(&zorv_internal::state().apiLock);
            ASSERT_TRUE(s_devices->install());
        }
        ASSERT_TRUE(sound()->setSpeakerSelection(kSpeaker));
        ASSERT_TRUE(sound()->saveSpeakerSelection(kSpeaker));
        ASSERT_TRUE(sound()->setMicrophoneSelection(kMicrophone));
        ASSERT_TRUE(sound()->saveMicrophoneSelection(kMicrophone));
        ASSERT_TRUE(sound()->saveSpeakerVolume(70));
        ASSERT_TRUE(sound()->saveSpeakerMute(false));
        ASSERT_TRUE(sound()->saveMicrophoneVolume(60));
        ASSERT_TRUE(sound()->saveMicrophoneMute(false));
        page.reset(new SoundSetupPage);
        page->load();
    }

    void TearDown() override { page.reset(); }

    static SoundController *sound() { return application().soundController(); }
    // Finds the which-th child of that type and object name, counted from 0. With too few children
    // the expectation records the failure but does not stop the test, and value() returns null.
    template <typename T> T *part(const char *name, int which = 0)
    {
        const QList<T *> found = page->findChildren<T *>(QLatin1String(name));
        EXPECT_GT(found.size(), which) << name;
        return found.value(which);
    }
    // Boxes and sliders are picked by their order among the page's children: 0 is the speaker's, 1
    // the microphone's. Another box or slider placed ahead of them in the page would shift these
    // numbers.
    QComboBox *box(int which) { return page->findChildren<QComboBox *>().value(which); }
    QSlider *slider(int which) { return page->findChildren<QSlider *>().value(which); }

    std::unique_ptr<SoundSetupPage> page;
    static FakeAudioDevices *s_devices;
};

FakeAudioDevices *SoundSetupPageTest::s_devices = nullptr;

} // namespace

// Device, volume and mute changes act on the devices at once; Cancel puts the
// stored ones back, Save makes the new ones stored.
TEST_F(SoundSetupPageTest, ChangesActAtOnceAndCancelRestores)
{
    QComboBox *speakers = box(0);
    // A box that is not editable ignores setCurrentText() for a text it does not list, so the
    // headset's presence is checked first.
    ASSERT_GE(speakers->findText(kHeadset), 0);
    EXPECT_EQ(speakers->currentText(), kSpeaker);
    EXPECT_EQ(slider(0)->value(), 70);
    EXPECT_EQ(slider(1)->value(), 60);

    // Setting the text from code emits the box's change signals but not activated(), so the page
    // has to react to the change itself for this to reach the device.
    speakers->setCurrentText(kHeadset);
    EXPECT_EQ(sound()->activeSpeaker(), kHeadset);
    box(1)->setCurrentText(kHeadset);
    EXPECT_EQ(sound()->activeMicrophone(), kHeadset);
    slider(1)->setValue(20);
    EXPECT_EQ(sound()->microphoneVolume(), 60) << "stored only on Save";

    EXPECT_TRUE(page->cancel());
    EXPECT_EQ(sound()->activeSpeaker(), kSpeaker);
    EXPECT_EQ(sound()->activeMicrophone(), kMicrophone);

    page->load();
    box(0)->setCurrentText(kHeadset);
    slider(0)->setValue(40);
    part<QToolButton>("muteButton", 1)->click();
    // Muting moves the slider from 60 to 0, yet Save must keep 60 as the volume and store the mute
    // beside it. Storing the slider's 0 would leave an unmute with nothing to restore.
    EXPECT_EQ(slider(1)->value(), 0);
    EXPECT_TRUE(page->save());
    EXPECT_EQ(sound()->preferredSpeaker(), kHeadset);
    EXPECT_EQ(sound()->speakerVolume(), 40);
    EXPECT_TRUE(sound()->microphoneMute());
    EXPECT_EQ(sound()->microphoneVolume(), 60) << "the volume an unmute restores";
}

// While the page is on show the meter follows the microphone's tone, also
// with the speaker muted (nothing is played to it then).
TEST_F(SoundSetupPageTest, TheMeterShowsTheMicrophoneLevel)
{
    auto *meter = page->findChild<QProgressBar *>();
    ASSERT_NE(meter, nullptr);
    meter->setValue(0);
    part<QToolButton>("muteButton", 0)->click();
    int tx = 0;
    int rx = 0;
    page->setActive(true);
    // The result rests on the meter alone; the levels are read at each poll so that the failure
    // message can show the last ones.
    ASSERT_TRUE(waitUntil([&] {
        sound()->audioLevels(&tx, &rx);
        return meter->value() > 10;
    })) << "levels "
        << tx << "/" << rx;
    page->setActive(false);
    EXPECT_TRUE(page->cancel());
}

namespace {

// A mono 16-bit WAV file of a 440 Hz tone.
bool writeWav(const QString &path, int milliseconds)
{
    const int rate = 8000;
    // For 2000 ms this gives 16000 samples, or 32000 bytes of data.
    const int samples = rate * milliseconds / 1000;
    QByteArray data;
    for (int i = 0; i < samples; ++i) {
        const qint16 value = qint16(8000 * std::sin(2 * M_PI * 440 * i / rate));
        data.append(char(value & 0xff)).append(char((value >> 8) & 0xff));
    }
    // Copies: raw data over the argument would outlive it.
    auto le32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char *>(&v), 4); };
    auto le16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char *>(&v), 2); };
    // The header takes 44 bytes, and the RIFF size counts all that follows its own first 8: 36 +
    // 32000 = 32036 for the two-second tone. The channel count lies at offset 22, the rate at 24,
    // the block size at 32, the bits per sample at 34 and the data size at 40; the patched files
    // below rely on these offsets.
    QByteArray file = "RIFF" + le32(36 + data.size()) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(rate)
        + le32(rate * 2) + le16(2) + le16(16) + "data" + le32(data.size()) + data;
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(file) == file.size();
}

} // namespace

// A ringtone that cannot be played shows the error and keeps the stored path;
// a special or enormous file is refused without being read. A WAV file plays
// on the chosen speaker and becomes the path that Save stores.
TEST_F(SoundSetupPageTest, RingtoneFilesArePlayedOrRefused)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString wav = dir.filePath(QStringLiteral("ring.wav"));
    ASSERT_TRUE(writeWav(wav, 2000));
    const QString text = dir.filePath(QStringLiteral("notes.wav"));
    QFile notes(text);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly) && notes.write("just some words, not a sound") > 0);
    notes.close();
    const QString huge = dir.filePath(QStringLiteral("huge.wav"));
    QFile big(huge);
    // The start is that of a WAV file, so the refusal has to come from the size, one byte over the
    // limit. The explicit length 12 keeps the zero bytes inside the literal.
    ASSERT_TRUE(big.open(QIODevice::WriteOnly) && big.write(QByteArray("RIFF\0\0\0\0WAVE", 12)) == 12);
    ASSERT_TRUE(big.resize(RingtoneFile::MaxBytes + 1));
    big.close();
    // Opening a pipe for reading normally blocks until a writer comes, and none does here, so a
    // page that simply opened the file would hang the test.
    const QString fifo = dir.filePath(QStringLiteral("pipe.wav"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // WAV files the player cannot play: the good one with a field changed or cut short.
    QFile good(wav);
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    // This local hides the fixture's sound() for the rest of the test.
    const QByteArray sound = good.readAll();
    good.close();
    // Overwrites value.size() bytes at offset, then cuts the copy to size bytes. A file that
    // cannot be written gives a null path, which the check after the list catches.
    const auto patched = [&](const char *name, int offset, QByteArray value, int size) {
        QByteArray bytes = sound;
        bytes.replace(offset, value.size(), value);
        bytes.truncate(size);
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile out(path);
        return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() ? path : QString();
    };
    // The last two are less plain: header-only still announces 32000 bytes of data but ends at
    // byte 44, and eight-bit sets the block size to 1 and the bits per sample to 8 in one
    // four-byte patch at 32.
    const QStringList unplayable = {
        patched("no-channels.wav", 22, QByteArray(2, '\0'), sound.size()),
        patched("zero-hertz.wav", 24, QByteArray(4, '\0'), sound.size()),
        patched("empty-data.wav", 40, QByteArray(4, '\0'), 44),
        patched("header-only.wav", 0, QByteArray(), 44),
        patched("eight-bit.wav", 32, QByteArray("\1\0\x08\0", 4), sound.size()),
    };
    ASSERT_FALSE(unplayable.contains(QString()));
    const QString mp3 = dir.filePath(QStringLiteral("song.mp3"));
    QFile song(mp3);
    ASSERT_TRUE(song.open(QIODevice::WriteOnly)
        && song.write(QByteArray("ID3\x03\0\0\0\0\0\x0f", 10) + QByteArray(64, '\xff')) > 0);
    song.close();

    QString chosen;
    // The chooser answers with whatever chosen holds at the moment of the click, so each case sets
    // it first. It is captured by reference and serves only while this test body runs.
    page->setOpenFileChooser([&](const QString &, const QString &, const QString &) { return chosen; });
    auto *error = page->findChild<QLabel *>(QStringLiteral("ringtoneErrorLabel"));
    ASSERT_NE(error, nullptr);
    QToolButton *browse = part<QToolButton>("browseButton");
    // Read rather than assumed, since SetUp() does not reset the ringtone.
    const QString before = page->ringtonePath();
    // Each refusal says why, naming the file, and stays until the next choice.
    const QString unreadable = SoundSetupPage::tr("\"%1\" cannot be read. Choose another file for the ringtone.");
    const QString notWave = SoundSetupPage::tr("\"%1\" is not a WAV sound file. Choose a WAV file for the ringtone.");
    const QString badWave = SoundSetupPage::tr(
        "\"%1\" is a WAV file in a form that cannot be played. Choose another WAV file for the ringtone.");
    QList<QPair<QString, QString>> refused = {{dir.filePath(QStringLiteral("missing.wav")), unreadable},
        {text, notWave}, {mp3, notWave}, {huge, unreadable}, {fifo, unreadable}, {dir.path(), unreadable}};
    for (const QString &path : unplayable)
        refused.append({path, badWave});
    for (const auto &bad : refused) {
        SCOPED_TRACE(bad.first.toStdString());
        chosen = bad.first;
        browse->click();
        // isHidden() looks at the label's own state; isVisible() would also need the page to be on
        // screen, and the test never shows it.
        EXPECT_FALSE(error->isHidden());
        EXPECT_EQ(error->text(), bad.second.arg(QFileInfo(bad.first).fileName()));
        EXPECT_EQ(page->ringtonePath(), before);
    }

    chosen = wav;
    browse->click();
    EXPECT_EQ(page->ringtonePath(), wav);
    EXPECT_TRUE(error->isHidden()) << "a good file takes the reason away";
    auto *field = page->findChild<QLineEdit *>();
    // The field shows the bare file name while ringtonePath() keeps the full path.
    EXPECT_EQ(field->text(), QStringLiteral("ring.wav"));
    EXPECT_EQ(
        field->toolTip(), SoundSetupPage::tr("The selected file for ringtone is %1").arg(QStringLiteral("ring.wav")));

    page->setActive(true);
    // Emptied before the click, so that a peak can only come from sound played after this point.
    // The tone's amplitude is 8000, which leaves the threshold of 1000 ample room for a lowered
    // volume.
    s_devices->clearRecordings();
    QToolButton *play = part<QToolButton>("playSoundButton");
    play->click();
    EXPECT_TRUE(play->isChecked());
    EXPECT_TRUE(waitUntil([&] { return s_devices->peak(kSpeaker.toStdString()) > 1000; }));
    page->setActive(false);
    EXPECT_FALSE(play->isChecked()) << "leaving the page stops the test";

    EXPECT_TRUE(page->save());
    // Read from the configuration itself, not from the page, to prove that the full path was
    // stored.
    EXPECT_EQ(application().communicator()->GetConfigurationManager()->GetQString(
                  CM_PROP_CALL_SETTINGS_EXTERNAL_CALL_RINGTONE_FILE, nullptr),
        wav);
}
