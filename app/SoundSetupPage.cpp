/*
 * Shows the user's sound devices, their volumes and mutes and the ringtone, and applies device
 * choices at once to the SoundController so that they can be heard while the page is open. load()
 * fills the widgets from the controller and the settings under signal blockers, so that the slots
 * run for the user's changes and not for the filling. The slots pass each device change on and set
 * m_modified, which decides whether save() stores more than the two device names and whether
 * cancel() has anything to put back. While the page is active, an audio loopback runs and a timer
 * polls it for the microphone meter; the page stops both, and a running ringtone test, before it
 * saves, cancels, opens the file dialog or switches the speaker.
 */
#include "SoundSetupPage.h"

#include "ConfigurationManager.h"
#include "ConfigurationProperties.h"
#include "LogTag.h"
#include "OrbilineApplication.h"
#include "RingtoneFile.h"
#include "SoundController.h"
#include "StateIcon.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const LogTag kTag(u"QB_GUI");

constexpr int kSectionSpacing = 20;
constexpr int kSmallSpacing = 5;
constexpr int kGridSpacing = 10;
constexpr int kVolumeRowSpacing = 2;
// Where both sliders stand until a load puts the controller's volume on them.
constexpr int kStartVolume = 50;
constexpr int kMaxVolume = 100;
// More speakers than this make "ring on all" a choice.
constexpr int kRingOnAllMinimum = 2;

// The stored value that means every speaker rings: save() writes it for a ticked box, and
// loadSpeakers() ticks the box only on an exact match.
const char kRingOnAll[] = "*";

// Clears the box, adds the names and selects the active one.
void fillDeviceBox(QComboBox *box, const QStringList &names, const QString &active)
{
    // Without the blocker, clearing and refilling would emit currentIndexChanged and run the
    // selection slots, which switch the device and mark the page modified.
    const QSignalBlocker blocker(box);
    box->clear();
    box->addItems(names);
    // An empty box selects its first item when items are added, so that one stays selected when no
    // device is active or the active name is not in the list.
    if (!active.isEmpty())
        box->setCurrentText(active);
}

QSlider *volumeSlider()
{
    // Made without a parent: the page takes ownership when the layout holding the slider is
    // installed on it.
    auto *slider = new QSlider(Qt::Horizontal);
    slider->setRange(0, kMaxVolume);
    slider->setValue(kStartVolume);
    slider->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Preferred);
    return slider;
}

QHBoxLayout *volumeRow(QToolButton *mute, QSlider *slider)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kVolumeRowSpacing);
    row->addWidget(mute, 0, Qt::AlignLeft);
    row->addWidget(slider, 1);
    auto *icon = new QToolButton;
    icon->setObjectName(QStringLiteral("soundIcon"));
    icon->setIcon(StateIcon::make(QStringLiteral(":/images/v2/Settings/sound.png")));
    // A picture at the loud end of the slider and not a button: disabled, it takes no clicks.
    icon->setEnabled(false);
    row->addWidget(icon, 0, Qt::AlignRight);
    return row;
}

QLabel *optionLabel()
{
    auto *label = new QLabel;
    label->setObjectName(QStringLiteral("configurationOptionLabel"));
    return label;
}

} // namespace

