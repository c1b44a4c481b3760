/*
 * Shows one centred label whose text depends on the mode passed at construction.
 */
#include "LoggingWidget.h"

#include <QLabel>
#include <QVBoxLayout>

LoggingWidget::LoggingWidget(State mode, QWidget *parent)
    : TranslatableWidget(parent)
    , m_mode(mode)
    , m_label(new QLabel(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setSizeConstraint(QLayout::SetMaximumSize);
    layout->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_label);
    // The label starts empty, so its first text is set here.
    retranslate();
}

void LoggingWidget::retranslate()
{
    // Any mode but LOGGING_IN gets the stopping text.
    m_label->setText(m_mode == LOGGING_IN ? tr("Loading...") : tr("Stopping..."));
}
