/*
 * Renders the contacts tab and the import wizard to images and compares each with a stored
 * reference. The fixture signs a fresh core in before a test and drains the global thread pool
 * before destroying it. Each test brings a widget to a known state, waits with RunEventsUntil
 * where the state arrives asynchronously, and only then hands it to expectShot. Fonts and widget
 * sizes are fixed, because a changed size or font would change the pixels.
 */
#include "AddressBookController.h"
#include "AddressBookModel.h"
#include "ContactListFilter.h"
#include "ContactSelectionModel.h"
#include "ContactsListView.h"
#include "CsvFinishPage.h"
#include "CsvImportWidget.h"
#include "LsanSuppressions.h"
#include "MakeCallWidget.h"
#include "NumpadWidget.h"
#include "SelectContactsPage.h"
#include "SelectCsvPage.h"

#include "ScreenshotComparison.h"
#include "XvfbApplication.h"

#include "SignedInCore.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

// The contacts tab's pages and the import wizard's pages under a real X
// server, compared with the stored references (ScreenshotComparison.h).

extern "C" const char *LumadeskLsanSuppressions()
{
    // Qt's X11 platform reaches the session bus through libdbus, and fontconfig
    // keeps its configuration: both for the life of the process.
    return "leak:libdbus-1.so\nleak:libfontconfig.so\n";
}

namespace {

void expectShot(QWidget *widget, const char *name)
{
    // Pending layout and paint events run first, so that the image shows the state the test has
    // just set.
    QApplication::processEvents();
    screenshots::expectMatches(widget->grab().toImage(), QStringLiteral(LUMADESK_SCREENSHOTS_DIR), QLatin1String(name));
}

class ContactsTabScreenshotTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The application comes first, since the font and the widgets need it. A failed assertion
        // here skips the test body, but TearDown still runs.
        QApplication &app = XvfbApplication("contacts-tab-screenshot-test");
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        app.setFont(BrandFont(13));
        m_core.reset(new SignedInCore("DI-DI"));
        ASSERT_TRUE(m_core->signIn());
    }

    void TearDown() override
    {
        // Tasks still on the pool may use the core, so they end before it goes.
        QThreadPool::globalInstance()->waitForDone();
        m_core.reset();
    }

    std::unique_ptr<SignedInCore> m_core;
};

} // namespace

TEST_F(ContactsTabScreenshotTest, TheListTheEmptyPageAndTheDialPadMatchTheirReferences)
{
    for (const auto &c :
        {std::make_pair("Anna", "+390612345"), std::make_pair("Bruno", "0208765"), std::make_pair("Carla", "555")}) {
        CLContact contact = SignedInCore::makeContact(QLatin1String(c.first), QStringLiteral("Lee"), {c.second});
        contact.setPreferredDetail(contact.phoneNumbers().first(), QStringLiteral("voiceCall"));
        ASSERT_TRUE(m_core->contacts().saveContact(contact).isSuccess());
    }
    AddressBookController controller(m_core->communicator());
    // The controller already exists and the three contacts are already saved when the session
    // restarts, so the list is filled by the new sign-in.
    ASSERT_TRUE(m_core->signOut() && m_core->signIn());
    MakeCallWidget tab(m_core->communicator(), controller.addressBookModel(), true, true);
    // Without a delay the search for "zzz" below starts at once.
    tab.setSearchDelay(0);
    for (ContactsListView *view : {tab.contactsView(), tab.searchContactsView()}) {
        view->setNameTextFont(BrandFont(15));
        view->setExtensionTextFont(BrandFont(12));
        view->setWindowColor(Qt::white);
    }
    tab.setFixedSize(320, 420);
    tab.move(0, 0);
    tab.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
    ASSERT_TRUE(RunEventsUntil([&] { return tab.contactListFilter()->rowCount() == 3; }, 20000));
    expectShot(&tab, "contacts-tab-list");

    tab.setSearchText(QStringLiteral("zzz"));
    // No saved name contains "zzz", so the tab must leave the list for its empty page.
    ASSERT_TRUE(RunEventsUntil([&] { return tab.currentPage() == MakeCallWidget::EmptyPage; }, 20000));
    expectShot(&tab, "contacts-tab-empty");

    // The search is cleared before the dial pad opens, so "zzz" does not carry over into the third
    // image.
    tab.resetSearch();
    tab.showDialpad(true);
    for (const char *key : {"0", "6", "1", "1"})
        tab.numpadWidget()->buttonClicked(QLatin1String(key));
    expectShot(&tab, "contacts-tab-dialpad");
}

TEST_F(ContactsTabScreenshotTest, EachImportWizardPageMatchesItsReference)
{
    QTemporaryDir files;
    const QString path = files.filePath(QStringLiteral("contacts.csv"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("First name;Surname;Mobile\nMarta;Rossi;+39 06 1234\nUgo;Neri;06-55\nAnna;Lee;0611\n");
    // Closing flushes the buffered bytes, so the wizard reads all three rows.
    file.close();

    CsvImportWidget wizard(m_core->communicator());
    wizard.setFixedSize(560, 420);
    wizard.move(0, 0);
    wizard.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wizard));
    expectShot(&wizard, "csv-import-file");

    wizard.selectCsvPage()->setFilePath(path);
    wizard.next();
    ASSERT_TRUE(RunEventsUntil([&] { return wizard.currentPage() == wizard.selectContactsPage(); }, 20000));
    // The page opens before the rows have all arrived. Selecting earlier could miss late rows and
    // make the image depend on timing.
    ASSERT_TRUE(RunEventsUntil([&] { return !wizard.model()->isImporting(); }, 20000));
    wizard.selectContactsPage()->selectAllPressed();
    expectShot(&wizard, "csv-import-contacts");

    wizard.next();
    ASSERT_TRUE(RunEventsUntil([&] { return !wizard.finishPage()->isSaving(); }, 20000));
    expectShot(&wizard, "csv-import-done");
}
