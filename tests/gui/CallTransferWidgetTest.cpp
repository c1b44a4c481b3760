#include "CallTransferWidget.h"

#include "AbstractContactsModel.h"
#include "CallsModel.h"

#include "SignedInCore.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

#include <gtest/gtest.h>

// Fontconfig keeps the pattern of the first font matched for drawn text in a
// cache that it never frees.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace {

QStandardItem *contactRow(const QString &name, const QString &number)
{
    auto *item = new QStandardItem(name);
    item->setData(name, AbstractContactsModel::DisplayNameRole);
    item->setData(number, AbstractContactsModel::VoiceNumberRole);
    item->setData(name.toLower(), AbstractContactsModel::SortKeyRole);
    CLContactPhoneNumber phone;
    phone.setNumber(number);
    item->setData(QVariant::fromValue(CLContactPhonesList {phone}), AbstractContactsModel::PhoneNumbersRole);
    return item;
}

QStandardItem *callRow(const QString &text, const QString &callId)
{
    auto *item = new QStandardItem(text);
    item->setData(callId, CallsModel::CallIdRole);
    return item;
}

template <typename T> T *part(QWidget &widget, const char *name)
{
    return widget.findChild<T *>(QLatin1String(name));
}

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
    GuiApplication();
    QStandardItemModel contacts;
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
    view->setCurrentIndex(view->model()->index(1, 0));
    ASSERT_TRUE(button->isEnabled()) << "no calls model: a contact is enough";
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toModelIndex().data(AbstractContactsModel::VoiceNumberRole).toString(),
        QStringLiteral("5550300"));
    EXPECT_EQ(chosen.at(0).at(1).value<CallTransferWidget::TransferType>(), CallTransferWidget::BlindTransfer);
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
            const QString number = index.data(AbstractContactsModel::VoiceNumberRole).toString();
            texts << (number.isEmpty() ? index.data().toString() : number);
        }
        texts.sort();
        return texts;
    };

    struct Case
    {
        const char *typed;
        QStringList shown;
    } const cases[] = {
        {"zoe", {QStringLiteral("Zoe Lima")}},
        {"0111", {QStringLiteral("0111"), QStringLiteral("Ana Costa")}},
        {"5550199", {QStringLiteral("5550199")}},
        {"nobody", {}},
        {"", {QStringLiteral("5550000")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        field->clear();
        QTest::keyClicks(field, QLatin1String(c.typed));
        picker.doSearch();
        EXPECT_TRUE(RunEventsUntil([&] { return shown() == c.shown; }, 5000))
            << shown().join(QLatin1Char('|')).toStdString();
        EXPECT_FALSE(button->isEnabled()) << "a new search drops the choice";
    }

    // The typed number is chosen like a contact.
    QSignalSpy chosen(&picker, &CallTransferWidget::callTransferTriggered);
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
    calls.appendRow(callRow(QStringLiteral("Rita (Active)"), QStringLiteral("call-1")));
    calls.appendRow(callRow(QStringLiteral("Carla (On hold)"), QStringLiteral("call-2")));
    QStandardItemModel contacts;
    contacts.appendRow(contactRow(QStringLiteral("Ana"), QStringLiteral("5550199")));
    CallTransferWidget transfer;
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

    transfer.setCurrentCall(calls.index(0, 0));
    EXPECT_EQ(group->title(), QStringLiteral("Active calls (1)"));
    EXPECT_EQ(rows(callsView), QStringList(QStringLiteral("Carla (On hold)")));
    QTest::keyClicks(part<QLineEdit>(transfer, "searchFilterLineEdit"), QStringLiteral("zzz"));
    EXPECT_TRUE(group->isHidden()) << "calls are filtered as the user types";
    part<QLineEdit>(transfer, "searchFilterLineEdit")->clear();
    ASSERT_FALSE(group->isHidden());

    QSignalSpy chosen(&transfer, &CallTransferWidget::callTransferTriggered);
    contactsView->clearSelection();
    contactsView->setCurrentIndex(contactsView->model()->index(0, 0));
    ASSERT_TRUE(button->isEnabled());
    callsView->setCurrentIndex(callsView->model()->index(0, 0));
    EXPECT_FALSE(contactsView->selectionModel()->hasSelection());
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toModelIndex().data(CallsModel::CallIdRole).toString(), QStringLiteral("call-2"));
    EXPECT_EQ(chosen.at(0).at(1).value<CallTransferWidget::TransferType>(), CallTransferWidget::ConsultativeTransfer);

    // The call being transferred ends while the popup is open.
    calls.removeRow(0);
    EXPECT_FALSE(transfer.currentCall().isValid());
    EXPECT_FALSE(button->isEnabled());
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

    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(view->currentIndex().data(AbstractContactsModel::VoiceNumberRole).toString(), QStringLiteral("5550000"));
    EXPECT_TRUE(button->isEnabled());

    for (const char *typed : {"5550199", "+351912000111"}) {
        SCOPED_TRACE(typed);
        chosen.clear();
        field->clear();
        QTest::keyClicks(field, QLatin1String(typed));
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_TRUE(RunEventsUntil([&] { return chosen.size() == 1; }, 5000));
        EXPECT_EQ(chosen.at(0).at(0).toModelIndex().data(AbstractContactsModel::VoiceNumberRole).toString(),
            QLatin1String(typed));
    }
}
