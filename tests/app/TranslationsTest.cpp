#include "AutoReconnectWidget.h"
#include "ConfigurationManager.h"
#include "ConfigurationProperties.h"
#include "LoggingWidget.h"
#include "LoginWidget.h"
#include "LumadeskWindow.h"
#include "OperatorManager.h"
#include "TestApplication.h"
#include "TranslatableWidget.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMenu>

namespace {

void chooseOperator(int opCoIndex)
{
    ASSERT_TRUE(application().communicator()->GetOperatorManager()->SetCurrentOperator(opCoIndex));
    // The operator event reloads the stored language; let it pass first.
    QCoreApplication::processEvents();
}

QString translated(const char *context, const char *source)
{
    return QCoreApplication::translate(context, source);
}

// Counts its re-translations and checks each follows beforeRetranslate.
class CountingWidget : public TranslatableWidget
{
public:
    int prepared = 0;
    int translated = 0;
    bool inOrder = true;

protected:
    void beforeRetranslate() override { ++prepared; }
    void retranslate() override
    {
        inOrder = inOrder && prepared == translated + 1;
        ++translated;
    }
};

QString menuText(LumadeskWindow &window, int index)
{
    return window.trayMenu()->actions().value(index)->text();
}

} // namespace

// Each profile's catalogues: the base catalogue of the language, then the
// profile's own, which wins; a profile without catalogues keeps the base one;
// a language without a base catalogue changes nothing.
TEST(TranslationsTest, TheProfileCatalogueOverridesTheBaseCatalogue)
{
    application();
    struct Case
    {
        const char *name;
        int opCo;
        const char *locale;
        bool loaded;
        const char *login;
        const char *callsForward;
        const char *invalidCredentials;
    };
    const Case cases[] = {
        {"UK English", OperatorManager::OPCO_KS_UK, "en_GB", true, "Login", "Call Forward", "Invalid credentials"},
        {"Portuguese", OperatorManager::OPCO_KS_PT, "pt_PT", true, "Iniciar sessão", "Reencaminhamento de chamadas",
            "Credenciais inválidas"},
        {"no German catalogue", OperatorManager::OPCO_KS_PT, "de_DE", false, "Iniciar sessão",
            "Reencaminhamento de chamadas", "Credenciais inválidas"},
        {"Spanish", OperatorManager::OPCO_KS_ES, "es_ES", true, "Iniciar sesión", "Desvío de llamadas",
            "Credenciales no válidas"},
        {"Spanish profile in English", OperatorManager::OPCO_KS_ES, "en_GB", true, "Login", "Calls Forward",
            "Invalid credentials"},
        {"Portuguese profile in English", OperatorManager::OPCO_KS_PT, "en_GB", true, "Login", "Calls Forward",
            "Invalid credentials"},
        // The base English catalogue is installed: it only turns status identifiers into sentences.
        {"Italian profile has no folder", OperatorManager::OPCO_DI_DI, "en_GB", false, "Login", "Calls Forward",
            "Invalid credentials"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        chooseOperator(c.opCo);
        EXPECT_EQ(application().setLanguage(QLatin1String(c.locale)), c.loaded);
        EXPECT_EQ(application().currentLanguage(), QLatin1String(c.locale));
        EXPECT_EQ(translated("LoginWidget", "Login"), QString::fromUtf8(c.login));
        EXPECT_EQ(translated("LoggedInWidget", "Calls Forward"), QString::fromUtf8(c.callsForward));
        EXPECT_EQ(
            translated("ErrorLogController", "LOGIN_ERR_INVALID_CREDENTIALS"), QString::fromUtf8(c.invalidCredentials));
    }
    // The Portuguese and Spanish profiles named the program; the others left the name.
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QStringLiteral("Kestrane lumaDesk"));
}

// The table of catalogues and the names of languages.
TEST(TranslationsTest, TheLanguagesOfEachProfileAreKnown)
{
    TestApplication &app = application();
    QStringList all = app.allLanguages(QString());
    all.sort();
    EXPECT_EQ(all, QStringList({"en_GB", "es_ES", "pt_PT"}));
    EXPECT_TRUE(app.hasLanguage(QStringLiteral("en_GB"), QStringLiteral("KS-UK")));
    EXPECT_FALSE(app.hasLanguage(QStringLiteral("es_ES"), QStringLiteral("KS-UK")));
    EXPECT_FALSE(app.hasLanguage(QStringLiteral("en_GB"), QStringLiteral("DI-DI")));

    chooseOperator(OperatorManager::OPCO_KS_PT);
    QStringList portugal = app.availableLanguages();
    portugal.sort();
    EXPECT_EQ(portugal, QStringList({"en_GB", "pt_PT"}));
    chooseOperator(OperatorManager::OPCO_DI_DI);
    EXPECT_TRUE(app.availableLanguages().isEmpty());

    const std::pair<const char *, QString> names[] = {
        {"pt_PT", QStringLiteral("Português")},
        {"en", QStringLiteral("English")},
        {"es_ES", QStringLiteral("Español")},
        {"it_IT", QStringLiteral("Italiano")},
        {"fr_FR", QLocale::languageToString(QLocale::French)},
    };
    for (const auto &name : names)
        EXPECT_EQ(OrbilineApplication::languageName(QLatin1String(name.first)), name.second) << name.first;
}

// With no stored language the profile's own language is used.
TEST(TranslationsTest, AnEmptyLanguageFallsBackToTheProfilesLanguage)
{
    TestApplication &app = application();
    ConfigurationManager *configuration = app.communicator()->GetConfigurationManager();
    configuration->SetStringValue(CM_PROP_CURRENT_LANGUAGE, CLString(u""), true);
    chooseOperator(OperatorManager::OPCO_KS_ES);
    EXPECT_EQ(app.currentLanguage(), QStringLiteral("es_ES"));
    chooseOperator(OperatorManager::OPCO_KS_UK);
    EXPECT_EQ(app.currentLanguage(), QStringLiteral("en_GB"));
}

// Changing the language re-translates an open window, its menu and its pages,
// each translatable page once.
TEST(TranslationsTest, ALanguageChangeRetranslatesAnOpenWindow)
{
    TestApplication &app = application();
    chooseOperator(OperatorManager::OPCO_KS_ES);
    ASSERT_TRUE(app.setLanguage(QStringLiteral("en_GB")));
    QCoreApplication::processEvents();

    LumadeskWindow window;
    CountingWidget counting;
    window.bringWindowToFront();
    QLabel *heading = window.loginWidget()->findChild<QLabel *>(QStringLiteral("headingText"));
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->text(), QStringLiteral("Setup credentials"));

    ASSERT_TRUE(app.setLanguage(QStringLiteral("es_ES")));
    QCoreApplication::processEvents();
    EXPECT_EQ(heading->text(), QStringLiteral("Configurar credenciales"));
    EXPECT_EQ(menuText(window, 0), QStringLiteral("&Abrir"));
    for (LoggingWidget *waiting : window.findChildren<LoggingWidget *>()) {
        EXPECT_EQ(waiting->findChild<QLabel *>()->text(),
            waiting->mode() == LoggingWidget::LOGGING_IN ? QStringLiteral("Cargando...")
                                                         : QStringLiteral("Deteniendo..."));
    }
    EXPECT_EQ(window.reconnectWidget()->findChild<QLabel *>(QStringLiteral("headingText"))->text(),
        QStringLiteral("Conexión de red perdida"));
    EXPECT_EQ(counting.translated, 1);
    EXPECT_TRUE(counting.inOrder);
}
