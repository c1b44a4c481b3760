#pragma once

#include "ConfigurationPage.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

// The settings dialog's History page: how long the call history is kept, a
// request to clear it on Save, and an export of it to a CSV file at once.
// Offered only while signed in.
//
// Threads: GUI thread only.
class HistoryPage : public ConfigurationPage
{
    Q_OBJECT

public:
    // The entries of the retention box; the index is the stored value.
    static constexpr int RetentionCount = 8;
    static constexpr int DefaultRetention = 6;

    explicit HistoryPage(QWidget *parent = nullptr);

    void load() override;
    // Stores the retention; a checked clear box deletes the whole history.
    bool save() override;
    bool isAvailable() override;
    void setActive(bool active) override;

    void setSaveFileChooser(FileChooser chooser) { m_chooseFile = std::move(chooser); }
    QComboBox *retentionBox() const { return m_retention; }
    QCheckBox *clearBox() const { return m_clear; }
    QPushButton *exportButton() const { return m_export; }
    QLabel *exportMessage() const { return m_exportMessage; }

public slots:
    void exportHistoryButtonClicked();

private:
    void retranslateLabels();
    void showExportMessage(const QString &text, const char *severity);
    QString chooseSaveFile(const QString &caption, const QString &folder, const QString &filter);

    QLabel *m_title;
    QLabel *m_description;
    QLabel *m_caption;
    QComboBox *m_retention;
    QCheckBox *m_clear;
    QPushButton *m_export;
    QLabel *m_exportMessage;
    FileChooser m_chooseFile;
};
