/*
 * Turns a mouse press, without waiting for the release, into clicked().
 */
#include "ClickableLabel.h"

ClickableLabel::ClickableLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{ }

void ClickableLabel::mousePressEvent(QMouseEvent *)
{
    emit clicked();
}
