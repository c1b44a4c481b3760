#pragma once

#include <QWizardPage>

class Communicator;
class ContactSelectionModel;
class QLabel;

// The import wizard's last page: saves the chosen contacts into the local
// address book in one go (all or none) on a worker thread and tells how it went.
//
// Threads: GUI thread only.
class CsvFinishPage : public QWizardPage
{
    Q_OBJECT

public:
    CsvFinishPage(Communicator *communicator, ContactSelectionModel *model, QWidget *parent = nullptr);

    void initializePage() override;
    bool isComplete() const override;
    bool isSaving() const;
    QString resultText() const;

private:
    void savingFinished(bool saved);

    Communicator *m_communicator;
    ContactSelectionModel *m_model;
    QLabel *m_picture;
    QLabel *m_resultIcon;
    QLabel *m_message;
    int m_saving = -1; // contacts handed over while the save runs; -1 otherwise
};