SoundSetupPage::SoundSetupPage(QWidget *parent)
    : ConfigurationPage(parent)
    , m_title(new QLabel)
    , m_description(new QLabel)
    , m_ringtoneCaption(optionLabel())
    , m_ringtoneField(new QLineEdit)
    , m_ringtoneError(new QLabel)
    , m_ringOnAll(new QCheckBox)
    , m_browse(new QToolButton)
    , m_speakerCaption(optionLabel())
    , m_speakerBox(new QComboBox)
    , m_speakerVolumeCaption(optionLabel())
    , m_speakerMute(new QToolButton)
    , m_speakerSlider(volumeSlider())
    , m_play(new QToolButton)
    , m_microphoneCaption(optionLabel())
    , m_microphoneBox(new QComboBox)
    , m_microphoneMute(new QToolButton)
    , m_microphoneSlider(volumeSlider())
    , m_microphoneVolumeCaption(optionLabel())
    , m_levelMeter(new QProgressBar)
    , m_noSpeaker(new QLabel)
    , m_noMicrophone(new QLabel)
    , m_levelTimer(new QTimer(this))
{
    // The widgets are made without parents and pass to the page with its layouts; only the timer
    // needs the page as its parent from the start.
    m_ringtoneCaption->setBuddy(m_ringtoneField);
    // The field only displays the file's name. The full path is kept in m_ringtonePath, and a new
    // one comes in through the browse button.
    m_ringtoneField->setEnabled(false);
    m_ringtoneField->setAttribute(Qt::WA_MacShowFocusRect, false);
    // Its own height whatever the page's: the browse button grows to it, not it to the page.
    m_ringtoneField->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    m_ringtoneError->setObjectName(QStringLiteral("ringtoneErrorLabel"));
    m_ringtoneError->setWordWrap(true);
    m_ringtoneError->hide();
    m_browse->setObjectName(QStringLiteral("browseButton"));
    m_browse->setText(QStringLiteral("..."));
    m_browse->setIcon(StateIcon::make(QStringLiteral(":/images/v2/Settings/browse.png")));
    m_browse->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding);
    m_speakerCaption->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Preferred);
    m_microphoneCaption->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Preferred);
    m_speakerVolumeCaption->setBuddy(m_speakerSlider);
    m_microphoneVolumeCaption->setBuddy(m_microphoneSlider);
    m_speakerMute->setObjectName(QStringLiteral("muteButton"));
    m_speakerMute->setCheckable(true);
    m_speakerMute->setIcon(StateIcon::make(
        QStringLiteral(":/images/v2/Settings/speaker.png"), QStringLiteral(":/images/v2/Settings/speaker_mute.png")));
    m_microphoneMute->setObjectName(QStringLiteral("muteButton"));
    m_microphoneMute->setCheckable(true);
    m_microphoneMute->setIcon(StateIcon::make(QStringLiteral(":/images/v2/Settings/microphone.png"),
        QStringLiteral(":/images/v2/Settings/microphone_mute.png")));
    m_play->setObjectName(QStringLiteral("playSoundButton"));
    m_play->setCheckable(true);
    m_play->setIcon(StateIcon::make(
        QStringLiteral(":/images/v2/Settings/play.png"), QStringLiteral(":/images/v2/Settings/stop.png")));
    for (QToolButton *button : {m_browse, m_speakerMute, m_microphoneMute, m_play})
        setUpClickable(button);
    m_levelMeter->setValue(0);
    m_noSpeaker->setObjectName(QStringLiteral("noSpeakerLabel"));
    m_noMicrophone->setObjectName(QStringLiteral("noMicrophoneLabel"));
    for (QLabel *label : {m_noSpeaker, m_noMicrophone}) {
        label->setWordWrap(true);
        label->hide();
    }
    m_levelMeter->setTextVisible(false);
    m_levelMeter->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Preferred);

    auto *grid = new QGridLayout;
    grid->setSpacing(kGridSpacing);
    grid->setColumnStretch(0, 0);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    // Rows 0 and 1 belong to the speaker, rows 3 and 4 to the microphone, and row 2 holds nothing.
    // The device boxes span columns 1 and 2; below them the slider takes column 1, and the play
    // button or the level meter takes column 2.
    grid->addWidget(m_speakerCaption, 0, 0);
    grid->addWidget(m_speakerBox, 0, 1, 1, 2);
    grid->addWidget(m_speakerVolumeCaption, 1, 0);
    grid->addLayout(volumeRow(m_speakerMute, m_speakerSlider), 1, 1);
    grid->addWidget(m_play, 1, 2, Qt::AlignRight);
    grid->addWidget(m_microphoneCaption, 3, 0);
    grid->addWidget(m_microphoneBox, 3, 1, 1, 2);
    grid->addWidget(m_microphoneVolumeCaption, 4, 0);
    grid->addLayout(volumeRow(m_microphoneMute, m_microphoneSlider), 4, 1);
    grid->addWidget(m_levelMeter, 4, 2, Qt::AlignRight);

    auto *fileRow = new QHBoxLayout;
    fileRow->setContentsMargins(0, 0, 0, 0);
    fileRow->setSpacing(0);
    fileRow->addWidget(m_ringtoneField, 1);
    fileRow->addWidget(m_browse, 0, Qt::AlignRight);
    auto *ringtone = new QVBoxLayout;
    ringtone->setContentsMargins(0, 0, 0, 0);
    ringtone->setSpacing(0);
    ringtone->addWidget(m_ringtoneCaption);
    ringtone->addSpacing(kSmallSpacing);
    ringtone->addLayout(fileRow);
    ringtone->addWidget(m_ringtoneError);
    ringtone->addSpacing(kSmallSpacing);
    ringtone->addWidget(m_ringOnAll);

    QVBoxLayout *layout = createPageLayout(m_title, m_description);
    layout->addLayout(grid);
    // Under the devices, across the page, where a wrapped line gets the height it needs.
    layout->addWidget(m_noSpeaker);
    layout->addWidget(m_noMicrophone);
    layout->addSpacing(kSectionSpacing);
    layout->addLayout(ringtone);
    layout->addSpacing(kSectionSpacing);
    // A page taller than it needs (the dialog kept from a larger font) gives the rest to the stretch alone.
    layout->addStretch(1);

    retranslateLabels();
    // Connected only now, so that the setup above runs no slot and does not mark the page
    // modified.
    connect(m_ringtoneField, &QLineEdit::textChanged, this, &SoundSetupPage::ringtoneChanged);
    connect(m_browse, &QToolButton::clicked, this, &SoundSetupPage::browsePressed);
    connect(
        m_speakerBox, qOverload<int>(&QComboBox::currentIndexChanged), this, &SoundSetupPage::speakerSelectionChanged);
    // The mute buttons are connected by clicked, which setChecked() does not emit. The slider
    // slots rely on this: they release the button themselves, and a toggled connection would run
    // the mute slot and move the slider back to the remembered volume.
    connect(m_speakerMute, &QToolButton::clicked, this, &SoundSetupPage::speakerMutePressed);
    connect(m_speakerSlider, &QSlider::valueChanged, this, &SoundSetupPage::speakerSliderPositionChanged);
    // Connected by toggled, unlike the mute buttons, because stopMicrophoneCapture() ends a
    // ringtone test just by unchecking this button.
    connect(m_play, &QToolButton::toggled, this, &SoundSetupPage::playSoundToggled);
    connect(m_microphoneBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
        &SoundSetupPage::microphoneSelectionChanged);
    connect(m_microphoneMute, &QToolButton::clicked, this, &SoundSetupPage::microphoneMutePressed);
    connect(m_microphoneSlider, &QSlider::valueChanged, this, &SoundSetupPage::microphoneSliderPositionChanged);
    connect(m_levelTimer, &QTimer::timeout, this, &SoundSetupPage::updateMicrophoneTimer);
    connect(m_ringOnAll, &QCheckBox::stateChanged, this, qOverload<>(&SoundSetupPage::setModifiedByUser));
}

