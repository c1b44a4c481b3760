/*
 * Exercises the contact editing dialog, the contact card's tooltips and the round picture widget
 * by simulated typing, clicks and rendered pixels. The fixture signs a core in and builds an
 * address book controller on its communicator. Tests either save through the dialog or put
 * contacts straight into the core's store, then read the result from the controller's model. A
 * saved contact is not expected in the model at once, so tests wait with RunEventsUntil for the
 * row or value they need. The last two tests use no account, only an application and the
 * compiled-in pictures.
 */
#include "ContactEditorWidget.h"
#include "AddressBookController.h"
#include "AddressBookModel.h"
#include "CLContactAvatar.h"
#include "CLContactName.h"
#include "CLContactPhoneNumber.h"
#include "ContactCardWidget.h"
#include "LsanSuppressions.h"
#include "PlainTextToolTip.h"
#include "RoundedImage.h"

#include "SignedInCore.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include <gtest/gtest.h>

// Fontconfig keeps its configuration, built at the first text layout, for the
// life of the process.
extern "C" const char *LumadeskLsanSuppressions()
{
    // One suppression per line in LeakSanitizer's format: a leak is ignored when the name after
    // "leak:" occurs in its allocation stack.
    return "leak:libfontconfig.so\n";
}

// The compiled-in pictures (placeholders); outside any namespace, as the macro declares a function.
static void initResources()
{
    Q_INIT_RESOURCE(lumadesk);
}

namespace {

// What a tooltip shows to the user, as text.
QString shownText(const QString &toolTip)
{
    // A tooltip label makes the same guess about its text. A string that looks like markup
    // therefore goes through an HTML document here, which drops tags and turns entities such as
    // &lt; back into characters, leaving what a user would read.
    if (!Qt::mightBeRichText(toolTip))
        return toolTip;
    QTextDocument document;
    document.setHtml(toolTip);
    return document.toPlainText();
}

class ContactEditorWidgetTest : public ::testing::Test
{
protected:
    // The controller is built on the communicator of the signed-in core, so the sign-in comes
    // first. If it fails, the fatal assertion ends SetUp, the test body is skipped and
    // m_controller stays null, which TearDown copes with.
    void SetUp() override
    {
        initResources();
        m_core.reset(new SignedInCore("DI-DI"));
        ASSERT_TRUE(m_core->signIn());
        m_controller.reset(new AddressBookController(m_core->communicator()));
    }

    void TearDown() override
    {
        // Reverse order of SetUp: the controller goes before the core whose communicator it was
        // given.
        m_controller.reset();
        m_core.reset();
    }

    // Dereferences the controller, so it may be called only after SetUp has succeeded.
    AddressBookModel *book() { return m_controller->addressBookModel(); }

    // Finds the field by its object name at any depth below the editor. The result is null when no
    // child has that name, and the tests use it unchecked, so a renamed field must be renamed here
    // too.
    static QLineEdit *edit(ContactEditorWidget &editor, const char *name)
    {
        return editor.findChild<QLineEdit *>(QLatin1String(name));
    }
    static QPushButton *saveButton(ContactEditorWidget &editor)
    {
        return editor.findChild<QPushButton *>(QStringLiteral("saveButton"));
    }

    // The row of the address book showing name, or an invalid index.
    QModelIndex rowNamed(const QString &name)
    {
        // Compares the whole display text, case included. With two rows of the same name the first
        // one wins.
        for (int row = 0; row < book()->rowCount(); ++row) {
            if (book()->index(row, 0).data().toString() == name)
                return book()->index(row, 0);
        }
        return QModelIndex();
    }

    // Declared before the controller so that implicit destruction, too, would release the core
    // last.
    std::unique_ptr<SignedInCore> m_core;
    std::unique_ptr<AddressBookController> m_controller;
};

} // namespace

