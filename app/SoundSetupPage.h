#pragma once

#include "ConfigurationPage.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QSlider;
class QTimer;
class QToolButton;
class SoundController;

// The settings dialog's Audio Setup page: ringtone file, ring on all speakers,
// speaker and microphone with their volumes and mutes. Device changes act at
// once through the sound controller; Save stores them, Cancel puts the stored
// ones back. While on show it plays the microphone back and shows its level.
// Offered only while signed in.
//
// Threads: GUI thread only.
class SoundSetupPage : public ConfigurationPage
{
    Q_OBJECT

public:
    static constexpr int LevelIntervalMs = 50;

    explicit SoundSetupPage(QWidget *parent = nullptr);

    void load() override;
    bool save() override;
    bool cancel() override;
    void setActive(bool active) override;
    bool isAvailable() override;

    void setOpenFileChooser(FileChooser chooser) { m_chooseFile = std::move(chooser); }
    QString ringtonePath() const { return m_ringtonePath; }

public slots:
    void setModifiedByUser(bool b);
    void setModifiedByUser();
    void ringtoneChanged(QString fileName);
    void browsePressed();
    void speakerSelectionChanged();
    void speakerMutePressed(bool checked);
    void speakerSliderPositionChanged(int pos);
    void playSoundToggled(bool checked);
    void microphoneSelectionChanged();
    void microphoneMutePressed(bool checked);
    void microphoneSliderPositionChanged(int pos);
    void startMicrophoneCapture();
    void updateMicrophoneTimer();
    void stopMicrophoneCapture();

private:
    void retranslateLabels();
    void loadSpeakers();
    void loadMicrophones();
    // Says why the file is no ringtone (verdict: a RingtoneFile::Verdict; Playable
    // when the sound layer could not play it), until the next file or test.
    void showRingtoneError(const QString &file, int verdict);
    QString ringtoneErrorText() const;
    // The tools that act on a device go with it.
    void enableSpeakerTools(bool enabled);
    void enableMicrophoneTools(bool enabled);
    bool startRingTest(const QString &file);
    static SoundController *sound();

    QLabel *m_title;
    QLabel *m_description;
    QLabel *m_ringtoneCaption;
    QLineEdit *m_ringtoneField;
    QLabel *m_ringtoneError;
    QString m_errorFile;
    int m_errorVerdict = 0;
    QCheckBox *m_ringOnAll;
    QToolButton *m_browse;
    QLabel *m_speakerCaption;
    QComboBox *m_speakerBox;
    QLabel *m_speakerVolumeCaption;
    QToolButton *m_speakerMute;
    QSlider *m_speakerSlider;
    QToolButton *m_play;
    bool m_playing = false;
    int m_speakerVolume = 50;
    QLabel *m_microphoneCaption;
    QComboBox *m_microphoneBox;
    QToolButton *m_microphoneMute;
    QSlider *m_microphoneSlider;
    QLabel *m_microphoneVolumeCaption;
    QProgressBar *m_levelMeter;
    // Shown on a machine without speakers or microphones.
    QLabel *m_noSpeaker;
    QLabel *m_noMicrophone;
    QTimer *m_levelTimer;
    int m_microphoneVolume = 50;
    QString m_tooltipPattern;
    QString m_ringtonePath;
    bool m_active = false;
    bool m_modified = false;
    FileChooser m_chooseFile;
};