// Null when there is no application object, so callers check the result before they use it.
SoundController *SoundSetupPage::sound()
{
    OrbilineApplication *application = OrbilineApplication::instance();
    return application ? application->soundController() : nullptr;
}

bool SoundSetupPage::isAvailable()
{
    return signedIn();
}

// Sets every text of the page anew. Besides the constructor and load(), playSoundToggled() calls
// it, because the play button's tip depends on m_playing.
void SoundSetupPage::retranslateLabels()
{
    m_title->setText(tr("Audio Setup"));
    m_description->setText(tr("Set up your sound devices"));
    m_ringtoneCaption->setText(tr("Ringtone for incoming calls:"));
    // Must be set before ringtoneChanged() runs below, which puts the file name in place of %1:
    // for "ring.wav" the tip ends in "is ring.wav".
    m_tooltipPattern = tr("The selected file for ringtone is %1");
    // The file stays; its tip follows the language.
    if (!m_ringtoneField->text().isEmpty())
        ringtoneChanged(m_ringtoneField->text());
    // Built again from the remembered file and verdict, so that a message already on display
    // changes its language too.
    m_ringtoneError->setText(ringtoneErrorText());
    m_browse->setToolTip(tr("Press to select a file for ringtone"));
    m_browse->setAccessibleName(m_browse->toolTip());
    m_ringOnAll->setText(tr("Ring on all available speakers"));
    m_speakerCaption->setText(tr("Speaker"));
    m_speakerVolumeCaption->setText(tr("Volume"));
    m_microphoneVolumeCaption->setText(tr("Volume"));
    m_speakerMute->setToolTip(tr("Mute speaker"));
    m_speakerMute->setAccessibleName(m_speakerMute->toolTip());
    m_play->setToolTip(m_playing ? tr("Press to stop playing the selected file for ringtone")
                                 : tr("Press to play the selected file for ringtone"));
    m_play->setAccessibleName(m_play->toolTip());
    m_microphoneCaption->setText(tr("Microphone"));
    m_microphoneMute->setToolTip(tr("Mute microphone"));
    m_microphoneMute->setAccessibleName(m_microphoneMute->toolTip());
    m_noSpeaker->setText(tr("No speaker was found. Connect one to hear calls and the ringtone."));
    m_noMicrophone->setText(tr("No microphone was found. Connect one to be heard in calls."));
}

