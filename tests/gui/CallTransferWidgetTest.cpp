/*
 * Drives CallTransferWidget as a user would, with typed text, selected rows, key presses and
 * clicks, and watches the signal that reports the choice. Without a calls model the widget is a
 * plain number picker; with one it is a call's transfer popup and needs a current call before
 * anything can be chosen. Given a communicator it searches the core's contacts, without one it
 * works on the contacts model alone. Tests reach the parts of the widget by object name and read
 * lists through the views, after sorting and filtering.
 */
#include "CallTransferWidget.h"

#include "AbstractContactsModel.h"
#include "CallsModel.h"
#include "ContactsSearchModel.h"
#include "LsanSuppressions.h"

#include "SignedInCore.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

// Fontconfig keeps the pattern of the first font matched for drawn text in a
// cache that it never frees.
extern "C" const char *LumadeskLsanSuppressions()
{
    // One suppression in LeakSanitizer's format: leaks with this library in their call stack are
    // passed over, and others are still reported.
    return "leak:libfontconfig.so\n";
}

namespace {

// Builds a contact row with the data the picker needs. The new item has no owner until appendRow()
// hands it to a model.
QStandardItem *contactRow(const QString &name, const QString &number)
{
    auto *item = new QStandardItem(name);
    item->setData(name, AbstractContactsModel::DisplayNameRole);
    item->setData(number, AbstractContactsModel::VoiceNumberRole);
    // In lower case, so that the order does not depend on capitals.
    item->setData(name.toLower(), AbstractContactsModel::SortKeyRole);
    CLContactPhoneNumber phone;
    phone.setNumber(number);
    // The same number once more, as the list of all the contact's numbers, beside the single voice
    // number above.
    item->setData(QVariant::fromValue(CLContactPhonesList {phone}), AbstractContactsModel::PhoneNumbersRole);
    return item;
}

QStandardItem *callRow(const QString &text, const QString &callId)
{
    auto *item = new QStandardItem(text);
    item->setData(callId, CallsModel::CallIdRole);
    return item;
}

// Searches all levels below the widget and gives null when neither name nor type fits, so renaming
// a part in the widget breaks these tests.
template <typename T> T *part(QWidget &widget, const char *name)
{
    return widget.findChild<T *>(QLatin1String(name));
}

// Reads the model the view shows and not the one the test filled, so filtering and sorting are
// included.
QStringList rows(QListView *view)
{
    QStringList texts;
    for (int row = 0; row < view->model()->rowCount(); ++row)
        texts << view->model()->index(row, 0).data().toString();
    return texts;
}

} // namespace

TEST(CallTransferWidgetTest, AsNumberPickerAContactFromTheListIsChosen)
{
    // Has to come before the first widget, since Qt ends the program when a widget is made without
    // an application.
    GuiApplication();
    QStandardItemModel contacts;
    // Zoe goes in before Ana, so the order expected in the view cannot be that of insertion.
    contacts.appendRow(contactRow(QStringLiteral("Zoe"), QStringLiteral("5550300")));
    contacts.appendRow(contactRow(QStringLiteral("Ana"), QStringLiteral("+351 210 000 111")));
    CallTransferWidget picker;
    picker.setContactsModel(&contacts);
    picker.setUserData(2);
    picker.show();
    auto *button = part<QPushButton>(picker, "transferButton");
    auto *view = part<QListView>(picker, "contactsListView");
    EXPECT_EQ(button->text(), QStringLiteral("OK"));
    EXPECT_TRUE(part<QGroupBox>(picker, "activeCallsGroupBox")->isHidden());
    EXPECT_EQ(rows(view), QStringList({QStringLiteral("Ana"), QStringLiteral("Zoe")})) << "sorted by the sort key";
    EXPECT_FALSE(button->isEnabled());

    QSignalSpy chosen(&picker, &CallTransferWidget::callTransferTriggered);
    // Row 1 of the sorted view is Zoe, though she is row 0 in the source model.
    view->setCurrentIndex(view->model()->index(1, 0));
    ASSERT_TRUE(button->isEnabled()) << "no calls model: a contact is enough";
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toModelIndex().data(AbstractContactsModel::VoiceNumberRole).toString(),
        QStringLiteral("5550300"));
    // A contact chosen from the list is reported as a blind transfer; a call chosen as the target,
    // in a later test, as a consultative one.
    EXPECT_EQ(chosen.at(0).at(1).value<CallTransferWidget::TransferType>(), CallTransferWidget::BlindTransfer);
    // The caller's own value comes through the choice untouched.
    EXPECT_EQ(picker.userData().toInt(), 2);
}

