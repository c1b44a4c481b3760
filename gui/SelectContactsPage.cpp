/*
 * Shows the contacts of a running import for picking and keeps the counter, the progress text and
 * the wizard's buttons in step with the model. Changes of selection, import progress and model
 * resets all lead to updateSelectedContactsText(), which reads the model afresh. Leaving the page
 * in either direction stops the import.
 */
#include "SelectContactsPage.h"

#include "ContactSelectionListView.h"
#include "ContactSelectionModel.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QWizard>

SelectContactsPage::SelectContactsPage(ContactSelectionModel *model, QWidget *parent)
    : QWizardPage(parent)
    , m_model(model)
    , m_selectAll(new QPushButton(this))
    , m_deselectAll(new QPushButton(this))
    , m_count(new QLabel(this))
    , m_progress(new QLabel(this))
    , m_view(new ContactSelectionListView(model, this))
{
    setCommitPage(true);
    for (QPushButton *button : {m_selectAll, m_deselectAll}) {
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
    }
    // The labels of the top row share one object name, so one style rule can cover them all.
    m_count->setObjectName(QStringLiteral("contactSelectionLabel"));
    m_progress->setObjectName(QStringLiteral("contactSelectionLabel"));
    auto *separator = new QLabel(QStringLiteral("|"), this);
    separator->setObjectName(QStringLiteral("contactSelectionLabel"));
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_selectAll);
    row->addWidget(separator);
    row->addWidget(m_deselectAll);
    row->addStretch(1);
    row->addWidget(m_progress);
    row->addWidget(m_count);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(m_view, 1);
    connect(m_selectAll, &QPushButton::clicked, this, &SelectContactsPage::selectAllPressed);
    connect(m_deselectAll, &QPushButton::clicked, this, &SelectContactsPage::unselectAllPressed);
    connect(m_view, &ContactSelectionListView::selectedContactsChanged, this,
        &SelectContactsPage::updateSelectedContactsText);
    // Progress matters beyond its own label: the same refresh also reads the selection count
    // again.
    connect(model, &ContactSelectionModel::importProgress, this, &SelectContactsPage::updateSelectedContactsText);
    connect(model, &QAbstractItemModel::modelReset, this, &SelectContactsPage::updateSelectedContactsText);
}

void SelectContactsPage::initializePage()
{
    // The button belongs to the file page, which shows it. The page may also be used without a
    // wizard, hence the check.
    if (QWizard *owner = wizard())
        owner->button(QWizard::CustomButton1)->hide();
    updateSelectedContactsText();
}

void SelectContactsPage::cleanupPage()
{
    // Back to the file: the reading of this one ends.
    m_model->stopImport();
    // Undoes the hiding of initializePage(), as going back does not initialise the earlier page
    // again.
    if (QWizard *owner = wizard())
        owner->button(QWizard::CustomButton1)->show();
}

void SelectContactsPage::changeEvent(QEvent *event)
{
    // Texts set from code do not follow a language change by themselves.
    if (event->type() == QEvent::LanguageChange)
        updateSelectedContactsText();
    QWizardPage::changeEvent(event);
}

QString SelectContactsPage::countText() const
{
    return m_count->text();
}

void SelectContactsPage::updateSelectedContactsText()
{
    m_selectAll->setText(tr("Select All"));
    m_deselectAll->setText(tr("Deselect All"));
    // The count also picks the plural form in the translation.
    m_count->setText(tr("%n contacts selected", nullptr, m_model->selectedCount()));
    // While reading, this gives for example "Reading contacts: 120 of 500"; afterwards the label
    // is emptied and keeps its place in the row.
    m_progress->setText(m_model->isImporting()
            ? tr("Reading contacts: %1 of %2").arg(m_model->rowCount()).arg(m_model->expectedRows())
            : QString());
    // The wizard asks isComplete() again only on this signal; without it the button to go on would
    // keep its old state when the selection becomes empty or gets its first contact.
    emit completeChanged();
}

void SelectContactsPage::selectAllPressed()
{
    m_view->setAllSelected(true);
}

void SelectContactsPage::unselectAllPressed()
{
    m_view->setAllSelected(false);
}

// At least one contact must be selected before the wizard lets the user go on.
bool SelectContactsPage::isComplete() const
{
    return m_model->selectedCount() > 0;
}

bool SelectContactsPage::validatePage()
{
    m_model->stopImport();
    return true;
}