void SoundSetupPage::setModifiedByUser(bool b)
{
    m_modified = b;
}

void SoundSetupPage::setModifiedByUser()
{
    setModifiedByUser(true);
}

// --- loading ---

void SoundSetupPage::load()
{
    // A message about a file tried earlier does not carry over into a new load.
    m_ringtoneError->hide();
    retranslateLabels();
    // Cleared before the devices are loaded, because loadSpeakers() and loadMicrophones() may set
    // it again when they have to choose a device themselves; clearing it afterwards would lose
    // that.
    m_modified = false;
    if (ConfigurationManager *settings = configuration()) {
        // The user's own ringtone comes first, and the incoming-call ringing setting serves when
        // that is empty. The slashes are turned on a copy further down: "C:\Sounds\ring.wav" is
        // shown as "ring.wav", while m_ringtonePath keeps its backslashes for the test and for
        // save().
        m_ringtonePath = settings->GetQString(CM_PROP_CALL_SETTINGS_EXTERNAL_CALL_RINGTONE_FILE, nullptr);
        if (m_ringtonePath.isEmpty())
            m_ringtonePath = settings->GetQString(CM_PROP_CALL_SETTINGS_AUDIO_CALL_RINGING_INCOMING, nullptr);
    }
    // The default path is written the installer's way, with backslashes.
    m_ringtoneField->setText(
        QFileInfo(QString(m_ringtonePath).replace(QLatin1Char('\\'), QLatin1Char('/'))).fileName());
    loadSpeakers();
    loadMicrophones();
}

// Also called when a device switch fails, to bring the box back in line with the controller. Every
// widget whose signal leads to a slot is changed under a blocker, so a reload does not start
// another switch.
void SoundSetupPage::loadSpeakers()
{
    SoundController *controller = sound();
    if (!controller)
        return;
    QStringList names;
    controller->speakers(names);
    if (names.isEmpty())
        kTag.warning(u"SoundSetupPage::load", u"No available speakers found");
    fillDeviceBox(m_speakerBox, names, controller->activeSpeaker());
    // Without a speaker nothing can be played: the page says so rather than blame the file.
    m_noSpeaker->setVisible(names.isEmpty());
    enableSpeakerTools(!names.isEmpty());
    if (names.isEmpty()) {
        m_modified = true;
    } else if (controller->activeSpeaker().isEmpty()) {
        // The box shows its first speaker although the controller has none active, so the shown
        // one is made the selection. That counts as a change, so that save() stores the volumes as
        // well and cancel() goes back to the preferred device.
        controller->setSpeakerSelection(m_speakerBox->currentText());
        m_modified = true;
    }
    {
        // setChecked() would otherwise emit stateChanged and mark the page modified although the
        // user did nothing.
        const QSignalBlocker blocker(m_ringOnAll);
        // Three speakers enable the box, two do not. The tick is loaded either way, so a stored
        // choice is shown and saved back even while it cannot be changed.
        m_ringOnAll->setEnabled(names.size() > kRingOnAllMinimum);
        ConfigurationManager *settings = configuration();
        m_ringOnAll->setChecked(settings
            && settings->GetQString(CM_PROP_CALL_SETTINGS_AUDIO_ADDITIONAL_RING_DEVICES, nullptr)
                == QLatin1String(kRingOnAll));
    }
    const QSignalBlocker sliderBlocker(m_speakerSlider);
    const QSignalBlocker muteBlocker(m_speakerMute);
    const int volume = controller->speakerVolume();
    const bool mute = controller->speakerMute();
    // A muted speaker shows 0 while its real volume waits in m_speakerVolume. With a volume of 70
    // and mute on, the slider stands at 0, and releasing the button brings it to 70.
    if (mute) {
        m_speakerSlider->setValue(0);
        m_speakerVolume = volume;
    } else if (volume > 0) {
        m_speakerSlider->setValue(volume);
        m_speakerVolume = volume;
    }
    m_speakerMute->setChecked(mute);
}

