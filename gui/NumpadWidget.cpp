/*
 * Builds the dialling keypad and routes its input. Clicks on the twelve keys pass through one
 * signal mapper to buttonClicked, which edits the field and reports the key; a change of the field
 * is then reported as a cleaned number. Return asks for a call only when that cleaning leaves
 * something. The tone-mode flag picks the field's validator, texts and enabled state, and turns
 * contact drops off. A timer and a flag shared by the handlers of "0" decide whether a press ends
 * as "0" or "+".
 */
#include "NumpadWidget.h"

#include "AbstractContactsModel.h"
#include "CLContactPhoneNumber.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QGridLayout>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QRegExpValidator>
#include <QRegularExpression>
#include <QSignalMapper>
#include <QStyleOption>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const char *const kKeys[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "*", "0", "#"};

} // namespace

NumpadWidget::NumpadWidget(QWidget *parent)
    : QWidget(parent)
    , m_numberEdit(new QLineEdit(this))
    , m_numberValidator(new QRegExpValidator(QRegExp(QStringLiteral("([\\d\\s\\-()*#+]){0,%1}").arg(MaxLength)), this))
    , m_toneValidator(new QRegExpValidator(QRegExp(QStringLiteral("([0-9*#]){0,%1}").arg(MaxLength)), this))
    , m_plusTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("numpadWidget"));
    setAcceptDrops(true);
    setFocusProxy(m_numberEdit);
    m_numberEdit->setObjectName(QStringLiteral("numberEdit"));
    m_numberEdit->setMaxLength(MaxLength);
    m_plusTimer->setSingleShot(true);
    m_plusTimer->setInterval(PlusDelayMs);

    auto *grid = new QGridLayout;
    auto *mapper = new QSignalMapper(this);
    for (int i = 0; i < 12; ++i) {
        const QString symbol = QLatin1String(kKeys[i]);
        auto *key = new QPushButton(symbol, this);
        key->setObjectName(QStringLiteral("keypadButton"));
        key->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        key->setFocusPolicy(Qt::TabFocus);
        key->setCursor(Qt::PointingHandCursor);
        // Lets the keyboard press the key while the field is not focused; a focused QLineEdit
        // claims printable characters before shortcuts see them.
        key->setShortcut(QKeySequence(symbol));
        // The index gives row and column: "0" has index 10, so it lands in row 3, column 1.
        grid->addWidget(key, i / 3, i % 3);
        mapper->setMapping(key, symbol);
        connect(key, &QPushButton::clicked, mapper, qOverload<>(&QSignalMapper::map));
        if (symbol == QLatin1String("0")) {
            connect(key, &QPushButton::pressed, this, &NumpadWidget::button0pressed);
            connect(key, &QPushButton::released, this, &NumpadWidget::button0released);
        }
    }
    connect(mapper, &QSignalMapper::mappedString, this, &NumpadWidget::buttonClicked);
    connect(m_plusTimer, &QTimer::timeout, this, &NumpadWidget::insertPlusChar);
    connect(m_numberEdit, &QLineEdit::textChanged, this, &NumpadWidget::callTextChanged);
    connect(m_numberEdit, &QLineEdit::returnPressed, this, &NumpadWidget::validateMakeCall);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_numberEdit, 0, Qt::AlignTop);
    layout->addLayout(grid, 1);
    // Last, because it works on the field and both validators; it also installs the number-mode
    // validator.
    retranslate();
}

void NumpadWidget::setToneMode(bool toneMode)
{
    m_toneMode = toneMode;
    m_numberEdit->setEnabled(!toneMode);
    retranslate();
}

QString NumpadWidget::cleanNumber(const QString &text)
{
    // The look-behind keeps a number from being only the tail of an
    // international prefix; QRegExp has no look-behind, hence QRegularExpression.
    static const QRegularExpression dropped(QStringLiteral("[^0-9*#+]"));
    static const QRegularExpression dialable(QStringLiteral("(?:\\+[1-9]\\d{4})?(?<!\\+)\\d{1,14}"));
    QString cleaned = text.trimmed();
    cleaned.remove(dropped);
    // One match anywhere is enough: "+49 (89) 123" becomes "+4989123" and is kept, "*100#" is kept
    // for its 100, while "*#" and "+4" give an empty string.
    return cleaned.contains(dialable) ? cleaned : QString();
}

QString NumpadWidget::numberToDial(const CLContact &contact)
{
    const QString preferred = preferredVoiceNumber(contact).number();
    if (!preferred.isEmpty())
        return preferred;
    const CLContactPhonesList numbers = contact.phoneNumbers();
    return numbers.isEmpty() ? QString() : numbers.first().number();
}

QString NumpadWidget::number() const
{
    return cleanNumber(m_numberEdit->text());
}

void NumpadWidget::clear()
{
    m_numberEdit->clear();
}

void NumpadWidget::callTextChanged(QString text)
{
    // Listeners get an empty string while the field holds nothing dialable, not the raw text.
    emit dialpadTextChanged(cleanNumber(text));
}

void NumpadWidget::buttonClicked(QString text)
{
    m_numberEdit->setFocus();
    // Qt emits clicked after released, so a long press arrives here with "+" already in the field.
    // The flag then swallows the "0" once; without it the field would end in "+0".
    if (!m_plusInserted)
        m_numberEdit->insert(text);
    m_plusInserted = false;
    emit keyPressed(text);
}

void NumpadWidget::button0pressed()
{
    m_plusTimer->start();
}

void NumpadWidget::button0released()
{
    // Released after 300 ms, the key never reaches the 500 ms timeout and the click enters "0";
    // held for 600 ms, it has entered "+" already.
    m_plusTimer->stop();
}

void NumpadWidget::insertPlusChar()
{
    m_numberEdit->insert(QStringLiteral("+"));
    m_plusInserted = true;
}

void NumpadWidget::validateMakeCall()
{
    if (!number().isEmpty())
        emit makeCall();
}

void NumpadWidget::retranslate()
{
    const QString text = m_toneMode ? tr("Dial number") : tr("Enter number");
    m_numberEdit->setPlaceholderText(text);
    m_numberEdit->setToolTip(text);
    m_numberEdit->setAccessibleName(text);
    m_numberEdit->setValidator(m_toneMode ? m_toneValidator : m_numberValidator);
    m_numberEdit->setClearButtonEnabled(!m_toneMode);
}

void NumpadWidget::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void NumpadWidget::paintEvent(QPaintEvent *)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

void NumpadWidget::dragEnterEvent(QDragEnterEvent *event)
{
    // Checks only that contact data is present; decoding it, which can fail, waits for the drop.
    if (!m_toneMode && AbstractContactsModel::hasContactMimeData(event->mimeData()))
        event->acceptProposedAction();
}

void NumpadWidget::dropEvent(QDropEvent *event)
{
    if (m_toneMode)
        return;
    CLStatusCode status;
    const CLContact contact = AbstractContactsModel::contactFromMimeData(event->mimeData(), &status);
    if (!status.isSuccess())
        return;
    const QString number = numberToDial(contact);
    if (number.isEmpty())
        return;
    // setText bypasses the validator, and the cut keeps the number within the field's 100
    // characters. The change also reaches callTextChanged, so listeners hear of a dropped number
    // as of a typed one.
    m_numberEdit->setText(number.left(MaxLength));
    m_numberEdit->setFocus();
    event->acceptProposedAction();
}
