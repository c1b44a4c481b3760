/*
 * Shows one party as an avatar beside a name above a number. The two labels hold the full one-line
 * texts and are the only store for them: getters read them back, and each text setter rebuilds the
 * card's tooltip from both. Shortening happens only while painting, so it never reaches the
 * getters or the tooltip.
 */
#include "ContactCardWidget.h"

#include "CallerText.h"
#include "PlainTextToolTip.h"
#include "RoundedImage.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyleOption>

namespace {

// A one-line label that never asks for more room than twenty average
// characters, however long its text: a text that does not fit is elided at
// the right, and the card's tooltip holds it whole.
class CustomLabel : public QLabel
{
public:
    explicit CustomLabel(QWidget *parent)
        : QLabel(parent)
    {
        // Under QLabel's default automatic format, a name that looks like markup would be taken as
        // rich text.
        setTextFormat(Qt::PlainText);
    }

    QSize sizeHint() const override
    {
        // The text plays no part here: with an average character 7 pixels wide, the hint is 140
        // pixels plus margins for any name.
        return QSize(20 * fontMetrics().averageCharWidth(), fontMetrics().height()).grownBy(contentsMargins());
    }

    QSize minimumSizeHint() const override
    {
        return QSize(4 * fontMetrics().averageCharWidth(), fontMetrics().height()).grownBy(contentsMargins());
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QRect contents = contentsRect();
        // Elided before isolated() is applied, so the cut cannot remove anything that call adds to
        // the text.
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, contents.width());
        painter.drawText(contents, int(alignment()) | Qt::TextSingleLine, CallerText::isolated(shown));
    }
};

// Whole texts, each on its own line: a line is a paragraph of its own, so
// neither text's direction reaches the other.
QString toolTipOf(const QString &name, const QString &number)
{
    // With one text missing the other stands alone, without an empty line; with both missing the
    // tooltip text is empty.
    if (name.isEmpty() || number.isEmpty())
        return plainTextToolTip(name.isEmpty() ? number : name);
    return plainTextToolTip(name + QLatin1Char('\n') + number);
}

} // namespace

ContactCardWidget::ContactCardWidget(QWidget *parent)
    : QWidget(parent)
    , m_avatarImage(new RoundedImage(QPixmap(QStringLiteral(":/images/v2/Avatars/user_normal@2x.png")), this))
    , m_displayNameLabel(new CustomLabel(this))
    , m_remoteNumberLabel(new CustomLabel(this))
{
    m_avatarImage->setObjectName(QStringLiteral("avatarImage"));
    m_displayNameLabel->setObjectName(QStringLiteral("displayNameLabel"));
    m_remoteNumberLabel->setObjectName(QStringLiteral("remoteNumberLabel"));

    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    // Bottom alignment here and top alignment below keep the two lines together at the middle when
    // the card is taller than they need.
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
    m_displayNameLabel->setText(CallerText::oneLine(name));
    // Must follow setText(), since the tooltip is built from what the labels hold now.
    setToolTip(toolTipOf(m_displayNameLabel->text(), m_remoteNumberLabel->text()));
}

QString ContactCardWidget::remoteNumber() const
{
    return m_remoteNumberLabel->text();
}

void ContactCardWidget::setRemoteNumber(const QString &number)
{
    m_remoteNumberLabel->setText(CallerText::oneLine(number));
    setToolTip(toolTipOf(m_displayNameLabel->text(), m_remoteNumberLabel->text()));
}

void ContactCardWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    // A QWidget subclass must draw this primitive itself for a style sheet's background and border
    // to appear.
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
