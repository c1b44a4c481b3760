/*
 * Answers a language change with beforeRetranslate() and then retranslate(), and stops there;
 * other change events go on to QDialog.
 */
#include "TranslatableDialog.h"

#include <QEvent>

TranslatableDialog::TranslatableDialog(QWidget *parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{ }

void TranslatableDialog::beforeRetranslate() { }

void TranslatableDialog::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        beforeRetranslate();
        retranslate();
        return;
    }
    QDialog::changeEvent(event);
}
