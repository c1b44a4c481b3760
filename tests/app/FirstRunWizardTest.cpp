/*
 * Drives a visible first-run wizard through its own widgets: an operator and a language are picked
 * in the combo boxes, Next and Finish are clicked, and the effect is read back from the pages, the
 * operator manager, the application's current language and an INI file. The fixture builds a new
 * wizard for each test, but the application and its operator manager outlive it, so TearDown()
 * brings both back to a known state. Closing the wizard and storing its choice are separate steps:
 * a test calls storeSelection() after the wizard has been accepted or rejected.
 */
#include "FirstRunWizard.h"

#include "EulaPage.h"
#include "IniInstallSettings.h"
#include "IntroPage.h"
#include "OperatorManager.h"
#include "TestApplication.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QSettings>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTranslator>

namespace {

OperatorManager *operators()
{
    return application().communicator()->GetOperatorManager();
}

// Looks the entry up by its item data, so it works in whatever language the texts are shown. The
// assertion leaves only this helper: after a failure the box keeps its entry and the calling test
// goes on.
void choose(QComboBox *box, const QVariant &data)
{
    const int index = box->findData(data);
    ASSERT_GE(index, 0) << data.toString().toStdString();
    box->setCurrentIndex(index);
}

// An entry that is not in the box counts as disabled: findData() gives -1 and the model has no
// item for that row.
bool enabled(QComboBox *box, const QString &code)
{
    const auto *model = qobject_cast<const QStandardItemModel *>(box->model());
    const QStandardItem *item = model ? model->item(box->findData(code)) : nullptr;
    return item && item->isEnabled();
}

class FirstRunWizardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Stored before any profile is current: the base catalogue alone.
        application().setLanguage(QStringLiteral("en_GB"));
        wizard.reset(new FirstRunWizard);
        wizard->show();
        intro = wizard->introPage();
        eula = wizard->eulaPage();
    }

    void TearDown() override
    {
        // The wizard goes first, so that the changes below reach no open page. They are needed
        // because a test may end elsewhere: the one that finishes the wizard leaves OPCO_KS_ES and
        // es_ES current.
        wizard.reset();
        ASSERT_TRUE(operators()->SetCurrentOperator(OperatorManager::OPCO_KS_PT));
        ASSERT_TRUE(application().setLanguage(QStringLiteral("en_GB")));
    }

    QAbstractButton *next() const { return wizard->button(QWizard::NextButton); }
    QAbstractButton *finish() const { return wizard->button(QWizard::FinishButton); }

    // Owns both pages: the two pointers below are borrowed and end with the wizard.
    std::unique_ptr<FirstRunWizard> wizard;
    IntroPage *intro = nullptr;
    EulaPage *eula = nullptr;
};

} // namespace

// A language the chosen operator does not offer is disabled; choosing it
// shows the warning and keeps Next disabled until another language is chosen.
TEST_F(FirstRunWizardTest, LanguagesFollowTheOperator)
{
    QComboBox *languages = intro->languageBox();
    QComboBox *operatorsBox = intro->operatorBox();
    QStringList codes;
    for (int i = 0; i < languages->count(); ++i)
        codes << languages->itemData(i).toString();
    EXPECT_EQ(codes, QStringList({"en_GB", "es_ES", "pt_PT"}));
    QStringList names;
    for (int i = 0; i < operatorsBox->count(); ++i)
        names << operatorsBox->itemText(i);
    // The order of the operators is left open by this test, while the languages above must come in
    // exactly the order given.
    names.sort();
    // Read from the enciphered profiles: a name's letters outside ASCII come through.
    EXPECT_EQ(names,
        QStringList(
            {"Dial Italia", QStringLiteral("Kestrane Espa\u00F1a"), "Kestrane Portugal", "Kestrane United Kingdom"}));

    // One wizard serves all the cases, so each starts from the choice before it. From the first to
    // the second only the operator changes: pt_PT stays selected, and the warning must appear all
    // the same.
    struct Case
    {
        int opCo;
        const char *language;
        bool offered;
    } cases[] = {
        {OperatorManager::OPCO_KS_PT, "pt_PT", true},
        {OperatorManager::OPCO_KS_UK, "pt_PT", false},
        {OperatorManager::OPCO_KS_PT, "es_ES", false},
        {OperatorManager::OPCO_KS_ES, "es_ES", true},
        {OperatorManager::OPCO_KS_UK, "en_GB", true},
        {OperatorManager::OPCO_KS_ES, "en_GB", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.opCo) + " " + c.language);
        // setCurrentIndex() also selects an entry that is disabled, which the list itself would
        // not let a user pick; that is how the combinations not offered are reached.
        choose(languages, QString::fromLatin1(c.language));
        choose(operatorsBox, c.opCo);
        EXPECT_EQ(intro->activeOperator(), c.opCo);
        EXPECT_EQ(enabled(languages, QString::fromLatin1(c.language)), c.offered);
        EXPECT_EQ(intro->warningLabel()->isVisible(), !c.offered);
        EXPECT_EQ(next()->isEnabled(), c.offered);
    }
    // The last case is an offered one, so the label is hidden by now; its text can be read all the
    // same.
    EXPECT_EQ(intro->warningLabel()->text(), QStringLiteral("Selected language not available for selected Operator"));
    choose(languages, QStringLiteral("en_GB"));
    EXPECT_FALSE(intro->warningLabel()->isVisible());
    EXPECT_TRUE(next()->isEnabled());
}