// Takes one contact through an add and a later edit. The second half starts from the contact read
// back from the model, so its id can show whether the edit updated that entry or made another.
TEST_F(ContactEditorWidgetTest, AddsAndThenEditsAContactOfTheAddressBook)
{
    ContactEditorWidget editor(book());
    // An empty contact puts the dialog into its adding mode, which the title and the button text
    // show.
    editor.setContact(CLContact());
    EXPECT_EQ(editor.windowTitle(), QStringLiteral("Add contact"));
    EXPECT_EQ(saveButton(editor)->text(), QStringLiteral("Add"));
    EXPECT_FALSE(saveButton(editor)->isEnabled());
    QTest::keyClicks(edit(editor, "firstNameEdit"), QStringLiteral("Ann"));
    // The blank after Lee is deliberate: the row is later looked up as "Ann Lee", so the name has
    // to arrive without it.
    QTest::keyClicks(edit(editor, "lastNameEdit"), QStringLiteral("Lee "));
    EXPECT_FALSE(saveButton(editor)->isEnabled()) << "no number yet";
    QTest::keyClicks(edit(editor, "phoneNumberEdit"), QStringLiteral("+390612345"));
    ASSERT_TRUE(saveButton(editor)->isEnabled());
    QTest::mouseClick(saveButton(editor), Qt::LeftButton);
    // The dialog is not run with exec(). The click is handled before mouseClick returns, and
    // result() is Rejected until the dialog is accepted.
    EXPECT_EQ(editor.result(), int(QDialog::Accepted));
    ASSERT_TRUE(RunEventsUntil([&] { return rowNamed(QStringLiteral("Ann Lee")).isValid(); }, 20000));
    const CLContact saved = book()->contact(rowNamed(QStringLiteral("Ann Lee")));
    EXPECT_EQ(preferredVoiceNumber(saved).number(), QStringLiteral("+390612345"));

    // Editing: nothing to save until the user changes something.
    ContactEditorWidget second(book());
    second.setContact(saved);
    EXPECT_EQ(second.windowTitle(), QStringLiteral("Edit contact"));
    EXPECT_EQ(saveButton(second)->text(), QStringLiteral("Save"));
    EXPECT_EQ(edit(second, "phoneNumberEdit")->text(), QStringLiteral("+390612345"));
    EXPECT_FALSE(saveButton(second)->isEnabled());
    QLineEdit *first = edit(second, "firstNameEdit");
    // End puts the cursor behind the name, so the x is appended and Backspace removes just that.
    // The text is "Ann" again, yet Save is enabled: the rule is not a comparison of old and new
    // text.
    QTest::keyClick(first, Qt::Key_End);
    QTest::keyClick(first, 'x');
    QTest::keyClick(first, Qt::Key_Backspace);
    EXPECT_TRUE(saveButton(second)->isEnabled()) << "typed and deleted: the edit has a history";
    QLineEdit *last = edit(second, "lastNameEdit");
    // With everything selected, the first key typed replaces "Lee" instead of adding to it.
    last->selectAll();
    QTest::keyClicks(last, QStringLiteral("Li"));
    QTest::mouseClick(saveButton(second), Qt::LeftButton);
    EXPECT_EQ(second.result(), int(QDialog::Accepted));
    ASSERT_TRUE(RunEventsUntil([&] { return rowNamed(QStringLiteral("Ann Li")).isValid(); }, 20000));
    EXPECT_EQ(book()->contactId(rowNamed(QStringLiteral("Ann Li"))), saved.id()) << "updated, not added";
    EXPECT_FALSE(rowNamed(QStringLiteral("Ann Lee")).isValid());
}

