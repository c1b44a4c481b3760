#pragma once

#include "TranslatableWidget.h"

class QLabel;
class QPushButton;

// The panel of a signed-in user. For now it names the signed-in account and
// offers to sign out; the contacts and calls views join it with their models.
class LoggedInWidget : public TranslatableWidget
{
    Q_OBJECT

public:
    explicit LoggedInWidget(QWidget *parent = nullptr);

public slots:
    void communicatorStarted();

protected:
    void retranslate() override;

private:
    QLabel *m_status;
    QPushButton *m_logoutButton;
};
