/*
 * Drives the dial pad with simulated clicks, key strokes, holds and drops, and checks its text
 * field, its cleaned number and its signals. Two helpers find the keys and the field by object
 * name, so those names and the key captions are part of what is tested. Signal spies are attached
 * before the input, because a spy records only what is emitted after it was made. GuiApplication()
 * comes before any widget, as Qt needs an application object first.
 */
#include "NumpadWidget.h"

#include "AbstractContactsModel.h"
#include "DropOn.h"
#include "LsanSuppressions.h"
#include "SignedInCore.h"

#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

// Fontconfig keeps the pattern of the first font matched for drawn text in a
// cache that it never frees.
extern "C" const char *LumadeskLsanSuppressions()
{
    // LeakSanitizer reads one suppression per line and matches the pattern against module names
    // too, so a leak with no frame in this library is still reported.
    return "leak:libfontconfig.so\n";
}

namespace {

// The keys share one object name, so the caption tells them apart; null when no caption equals the
// symbol exactly.
QPushButton *key(NumpadWidget &numpad, const QString &symbol)
{
    for (QPushButton *button : numpad.findChildren<QPushButton *>(QStringLiteral("keypadButton"))) {
        if (button->text() == symbol)
            return button;
    }
    return nullptr;
}

QLineEdit *field(NumpadWidget &numpad)
{
    return numpad.findChild<QLineEdit *>(QStringLiteral("numberEdit"));
}

} // namespace

