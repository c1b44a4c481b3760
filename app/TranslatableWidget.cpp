/*
 * Answers a language change with beforeRetranslate() and then retranslate(), and stops there;
 * other change events go on to QWidget.
 */
#include "TranslatableWidget.h"

#include <QEvent>

TranslatableWidget::TranslatableWidget(QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
{ }

void TranslatableWidget::beforeRetranslate() { }

void TranslatableWidget::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        beforeRetranslate();
        retranslate();
        return;
    }
    QWidget::changeEvent(event);
}
