#pragma once

#include <QColor>
#include <QSize>
#include <QToolButton>

// A tool button that paints a count badge (customState > 0) or a dot
// (customState < 0) at one of its corners. Every property can be set from a
// style sheet ("qproperty-badgeBaseColor: #e60000"); without a valid base
// colour no badge is drawn.
class PushButton : public QToolButton
{
    Q_OBJECT
    Q_PROPERTY(int customState READ customState WRITE setCustomState)
    Q_PROPERTY(QColor badgeTextColor READ badgeTextColor WRITE setBadgeTextColor)
    Q_PROPERTY(QColor badgeBaseColor READ badgeBaseColor WRITE setBadgeBaseColor)
    Q_PROPERTY(Qt::Corner badgeCorner READ badgeCorner WRITE setBadgeCorner)
    Q_PROPERTY(QSize badgeMarginSize READ badgeMarginSize WRITE setBadgeMarginSize)

public:
    explicit PushButton(QWidget *parent = nullptr);
    explicit PushButton(const QString &text, QWidget *parent = nullptr);

    int customState() const { return m_customState; }
    // Re-polishes the button so that rules selecting on the value apply at once.
    void setCustomState(int value);
    QColor badgeTextColor() const { return m_badgeTextColor; }
    void setBadgeTextColor(const QColor &color);
    QColor badgeBaseColor() const { return m_badgeBaseColor; }
    void setBadgeBaseColor(const QColor &color);
    Qt::Corner badgeCorner() const { return m_badgeCorner; }
    void setBadgeCorner(Qt::Corner corner);
    QSize badgeMarginSize() const { return m_badgeMarginSize; }
    void setBadgeMarginSize(const QSize &size);

    // The badge's rectangle in the button, and its text; an empty rectangle
    // when no badge is drawn.
    QRect badgeRect(const QFontMetrics &metrics, QString *text = nullptr) const;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int m_customState = 0;
    QColor m_badgeTextColor;
    QColor m_badgeBaseColor;
    Qt::Corner m_badgeCorner = Qt::BottomRightCorner;
    QSize m_badgeMarginSize = QSize(0, 0);
};
