/*
 * Each test walks the two languages, puts the shared application object into a known look, builds
 * a fresh widget of fixed size and compares a picture of it with the stored image named after the
 * page and the language. The application object outlives the tests, so the language and the
 * sign-in carry over from one round to the next. For that reason both tests end by setting British
 * English, and the settings test signs out as well.
 */
#include "ConfigurationWidget.h"

#include "ConfigurationTabWidget.h"
#include "FirstRunWizard.h"
#include "IntroPage.h"
#include "LsanSuppressions.h"
#include "OperatorManager.h"
#include "ScreenshotCompare.h"
#include "TestApplication.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QTest>

// The settings dialog's pages and the first-run wizard's pages under a real X
// server, in English and in Portuguese, compared with the stored references.

// Qt's X11 platform reaches the session bus through libdbus, which keeps a
// buffer for the life of the process; fontconfig keeps its first pattern.
extern "C" const char *LumadeskLsanSuppressions()
{
    return "leak:libdbus-1.so\nleak:libfontconfig.so\n";
}

namespace {

using namespace screenshots;

const QSize kDialogSize(480, 420);
const QSize kWizardSize(520, 420);

const char *const kLanguages[] = {"en_GB", "pt_PT"};

QImage shoot(QWidget &widget)
{
    // Pending layout, style and translation events are delivered first; a picture taken before
    // them could still show the previous page.
    QCoreApplication::processEvents();
    return widget.grab().toImage();
}

// The X server has to run before application() is first called, because the xcb platform connects
// to it when the application object is built. An ASSERT that fails in here leaves only this
// helper.
void setUpLook(const char *language)
{
    display();
    TestApplication &app = application();
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ASSERT_TRUE(app.communicator()->GetOperatorManager()->SetCurrentOperator(OperatorManager::OPCO_KS_PT));
    QCoreApplication::processEvents();
    ASSERT_TRUE(app.setLanguage(QLatin1String(language)));
    ASSERT_TRUE(app.setFontSize(OrbilineApplication::FONT_SIZE_100));
}

} // namespace

TEST(SettingsScreenshotTest, EachSettingsPageMatchesItsReference)
{
    const char *const pages[] = {"general", "history", "sound", "account"};
    for (const char *language : kLanguages) {
        SCOPED_TRACE(language);
        setUpLook(language);
        TestApplication &app = application();
        // Only the first round signs in; the second language finds the communicator started and
        // reuses the session.
        if (app.communicator()->GetState().state != Communicator::COMMUNICATOR_STARTED) {
            ASSERT_TRUE(app.login(QStringLiteral("plink"), QStringLiteral("secret")));
            ASSERT_TRUE(waitForState(Communicator::COMMUNICATOR_STARTED));
        }
        ConfigurationWidget dialog;
        dialog.setFixedSize(kDialogSize);
        dialog.move(0, 0);
        dialog.reload();
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        // The page number also indexes the names above, so the enumerators must start at 0 and
        // keep that order: page 1 in Portuguese is compared with "settings-history-pt_PT".
        for (int page = ConfigurationWidget::PageGeneral; page <= ConfigurationWidget::PageAccount; ++page) {
            dialog.tabs()->selectTab(page);
            expectMatches(shoot(dialog), QStringLiteral("settings-%1-%2").arg(pages[page], language));
        }
        dialog.close();
    }
    application().logout();
    waitForState(Communicator::COMMUNICATOR_STOPPED);
    ASSERT_TRUE(application().setLanguage(QStringLiteral("en_GB")));
}

TEST(SettingsScreenshotTest, BothWizardPagesMatchTheirReferences)
{
    for (const char *language : kLanguages) {
        SCOPED_TRACE(language);
        setUpLook(language);
        FirstRunWizard wizard;
        wizard.setFixedSize(kWizardSize);
        wizard.move(0, 0);
        wizard.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&wizard));
        QComboBox *operators = wizard.introPage()->operatorBox();
        // The operator and the language are chosen by their item data, so neither the order of the
        // rows nor the translated texts matter.
        operators->setCurrentIndex(operators->findData(int(OperatorManager::OPCO_KS_PT)));
        QComboBox *languages = wizard.introPage()->languageBox();
        languages->setCurrentIndex(languages->findData(QLatin1String(language)));
        expectMatches(shoot(wizard), QStringLiteral("wizard-intro-%1").arg(QLatin1String(language)));
        wizard.next();
        expectMatches(shoot(wizard), QStringLiteral("wizard-eula-%1").arg(QLatin1String(language)));
    }
    ASSERT_TRUE(application().setLanguage(QStringLiteral("en_GB")));
}
