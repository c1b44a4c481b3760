#pragma once

#include <QWizardPage>

class ContactSelectionListView;
class ContactSelectionModel;
class QLabel;
class QPushButton;

// The import wizard's second page: the contacts read from the file, to
// check, correct and pick. Rows appear while the file is read. Saving is the
// commit: there is no way back after it.
//
// Threads: GUI thread only.
class SelectContactsPage : public QWizardPage
{
    Q_OBJECT

public:
    explicit SelectContactsPage(ContactSelectionModel *model, QWidget *parent = nullptr);

    void initializePage() override;
    void cleanupPage() override;
    bool isComplete() const override;
    // Ends the reading: the contacts saved are those shown.
    bool validatePage() override;

    ContactSelectionListView *view() const { return m_view; }
    QString countText() const;

public slots:
    void updateSelectedContactsText();
    void unselectAllPressed();
    void selectAllPressed();

protected:
    void changeEvent(QEvent *event) override;

private:
    ContactSelectionModel *m_model;
    QPushButton *m_selectAll;
    QPushButton *m_deselectAll;
    QLabel *m_count;
    QLabel *m_progress;
    ContactSelectionListView *m_view;
};
