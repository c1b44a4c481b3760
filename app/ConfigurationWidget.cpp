/*
 * Builds the settings dialog: a table of page factories fills the tab widget, and the Save and
 * Cancel buttons act through it on the visited pages. A page that refuses either one leaves the
 * dialog open. Construction and reload both match the tabs to what is available, then load the
 * pages, then select General, and closing the dialog goes back to General too.
 */
#include "ConfigurationWidget.h"

#include "AccountPage.h"
#include "ConfigurationTabWidget.h"
#include "GeneralPage.h"
#include "HistoryPage.h"
#include "SoundSetupPage.h"
#include "StylePainting.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kButtonSpacing = 10;

// The title is kept untranslated, so it can go through tr() again whenever the texts are set.
struct PageRow
{
    const char *title;
    ConfigurationPage *(*create)();
};

// A row's position becomes its tab index, so the order must agree with PageGeneral and
// PageAccount, and a new row shifts those after it.
const PageRow kPages[] = {
    {QT_TRANSLATE_NOOP("ConfigurationWidget", "General"), []() -> ConfigurationPage * { return new GeneralPage; }},
    {QT_TRANSLATE_NOOP("ConfigurationWidget", "History"), []() -> ConfigurationPage * { return new HistoryPage; }},
    {QT_TRANSLATE_NOOP("ConfigurationWidget", "Audio Setup"),
        []() -> ConfigurationPage * { return new SoundSetupPage; }},
    {QT_TRANSLATE_NOOP("ConfigurationWidget", "Account"), []() -> ConfigurationPage * { return new AccountPage; }},
};

void setUpButton(QPushButton *button, const char *name, const char *style)
{
    button->setObjectName(QLatin1String(name));
    button->setProperty("buttonStyle", QLatin1String(style));
    button->setCursor(Qt::PointingHandCursor);
    button->setAttribute(Qt::WA_LayoutUsesWidgetRect, true);
    button->setAttribute(Qt::WA_MacShowFocusRect, false);
}

} // namespace

ConfigurationWidget::ConfigurationWidget(QWidget *parent)
    : TranslatableDialog(parent)
    , m_cancel(nullptr)
    , m_save(nullptr)
    , m_tabs(new ConfigurationTabWidget(this))
{
    for (const PageRow &row : kPages)
        m_tabs->addTab(row.create(), tr(row.title));
    if (auto *account = qobject_cast<AccountPage *>(m_tabs->page(PageAccount))) {
        // Signing out ends the session the other pages belong to: their live
        // changes go back and the dialog closes.
        connect(account, &AccountPage::signOutRequested, this, [this] {
            // The result is ignored on purpose of the sign-out: the dialog closes even if a page
            // refuses to cancel, and pages after that one are not asked.
            m_tabs->cancelAll();
            close();
        });
    }
    m_tabs->updateAvailability();
    m_tabs->loadAll();
    m_tabs->selectTab(PageGeneral);

    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint);

    m_cancel = new QPushButton(this);
    setUpButton(m_cancel, "regularPushButton", "secondary");
    m_save = new QPushButton(this);
    setUpButton(m_save, "defaultPushButton", "primaryLegacy");
    m_save->setDefault(true);

    auto *buttons = new QWidget;
    buttons->setObjectName(QStringLiteral("buttonsWidget"));
    auto *buttonRow = new QHBoxLayout(buttons);
    buttonRow->setSpacing(kButtonSpacing);
    buttonRow->addStretch();
    buttonRow->addWidget(m_save);
    buttonRow->addWidget(m_cancel);

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("contentWidget"));
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    contentLayout->addWidget(m_tabs, 1);
    contentLayout->addWidget(buttons);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);

    // Needs both buttons and the tabs to exist, so it comes after they are made.
    retranslate();
    connect(m_cancel, &QPushButton::clicked, this, &ConfigurationWidget::cancel);
    connect(m_save, &QPushButton::clicked, this, &ConfigurationWidget::save);
}

ConfigurationWidget::~ConfigurationWidget()
{
    // The tab widget is a child that QWidget deletes later, so its pages can still be reached
    // here. Visited pages are cancelled even after an earlier save or cancel, so a page's cancel()
    // has to cope with that.
    if (m_tabs->cancelAll())
        close();
}

void ConfigurationWidget::reload()
{
    // Must come before loading: a page disabled while unavailable is skipped by loadAll() until
    // this enables it again.
    m_tabs->updateAvailability();
    m_tabs->loadAll();
    m_tabs->selectTab(PageGeneral);
}

void ConfigurationWidget::save()
{
    if (m_tabs->saveAll())
        close();
}

void ConfigurationWidget::cancel()
{
    if (m_tabs->cancelAll())
        close();
}

void ConfigurationWidget::reject()
{
    // Leaving for General tells the page that was on show that it is no longer active, and the
    // dialog next opens on the first tab.
    m_tabs->selectTab(PageGeneral);
    TranslatableDialog::reject();
}

void ConfigurationWidget::retranslate()
{
    setWindowTitle(tr("Configuration"));
    m_cancel->setText(tr("Cancel"));
    m_cancel->setToolTip(tr("Press to cancel"));
    m_cancel->setAccessibleName(m_cancel->toolTip());
    m_save->setText(tr("Save"));
    m_save->setToolTip(tr("Press to save"));
    m_save->setAccessibleName(m_save->toolTip());
    // Tab i was made from row i, so the table's length and order serve here as well.
    for (int i = 0; i < int(sizeof kPages / sizeof kPages[0]); ++i)
        m_tabs->setTabText(i, tr(kPages[i].title));
}

void ConfigurationWidget::closeEvent(QCloseEvent *event)
{
    m_tabs->selectTab(PageGeneral);
    TranslatableDialog::closeEvent(event);
}

void ConfigurationWidget::paintEvent(QPaintEvent *)
{
    StylePainting::paintBackground(this);
}
