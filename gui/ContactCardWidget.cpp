#include "ContactCardWidget.h"

#include "PlainTextToolTip.h"
#include "RoundedImage.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QStyleOption>

namespace {

// A one-line label whose text fades out at the right instead of being cut
// when it does not fit.
class CustomLabel : public QLabel
{
public:
    explicit CustomLabel(QWidget *parent)
        : QLabel(parent)
    {
        setTextFormat(Qt::PlainText);
    }

    QSize sizeHint() const override
    {
        QSize hint = QLabel::sizeHint();
        hint.setWidth(20 * fontMetrics().averageCharWidth());
        return hint;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QRect contents = contentsRect();
        if (fontMetrics().horizontalAdvance(text()) > contents.width()) {
            QLinearGradient fade(contents.left(), 0, contents.right(), 0);
            const QColor colour = palette().color(QPalette::WindowText);
            QColor clear = colour;
            clear.setAlpha(0);
            fade.setColorAt(0.0, colour);
            fade.setColorAt(0.9, colour);
            fade.setColorAt(1.0, clear);
            painter.setPen(QPen(QBrush(fade), 1));
        }
        painter.drawText(rect(), int(alignment()) | Qt::TextSingleLine, text());
    }
};

} // namespace

ContactCardWidget::ContactCardWidget(QWidget *parent)
    : QWidget(parent)
    , m_avatarImage(new RoundedImage(QPixmap(QStringLiteral(":/images/v2/Avatars/user_normal@2x.png")), this))
    , m_displayNameLabel(new CustomLabel(this))
    , m_remoteNumberLabel(new QLabel(this))
{
    m_avatarImage->setObjectName(QStringLiteral("avatarImage"));
    m_displayNameLabel->setObjectName(QStringLiteral("displayNameLabel"));
    m_remoteNumberLabel->setObjectName(QStringLiteral("remoteNumberLabel"));
    m_remoteNumberLabel->setTextFormat(Qt::PlainText);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(m_displayNameLabel, 0, Qt::AlignBottom);
    texts->addWidget(m_remoteNumberLabel, 0, Qt::AlignTop);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_avatarImage, 0, Qt::AlignLeft);
    layout->addLayout(texts, 1);
}

QPixmap ContactCardWidget::avatar() const
{
    return m_avatarImage->pixmap();
}

void ContactCardWidget::setAvatar(const QPixmap &avatar)
{
    m_avatarImage->setPixmap(avatar);
}

QString ContactCardWidget::displayName() const
{
    return m_displayNameLabel->text();
}

void ContactCardWidget::setDisplayName(const QString &name)
{
    m_displayNameLabel->setText(name);
    const QString number = m_remoteNumberLabel->text();
    setToolTip(plainTextToolTip(number.isEmpty() ? name : name + QLatin1Char('\n') + number));
}

QString ContactCardWidget::remoteNumber() const
{
    return m_remoteNumberLabel->text();
}

void ContactCardWidget::setRemoteNumber(const QString &number)
{
    m_remoteNumberLabel->setText(number);
    const QString name = m_displayNameLabel->text();
    setToolTip(plainTextToolTip(name.isEmpty() ? number : name + QLatin1Char('\n') + number));
}

void ContactCardWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
