#pragma once

#include "TranslatableWidget.h"

class QLabel;

// The waiting panel shown while the core starts or stops.
class LoggingWidget : public TranslatableWidget
{
    Q_OBJECT

public:
    enum State {
        LOGGING_IN = 0,
        LOGGING_OUT = 1,
    };
    Q_ENUM(State)

    explicit LoggingWidget(State mode, QWidget *parent = nullptr);

    State mode() const { return m_mode; }

protected:
    void retranslate() override;

private:
    const State m_mode;
    QLabel *m_label;
};