TEST(NumpadWidgetTest, NumbersAreCleanedToWhatCanBeDialled)
{
    // In the second row the blanks, brackets and hyphen go and the leading plus stays:
    // +351215550100. Symbols alone clean to nothing, while "*21#" keeps them around its digits.
    struct Case
    {
        const char *typed;
        const char *number;
    } const cases[] = {
        {"5551234", "5551234"},
        {"  +351 (21) 555-0100 ", "+351215550100"},
        {"*21#", "*21#"},
        {"*#", ""},
        {"+*#", ""},
        // A lone digit after "+" is the start of a country code, not a number.
        {"+1", ""},
        {"+12", "+12"},
        {"12a3", "123"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(NumpadWidget::cleanNumber(QString::fromUtf8(c.typed)), QString::fromUtf8(c.number));
    }
}

TEST(NumpadWidgetTest, KeysTypingAndEnterComposeANumber)
{
    GuiApplication();
    NumpadWidget numpad;
    numpad.show();
    QSignalSpy pressed(&numpad, &NumpadWidget::keyPressed);
    QSignalSpy changed(&numpad, &NumpadWidget::dialpadTextChanged);
    QSignalSpy call(&numpad, &NumpadWidget::makeCall);

    for (const char *symbol : {"*", "#"})
        QTest::mouseClick(key(numpad, QLatin1String(symbol)), Qt::LeftButton);
    EXPECT_EQ(field(numpad)->text(), QStringLiteral("*#"));
    EXPECT_EQ(pressed.size(), 2);
    // The signal carries the cleaned number, not the field's text, so it is empty here while the
    // field shows "*#".
    EXPECT_EQ(changed.last().at(0).toString(), QString()) << "only symbols: nothing to dial";
    QTest::keyClick(field(numpad), Qt::Key_Return);
    EXPECT_EQ(call.size(), 0);

    // Clearing the pad does not reset the spies: the two key presses counted above must still be
    // two after the typing below.
    numpad.clear();
    // The field accepts blanks, brackets and hyphens but drops the final "x".
    QTest::keyClicks(field(numpad), QStringLiteral("+44 (20) 7946-0018x"));
    EXPECT_EQ(field(numpad)->text(), QStringLiteral("+44 (20) 7946-0018")) << "the field keeps the typed form";
    EXPECT_EQ(numpad.number(), QStringLiteral("+442079460018"));
    EXPECT_EQ(changed.last().at(0).toString(), QStringLiteral("+442079460018"));
    QTest::keyClick(field(numpad), Qt::Key_Return);
    EXPECT_EQ(call.size(), 1);
    EXPECT_EQ(pressed.size(), 2) << "typing is no key press";

    numpad.clear();
    // Twenty characters over the limit, so the size can only match if the field cuts the input.
    QTest::keyClicks(field(numpad), QString(NumpadWidget::MaxLength + 20, QLatin1Char('7')));
    EXPECT_EQ(field(numpad)->text().size(), NumpadWidget::MaxLength);
}

TEST(NumpadWidgetTest, HoldingZeroEntersAPlusInsteadOfZero)
{
    GuiApplication();
    NumpadWidget numpad;
    numpad.show();
    QSignalSpy pressed(&numpad, &NumpadWidget::keyPressed);
    QPushButton *zero = key(numpad, QStringLiteral("0"));

    QTest::mousePress(zero, Qt::LeftButton);
    // qWait keeps events running while the button is down; the extra 200 ms put the release
    // clearly past the delay.
    QTest::qWait(NumpadWidget::PlusDelayMs + 200);
    QTest::mouseRelease(zero, Qt::LeftButton);
    EXPECT_EQ(field(numpad)->text(), QStringLiteral("+"));
    // A hold is reported once, as the key "0", although the field received "+".
    ASSERT_EQ(pressed.size(), 1);
    EXPECT_EQ(pressed.at(0).at(0).toString(), QStringLiteral("0"));

    QTest::mouseClick(zero, Qt::LeftButton);
    EXPECT_EQ(field(numpad)->text(), QStringLiteral("+0")) << "a short press is a zero again";
}

TEST(NumpadWidgetTest, ToneModeOnlyTakesKeys)
{
    GuiApplication();
    NumpadWidget numpad;
    numpad.setToneMode(true);
    numpad.show();
    QSignalSpy pressed(&numpad, &NumpadWidget::keyPressed);
    EXPECT_FALSE(field(numpad)->isEnabled());
    EXPECT_EQ(field(numpad)->placeholderText(), QStringLiteral("Dial number"));
    // Typing does not reach the disabled field, while clicks on the keys below still fill it.
    QTest::keyClicks(field(numpad), QStringLiteral("123"));
    EXPECT_TRUE(field(numpad)->text().isEmpty());
    QTest::mouseClick(key(numpad, QStringLiteral("5")), Qt::LeftButton);
    QTest::mouseClick(key(numpad, QStringLiteral("#")), Qt::LeftButton);
    EXPECT_EQ(field(numpad)->text(), QStringLiteral("5#"));
    ASSERT_EQ(pressed.size(), 2);
    EXPECT_EQ(pressed.at(1).at(0).toString(), QStringLiteral("#"));

    // A contact dropped on a tone pad is refused: it would dial nothing.
    const CLContact contact = SignedInCore::makeContact(QStringLiteral("Ana"), QStringLiteral("Lopes"), {"5550199"});
    // The unique_ptr owns the data and DropOn only borrows it, so it must outlive the drop.
    std::unique_ptr<QMimeData> mime(AbstractContactsModel::createMimeData(contact));
    ASSERT_TRUE(mime);
    EXPECT_FALSE(DropOn(numpad, *mime));
}

TEST(NumpadWidgetTest, ADroppedContactPutsItsNumberInTheField)
{
    GuiApplication();
    NumpadWidget numpad;
    numpad.show();
    const CLContact contact
        = SignedInCore::makeContact(QStringLiteral("Ana <img src=x>"), QStringLiteral("Lopes"), {"+351 210 000 111"});
    std::unique_ptr<QMimeData> mime(AbstractContactsModel::createMimeData(contact));
    ASSERT_TRUE(mime);
    ASSERT_TRUE(DropOn(numpad, *mime));
    EXPECT_EQ(field(numpad)->text(), QStringLiteral("+351 210 000 111"));
    EXPECT_EQ(numpad.number(), QStringLiteral("+351210000111"));

    // This text would be a valid number, so the refusal depends on the kind of data, not on its
    // content.
    QMimeData other;
    other.setText(QStringLiteral("5551234"));
    EXPECT_FALSE(DropOn(numpad, other)) << "only contacts";
}