// A language tried in the wizard shows at once but is stored only by Finish:
// Cancel brings back the stored one; starting over lists each operator once.
TEST_F(FirstRunWizardTest, ALanguageTriedThenCancelledIsNotKept)
{
    QAbstractButton *cancel = wizard->button(QWizard::CancelButton);
    choose(intro->languageBox(), QStringLiteral("es_ES"));
    // Qt posts the language change to the windows, so the button has its new text only once events
    // are served.
    QCoreApplication::processEvents();
    EXPECT_EQ(cancel->text(), QStringLiteral("Cancelar"));
    EXPECT_EQ(application().currentLanguage(), QStringLiteral("en_GB"));
    wizard->reject();
    QCoreApplication::processEvents();
    EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(application().currentLanguage(), QStringLiteral("en_GB"));

    // QWizard::restart() initialises the first page again on the same combo box. Entries added
    // without clearing the old ones would make 8 here, then 12.
    wizard->restart();
    EXPECT_EQ(intro->operatorBox()->count(), 4);
    wizard->restart();
    EXPECT_EQ(intro->operatorBox()->count(), 4);
}

// Every profile shows its own licence agreement, in the chosen language
// where one is shipped; Finish waits for the check box.
TEST_F(FirstRunWizardTest, EachOperatorShowsItsLicenceAndAcceptanceGatesFinish)
{
    struct Case
    {
        int opCo;
        const char *language;
        const char *contains;
    } cases[] = {
        {OperatorManager::OPCO_KS_PT, "pt_PT", "Contrato de licença de utilizador final (Kestrane Portugal)"},
        {OperatorManager::OPCO_KS_PT, "en_GB", "End-user licence agreement (Kestrane Portugal)"},
        {OperatorManager::OPCO_KS_UK, "en_GB", "End-user licence agreement (Kestrane United Kingdom)"},
        {OperatorManager::OPCO_KS_ES, "es_ES", "Contrato de licencia de usuario final (Kestrane España)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.contains);
        choose(intro->operatorBox(), c.opCo);
        choose(intro->languageBox(), QString::fromLatin1(c.language));
        // A click on a disabled button does nothing, so a language that the operator does not
        // offer would leave the wizard on the first page; the assertion below then stops the test
        // before it reads the wrong page.
        next()->click();
        ASSERT_EQ(wizard->currentPage(), eula);
        const QString text = eula->eulaView()->toPlainText();
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.contains))) << text.left(200).toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Orbiline")));
        EXPECT_FALSE(finish()->isEnabled());
        eula->acceptBox()->click();
        EXPECT_TRUE(finish()->isEnabled());
        // Unticking must close the gate again. It also leaves the box empty for the next case,
        // which expects Finish to be disabled on arrival.
        eula->acceptBox()->click();
        EXPECT_FALSE(finish()->isEnabled());
        wizard->back();
    }
    // No catalogue offers a language for "DI-DI" yet, so its page is not reached
    // here; its profile still finds its own agreement.
    CLString location;
    // Italian is asked for, yet the English heading is expected below: the operator's own
    // agreement is found even where none is shipped in that language.
    ASSERT_TRUE(operators()->GetEulaLocation(location, OperatorManager::OPCO_DI_DI, CLString(u"it_IT")));
    QFile file(location.toQString());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("End-user licence agreement (Dial Italia)"));
}