// Works as loadSpeakers() does, with the level meter in place of the ringtone tools: the list is
// refilled without signals, a missing active microphone is replaced by the one shown, and a muted
// one shows 0 while m_microphoneVolume keeps its volume.
void SoundSetupPage::loadMicrophones()
{
    SoundController *controller = sound();
    if (!controller)
        return;
    QStringList names;
    controller->microphones(names);
    if (names.isEmpty())
        kTag.warning(u"SoundSetupPage::load", u"No available microphones found");
    fillDeviceBox(m_microphoneBox, names, controller->activeMicrophone());
    m_noMicrophone->setVisible(names.isEmpty());
    enableMicrophoneTools(!names.isEmpty());
    if (names.isEmpty()) {
        // The meter is hidden without a microphone, and the reset keeps an old level from standing
        // in it when one is found again.
        m_levelMeter->setValue(0);
        m_modified = true;
    } else if (controller->activeMicrophone().isEmpty()) {
        controller->setMicrophoneSelection(m_microphoneBox->currentText());
        m_modified = true;
    }
    const QSignalBlocker sliderBlocker(m_microphoneSlider);
    const QSignalBlocker muteBlocker(m_microphoneMute);
    const int volume = controller->microphoneVolume();
    const bool mute = controller->microphoneMute();
    if (mute) {
        m_microphoneSlider->setValue(0);
        m_microphoneVolume = volume;
    } else if (volume > 0) {
        m_microphoneSlider->setValue(volume);
        m_microphoneVolume = volume;
    }
    m_microphoneMute->setChecked(mute);
}

// --- being shown, the level and the ringtone test ---

void SoundSetupPage::setActive(bool active)
{
    // Stopping depends on m_active, so a page that was not active, or that save() or cancel() has
    // already stopped, is not stopped again.
    if (active)
        startMicrophoneCapture();
    else if (m_active)
        stopMicrophoneCapture();
    m_active = active;
}

// The timer starts only once the loopback runs, since there is no level to read before. An empty
// microphone box has the index -1 and starts nothing.
void SoundSetupPage::startMicrophoneCapture()
{
    SoundController *controller = sound();
    if (controller && m_microphoneBox->currentIndex() >= 0 && controller->startAudioLoopback())
        m_levelTimer->start(LevelIntervalMs);
}

void SoundSetupPage::stopMicrophoneCapture()
{
    // Unchecking a pressed button emits toggled, and playSoundToggled() then stops the ringtone
    // test. If no test runs, the button is already up and nothing is emitted.
    m_play->setChecked(false);
    m_levelTimer->stop();
    if (SoundController *controller = sound())
        controller->stopAudioLoopback();
}

void SoundSetupPage::updateMicrophoneTimer()
{
    SoundController *controller = sound();
    // The levels are the sound device's as the mixer sees it: what it sends to
    // the speaker, and what it receives from the microphone, which the meter shows.
    int toSpeaker = 0;
    int fromMicrophone = 0;
    // When the levels cannot be read, the meter keeps its last value.
    if (controller && controller->audioLevels(&toSpeaker, &fromMicrophone))
        m_levelMeter->setValue(fromMicrophone);
}

