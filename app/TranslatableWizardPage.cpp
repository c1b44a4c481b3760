/*
 * Answers a language change with retranslate() alone and stops there; other change events go on to
 * QWidget.
 */
#include "TranslatableWizardPage.h"

#include <QEvent>

TranslatableWizardPage::TranslatableWizardPage(QWidget *parent)
    : QWizardPage(parent)
{ }

void TranslatableWizardPage::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
        return;
    }
    QWidget::changeEvent(event);
}
