#include "CsvImportWidget.h"

#include "CSVImport.h"
#include "Communicator.h"
#include "CommunicatorStateChangedEvent.h"
#include "ContactSelectionModel.h"
#include "CsvFinishPage.h"
#include "EventDispatcher.h"
#include "EventListener.h"
#include "SelectContactsPage.h"
#include "SelectCsvPage.h"

#include <QAbstractButton>
#include <QEvent>
#include <QVariant>

// Closes the wizard when the user signs out: left open, it would save into the
// address book of whoever signs in next.
class CsvImportWidgetSignOut : public EventListener
{
public:
    CsvImportWidgetSignOut(Communicator *communicator, CsvImportWidget *wizard)
        : m_communicator(communicator)
        , m_wizard(wizard)
    {
        if (EventDispatcher *dispatcher = m_communicator ? m_communicator->GetEventDispatcher() : nullptr)
            dispatcher->Subscribe(this, CommunicatorStateChangedEvent::Type);
    }

    ~CsvImportWidgetSignOut() override
    {
        if (EventDispatcher *dispatcher = m_communicator ? m_communicator->GetEventDispatcher() : nullptr)
            dispatcher->Unsubscribe(this, CommunicatorStateChangedEvent::Type);
    }

    void OnEvent(const CommunicatorEvent &event) override
    {
        if (event.GetType() != CommunicatorStateChangedEvent::Type
            || CommunicatorStateChangedEvent(event).GetState() != Communicator::COMMUNICATOR_STOPPING)
            return;
        // Queued, to the wizard's thread: not inside the dispatch that may delete it.
        QMetaObject::invokeMethod(
            m_wizard, [wizard = m_wizard] { wizard->close(); }, Qt::QueuedConnection);
    }

private:
    Communicator *m_communicator;
    CsvImportWidget *m_wizard;
};

CsvImportWidget::CsvImportWidget(Communicator *communicator, QWidget *parent)
    : QWizard(parent)
    , m_model(new ContactSelectionModel(communicator, this))
    , m_selectCsv(new SelectCsvPage(m_model, this))
    , m_selectContacts(new SelectContactsPage(m_model, this))
    , m_finish(new CsvFinishPage(communicator, m_model, this))
    , m_signOut(new CsvImportWidgetSignOut(communicator, this))
{
    m_model->setMaxContacts(CSVImport::maxContacts(communicator));
    addPage(m_selectCsv);
    addPage(m_selectContacts);
    addPage(m_finish);
    setWizardStyle(QWizard::ModernStyle);
    // A Cancel button on every page but the last: a wizard the user can only close by its frame is a trap.
    setOptions(options() | QWizard::NoBackButtonOnStartPage | QWizard::NoBackButtonOnLastPage
        | QWizard::HaveCustomButton1 | QWizard::NoCancelButtonOnLastPage);
    for (const WizardButton which : {NextButton, CommitButton, FinishButton})
        button(which)->setProperty("buttonStyle", QStringLiteral("primaryLegacy"));
    for (const WizardButton which : {BackButton, CancelButton, CustomButton1})
        button(which)->setProperty("buttonStyle", QStringLiteral("secondary"));
    connect(this, &QWizard::customButtonClicked, m_selectCsv, [this](int) { m_selectCsv->saveCsvExample(); });
    retranslate();
}

CsvImportWidget::~CsvImportWidget()
{
    m_signOut.reset();
    // The import thread posts to the model: end it before the pages go.
    m_model->stopImport();
}

void CsvImportWidget::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWizard::changeEvent(event);
}

void CsvImportWidget::retranslate()
{
    setWindowTitle(tr("Import contacts..."));
    setButtonText(BackButton, tr("< &Back"));
    setButtonText(NextButton, tr("&Next >"));
    setButtonText(CommitButton, tr("&Save contacts"));
    setButtonText(FinishButton, tr("Done"));
    setButtonText(CancelButton, tr("Cancel"));
    setButtonText(CustomButton1, tr("Save CSV example"));
}
