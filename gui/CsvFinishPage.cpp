/*
 * Hands the selected contacts to a pool task when the wizard reaches this page, then shows whether
 * the save worked. initializePage copies the selection and starts the task, whose completion
 * callback ends in savingFinished. m_saving links the two: it holds the count during the save and
 * -1 otherwise, and isComplete reads it so that the wizard cannot be finished in between.
 */
#include "CsvFinishPage.h"

#include "CLPoolTask.h"
#include "Communicator.h"
#include "ContactOperations.h"
#include "ContactSelectionModel.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QtDebug>

#include <memory>

CsvFinishPage::CsvFinishPage(Communicator *communicator, ContactSelectionModel *model, QWidget *parent)
    : QWizardPage(parent)
    , m_communicator(communicator)
    , m_model(model)
    , m_picture(new QLabel(this))
    , m_resultIcon(new QLabel(this))
    , m_message(new QLabel(this))
{
    m_picture->setPixmap(QPixmap(QStringLiteral(":/images/v2/contacts-or-calls-hi_96x96@2x.png")));
    m_message->setObjectName(QStringLiteral("resultMessage"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setAlignment(Qt::AlignCenter);
    auto *pictures = new QHBoxLayout;
    pictures->addStretch(1);
    pictures->addWidget(m_picture);
    pictures->addWidget(m_resultIcon);
    pictures->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->addStretch(1);
    layout->addLayout(pictures);
    layout->addWidget(m_message, 0, Qt::AlignHCenter);
    layout->addStretch(1);
}

void CsvFinishPage::initializePage()
{
    QList<CLContact> contacts;
    m_model->selectedContacts(contacts);
    // An empty selection gives 0, which still counts as saving because isSaving tests for >= 0;
    // savingFinished brings it back to -1.
    m_saving = contacts.size();
    m_resultIcon->clear();
    m_message->setText(tr("Saving %n contact(s)...", nullptr, m_saving));
    // One call, one transaction: closing the wizard meanwhile still saves them
    // all. The lease goes with the task: a sign-out, which never runs on this
    // pool, stops the contact service once the save has ended.
    auto operations = std::make_shared<ServiceLease<ContactOperations>>(
        m_communicator ? m_communicator->LeaseContactOperations() : ServiceLease<ContactOperations>());
    // Shared by both lambdas: the worker writes the result and the completion callback reads it.
    // It stays false when the lease is empty or saveContacts returns false.
    auto saved = std::make_shared<bool>(false);
    CLPoolTask::Start(
        [operations, contacts, saved]() mutable {
            *saved = *operations && (*operations)->saveContacts(contacts, nullptr);
            // Ends the lease here, not when the last copy of the lambda goes.
            operations->reset();
        },
        this, [this, saved] { savingFinished(*saved); });
    emit completeChanged();
}

bool CsvFinishPage::isSaving() const
{
    return m_saving >= 0;
}

bool CsvFinishPage::isComplete() const
{
    return !isSaving();
}

QString CsvFinishPage::resultText() const
{
    return m_message->text();
}

void CsvFinishPage::savingFinished(bool saved)
{
    if (saved) {
        m_picture->show();
        m_resultIcon->setPixmap(QPixmap(QStringLiteral(":/images/v2/tick-hi_96x96@2x.png")));
        // Needs the count, so m_saving must not be reset before this.
        m_message->setText(tr("%n contact(s) saved!", nullptr, m_saving));
    } else {
        m_picture->hide();
        m_resultIcon->setPixmap(QPixmap(QStringLiteral(":/images/v2/warning-hi_96x96@2x.png")));
        m_message->setText(tr("Failed to save contacts"));
        qWarning("Failed to save contacts");
    }
    m_saving = -1;
    emit completeChanged();
}