TEST_F(ContactEditorWidgetTest, FieldsTheUserLeavesAloneAreKeptWholeAndUnchecked)
{
    const QString first = QStringLiteral("Maximiliano Alexandre Fernando"); // 30 characters
    // This one has 31 characters. Both names exceed the 24 that can be typed, so any shortening by
    // the dialog would show.
    const QString last = QStringLiteral("Albuquerque de Vasconcelos Cruz");
    const QString spaced = QStringLiteral("+351 912 345 678");
    CLContact contact = SignedInCore::makeContact(first, last, {"+351 912 345 678"});
    contact.setPreferredDetail(contact.detail(QLatin1String(CLContactPhoneNumber::Type)), QStringLiteral("voiceCall"));
    // Saved through the core's store and not through the dialog, since the typing limit would cut
    // the names.
    ASSERT_TRUE(m_core->contacts().saveContact(contact).isSuccess());
    const CLContactId id = contact.id();
    // Reads the contact afresh from the model on each call. It searches by id because the test
    // changes the name and the number. While the contact is not listed it returns an empty one,
    // whose invalid id the first wait below relies on.
    auto stored = [&] {
        for (int row = 0; row < book()->rowCount(); ++row) {
            if (book()->contactId(book()->index(row, 0)) == id)
                return book()->contact(book()->index(row, 0));
        }
        return CLContact();
    };
    auto storedName
        = [&](const CLContactDetailKey &key) { return stored().detail(QLatin1String(CLContactName::Type)).value(key); };
    ASSERT_TRUE(RunEventsUntil([&] { return stored().id().isValid(); }, 20000));

    // Only the number changes: the long names stay whole.
    {
        ContactEditorWidget editor(book());
        editor.setContact(stored());
        // setContact fills in all 30 characters; the limit applies to typing alone.
        EXPECT_EQ(edit(editor, "firstNameEdit")->text(), first);
        EXPECT_EQ(edit(editor, "lastNameEdit")->text(), last);
        EXPECT_FALSE(saveButton(editor)->isEnabled());
        QLineEdit *phone = edit(editor, "phoneNumberEdit");
        phone->selectAll();
        QTest::keyClicks(phone, QStringLiteral("+351912000111"));
        QTest::mouseClick(saveButton(editor), Qt::LeftButton);
        ASSERT_EQ(editor.result(), int(QDialog::Accepted));
        // Waits for the new number first, so that the names checked next come from the updated
        // contact and not from the old one.
        ASSERT_TRUE(RunEventsUntil(
            [&] { return preferredVoiceNumber(stored()).number() == QStringLiteral("+351912000111"); }, 20000));
        EXPECT_EQ(storedName(NAME_FIRST), first);
        EXPECT_EQ(storedName(NAME_LAST), last);
    }

    // A stored number with spaces does not keep a rename from being saved, and stays as it is.
    CLContact spacedNumber = stored();
    CLContactDetail phone = preferredVoiceNumber(spacedNumber);
    phone.setValue(PHONE_NUMBER, spaced);
    // The number was changed in a local detail, so it has to be put back into the contact before
    // the contact is saved.
    spacedNumber.saveDetail(&phone);
    ASSERT_TRUE(m_core->contacts().saveContact(spacedNumber).isSuccess());
    ASSERT_TRUE(RunEventsUntil([&] { return preferredVoiceNumber(stored()).number() == spaced; }, 20000));
    {
        ContactEditorWidget editor(book());
        editor.setContact(stored());
        QLineEdit *lastEdit = edit(editor, "lastNameEdit");
        lastEdit->selectAll();
        QTest::keyClicks(lastEdit, QStringLiteral("Cruz"));
        // The number field still holds "+351 912 345 678", which would be refused because of its
        // blanks if the user had edited it. Only the last name was touched, so Save is offered.
        ASSERT_TRUE(saveButton(editor)->isEnabled());
        QTest::mouseClick(saveButton(editor), Qt::LeftButton);
        ASSERT_EQ(editor.result(), int(QDialog::Accepted));
        ASSERT_TRUE(RunEventsUntil([&] { return storedName(NAME_LAST) == QStringLiteral("Cruz"); }, 20000));
        EXPECT_EQ(storedName(NAME_FIRST), first);
        EXPECT_EQ(preferredVoiceNumber(stored()).number(), spaced);

        // An edited number is checked again.
        QLineEdit *number = edit(editor, "phoneNumberEdit");
        // The accepted dialog still exists and can be typed into. Deleting the final 8 leaves
        // "+351 912 345 67"; the field now counts as edited, so its blanks disable Save.
        QTest::keyClick(number, Qt::Key_End);
        QTest::keyClick(number, Qt::Key_Backspace);
        EXPECT_FALSE(saveButton(editor)->isEnabled());
    }

    // Typing is still limited.
    ContactEditorWidget editor(book());
    // Of the 30 keys the first 24 arrive, giving "Maximiliano Alexandre Fe"; the rest are dropped.
    QTest::keyClicks(edit(editor, "firstNameEdit"), first);
    EXPECT_EQ(edit(editor, "firstNameEdit")->text(), first.left(24));
}