// Returns true with the test still playing, so the caller has to stop it. The file is checked
// first, and the controller is asked only for a playable one. On failure the message is shown
// here, and callers need not report it.
bool SoundSetupPage::startRingTest(const QString &file)
{
    SoundController *controller = sound();
    const RingtoneFile::Verdict verdict = RingtoneFile::check(file);
    if (verdict == RingtoneFile::Playable && controller && controller->startRingTest(file)) {
        m_ringtoneError->hide();
        return true;
    }
    // The verdict is still Playable when the controller is absent or refused to play, and
    // ringtoneErrorText() then gives its general message.
    showRingtoneError(file, verdict);
    return false;
}

// The browse button is left out on purpose of the list: a ringtone can be chosen without a
// speaker, as browsePressed() allows.
void SoundSetupPage::enableSpeakerTools(bool enabled)
{
    for (QWidget *tool : std::initializer_list<QWidget *> {m_speakerBox, m_speakerMute, m_speakerSlider, m_play})
        tool->setEnabled(enabled);
}

void SoundSetupPage::enableMicrophoneTools(bool enabled)
{
    for (QWidget *tool : std::initializer_list<QWidget *> {m_microphoneBox, m_microphoneMute, m_microphoneSlider})
        tool->setEnabled(enabled);
    // A meter of no microphone would stand empty: the note under the devices says why.
    m_levelMeter->setVisible(enabled);
}

// Keeps the file name and the verdict rather than the finished text, so that retranslateLabels()
// can build the message in another language.
void SoundSetupPage::showRingtoneError(const QString &file, int verdict)
{
    m_errorFile = QFileInfo(file).fileName();
    m_errorVerdict = verdict;
    m_ringtoneError->setText(ringtoneErrorText());
    m_ringtoneError->show();
}

QString SoundSetupPage::ringtoneErrorText() const
{
    switch (m_errorVerdict) {
    case RingtoneFile::Unreadable:
        return tr("\"%1\" cannot be read. Choose another file for the ringtone.").arg(m_errorFile);
    case RingtoneFile::NotWave:
        return tr("\"%1\" is not a WAV sound file. Choose a WAV file for the ringtone.").arg(m_errorFile);
    case RingtoneFile::UnplayableWave:
        return tr("\"%1\" is a WAV file in a form that cannot be played. Choose another WAV file for the ringtone.")
            .arg(m_errorFile);
    // Reached for a playable file whose test did not start.
    default:
        return tr("The selected file cannot be played in the application!");
    }
}

void SoundSetupPage::playSoundToggled(bool checked)
{
    // m_playing tells whether a test really runs; a signal that brings no change must not start or
    // stop one twice.
    if (checked == m_playing)
        return;
    if (checked) {
        m_playing = startRingTest(m_ringtonePath);
        if (!m_playing) {
            // The test did not start, so the button springs back up without running this slot
            // again for it.
            const QSignalBlocker blocker(m_play);
            m_play->setChecked(false);
        }
    } else {
        SoundController *controller = sound();
        if (!controller || !controller->stopRingTest())
            kTag.warning(u"SoundSetupPage::playSoundToggled", u"Failed to stop ring sound test");
        // Cleared even when stopping failed, so that m_playing agrees with the released button and
        // the next press starts a new test.
        m_playing = false;
    }
    // Switches the play button's tip between playing and stopping.
    retranslateLabels();
}

void SoundSetupPage::ringtoneChanged(QString fileName)
{
    m_ringtoneField->setToolTip(m_tooltipPattern.arg(fileName));
    m_ringtoneField->setAccessibleName(m_ringtoneField->toolTip());
}

