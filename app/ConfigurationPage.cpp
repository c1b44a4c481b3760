/*
 * Supplies the defaults a settings page inherits: saving and cancelling succeed, loading and
 * activation do nothing, and the page is available, so a subclass overrides just what it needs.
 * Static helpers reach the application's communicator for the sign-in state and the configuration,
 * and a layout helper gives pages a common heading.
 */
#include "ConfigurationPage.h"

#include "OrbilineApplication.h"
#include "StylePainting.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {
constexpr int kSectionSpacing = 20;
} // namespace

ConfigurationPage::ConfigurationPage(QWidget *parent)
    : QWidget(parent)
{ }

bool ConfigurationPage::save()
{
    return true;
}

void ConfigurationPage::load() { }

bool ConfigurationPage::cancel()
{
    return true;
}

void ConfigurationPage::setActive(bool) { }

bool ConfigurationPage::isAvailable()
{
    return true;
}

void ConfigurationPage::paintEvent(QPaintEvent *)
{
    StylePainting::paintBackground(this);
}

bool ConfigurationPage::signedIn()
{
    // No application object counts as signed out, and so does any communicator state other than
    // started.
    OrbilineApplication *application = OrbilineApplication::instance();
    return application && application->communicator()->GetState().state == Communicator::COMMUNICATOR_STARTED;
}

ConfigurationManager *ConfigurationPage::configuration()
{
    OrbilineApplication *application = OrbilineApplication::instance();
    return application ? application->communicator()->GetConfigurationManager() : nullptr;
}

QVBoxLayout *ConfigurationPage::createPageLayout(QLabel *title, QLabel *description)
{
    title->setObjectName(QStringLiteral("configurationTitle"));
    description->setObjectName(QStringLiteral("configurationDescription"));
    description->setWordWrap(true);
    // Installs itself on the page, so the page must not have a layout yet; whatever the caller
    // adds goes below the spacing.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(title);
    layout->addWidget(description);
    layout->addSpacing(kSectionSpacing);
    return layout;
}

void ConfigurationPage::setUpClickable(QWidget *widget)
{
    widget->setCursor(Qt::PointingHandCursor);
    widget->setAttribute(Qt::WA_LayoutUsesWidgetRect, true);
    widget->setAttribute(Qt::WA_MacShowFocusRect, false);
}
