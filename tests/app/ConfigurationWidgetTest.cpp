/*
 * Drives the settings dialog as a user would, with tab clicks, Save, Cancel answers and the title
 * bar, and checks what ends up in the settings, the widgets and the core's state. The tests share
 * one application, reached through application(), so its sign-in state, operator, language and
 * stored values outlive a test. For that reason tests bring the core to a known state with
 * chooseOperator(), signIn() and signOut() before they rely on it, and put back values they
 * changed. Core and window react through the event loop, so checks wait for a state or page, or
 * process events first.
 */
#include "ConfigurationWidget.h"

#include "AccountPage.h"
#include "CallsController.h"
#include "CallsModel.h"
#include "ConfigurationManager.h"
#include "ConfigurationProperties.h"
#include "ConfigurationTabWidget.h"
#include "GeneralPage.h"
#include "HistoryPage.h"
#include "LoginWidget.h"
#include "LsanSuppressions.h"
#include "LumadeskWindow.h"
#include "OperatorManager.h"
#include "TestApplication.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QTranslator>

// The returned text is in LeakSanitizer's suppression format, one pattern per line: a leak is
// ignored when a frame of its allocation stack lies in a module whose name matches.
extern "C" const char *LumadeskLsanSuppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace {

ConfigurationManager &settings()
{
    return *application().communicator()->GetConfigurationManager();
}

// A failed ASSERT leaves only this helper, not the test that called it; the failure is still
// recorded.
void chooseOperator(int opCoIndex)
{
    ASSERT_TRUE(application().communicator()->GetOperatorManager()->SetCurrentOperator(opCoIndex));
    // Events queued by the operator change are delivered before the language is set, so none of
    // them can run afterwards and alter it. The tests compare English texts and need en_GB to
    // hold.
    QCoreApplication::processEvents();
    ASSERT_TRUE(application().setLanguage(QStringLiteral("en_GB")));
}

// Does nothing when the core is already started, so tests can call it whatever ran before.
// Otherwise it returns only once the core has reached the started state; a window may still be
// about to change its page.
void signIn()
{
    if (application().communicator()->GetState().state == Communicator::COMMUNICATOR_STARTED)
        return;
    ASSERT_TRUE(application().login(QStringLiteral("plink"), QStringLiteral("secret")));
    ASSERT_TRUE(waitForState(Communicator::COMMUNICATOR_STARTED));
}

// The counterpart of signIn(): a stopped core is left alone, since the logout below is asserted to
// succeed.
void signOut()
{
    if (application().communicator()->GetState().state == Communicator::COMMUNICATOR_STOPPED)
        return;
    ASSERT_TRUE(application().logout());
    ASSERT_TRUE(waitForState(Communicator::COMMUNICATOR_STOPPED));
}

QPushButton *button(QWidget *dialog, const char *name)
{
    // The search goes through all descendants by object name. A missing button is recorded with
    // EXPECT, because ASSERT cannot be used in a function that returns a value, and null is then
    // returned.
    auto *found = dialog->findChild<QPushButton *>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Translates every text of the settings dialog's own context by marking it,
// so that a test sees which texts follow a language change.
class MarkingTranslator : public QTranslator
{
public:
    // A QTranslator without a loaded file counts as empty, and Qt sends no LanguageChange event
    // when an empty one is installed. Without this override the dialog would never be told to
    // retranslate.
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *source, const char *, int) const override
    {
        // A null string makes Qt go on to the next translator, so texts of other contexts stay as
        // they were. In the dialog's own context "Save" becomes "<Save>".
        if (QLatin1String(context) != QLatin1String("ConfigurationWidget"))
            return QString();
        return QStringLiteral("<%1>").arg(QLatin1String(source));
    }
};

} // namespace