// Searches go to the contact back-ends of the signed-in core: by name, by the
// last digits of a number, and a number nobody has is offered as a row of its
// own; an empty text shows the whole list again.
TEST(CallTransferWidgetTest, ASearchOffersMatchingContactsAndTheTypedNumber)
{
    SignedInCore core("DI-DI");
    ASSERT_TRUE(core.signIn());
    ASSERT_TRUE(core.saveContact(QStringLiteral("Ana"), QStringLiteral("Costa"), {"+351210000111"}).isValid());
    ASSERT_TRUE(core.saveContact(QStringLiteral("Zoe"), QStringLiteral("Lima"), {"5550300"}).isValid());
    QStandardItemModel contacts;
    // Exists only in this model and not in the core, so the list itself tells whether it shows
    // search results or the plain contacts.
    contacts.appendRow(contactRow(QStringLiteral("Everyone"), QStringLiteral("5550000")));
    CallTransferWidget picker(core.communicator());
    picker.setContactsModel(&contacts);
    picker.show();
    auto *view = part<QListView>(picker, "contactsListView");
    auto *button = part<QPushButton>(picker, "transferButton");
    auto *field = part<QLineEdit>(picker, "searchFilterLineEdit");
    // Contacts by name, the typed-number row by its number.
    const auto shown = [view] {
        QStringList texts;
        for (int row = 0; row < view->model()->rowCount(); ++row) {
            const QModelIndex index = view->model()->index(row, 0);
            // Rows without a voice number, such as the contacts a search finds, are described by
            // name. Everyone does have one and so appears as 5550000.
            const QString number = index.data(AbstractContactsModel::VoiceNumberRole).toString();
            texts << (number.isEmpty() ? index.data().toString() : number);
        }
        // Sorted here because the test is about which rows are offered and not about their order.
        texts.sort();
        return texts;
    };

    struct Case
    {
        const char *typed;
        // The digits 0111 end Ana's number, so she is found and the typed number is offered beside
        // her. Nobody has 5550199, which leaves only its own row, and a name that nobody has
        // leaves the list empty.
        QStringList shown;
        bool numberOffered; // the typed text is a number the button takes
    } const cases[] = {
        {"zoe", {QStringLiteral("Zoe Lima")}, false},
        {"0111", {QStringLiteral("0111"), QStringLiteral("Ana Costa")}, true},
        {"5550199", {QStringLiteral("5550199")}, true},
        {"nobody", {}, false},
        {"", {QStringLiteral("5550000")}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        field->clear();
        QTest::keyClicks(field, QLatin1String(c.typed));
        // Started by hand, so the case does not depend on when typing alone would begin a search.
        picker.doSearch();
        EXPECT_TRUE(RunEventsUntil([&] { return shown() == c.shown; }, 5000))
            << shown().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(button->isEnabled(), c.numberOffered) << "a new search drops the choice of a row";
    }

    // The typed number is chosen like a contact.
    QSignalSpy chosen(&picker, &CallTransferWidget::callTransferTriggered);
    // The last case left the field empty, so the field holds just this number after typing.
    QTest::keyClicks(field, QStringLiteral("5550199"));
    picker.doSearch();
    ASSERT_TRUE(RunEventsUntil([&] { return view->model()->rowCount() == 1; }, 5000));
    view->setCurrentIndex(view->model()->index(0, 0));
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toModelIndex().data(AbstractContactsModel::VoiceNumberRole).toString(),
        QStringLiteral("5550199"));
}

