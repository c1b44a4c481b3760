#pragma once

#include <QPixmap>
#include <QWidget>

class QLabel;
class RoundedImage;

// The contact's header in a call window: avatar, display name and number,
// with a tooltip that joins the two texts. Both texts may come from the
// network and are shown as plain text.
//
// Threads: GUI thread only.
class ContactCardWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ContactCardWidget(QWidget *parent = nullptr);

    QPixmap avatar() const;
    void setAvatar(const QPixmap &avatar);
    QString displayName() const;
    void setDisplayName(const QString &name);
    QString remoteNumber() const;
    void setRemoteNumber(const QString &number);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    RoundedImage *m_avatarImage;
    QLabel *m_displayNameLabel;
    QLabel *m_remoteNumberLabel;
};
