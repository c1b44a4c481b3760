#pragma once

#include "CLStatusCode.h"

#include <QWizardPage>

#include <memory>

class CSVImport;
class ContactSelectionModel;
class QLabel;
class QLineEdit;
class QPushButton;

// The import wizard's first page: the file to import, and an example of the
// format that the user can save. Next opens and counts the file on a worker
// thread (a file of any size or content never holds the window), then starts
// the import; a file that cannot be imported stays on this page with the reason.
//
// Threads: GUI thread only.
class SelectCsvPage : public QWizardPage
{
    Q_OBJECT

public:
    explicit SelectCsvPage(ContactSelectionModel *model, QWidget *parent = nullptr);
    ~SelectCsvPage() override;

    void initializePage() override;
    bool isComplete() const override;
    bool validatePage() override;

    // The file chosen, as Browse sets it.
    void setFilePath(const QString &path);
    QString filePath() const;
    // The reason shown under the example; empty when none is shown.
    QString errorText() const;
    bool isReading() const;
    // The example: the header line, then the two sample rows.
    QString exampleText() const;
    bool writeCsvExample(const QString &path) const;

public slots:
    void saveCsvExample();
    void onBrowseButtonClicked();

protected:
    void changeEvent(QEvent *event) override;

private:
    struct Reading;

    void retranslate();
    void readingFinished(const std::shared_ptr<Reading> &reading);
    void showError(const QString &text);
    // A sentence in the window's language that says what to do.
    QString failureText(const CLStatusCode &status) const;

    ContactSelectionModel *m_model;
    QLabel *m_title;
    QLabel *m_description;
    QLineEdit *m_path;
    QPushButton *m_browse;
    QLabel *m_exampleHeader;
    QLabel *m_exampleRows;
    QLabel *m_error;
    std::shared_ptr<Reading> m_reading; // the file being read, or read and ready to start
    bool m_ready = false;
};
