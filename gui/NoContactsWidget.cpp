/*
 * Shows an image and two lines of text that explain why no contacts are listed. The setters and a
 * change of language each update their state and end in retranslate, which picks both texts from
 * the three flags for local contacts, connection and search.
 */
#include "NoContactsWidget.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QToolButton>
#include <QVBoxLayout>

NoContactsWidget::NoContactsWidget(QWidget *parent)
    : QWidget(parent)
    , m_image(new QToolButton(this))
    , m_mainLabel(new QLabel(this))
    , m_secondaryLabel(new QLabel(this))
{
    setObjectName(QStringLiteral("noContactsWidget"));
    m_image->setObjectName(QStringLiteral("noContactsImage"));
    m_image->setProperty("lyncReady", false);
    m_mainLabel->setObjectName(QStringLiteral("noContactsMainLabel"));
    m_secondaryLabel->setObjectName(QStringLiteral("noContactsSecondaryLabel"));
    for (QLabel *label : {m_mainLabel, m_secondaryLabel}) {
        label->setWordWrap(true);
        // Keeps QLabel from reading a translated text as rich text.
        label->setTextFormat(Qt::PlainText);
    }
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_image, 0, Qt::AlignCenter);
    layout->addWidget(m_mainLabel, 0, Qt::AlignHCenter | Qt::AlignBottom);
    layout->addWidget(m_secondaryLabel, 0, Qt::AlignHCenter | Qt::AlignTop);
    retranslate();
}

void NoContactsWidget::setLocalContactsEnabled(bool enabled)
{
    if (enabled == m_localContacts)
        return;
    m_localContacts = enabled;
    retranslate();
}

QString NoContactsWidget::mainText() const
{
    return m_mainLabel->text();
}

QString NoContactsWidget::secondaryText() const
{
    return m_secondaryLabel->text();
}

void NoContactsWidget::lyncReady(bool ready)
{
    m_lyncReady = ready;
    m_image->setProperty("lyncReady", ready);
    // The style sheet picks the image by the property: apply it again.
    m_image->style()->unpolish(m_image);
    m_image->style()->polish(m_image);
    retranslate();
}

void NoContactsWidget::searchTextChanged(const QString &text)
{
    // Only whether there is text matters; it turns "No contacts available" into "No contacts
    // found".
    m_searchActive = !text.isEmpty();
    retranslate();
}

void NoContactsWidget::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void NoContactsWidget::paintEvent(QPaintEvent *)
{
    // A plain QWidget subclass does not draw its style sheet background by itself; this lets the
    // style paint it.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

void NoContactsWidget::retranslate()
{
    // Local contacts come first: with them on, the connection state has no effect on the texts.
    // The search flag matters only in this branch.
    if (m_localContacts) {
        m_mainLabel->setText(m_searchActive ? tr("No contacts found") : tr("No contacts available"));
        m_secondaryLabel->setText(tr("Press '+' to add."));
    } else if (m_lyncReady) {
        m_mainLabel->setText(tr("No valid contacts available"));
        m_secondaryLabel->setText(tr("Use the search field to search for contacts."));
    } else {
        m_mainLabel->setText(tr("Skype for Business is not connected"));
        m_secondaryLabel->setText(tr("Sign into Skype for Business to see your contacts."));
    }
}
