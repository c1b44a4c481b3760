#include "AbstractContactsModel.h"
#include "ContactsListView.h"
#include "LsanSuppressions.h"

#include "ScreenshotComparison.h"
#include "XvfbApplication.h"

#include <QApplication>
#include <QFontDatabase>
#include <QStandardItemModel>
#include <QStyleFactory>
#include <QTest>

#include <gtest/gtest.h>

// A contact list with a marked search match under a real X server, compared
// with the stored reference (ScreenshotComparison.h).

extern "C" const char *LumadeskLsanSuppressions()
{
    // Qt's X11 platform reaches the session bus through libdbus, and fontconfig
    // keeps its configuration: both for the life of the process.
    return "leak:libdbus-1.so\nleak:libfontconfig.so\n";
}

namespace {

QStandardItem *row(const QString &name, const QString &number, int numbers = 1)
{
    auto *item = new QStandardItem(name);
    item->setData(number, AbstractContactsModel::VoiceNumberRole);
    item->setData(numbers, AbstractContactsModel::PhoneNumberCountRole);
    return item;
}

} // namespace

TEST(ContactsListScreenshotTest, AListWithAMarkedMatchMatchesItsReference)
{
    QApplication &app = XvfbApplication("contacts-screenshot-test");
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QStandardItemModel model;
    model.appendRow(row(QStringLiteral("Anna Lee"), QStringLiteral("+390612345"), 3));
    model.appendRow(row(QStringLiteral("Joanna Smith"), QStringLiteral("0612")));
    model.appendRow(row(QStringLiteral("<b>Hannah</b> <img src=\"x.png\">"), QStringLiteral("555")));
    model.appendRow(row(QStringLiteral("Susannah Montgomery-Fairweather of Avalon"), QStringLiteral("0208765432")));
    model.appendRow(row(QStringLiteral("0612345"), QStringLiteral("0612345")));

    // The look the base and 100 % style sheets give the list.
    ContactsListView view;
    view.setModel(&model);
    view.setExtensionTextColor(QColor(0x99, 0x99, 0x99));
    view.setHighlightColor(QColor(0xf4, 0xf4, 0xf4));
    view.setSeparatorColor(QColor(0xeb, 0xeb, 0xeb));
    view.setWindowColor(Qt::white);
    view.setTextColor(QColor(0x4a, 0x4d, 0x4e));
    view.setHighlightedTextColor(QColor(0x4a, 0x4d, 0x4e));
    view.setLeftPadding(10);
    view.setRightPadding(10);
    view.setTopBottomPadding(7);
    view.setNameTextFont(BrandFont(15));
    view.setExtensionTextFont(BrandFont(12));
    view.setFixedSize(320, 300);
    view.move(0, 0);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.setSearchText(QStringLiteral("an"));
    view.selectionModel()->select(model.index(1, 0), QItemSelectionModel::ClearAndSelect);
    app.processEvents();
    screenshots::expectMatches(
        view.grab().toImage(), QStringLiteral(LUMADESK_SCREENSHOTS_DIR), QStringLiteral("contact-list-an"));
}
