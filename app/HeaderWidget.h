#pragma once

#include "TranslatableWidget.h"

class QLabel;
class QToolButton;

// A title bar with a close button; dragging it with the left button moves the
// parent window.
class HeaderWidget : public TranslatableWidget
{
    Q_OBJECT

public:
    explicit HeaderWidget(QWidget *parent = nullptr);

signals:
    void closeButtonPressed();

public slots:
    void setTitleText(const QString &text);
    void closePressed();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void retranslate() override;

private:
    QLabel *m_title;
    QToolButton *m_close;
    int m_pressX = 0;
    int m_pressY = 0;
};