TEST(CallTransferWidgetTest, OtherCallsAreOfferedAndTheEndOfTheCallDisablesTheTransfer)
{
    GuiApplication();
    QStandardItemModel calls;
    // The first call is the one to be transferred, the second a possible target.
    calls.appendRow(callRow(QStringLiteral("Rita (Active)"), QStringLiteral("call-1")));
    calls.appendRow(callRow(QStringLiteral("Carla (On hold)"), QStringLiteral("call-2")));
    QStandardItemModel contacts;
    contacts.appendRow(contactRow(QStringLiteral("Ana"), QStringLiteral("5550199")));
    CallTransferWidget transfer;
    // The calls model is what makes this a transfer popup, as the button's text below shows.
    transfer.setCallsModel(&calls);
    transfer.setContactsModel(&contacts);
    transfer.show();
    auto *button = part<QPushButton>(transfer, "transferButton");
    auto *callsView = part<QListView>(transfer, "callsListView");
    auto *contactsView = part<QListView>(transfer, "contactsListView");
    auto *group = part<QGroupBox>(transfer, "activeCallsGroupBox");
    EXPECT_EQ(button->text(), QStringLiteral("Transfer"));

    // Without a call being transferred nothing can be chosen.
    contactsView->setCurrentIndex(contactsView->model()->index(0, 0));
    EXPECT_FALSE(button->isEnabled());

    // The call being transferred cannot be its own target, so of the two calls only Carla's is
    // listed and counted.
    transfer.setCurrentCall(calls.index(0, 0));
    EXPECT_EQ(group->title(), QStringLiteral("Active calls (1)"));
    EXPECT_EQ(rows(callsView), QStringList(QStringLiteral("Carla (On hold)")));
    // No call matches "zzz", and a group with nothing to offer is hidden as a whole. Clearing the
    // field brings it back.
    QTest::keyClicks(part<QLineEdit>(transfer, "searchFilterLineEdit"), QStringLiteral("zzz"));
    EXPECT_TRUE(group->isHidden()) << "calls are filtered as the user types";
    part<QLineEdit>(transfer, "searchFilterLineEdit")->clear();
    ASSERT_FALSE(group->isHidden());

    QSignalSpy chosen(&transfer, &CallTransferWidget::callTransferTriggered);
    // Removes the selection made before there was a current call, so that the contact is selected
    // anew.
    contactsView->clearSelection();
    contactsView->setCurrentIndex(contactsView->model()->index(0, 0));
    ASSERT_TRUE(button->isEnabled());
    callsView->setCurrentIndex(callsView->model()->index(0, 0));
    // There can be one target at a time: choosing a call drops the chosen contact, and the click
    // below reports the call.
    EXPECT_FALSE(contactsView->selectionModel()->hasSelection());
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toModelIndex().data(CallsModel::CallIdRole).toString(), QStringLiteral("call-2"));
    EXPECT_EQ(chosen.at(0).at(1).value<CallTransferWidget::TransferType>(), CallTransferWidget::ConsultativeTransfer);

    // The call being transferred ends while the popup is open.
    calls.removeRow(0);
    // The widget has to follow the call and not its row number. Carla moves up to row 0 when
    // Rita's call goes, and must not become the call being transferred.
    EXPECT_FALSE(transfer.currentCall().isValid());
    EXPECT_FALSE(button->isEnabled());
    // The button is disabled, so the click does nothing and the earlier choice remains the only
    // one.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(chosen.size(), 1);
}

// In the search field Return takes the typed number, in the transfer picker
// as in the forwarding one, also before its search has ended; Down goes to
// the first row of the list.
TEST(CallTransferWidgetTest, ReturnTakesTheTypedNumberAndDownGoesToTheList)
{
    SignedInCore core("DI-DI");
    ASSERT_TRUE(core.signIn());
    QStandardItemModel contacts;
    contacts.appendRow(contactRow(QStringLiteral("Everyone"), QStringLiteral("5550000")));
    CallTransferWidget picker(core.communicator());
    picker.setContactsModel(&contacts);
    picker.show();
    auto *view = part<QListView>(picker, "contactsListView");
    auto *button = part<QPushButton>(picker, "transferButton");
    auto *field = part<QLineEdit>(picker, "searchFilterLineEdit");
    QSignalSpy chosen(&picker, &CallTransferWidget::callTransferTriggered);

    // Down in the field both moves to the first row and selects it, which is why the button
    // becomes enabled.
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(view->currentIndex().data(AbstractContactsModel::VoiceNumberRole).toString(), QStringLiteral("5550000"));
    EXPECT_TRUE(button->isEnabled());

    for (const char *typed : {"5550199", "+351912000111"}) {
        SCOPED_TRACE(typed);
        // Both numbers share one picker, so the choice of the first must be forgotten before the
        // second is counted.
        chosen.clear();
        field->clear();
        QTest::keyClicks(field, QLatin1String(typed));
        // Pressed straight after the last character, before the loop has run for a result. The
        // choice may follow only when the search ends, hence the wait.
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_TRUE(RunEventsUntil([&] { return chosen.size() == 1; }, 5000));
        EXPECT_EQ(chosen.at(0).at(0).toModelIndex().data(AbstractContactsModel::VoiceNumberRole).toString(),
            QLatin1String(typed));
    }
}