// Which pages the dialog offers, loads, saves and cancels, signed out and in;
// the title bar's close button saves nothing and returns to the first tab.
TEST(ConfigurationWidgetTest, OnlyOfferedVisitedPagesAreSaved)
{
    chooseOperator(OperatorManager::OPCO_KS_PT);
    signOut();
    ConfigurationWidget dialog;
    ConfigurationTabWidget *tabs = dialog.tabs();
    auto *history = qobject_cast<HistoryPage *>(tabs->page(ConfigurationWidget::PageHistory));
    ASSERT_NE(history, nullptr);

    // storedAfter is the retention index expected in the settings once the dialog has closed. Each
    // round stores 3 and then picks 5 in the box, so 5 means the History page was saved and 3 that
    // it was not.
    struct Case
    {
        const char *what;
        bool signedIn;
        bool visitHistory;
        bool closeWithTitleBar;
        int storedAfter;
    } cases[] = {
        {"signed out: only General", false, true, false, 3},
        {"Save at once saves only General", true, false, false, 3},
        {"a visited page is saved", true, true, false, 5},
        {"the title bar saves nothing", true, true, true, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.signedIn)
            signIn();
        else
            signOut();
        // The retention belongs to the signed-in user.
        settings().SetIntValue(CM_PROP_HISTORY_SETTINGS_CALL_HISTORY_LOG_DURATION, 3, true);
        // The one dialog serves all cases, so it has to read the settings anew, after the 3 has
        // been stored and the sign-in state set.
        dialog.reload();
        dialog.show();
        for (int page = ConfigurationWidget::PageHistory; page <= ConfigurationWidget::PageAccount; ++page) {
            EXPECT_EQ(tabs->tabButton(page)->isVisible(), c.signedIn) << page;
            EXPECT_EQ(tabs->page(page)->isEnabled(), c.signedIn) << page;
        }
        // The signed-out case has to stay first: it expects the box's initial 0, while a later
        // round would find the 5 that the round before left in it.
        EXPECT_EQ(history->retentionBox()->currentIndex(), c.signedIn ? 3 : 0) << "loaded only when offered";
        // click() works on a hidden button too, so the signed-out case also tries to visit the
        // page that is not offered.
        if (c.visitHistory)
            static_cast<QPushButton *>(tabs->tabButton(ConfigurationWidget::PageHistory))->click();
        history->retentionBox()->setCurrentIndex(5);
        if (c.closeWithTitleBar)
            dialog.close();
        else
            button(&dialog, "defaultPushButton")->click();
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(tabs->currentIndex(), ConfigurationWidget::PageGeneral);
        // The default of -1 matches no expected value, so a missing entry fails the check.
        EXPECT_EQ(settings().GetInt(CM_PROP_HISTORY_SETTINGS_CALL_HISTORY_LOG_DURATION, -1, nullptr), c.storedAfter);
        // The visit of the first case must not count in the second, which would then store 5
        // instead of 3.
        history->setVisited(false);
    }
    signOut();
}

// Tab titles, button texts, tooltips and accessible names follow a language change.
TEST(ConfigurationWidgetTest, TextsFollowTheLanguage)
{
    // Called for its effect alone: Qt needs the application object before the first widget is
    // built, also when this test runs by itself.
    application();
    ConfigurationWidget dialog;
    QPushButton *save = button(&dialog, "defaultPushButton");
    QPushButton *cancel = button(&dialog, "regularPushButton");
    auto *general = static_cast<QPushButton *>(dialog.tabs()->tabButton(ConfigurationWidget::PageGeneral));
    auto *sound = static_cast<QPushButton *>(dialog.tabs()->tabButton(ConfigurationWidget::PageSound));
    EXPECT_EQ(save->text(), QStringLiteral("Save"));
    MarkingTranslator marking;
    QCoreApplication::installTranslator(&marking);
    // Qt posts the language change to the top-level widgets, so the new texts appear only after
    // events are processed. The same holds after the translator is removed.
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("<Configuration>"));
    EXPECT_EQ(general->text(), QStringLiteral("<General>"));
    EXPECT_EQ(sound->text(), QStringLiteral("<Audio Setup>"));
    EXPECT_EQ(save->text(), QStringLiteral("<Save>"));
    EXPECT_EQ(save->accessibleName(), QStringLiteral("<Press to save>"));
    EXPECT_EQ(cancel->toolTip(), QStringLiteral("<Press to cancel>"));
    EXPECT_EQ(cancel->accessibleName(), cancel->toolTip());
    QCoreApplication::removeTranslator(&marking);
    QCoreApplication::processEvents();
    EXPECT_EQ(general->text(), QStringLiteral("General"));
}