// Cancel stores nothing; Finish stores the choice where the installation's
// values are read and makes the profile current; indices outside 0..3 are refused.
TEST_F(FirstRunWizardTest, FinishStoresTheChoiceWhereTheInstallationIsRead)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("install.ini"));
    QSettings stored(file, QSettings::IniFormat);

    wizard->reject();
    EXPECT_FALSE(wizard->storeSelection(&stored));
    EXPECT_TRUE(stored.allKeys().isEmpty());

    wizard->restart();
    choose(intro->operatorBox(), int(OperatorManager::OPCO_KS_ES));
    choose(intro->languageBox(), QStringLiteral("es_ES"));
    next()->click();
    eula->acceptBox()->click();
    finish()->click();
    EXPECT_EQ(wizard->result(), QDialog::Accepted);
    // Only this call, after Finish, stores the choice and makes the operator current; the same
    // call after reject() returned false and wrote no key.
    ASSERT_TRUE(wizard->storeSelection(&stored));
    EXPECT_EQ(stored.value(QStringLiteral("AcceptedEulaVersion")).toInt(), 0);
    EXPECT_TRUE(FirstRunWizard::isEulaAccepted(&stored));
    EXPECT_TRUE(operators()->IsCurrentOpCo(OperatorManager::OPCO_KS_ES));
    EXPECT_EQ(application().currentLanguage(), QStringLiteral("es_ES"));

    // QSettings may hold its writes in memory for a while. Reading the same path through a second
    // reader shows that the choice is in the file itself once storeSelection() has returned.
    const IniInstallSettings install({file});
    CLString value;
    ASSERT_TRUE(install.ReadValue(CLString(InstallSettings::ProductKey), CLString(u"InstallOperator"), value));
    EXPECT_EQ(value.toQString(), QStringLiteral("2"));
    ASSERT_TRUE(install.ReadValue(CLString(InstallSettings::ProductKey), CLString(u"InstallLanguage"), value));
    EXPECT_EQ(value.toQString(), QStringLiteral("es_ES"));

    // The values just outside both ends of the range. The language passed is pt_PT, not the
    // current es_ES, so a refusal that had already applied half of the selection would show.
    for (int bad : {4, -1}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(FirstRunWizard::applyOperatorSelection(bad, QStringLiteral("pt_PT")));
        EXPECT_TRUE(operators()->IsCurrentOpCo(OperatorManager::OPCO_KS_ES));
        EXPECT_EQ(application().currentLanguage(), QStringLiteral("es_ES"));
    }
}

namespace {

// Marks every text of the wizard's contexts, so that a test sees which follow.
class MarkingTranslator : public QTranslator
{
public:
    // A QTranslator with nothing loaded calls itself empty, and installTranslator() announces no
    // language change for an empty one: without this override no window would set its texts again.
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *source, const char *, int) const override
    {
        const QLatin1String name(context);
        // A null string means "not found here", and Qt goes on to the translators installed
        // earlier, so texts of other contexts stay as they were.
        if (name != QLatin1String("FirstRunWizard") && name != QLatin1String("IntroPage"))
            return QString();
        return QStringLiteral("<%1>").arg(QString::fromUtf8(source));
    }
};

} // namespace

TEST_F(FirstRunWizardTest, TextsFollowTheLanguageAtOnce)
{
    MarkingTranslator marking;
    QCoreApplication::installTranslator(&marking);
    QCoreApplication::processEvents();
    // The source text is "&Next >", so the marked one ends in two angle brackets.
    EXPECT_EQ(next()->text(), QStringLiteral("<&Next >>"));
    EXPECT_EQ(wizard->buttonText(QWizard::CancelButton), QStringLiteral("<Cancel>"));
    EXPECT_EQ(intro->title(), QStringLiteral("<Kestrane Orbiline - Welcome>"));
    // Removing a translator announces a language change too, which must bring the plain texts
    // back.
    QCoreApplication::removeTranslator(&marking);
    QCoreApplication::processEvents();
    EXPECT_EQ(intro->title(), QStringLiteral("Kestrane Orbiline - Welcome"));
}