TEST_F(ContactEditorWidgetTest, TheNumberRuleDecidesWhetherAContactCanBeSaved)
{
    // No name is filled in, so the number alone decides. "+1" has too few digits and "+12" has
    // enough, while "*#" has none. "shown" is what the field must hold afterwards, which differs
    // from the input only where typed letters are refused.
    struct Case
    {
        const char *input;
        bool typed; // typed key by key, else pasted
        const char *shown;
        bool canSave;
    } cases[] = {
        {"+1", true, "+1", false},
        {"+12", true, "+12", true},
        {"+123456", true, "+123456", true},
        {"0612abc345", true, "0612345", true}, // letters are refused as typed
        {"*21#", true, "*21#", true},
        {"#31#0612345", true, "#31#0612345", true},
        {"*#", true, "*#", false},
        {"++1", true, "++1", false},
        {"+", true, "+", false},
        {"0612 345", false, "0612 345", false},
        {"06l2345", false, "06l2345", false},
        {"+0612345", true, "+0612345", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        // A new editor for each case, so that neither text nor edit history carries over from the
        // one before.
        ContactEditorWidget editor(book());
        QLineEdit *phone = edit(editor, "phoneNumberEdit");
        if (c.typed)
            QTest::keyClicks(phone, QLatin1String(c.input));
        else
            phone->setText(QLatin1String(c.input));
        // setText bypasses the filtering of keys: "06l2345" keeps its letter l and "0612 345" its
        // blank, and it is the number rule that keeps Save disabled.
        EXPECT_EQ(phone->text(), QLatin1String(c.shown));
        EXPECT_EQ(saveButton(editor)->isEnabled(), c.canSave);
    }
}

TEST_F(ContactEditorWidgetTest, PicturesAreSizeCheckedCroppedAndSaved)
{
    QTemporaryDir folder;
    // Two halves of different colours: the crop keeps the left or the top half.
    auto write = [&](const QString &name, QSize size, Qt::Orientation split, qint64 padTo) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::red);
        // The blue half. For 400 x 200 split horizontally it starts at x = 200 and is 200 wide;
        // the rest stays red.
        const QRect second = split == Qt::Horizontal ? QRect(size.width() / 2, 0, size.width() / 2, size.height())
                                                     : QRect(0, size.height() / 2, size.width(), size.height() / 2);
        // bottom() and right() of a QRect are the last row and column inside it, hence <= in both
        // loops.
        for (int y = second.top(); y <= second.bottom(); ++y)
            for (int x = second.left(); x <= second.right(); ++x)
                image.setPixel(x, y, qRgb(0, 0, 255));
        const QString path = folder.filePath(name);
        // The lambda returns a value, which rules out the fatal ASSERT macros here.
        EXPECT_TRUE(image.save(path, "PNG"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::Append));
        // Zero bytes behind the end of the PNG data bring the file to the exact size wanted, while
        // the picture stays readable. A padTo of 0 adds nothing. The file is closed, and so
        // flushed, on return, before the caller loads it.
        if (padTo > file.size())
            file.write(QByteArray(int(padTo - file.size()), '\0'));
        return path;
    };
    // The box about a refused file, closed as it shows; its text is kept.
    QString boxText;
    // Must be called before loadPicture, which does not return while its message box is open. The
    // timer then fires inside the box's own event loop and closes it. With no box open the cast
    // gives null and nothing happens.
    auto closeBoxes = [&] {
        QTimer::singleShot(50, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                boxText = box->text();
                box->done(QMessageBox::Ok);
            }
        });
    };

    // A "bytes" of 0 means no padding. The last two rows differ by a single byte and fix the limit
    // as inclusive: MaxPictureBytes is accepted, one more is not.
    struct Case
    {
        const char *name;
        QSize size;
        Qt::Orientation split;
        qint64 bytes;
        bool accepted;
    } cases[] = {
        {"wide.png", QSize(400, 200), Qt::Horizontal, 0, true},
        {"tall.png", QSize(100, 300), Qt::Vertical, 0, true},
        {"limit.png", QSize(80, 40), Qt::Horizontal, ContactEditorWidget::MaxPictureBytes, true},
        {"over.png", QSize(80, 40), Qt::Horizontal, ContactEditorWidget::MaxPictureBytes + 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ContactEditorWidget editor(book());
        const QString path = write(QLatin1String(c.name), c.size, c.split, c.bytes);
        boxText.clear();
        closeBoxes();
        EXPECT_EQ(editor.loadPicture(path), c.accepted);
        if (!c.accepted) {
            EXPECT_TRUE(boxText.contains(QStringLiteral("5.00MiB"))) << boxText.toStdString();
            continue;
        }
        auto *avatar = editor.findChild<QWidget *>(QStringLiteral("avatar"));
        ASSERT_NE(avatar, nullptr);
        const QImage shown = avatar->grab().toImage();
        // The 400 x 200 picture cropped to its left 200 x 200 has its centre at x = 100, which is
        // red. A centred crop, or the whole picture squeezed in, would have it at x = 200, where
        // blue begins.
        EXPECT_EQ(QColor(shown.pixel(shown.rect().center())), QColor(Qt::red)) << "the left or top half stays";
        EXPECT_TRUE(saveButton(editor)->isEnabled() == false) << "a picture needs an acceptable number too";
    }

    // Saved with the contact, as PNG.
    ContactEditorWidget editor(book());
    QTest::keyClicks(edit(editor, "firstNameEdit"), QStringLiteral("Pic"));
    QTest::keyClicks(edit(editor, "phoneNumberEdit"), QStringLiteral("0700"));
    // wide.png is still in the folder from the first case above; the folder lasts until the test
    // ends.
    ASSERT_TRUE(editor.loadPicture(folder.filePath(QStringLiteral("wide.png"))));
    QTest::mouseClick(saveButton(editor), Qt::LeftButton);
    ASSERT_EQ(editor.result(), int(QDialog::Accepted));
    ASSERT_TRUE(RunEventsUntil([&] { return rowNamed(QStringLiteral("Pic")).isValid(); }, 20000));
    const QImage stored = rowNamed(QStringLiteral("Pic")).data(AbstractContactsModel::AvatarRole).value<QImage>();
    ASSERT_FALSE(stored.isNull());
    // The right edge lies nearest to the blue half that was cut off, so blue would show here first
    // if the crop were wider or not taken from the left.
    EXPECT_EQ(QColor(stored.pixel(stored.width() - 1, stored.height() / 2)), QColor(Qt::red));
}