// The test account opens the settings from the tray menu and signs out on
// the Account page: the core stops, the window shows the login page, the
// dialog closes, and signing in again works.
TEST(ConfigurationWidgetTest, SignOutFromTheAccountPage)
{
    chooseOperator(OperatorManager::OPCO_KS_PT);
    signOut();
    LumadeskWindow window;
    window.show();
    signIn();
    // signIn() waits for the core only; the window follows in its own time.
    ASSERT_TRUE(waitUntil([&] { return window.currentPage() == LumadeskWindow::PageLoggedIn; }));

    window.settingsAction()->trigger();
    auto *dialog = qobject_cast<ConfigurationWidget *>(window.settingsDialog());
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->isVisible());
    QWidget *accountTab = dialog->tabs()->tabButton(ConfigurationWidget::PageAccount);
    ASSERT_TRUE(accountTab->isVisible());
    // isVisible() is true only when every ancestor is shown too, so the sign-out button can pass
    // its check below only with the Account page open.
    static_cast<QPushButton *>(accountTab)->click();
    auto *account = qobject_cast<AccountPage *>(dialog->tabs()->page(ConfigurationWidget::PageAccount));
    QPushButton *signOutButton = account->loginWidget()->findChild<QPushButton *>(QStringLiteral("signOutButton"));
    ASSERT_NE(signOutButton, nullptr);
    ASSERT_TRUE(signOutButton->isVisible());
    signOutButton->click();

    ASSERT_TRUE(waitForState(Communicator::COMMUNICATOR_STOPPED));
    ASSERT_TRUE(waitUntil([&] { return window.currentPage() == LumadeskWindow::PageLogin; }));
    EXPECT_TRUE(application().communicator()->GetResult().isSuccess());
    EXPECT_FALSE(dialog->isVisible());

    // accountTab was fetched before the sign-out, so this check relies on the window showing the
    // same dialog again.
    window.settingsAction()->trigger();
    EXPECT_FALSE(accountTab->isVisible()) << "signed out, the Account page is not offered";
    dialog->close();

    ASSERT_TRUE(application().login(QStringLiteral("plink"), QStringLiteral("secret")));
    ASSERT_TRUE(waitUntil([&] { return window.currentPage() == LumadeskWindow::PageLoggedIn; }));
    signOut();
}

// Save stores the reset choice for this run only and the confirmed version.
TEST(ConfigurationWidgetTest, AccountSaveKeepsTheResetChoiceForThisRun)
{
    chooseOperator(OperatorManager::OPCO_KS_PT);
    // Emptied first, so that the version found after the save can only have been written in
    // between.
    settings().SetStringValue(CM_PROP_LAST_CONFIG_VERSION, CLString(u""), true);
    signIn();
    ConfigurationWidget dialog;
    dialog.reload();
    dialog.show();
    // Save skips pages that were not visited, so the Account tab is opened before its choice is
    // set.
    static_cast<QPushButton *>(dialog.tabs()->tabButton(ConfigurationWidget::PageAccount))->click();
    auto *account = qobject_cast<AccountPage *>(dialog.tabs()->page(ConfigurationWidget::PageAccount));
    account->loginWidget()->setResetChecked(true);
    dialog.save();
    EXPECT_TRUE(settings().GetBool(CM_PROP_RESET_CREDENTIALS_ON_SHUTDOWN, false, nullptr));
    EXPECT_EQ(settings().GetQString(CM_PROP_LAST_CONFIG_VERSION, nullptr), QStringLiteral("2.0.1"));
    // The settings are shared with the tests that follow, which must not inherit the reset choice.
    settings().SetBoolValue(CM_PROP_RESET_CREDENTIALS_ON_SHUTDOWN, false, false);
    signOut();
}

// The General page lists the profile's languages in code order with the
// current one selected; Save switches the language of the open windows and
// applies the chosen font size to the whole application.
TEST(ConfigurationWidgetTest, GeneralPageAppliesLanguageAndFontSizeOnSave)
{
    chooseOperator(OperatorManager::OPCO_KS_PT);
    // A known starting size makes the later switch to 150 a real change and gives the style sheet
    // comparison its baseline.
    ASSERT_TRUE(application().setFontSize(OrbilineApplication::FONT_SIZE_100));
    LumadeskWindow window;
    window.show();
    auto *dialog = qobject_cast<ConfigurationWidget *>(window.settingsDialog());
    window.showSettings();
    auto *general = qobject_cast<GeneralPage *>(dialog->tabs()->page(ConfigurationWidget::PageGeneral));
    ASSERT_NE(general, nullptr);
    QComboBox *languages = general->languageBox();
    QStringList codes;
    for (int i = 0; i < languages->count(); ++i)
        codes << languages->itemData(i).toString();
    EXPECT_EQ(codes, QStringList({"en_GB", "pt_PT"}));
    EXPECT_EQ(languages->currentData().toString(), QStringLiteral("en_GB"));
    EXPECT_EQ(general->fontGroup()->checkedId(), OrbilineApplication::FONT_SIZE_100);

    const QString sheetAt100 = qApp->styleSheet();
    languages->setCurrentIndex(codes.indexOf(QStringLiteral("pt_PT")));
    // The font sample is pressed directly at a point near its corner. sendEvent() delivers at
    // once, so the selection can be checked on the next line without processing events.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(general->findChild<QWidget *>(QStringLiteral("font150")), &press);
    EXPECT_EQ(general->fontGroup()->checkedId(), OrbilineApplication::FONT_SIZE_150) << "the sample selects its size";
    EXPECT_EQ(application().currentLanguage(), QStringLiteral("en_GB")) << "nothing applied before Save";

    button(dialog, "defaultPushButton")->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(application().currentLanguage(), QStringLiteral("pt_PT"));
    EXPECT_EQ(application().fontSize(), OrbilineApplication::FONT_SIZE_150);
    EXPECT_NE(qApp->styleSheet(), sheetAt100);
    QCoreApplication::processEvents();
    QStringList labels;
    for (QLabel *label : window.loginWidget()->findChildren<QLabel *>())
        labels << label->text();
    EXPECT_TRUE(labels.contains(QStringLiteral("Utilizador:"))) << labels.join('|').toStdString();

    window.showSettings();
    EXPECT_EQ(languages->currentData().toString(), QStringLiteral("pt_PT"));
    EXPECT_EQ(general->fontGroup()->checkedId(), OrbilineApplication::FONT_SIZE_150);
    dialog->close();
    // Language and font size belong to the shared application, so both are put back for later
    // tests.
    ASSERT_TRUE(application().setLanguage(QStringLiteral("en_GB")));
    ASSERT_TRUE(application().setFontSize(OrbilineApplication::FONT_SIZE_100));
}