void SoundSetupPage::browsePressed()
{
    // Ends a running ringtone test too, so nothing sounds or records while the dialog is open.
    // Capture starts again below whether or not a file was chosen.
    stopMicrophoneCapture();
    const QString caption = tr("Select Sound File");
    const QString filter = tr("Sound (*.wav)");
    // m_chooseFile takes the place of the file dialog when it is set, with the same caption, start
    // folder and filter. An empty result means that nothing was chosen.
    const QString file = m_chooseFile ? m_chooseFile(caption, QString(), filter)
                                      : QFileDialog::getOpenFileName(this, caption, QString(), filter);
    startMicrophoneCapture();
    m_modified = true;
    if (file.isEmpty())
        return;
    // With no speaker to try it on, a file that is a playable sound is taken as it is.
    const RingtoneFile::Verdict verdict = RingtoneFile::check(file);
    const bool untried = m_speakerBox->count() == 0 && verdict == RingtoneFile::Playable;
    // The new file replaces the old one only after it has passed. If its test cannot start,
    // startRingTest() has shown the reason, and the path and the field stay as they were.
    if (untried) {
        m_ringtoneError->hide();
    } else if (!startRingTest(file)) {
        return;
    } else {
        // The test was only a trial and ends at once. sound() needs no check here, since
        // startRingTest() succeeds only with a controller.
        sound()->stopRingTest();
    }
    m_ringtonePath = file;
    m_ringtoneField->setText(QFileInfo(file).fileName());
}

// --- device changes ---

void SoundSetupPage::speakerSelectionChanged()
{
    kTag.debug(u"SoundSetupPage::speakerSelectionChanged", u"speakerSelectionChanged");
    SoundController *controller = sound();
    if (!controller)
        return;
    // The ringtone test and the loopback end before the device changes, and capture starts again
    // on the new selection at the end.
    stopMicrophoneCapture();
    // When the switch is refused, both lists are read again, so the page shows the devices the
    // controller really has. The loads block signals, so this slot is not entered a second time.
    if (!controller->setSpeakerSelection(m_speakerBox->currentText())) {
        loadMicrophones();
        loadSpeakers();
    }
    // The selected device takes on the volume and mute the page now shows, which after a refused
    // switch are the reloaded ones.
    controller->setSpeakerVolume(m_speakerSlider->value());
    controller->setSpeakerMute(m_speakerMute->isChecked());
    startMicrophoneCapture();
    m_modified = true;
}

void SoundSetupPage::microphoneSelectionChanged()
{
    kTag.debug(u"SoundSetupPage::microphoneSelectionChanged", u"microphoneSelectionChanged");
    SoundController *controller = sound();
    if (!controller)
        return;
    // The ringtone test goes on: only the capture side changes.
    m_levelTimer->stop();
    controller->stopAudioLoopback();
    if (!controller->setMicrophoneSelection(m_microphoneBox->currentText())) {
        loadMicrophones();
        loadSpeakers();
    }
    controller->setMicrophoneVolume(m_microphoneSlider->value());
    controller->setMicrophoneMute(m_microphoneMute->isChecked());
    startMicrophoneCapture();
    m_modified = true;
}

void SoundSetupPage::speakerMutePressed(bool checked)
{
    {
        // Without the blocker, moving the slider to 0 would run speakerSliderPositionChanged(),
        // which would find the button pressed, unmute the speaker again and overwrite the
        // remembered volume with 0.
        const QSignalBlocker blocker(m_speakerSlider);
        if (checked) {
            // Remembered before the slider moves. Pressed at 70, the button stores 70 and shows 0;
            // released, it puts 70 back.
            m_speakerVolume = m_speakerSlider->value();
            m_speakerSlider->setValue(0);
        } else {
            m_speakerSlider->setValue(m_speakerVolume);
        }
    }
    if (SoundController *controller = sound())
        controller->setSpeakerMute(checked);
    m_modified = true;
}

void SoundSetupPage::microphoneMutePressed(bool checked)
{
    {
        // Blocked for the same reason as in speakerMutePressed(): the slider's slot would undo the
        // mute and lose the volume.
        const QSignalBlocker blocker(m_microphoneSlider);
        if (checked) {
            m_microphoneVolume = m_microphoneSlider->value();
            m_microphoneSlider->setValue(0);
        } else {
            m_microphoneSlider->setValue(m_microphoneVolume);
        }
    }
    if (SoundController *controller = sound())
        controller->setMicrophoneMute(checked);
    m_modified = true;
}