TEST(ContactCardWidgetTest, TooltipsJoinNameAndNumberAndShowMarkupLiterally)
{
    // There is no fixture here, and widgets cannot be created without an application.
    GuiApplication();
    initResources();
    ContactCardWidget card;
    card.setDisplayName(QStringLiteral("Ann Lee"));
    EXPECT_EQ(card.toolTip(), QStringLiteral("Ann Lee"));
    card.setRemoteNumber(QStringLiteral("+390612345"));
    EXPECT_EQ(card.toolTip(), QStringLiteral("Ann Lee\n+390612345"));

    const QString hostile[] = {
        QStringLiteral("<img src=\"http://127.0.0.1:1/x.png\">"),
        QStringLiteral("<a href=\"http://127.0.0.1/\">Bank</a>"),
        QStringLiteral("<b>Bold</b> & Co"),
    };
    // The number set above stays on the card, so each tooltip still ends with it. If the name were
    // not escaped, the tags would vanish from the shown text: "<b>Bold</b> & Co" would read "Bold
    // & Co".
    for (const QString &name : hostile) {
        SCOPED_TRACE(name.toStdString());
        card.setDisplayName(name);
        EXPECT_EQ(card.displayName(), name);
        auto *label = card.findChild<QLabel *>(QStringLiteral("displayNameLabel"));
        ASSERT_NE(label, nullptr);
        // A label's default format guesses whether its text is markup; PlainText rules that guess
        // out.
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_EQ(shownText(card.toolTip()), name + QStringLiteral("\n+390612345"));
        EXPECT_EQ(shownText(plainTextToolTip(name)), name);
    }
}

TEST(RoundedImageTest, ShowsThePictureStretchedIntoThePlaceholderCircleAndFallsBackToThePlaceholder)
{
    GuiApplication();
    initResources();
    QPixmap placeholder(QStringLiteral(":/images/v2/Avatars/user_full@2x.png"));
    ASSERT_FALSE(placeholder.isNull());
    // The @2x in the file name makes Qt load the picture with a ratio of 2. Its 160 pixels are
    // thus 80 logical ones, and with the 4 extra the size hint is 84.
    ASSERT_EQ(placeholder.devicePixelRatio(), 2.0);
    RoundedImage image(placeholder);
    EXPECT_EQ(image.sizeHint(), QSize(84, 84)) << "the logical placeholder size and 4 pixels";
    image.resize(image.sizeHint());
    // Renders the widget anew on each call, so it shows the picture set last.
    auto pixelAt = [&](QPoint point) { return QColor(image.grab().toImage().pixel(point)); };
    const QPoint centre(42, 42);
    const QPoint corner(3, 3); // outside the circle
    // Sampled before any picture is set, so the later comparison does not depend on a particular
    // background colour.
    const QColor background = pixelAt(corner);
    EXPECT_EQ(pixelAt(centre), QColor(Qt::white)) << "the placeholder's silhouette";

    // Three times as wide as high, so that ignoring the aspect ratio makes a visible difference:
    // the result is 160 x 160.
    QImage wide(300, 100, QImage::Format_RGB32);
    wide.fill(Qt::red);
    image.setPixmap(QPixmap::fromImage(wide));
    EXPECT_EQ(image.pixmap().size(), QSize(160, 160)) << "stretched to the placeholder, aspect ignored";
    EXPECT_EQ(pixelAt(centre), QColor(Qt::red));
    EXPECT_EQ(pixelAt(corner), background) << "clipped to the circle";
    // A null pixmap removes the picture, and the white silhouette is back at the centre.
    image.setPixmap(QPixmap());
    EXPECT_EQ(pixelAt(centre), QColor(Qt::white));
}