// During a call, signing out and quitting ask first and name the call; Cancel keeps it.
TEST(ConfigurationWidgetTest, SigningOutOrQuittingDuringACallAsksAndNamesTheCall)
{
    chooseOperator(OperatorManager::OPCO_KS_PT);
    signOut();
    LumadeskWindow window;
    window.show();
    signIn();
    ASSERT_TRUE(waitUntil([&] { return window.currentPage() == LumadeskWindow::PageLoggedIn; }));
    CallsModel *calls = application().callsController()->callsModel();
    const QModelIndex call = calls->makeCall(QStringLiteral("5551234"));
    ASSERT_TRUE(call.isValid());
    ASSERT_TRUE(waitUntil([&] { return calls->callState(call) == CallsModel::CALL_STATE_CONNECTED; }));

    QString asked;
    int questions = 0;
    // The question box blocks its caller in a nested event loop, so the answer must be scheduled
    // before the action that asks. The zero timer fires inside that loop, records the texts as
    // "text|informative text" and clicks the button, which lets the caller return. The button is
    // captured by value because the timer runs after this lambda has returned. Each call answers
    // one question.
    const auto answer = [&](QMessageBox::StandardButton button) {
        QTimer::singleShot(0, &window, [&, button] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            ++questions;
            asked = box->text() + QLatin1Char('|') + box->informativeText();
            // Cancel has to be the default, so that a stray Enter does not end the call.
            EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Cancel));
            box->button(button)->click();
        });
    };
    answer(QMessageBox::Cancel);
    // close() returns false when the window refuses the close event, here because the question was
    // cancelled.
    EXPECT_FALSE(window.close());
    // The counter proves that a box really appeared; it grows to 2 and 3 with the two sign-out
    // attempts below.
    EXPECT_EQ(questions, 1);
    EXPECT_TRUE(asked.contains(QStringLiteral("These calls will end: 5551234."))) << asked.toStdString();

    window.settingsAction()->trigger();
    auto *dialog = qobject_cast<ConfigurationWidget *>(window.settingsDialog());
    ASSERT_NE(dialog, nullptr);
    static_cast<QPushButton *>(dialog->tabs()->tabButton(ConfigurationWidget::PageAccount))->click();
    auto *account = qobject_cast<AccountPage *>(dialog->tabs()->page(ConfigurationWidget::PageAccount));
    QPushButton *signOutButton = account->loginWidget()->findChild<QPushButton *>(QStringLiteral("signOutButton"));
    ASSERT_NE(signOutButton, nullptr);
    answer(QMessageBox::Cancel);
    signOutButton->click();
    EXPECT_EQ(questions, 2);
    EXPECT_EQ(asked, QStringLiteral("Signing out ends the calls in progress.|These calls will end: 5551234."));
    EXPECT_EQ(application().communicator()->GetState().state, Communicator::COMMUNICATOR_STARTED);
    EXPECT_EQ(calls->callState(call), CallsModel::CALL_STATE_CONNECTED);
    EXPECT_TRUE(dialog->isVisible());

    // The same button now gets the other answer, and only this time may the core stop and the
    // dialog close.
    answer(QMessageBox::Ok);
    signOutButton->click();
    EXPECT_EQ(questions, 3);
    ASSERT_TRUE(waitForState(Communicator::COMMUNICATOR_STOPPED));
    EXPECT_FALSE(dialog->isVisible());
}