// The button is enabled exactly when Return in the field would choose, and
// does what Return does: a typed number is taken, also before its search has
// ended, in the forwarding picker and in a call's transfer popup while there is
// a call to transfer; without a search, a number of the list only. A row the
// user picks stands until the user types again.
TEST(CallTransferWidgetTest, TheButtonIsEnabledExactlyWhenReturnWouldChoose)
{
    SignedInCore core("DI-DI");
    ASSERT_TRUE(core.signIn());
    QStandardItemModel contacts;
    contacts.appendRow(contactRow(QStringLiteral("Everyone"), QStringLiteral("5550000")));
    QStandardItemModel calls;
    calls.appendRow(callRow(QStringLiteral("Rita (Active)"), QStringLiteral("call-1")));
    // When the row is picked matters: a pick after typing stands, while typing after a pick drops
    // it.
    enum Pick { NoPick, PickAfterTyping, PickBeforeTyping }; // the list's first row
    struct Case
    {
        const char *name;
        const char *typed;
        bool searches; // over the core's contacts
        bool ofACall; // a call's transfer popup
        bool callGoing; // with the call to transfer
        Pick pick;
        // Decides both checks: whether the button is enabled after typing, and whether one choice
        // or none is reported.
        const char *chosen; // the number chosen; none: nothing is
    } const cases[] = {
        {"a number, forwarding", "5550199", true, false, false, NoPick, "5550199"},
        {"an international number, forwarding", "+351912000111", true, false, false, NoPick, "+351912000111"},
        {"a number, transfer", "5550199", true, true, true, NoPick, "5550199"},
        {"a number, transfer of a call gone", "5550199", true, true, false, NoPick, nullptr},
        {"a name", "zoe", true, false, false, NoPick, nullptr},
        {"letters among digits", "555abc", true, false, false, NoPick, nullptr},
        {"nothing", "", true, false, false, NoPick, nullptr},
        {"a listed number, no search", "5550000", false, false, false, NoPick, "5550000"},
        {"an unlisted number, no search", "5550199", false, false, false, NoPick, nullptr},
        {"a row picked before its search runs", "ev", true, false, false, PickAfterTyping, "5550000"},
        {"a number typed after a row is picked", "5550199", true, false, false, PickBeforeTyping, "5550199"},
        {"a name typed after a row is picked", "zoe", true, false, false, PickBeforeTyping, nullptr},
    };
    for (const Case &c : cases) {
        // Each case runs twice on a fresh picker, once with Return and once with the button, and
        // both must lead to the same result.
        for (const bool byButton : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (byButton ? ", button" : ", Return"));
            // Without a communicator there is no search model either, which the assertion on the
            // search confirms before anything is typed.
            CallTransferWidget picker(c.searches ? core.communicator() : nullptr);
            if (c.ofACall) {
                picker.setCallsModel(&calls);
                // With the calls model set but no current call, the popup is in the state it has
                // after its call has ended.
                if (c.callGoing)
                    picker.setCurrentCall(calls.index(0, 0));
            }
            picker.setContactsModel(&contacts);
            picker.show();
            auto *button = part<QPushButton>(picker, "transferButton");
            auto *field = part<QLineEdit>(picker, "searchFilterLineEdit");
            auto *view = part<QListView>(picker, "contactsListView");
            auto *search = picker.findChild<ContactsSearchModel *>();
            ASSERT_EQ(search != nullptr, c.searches);
            QSignalSpy chosen(&picker, &CallTransferWidget::callTransferTriggered);
            if (c.pick == PickBeforeTyping)
                view->setCurrentIndex(view->model()->index(0, 0));
            QTest::keyClicks(field, QLatin1String(c.typed));
            if (c.pick == PickAfterTyping)
                view->setCurrentIndex(view->model()->index(0, 0));
            // Checked before the search has had time to finish, since the button must already be
            // right as soon as the text is typed.
            EXPECT_EQ(button->isEnabled(), c.chosen != nullptr);
            if (byButton)
                QTest::mouseClick(button, Qt::LeftButton);
            else
                QTest::keyClick(field, Qt::Key_Return);
            // Ends with a choice or with the end of the search, whichever comes first. Without a
            // search it ends at once, so these cases do not use up the timeout.
            ASSERT_TRUE(RunEventsUntil([&] { return !chosen.isEmpty() || !search || !search->isSearching(); }, 5000));
            // One more turn of the loop, so that a choice still queued when the search ended is
            // counted. The cases that expect none depend on it.
            QCoreApplication::processEvents();
            ASSERT_EQ(chosen.size(), c.chosen ? 1 : 0);
            if (c.chosen) {
                EXPECT_EQ(chosen.at(0).at(0).toModelIndex().data(AbstractContactsModel::VoiceNumberRole).toString(),
                    QLatin1String(c.chosen));
            }
        }
    }
}