void SoundSetupPage::speakerSliderPositionChanged(int pos)
{
    SoundController *controller = sound();
    // Moving the slider is a wish to hear: the device is unmuted with the button.
    if (m_speakerMute->isChecked()) {
        // Emits no clicked, so speakerMutePressed() does not run and the slider stays where the
        // user moved it. Muted at 70 and dragged from 0 to 30, the speaker is unmuted with 30, and
        // 30 replaces 70 as the remembered volume.
        m_speakerMute->setChecked(false);
        if (controller)
            controller->setSpeakerMute(false);
    }
    if (controller)
        controller->setSpeakerVolume(pos);
    m_speakerVolume = pos;
    m_modified = true;
}

// The microphone's counterpart of speakerSliderPositionChanged(): a move while muted releases the
// button, unmutes the device and then sets the new volume.
void SoundSetupPage::microphoneSliderPositionChanged(int pos)
{
    SoundController *controller = sound();
    if (m_microphoneMute->isChecked()) {
        m_microphoneMute->setChecked(false);
        if (controller)
            controller->setMicrophoneMute(false);
    }
    if (controller)
        controller->setMicrophoneVolume(pos);
    m_microphoneVolume = pos;
    m_modified = true;
}

// --- save and cancel ---

bool SoundSetupPage::save()
{
    stopMicrophoneCapture();
    // The capture is already stopped, so a later setActive(false) finds nothing left to do.
    m_active = false;
    SoundController *controller = sound();
    if (!controller || m_speakerBox->count() == 0 || m_microphoneBox->count() == 0)
        return true;
    // Both names are saved before the results are combined, so a failure with the speaker does not
    // keep the microphone from being saved. This happens even on an unmodified page.
    const bool speakerSaved = controller->saveSpeakerSelection(m_speakerBox->currentText());
    const bool microphoneSaved = controller->saveMicrophoneSelection(m_microphoneBox->currentText());
    bool ok = speakerSaved && microphoneSaved;
    if (!m_modified)
        return ok;
    if (ConfigurationManager *settings = configuration()) {
        settings->SetStringValue(CM_PROP_CALL_SETTINGS_EXTERNAL_CALL_RINGTONE_FILE, CLString(m_ringtonePath), true);
        // An unticked box writes an empty value, which loadSpeakers() reads back as unticked
        // because it differs from "*".
        settings->SetStringValue(CM_PROP_CALL_SETTINGS_AUDIO_ADDITIONAL_RING_DEVICES,
            CLString(m_ringOnAll->isChecked() ? QLatin1String(kRingOnAll) : QString()), true);
    }
    // The remembered volume is saved and not the slider's, which shows 0 while muted: with 70
    // muted, 70 and the mute are stored. Each call stands left of "&& ok", so it runs even after
    // an earlier one failed; the other way round, the first failure would skip the rest.
    ok = controller->saveSpeakerVolume(m_speakerVolume) && ok;
    ok = controller->saveSpeakerMute(m_speakerMute->isChecked()) && ok;
    ok = controller->saveMicrophoneVolume(m_microphoneVolume) && ok;
    ok = controller->saveMicrophoneMute(m_microphoneMute->isChecked()) && ok;
    return ok;
}

bool SoundSetupPage::cancel()
{
    stopMicrophoneCapture();
    m_active = false;
    SoundController *controller = sound();
    // On an unmodified page no choice was applied to the controller, so there is nothing to put
    // back.
    if (!m_modified || !controller)
        return true;
    // The preferred speaker may have been unplugged meanwhile. findText() then gives -1, and the
    // speaker shown in the box is selected instead.
    const QString speaker = controller->preferredSpeaker();
    controller->setSpeakerSelection(m_speakerBox->findText(speaker, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0
            ? speaker
            : m_speakerBox->currentText());
    // Set after the device has been selected, with the values the controller reports and not those
    // of the widgets.
    controller->setSpeakerVolume(controller->speakerVolume());
    controller->setSpeakerMute(controller->speakerMute());
    const QString microphone = controller->preferredMicrophone();
    controller->setMicrophoneSelection(
        m_microphoneBox->findText(microphone, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0
            ? microphone
            : m_microphoneBox->currentText());
    controller->setMicrophoneVolume(controller->microphoneVolume());
    controller->setMicrophoneMute(controller->microphoneMute());
    return true;
}
