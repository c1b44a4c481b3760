#pragma once

#include <QWizard>

#include <memory>

class Communicator;
class ContactSelectionModel;
class CsvFinishPage;
class CsvImportWidgetSignOut;
class SelectContactsPage;
class SelectCsvPage;

// The "Import contacts..." wizard: choose a CSV file (an example of the
// format can be saved), check and pick the contacts read from it, save them
// into the local address book. Cancel or closing leaves the address book as
// it was, unless the contacts were already handed over for saving. Signing
// out closes it.
//
// Threads: GUI thread only.
class CsvImportWidget : public QWizard
{
    Q_OBJECT

public:
    explicit CsvImportWidget(Communicator *communicator, QWidget *parent = nullptr);
    ~CsvImportWidget() override;

    ContactSelectionModel *model() const { return m_model; }
    SelectCsvPage *selectCsvPage() const { return m_selectCsv; }
    SelectContactsPage *selectContactsPage() const { return m_selectContacts; }
    CsvFinishPage *finishPage() const { return m_finish; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslate();

    ContactSelectionModel *m_model;
    SelectCsvPage *m_selectCsv;
    SelectContactsPage *m_selectContacts;
    CsvFinishPage *m_finish;
    std::unique_ptr<CsvImportWidgetSignOut> m_signOut;
};
