/*
 * Checks the program's translations from two sides: catalogue sources (.ts) are parsed and
 * compared text by text, and live windows are put into a language and searched for words that are
 * still English. readCatalogue serves both sides, because EnglishWords builds its vocabulary from
 * the source texts of those same catalogues. The window tests collect the visible texts with
 * shownTexts, filter them through EnglishWords, and gather the finds in a list that must end up
 * empty. The application object is shared, so the operator and language one test leaves behind are
 * the next one's starting point. A test that needs a certain pair calls chooseOperator first and
 * setLanguage second, since the operator event would otherwise put the stored language back.
 */
#include "AutoReconnectWidget.h"
#include "CallsController.h"
#include "CallsModel.h"
#include "CallsOperations.h"
#include "ConfigurationManager.h"
#include "ConfigurationProperties.h"
#include "ConfigurationTabWidget.h"
#include "ConfigurationWidget.h"
#include "ContactSelectionModel.h"
#include "CsvImportWidget.h"
#include "GeneralPage.h"
#include "LoggedInWidget.h"
#include "LoggingWidget.h"
#include "LoginWidget.h"
#include "LsanSuppressions.h"
#include "LumadeskWindow.h"
#include "OpenCallWindows.h"
#include "OperatorManager.h"
#include "SelectCsvPage.h"
#include "TestApplication.h"
#include "TranslatableWidget.h"
#include "TranslationCatalogues.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QXmlStreamReader>

#include <set>
#include <vector>

// Fontconfig keeps the pattern of the first font matched for drawn text in a
// cache that it never frees.
extern "C" const char *LumadeskLsanSuppressions()
{
    // The leak checker drops a leak when a frame of its stack matches this pattern; leaks that do
    // not pass through fontconfig are still reported. One suppression goes on each line.
    return "leak:libfontconfig.so\n";
}

namespace {

// A failed ASSERT_TRUE returns from this helper alone: the failure is recorded, but the calling
// test goes on with the operator it had before.
void chooseOperator(int opCoIndex)
{
    ASSERT_TRUE(application().communicator()->GetOperatorManager()->SetCurrentOperator(opCoIndex));
    // The operator event reloads the stored language; let it pass first.
    QCoreApplication::processEvents();
}

QString translated(const char *context, const char *source)
{
    // The lookup goes through the translators installed at the moment of the call. When none has
    // an entry, Qt returns the source text itself, so an English result can mean an English entry
    // or no entry at all.
    return QCoreApplication::translate(context, source);
}

// Counts its re-translations and checks each follows beforeRetranslate.
class CountingWidget : public TranslatableWidget
{
public:
    int prepared = 0;
    int translated = 0;
    // Once false it stays false, so a single re-translation out of turn is still visible at the
    // end of a test.
    bool inOrder = true;

protected:
    void beforeRetranslate() override { ++prepared; }
    void retranslate() override
    {
        // At this point the preparation has been counted and the re-translation has not. On the
        // first change prepared is 1 and translated is 0, so 1 == 0 + 1 holds; a skipped
        // preparation gives 0 == 1 and a doubled one 2 == 1, and both fail.
        inOrder = inOrder && prepared == translated + 1;
        ++translated;
    }
};

QString menuText(LumadeskWindow &window, int index)
{
    // The index counts separators and hidden entries too, and must be that of an existing action:
    // value() gives a null pointer past the end.
    return window.trayMenu()->actions().value(index)->text();
}

// One text of a catalogue source (.ts) with its translation (one form per
// plural form for a text with a count).
struct Message
{
    // The translation context, usually a class name. The same source text may stand in several
    // contexts with different translations, so a message is identified by context and source
    // together.
    QString context;
    QString source;
    bool numerus = false;
    // The state Qt's tools give a translation, such as "unfinished"; a finished one has no type
    // attribute and leaves this empty.
    QString type;
    QStringList forms;
};

// Base catalogues lie directly in this folder as lumadesk.<language>.ts; a profile's own lie in a
// subfolder under the same file name.
const QString kCatalogues = QStringLiteral(LUMADESK_SOURCE_DIR) + QStringLiteral("/resources/i18n");

// Reads the file as a stream and relies on the order of a .ts file: a context's name comes before
// its messages, and a message's source before its translation. A file that cannot be opened or
// parsed is recorded as a failure, and the caller still gets the messages read up to that point.
QList<Message> readCatalogue(const QString &path)
{
    QList<Message> messages;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    QXmlStreamReader xml(&file);
    QString context;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("name")) {
            // Kept for the messages that follow, until the next context's name replaces it.
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("message")) {
            // The message is appended as soon as its element opens, so that the child elements met
            // later can be filled into messages.last(). Type and forms start out empty.
            messages.append(Message {context, QString(), xml.attributes().value("numerus") == QLatin1String("yes")});
        } else if (xml.name() == QLatin1String("source")) {
            messages.last().source = xml.readElementText();
        } else if (xml.name() == QLatin1String("translation")) {
            messages.last().type = xml.attributes().value("type").toString();
            // A text with a count holds numerusform child elements here, and readElementText()
            // reports an error when it meets a child element. Such a translation is therefore left
            // unread, and its forms arrive one by one in later turns of the loop.
            if (!messages.last().numerus)
                messages.last().forms << xml.readElementText();
        } else if (xml.name() == QLatin1String("numerusform")) {
            messages.last().forms << xml.readElementText();
        }
    }
    // atEnd() also becomes true on a parse error, so only this check tells a complete file from
    // one that broke off in the middle.
    EXPECT_FALSE(xml.hasError()) << path.toStdString() << ": " << xml.errorString().toStdString();
    return messages;
}

// What a translation must carry over from its source: placeholders, an
// accelerator and markup.
QStringList carried(const QString &text)
{
    // The accelerator alternative matches the ampersand without its letter, so "&Open" and
    // "&Abrir" both yield "&" and count as equal. An ampersand followed by a space is plain text
    // and is not matched.
    static const QRegularExpression marks(QStringLiteral("%L?\\d|%n|&(?=\\w)|<[^>]*>"));
    QStringList found;
    for (auto it = marks.globalMatch(text); it.hasNext();)
        found << it.next().captured();
    // A translation may need another word order: "%1 of %2" and "%2: %1" both become the list %1,
    // %2. Repeats are kept, so a placeholder used twice in the source must be there twice in the
    // translation.
    found.sort();
    return found;
}

// The words of a text in lower case, without markup, placeholders and accelerators.
QStringList wordsOf(QString text)
{
    // Accelerators are removed, not replaced by a space, because they may stand inside a word:
    // "C&lose" has to become "Close" and not two pieces.
    text.remove(QRegularExpression(QStringLiteral("<[^>]*>|%L?\\d|%n|&(?=\\w)")));
    QStringList words;
    // Splits at whatever is not a letter in Unicode's sense, so "sessão" stays whole while digits
    // and underscores separate words. "&Save 2 files" gives save and files. Pieces of one letter
    // are dropped along with the empty ones at the ends, as they say little about the language.
    for (const QString &word : text.toLower().split(QRegularExpression(QStringLiteral("[^\\p{L}]+"))))
        if (word.size() > 1)
            words << word;
    return words;
}

// A text on show and where it is.
struct Shown
{
    // Made for the failure message: the widget's class and object name, then the kind of text, so
    // that a find can be traced to its widget.
    QString where;
    QString text;
};

// Reads the actions directly, so a menu's texts are found although the menu has never been opened.
// Submenus are followed recursively, with the parent entry's text added to the place.
void addActions(QList<Shown> &shown, const QString &where, const QList<QAction *> &actions)
{
    for (QAction *action : actions) {
        // Skipping a hidden entry also skips the submenu below it, which the user cannot reach
        // either.
        if (!action->isVisible() || action->isSeparator())
            continue;
        // Without a tool tip of its own an action returns one made from its text, so an
        // untranslated entry usually shows up twice in a report.
        shown << Shown {where + QStringLiteral(" action"), action->text()}
              << Shown {where + QStringLiteral(" action tip"), action->toolTip()};
        if (QMenu *menu = action->menu())
            addActions(shown, where + QLatin1Char('/') + action->text(), menu->actions());
    }
}

// Every text a user can read on the visible widgets of window: labels,
// buttons and their menus, tool tips, window titles, field placeholders,
// tab titles, column titles and actions.
QList<Shown> shownTexts(QWidget *window)
{
    QList<Shown> shown;
    // findChildren() returns descendants only, so the window itself has to be put in first, or its
    // title and tool tip would be missed.
    QList<QWidget *> widgets {window};
    widgets += window->findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        // A widget is not visible while one of its parents is hidden. Pages behind the current tab
        // are therefore left out, and a caller that wants them must switch to them first.
        if (!widget->isVisible())
            continue;
        const QString where
            = QLatin1String(widget->metaObject()->className()) + QLatin1Char('#') + widget->objectName();
        // Dialogs that are children of the window are among the descendants and have titles of
        // their own; other widgets show no title.
        if (widget->isWindow())
            shown << Shown {where + QStringLiteral(" title"), widget->windowTitle()};
        shown << Shown {where + QStringLiteral(" tip"), widget->toolTip()};
        if (auto *label = qobject_cast<QLabel *>(widget))
            shown << Shown {where, label->text()};
        if (auto *button = qobject_cast<QAbstractButton *>(widget))
            shown << Shown {where, button->text()};
        // The button's menu is a hidden widget until it is opened, so the visibility check above
        // would pass over it; its actions are read through the button instead.
        if (auto *button = qobject_cast<QToolButton *>(widget); button && button->menu())
            addActions(shown, where, button->menu()->actions());
        if (auto *button = qobject_cast<QPushButton *>(widget); button && button->menu())
            addActions(shown, where, button->menu()->actions());
        if (auto *edit = qobject_cast<QLineEdit *>(widget))
            shown << Shown {where + QStringLiteral(" placeholder"), edit->placeholderText()};
        if (auto *tabs = qobject_cast<QTabBar *>(widget)) {
            for (int tab = 0; tab < tabs->count(); ++tab)
                shown << Shown {where + QStringLiteral(" tab"), tabs->tabText(tab)};
        }
        // Column titles belong to the model and are drawn by the header, so no label holds them. A
        // header without a model has nothing to ask.
        if (auto *header = qobject_cast<QHeaderView *>(widget); header && header->model()) {
            for (int section = 0; section < header->count(); ++section)
                shown << Shown {where + QStringLiteral(" column"),
                    header->model()->headerData(section, header->orientation()).toString()};
        }
        addActions(shown, where, widget->actions());
    }
    return shown;
}

// Tells English words from the words of one language: English is every word
// of the program's source texts and a few everyday interface words, but for
// names, file types, abbreviations and words spelt alike in both languages.
class EnglishWords
{
public:
    // Takes the two-letter language, such as "pt", which is also part of the catalogue's file
    // name. Words are collected first and the exceptions erased last, so an exception wins
    // wherever the word came from.
    explicit EnglishWords(const QString &language)
    {
        for (const char *word : {"the", "and", "or", "of", "to", "is", "not", "yes", "ok", "cancel", "close", "open",
                 "save", "delete", "back", "next", "finish", "help", "settings", "general", "history", "audio",
                 "account", "language", "user", "sign", "out", "search", "name", "number", "status", "dial"})
            m_english.insert(QString::fromLatin1(word));
        // A text left untranslated shows its source, so the source texts give the very words to
        // look for. New texts in the catalogue extend the vocabulary without a change here.
        for (const Message &message : readCatalogue(kCatalogues + QStringLiteral("/lumadesk.%1.ts").arg(language)))
            for (const QString &word : wordsOf(message.source))
                m_english.insert(word);
        const std::vector<const char *> shared
            = {"skype", "for", "business", "lync", "microsoft", "plantronics", "spokes", "pc", "csv", "dns", "mac",
                "mib", "jpg", "jpeg", "png", "lorem", "ipsum", "kestrane", "lumadesk", "orbiline"};
        // These are real words of the language that happen to be spelt like English ones: "data"
        // is Portuguese for date, and "no" is a word in both languages. The list depends on the
        // language: "ok" is allowed in Portuguese, while an "OK" in a Spanish window counts as
        // English.
        const std::vector<const char *> alike = language == QLatin1String("pt")
            ? std::vector<const char *> {"data", "do", "interface", "volume", "ok", "menu", "no", "configure"}
            : std::vector<const char *> {"audio", "control", "error", "no", "configure", "general"};
        for (const auto *words : {&shared, &alike})
            for (const char *word : *words)
                m_english.erase(QString::fromLatin1(word));
    }

    // The English words of text.
    QStringList in(const QString &text) const
    {
        // Words come back in text order with repeats. One find is enough for a caller to report
        // the text, so a half-translated sentence is caught too.
        QStringList found;
        for (const QString &word : wordsOf(text))
            if (m_english.count(word))
                found << word;
        return found;
    }

private:
    // Holds lower-case words, matching what wordsOf() produces; an entry with a capital would
    // never be found.
    std::set<QString> m_english;
};

// Every English text shown on window, one line each.
QStringList englishOn(QWidget *window, const EnglishWords &english, const QString &scene)
{
    QStringList left;
    for (const Shown &shown : shownTexts(window)) {
        const QStringList words = english.in(shown.text);
        // The four parts go in with a single arg() call because a shown text may itself contain
        // "%1", which a chain of calls would fill with the next part.
        if (!words.isEmpty())
            left << QStringLiteral("%1: %2: \"%3\" (%4)")
                        .arg(scene, shown.where, shown.text, words.join(QLatin1Char(',')));
    }
    return left;
}

} // namespace

// Every catalogue the program ships is finished: no text waits for its
// translation, none is empty or still carries a language mark, each keeps
// its source's placeholders, accelerator and markup and has a form for each
// plural form; an operator profile's catalogue repeats nothing of the base
// catalogue of its language, which it is laid over.
TEST(TranslationsTest, EveryShippedCatalogueIsFinished)
{
    // Matches a mark such as "pt]" at the very start of a text; the same characters further on are
    // left alone.
    static const QRegularExpression mark(QStringLiteral("^[a-z]{2}\\]"));
    int catalogues = 0;
    for (QDirIterator it(kCatalogues, {QStringLiteral("*.ts")}, QDir::Files, QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString path = it.next();
        const QString name = QDir(kCatalogues).relativeFilePath(path);
        ++catalogues;
        // Stays empty for a base catalogue, which has nothing beneath it to repeat.
        QHash<QString, QStringList> base;
        // A slash in the relative path means a profile's subfolder. Its lumadesk.pt.ts, say, is
        // compared with the lumadesk.pt.ts directly in the catalogue folder.
        if (name.contains(QLatin1Char('/'))) {
            for (const Message &message : readCatalogue(kCatalogues + QLatin1Char('/') + it.fileName()))
                base.insert(message.context + QLatin1Char('|') + message.source, message.forms);
        }
        for (const Message &message : readCatalogue(path)) {
            SCOPED_TRACE(
                (name + QStringLiteral(": ") + message.context + QStringLiteral(": ") + message.source).toStdString());
            EXPECT_TRUE(message.type.isEmpty()) << message.type.toStdString();
            // English, Spanish and Portuguese catalogues have two plural forms, singular and
            // plural. A wrong number ends the whole test here, while the checks below record their
            // failure and go on to the next text.
            ASSERT_EQ(message.forms.size(), message.numerus ? 2 : 1);
            for (const QString &form : message.forms) {
                EXPECT_FALSE(form.trimmed().isEmpty());
                EXPECT_FALSE(mark.match(form).hasMatch()) << form.toStdString();
                // Each plural form is held against the same source, so a singular that spells out
                // "one" where the source has %n fails.
                EXPECT_EQ(carried(form), carried(message.source)) << form.toStdString();
            }
            // For a text the base catalogue lacks, value() gives an empty list, whose joined form
            // differs from a non-empty translation. Only the same context and source with the same
            // forms fails.
            EXPECT_NE(base.value(message.context + QLatin1Char('|') + message.source).join(QLatin1Char('|')),
                message.forms.join(QLatin1Char('|')))
                << "repeats the base catalogue";
        }
    }
    // Keeps the loop from passing on an empty or wrong folder. Adding or removing a catalogue
    // means changing this number.
    EXPECT_EQ(catalogues, 8);
}

// The reconnect page's button says it reconnects: in no language does it
// share a word with the verb of the call buttons, as "Ligar" would in Portuguese.
TEST(TranslationsTest, TheReconnectButtonDoesNotReadAsACall)
{
    for (const QString &language : {QStringLiteral("pt"), QStringLiteral("es")}) {
        SCOPED_TRACE(language.toStdString());
        QString reconnect;
        QString call;
        // The base catalogues are read here, not those a profile lays over them.
        for (const Message &message : readCatalogue(kCatalogues + QStringLiteral("/lumadesk.%1.ts").arg(language))) {
            if (message.context == QLatin1String("AutoReconnectWidget")
                && message.source == QLatin1String("Reconnect now"))
                reconnect = message.forms.value(0);
            else if (message.context == QLatin1String("CallsListWidget") && message.source == QLatin1String("Call"))
                call = message.forms.value(0);
        }
        // A text that was not found would give no words to compare and the loop below would pass
        // without checking anything.
        ASSERT_FALSE(reconnect.isEmpty());
        ASSERT_FALSE(call.isEmpty());
        // Whole words are compared, not parts: "Ligar" against "Ligar agora" fails, while a longer
        // word that merely contains it would pass.
        for (const QString &word : wordsOf(call))
            EXPECT_FALSE(wordsOf(reconnect).contains(word)) << reconnect.toStdString();
    }
}

// Signed in with the test account in Portuguese and in Spanish, the login
// window, the signed-in window on each tab, its menu and the call windows
// (placed, ringing, missed) show no English text.
TEST(TranslationsTest, NoWindowShowsEnglishInPortugueseOrSpanish)
{
    TestApplication &app = application();
    struct Case
    {
        int opCo;
        const char *locale;
    };
    for (const Case &c : {Case {OperatorManager::OPCO_KS_PT, "pt_PT"}, Case {OperatorManager::OPCO_KS_ES, "es_ES"}}) {
        SCOPED_TRACE(c.locale);
        chooseOperator(c.opCo);
        ASSERT_TRUE(app.setLanguage(QLatin1String(c.locale)));
        QCoreApplication::processEvents();
        const EnglishWords english(QLatin1String(c.locale).left(2));
        // Finds from all scenes gather here and are checked once at the end, so that one run names
        // every untranslated text and not just those of the first scene.
        QStringList left;

        LumadeskWindow window;
        window.resize(360, 480);
        window.show();
        left << englishOn(&window, english, QStringLiteral("login"));
        ASSERT_TRUE(app.login(QStringLiteral("plink"), QStringLiteral("secret")));
        // login() returns before the window has changed its page, so events are served until the
        // signed-in page is there.
        ASSERT_TRUE(waitUntil([&] { return window.currentPage() == LumadeskWindow::PageLoggedIn; }));
        for (int tab : {LoggedInWidget::TabContacts, LoggedInWidget::TabCalls}) {
            // The other tab's widgets are hidden and would not be read; a click brings them up as
            // the user would.
            window.loggedInWidget()->tabGroup()->button(tab)->click();
            QCoreApplication::processEvents();
            left << englishOn(&window, english, QStringLiteral("signed in, tab %1").arg(tab));
        }
        // The tray menu is never opened here, so its actions are collected directly and not
        // through shownTexts().
        QList<Shown> menu;
        addActions(menu, QStringLiteral("menu"), window.trayMenu()->actions());
        for (const Shown &shown : menu)
            if (!english.in(shown.text).isEmpty())
                left << shown.where + QStringLiteral(": ") + shown.text;

        CallsModel *model = app.callsController()->callsModel();
        CallsOperations *calls = app.communicator()->GetCallsOperations();
        window.lyncMakeCall(QStringLiteral("5551234"));
        ASSERT_TRUE(waitUntil([&] { return model->rowCount() == 1 && callWindows(window).size() == 1; }))
            << model->rowCount() << " calls, " << callWindows(window).size() << " windows";
        // The profile's demo callers ring, if it has any.
        window.simulateCallsAction()->trigger();
        QTest::qWait(1100); // and the placed call's clock has ticked once
        // How many callers ring depends on the profile, so the windows are compared with the
        // model's rows and not with a fixed number.
        ASSERT_EQ(callWindows(window).size(), model->rowCount());
        int ringing = 0;
        for (SingleCallWidget *call : callWindows(window)) {
            // Adds one for each window that offers to accept a call. isHidden() asks about the
            // button's own state, so the answer does not depend on whether its window is on
            // screen.
            ringing += !call->findChild<QToolButton *>(QStringLiteral("acceptButton"))->isHidden();
            left << englishOn(call, english, QStringLiteral("call"));
        }
        // The callers give up: their windows turn into missed-call windows.
        for (int row = model->rowCount() - 1; row >= 0; --row)
            calls->HangUpCall(model->callId(model->index(row, 0)));
        // The placed call's window closes and the ringing ones stay as missed calls. With three
        // callers there were four windows and four rows; afterwards there must be three windows
        // and no rows.
        ASSERT_TRUE(
            waitServingDeletes([&] { return model->rowCount() == 0 && callWindows(window).size() == ringing; }));
        for (SingleCallWidget *missed : callWindows(window)) {
            left << englishOn(missed, english, QStringLiteral("missed call"));
            missed->close();
        }
        ASSERT_TRUE(waitServingDeletes([&] { return callWindows(window).isEmpty(); }));
        // The calls tab is read a second time because the first reading came before any call had
        // been made in this window.
        window.loggedInWidget()->tabGroup()->button(LoggedInWidget::TabCalls)->click();
        QCoreApplication::processEvents();
        left << englishOn(&window, english, QStringLiteral("history"));

        // The question before quitting, with Qt's standard buttons: answered Cancel.
        bool asked = false;
        // Has to be queued before close(), which does not return until the question is answered:
        // the timer fires inside the message box's own event loop. Without it the test would hang
        // there.
        QTimer::singleShot(0, [&] {
            if (auto *question = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                asked = true;
                left << englishOn(question, english, QStringLiteral("quit question"));
                // Cancel keeps the window open and signed in, which the logout below needs.
                question->button(QMessageBox::Cancel)->click();
            }
        });
        window.close();
        // Without this check a window that closed with no question would pass, as there would be
        // no text to find fault with.
        EXPECT_TRUE(asked);

        EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char('\n')).toStdString();
        ASSERT_TRUE(app.logout());
        ASSERT_TRUE(waitUntil([&] { return window.currentPage() == LumadeskWindow::PageLogin; }));
    }
    // The language belongs to the shared application and outlives the window, so the tests that
    // follow get English back.
    ASSERT_TRUE(app.setLanguage(QStringLiteral("en_GB")));
}

// The CSV import's first page shows its sample file in the window's language:
// column names the import looks for there (those of its picking table, else the
// English ones) and people's names as written there.
TEST(TranslationsTest, TheCsvImportSampleFollowsTheLanguage)
{
    TestApplication &app = application();
    struct Case
    {
        int opCo;
        const char *locale;
        const char *rows;
    };
    const Case cases[] = {
        {OperatorManager::OPCO_KS_PT, "pt_PT",
            "\"Jo\u00e3o\";\"Silva\";\"0123456789\"\n\"Maria\";\"Santos\";\"0987654321\""},
        {OperatorManager::OPCO_KS_ES, "es_ES",
            "\"Juan\";\"Garc\u00eda\";\"0123456789\"\n\"Mar\u00eda\";\"P\u00e9rez\";\"0987654321\""},
        {OperatorManager::OPCO_KS_UK, "en_GB", "\"John\";\"Smith\";\"0123456789\"\n\"Jane\";\"Doe\";\"0987654321\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.locale);
        chooseOperator(c.opCo);
        ASSERT_TRUE(app.setLanguage(QLatin1String(c.locale)));
        QCoreApplication::processEvents();
        // Built after the language has been set, so its texts are in that language from the start.
        CsvImportWidget wizard(app.communicator());
        auto *page = wizard.findChild<SelectCsvPage *>();
        ASSERT_NE(page, nullptr);
        QStringList sample;
        // Two labels share this object name, the header line first and the sample rows second. The
        // count is checked before they are used by index.
        for (QLabel *label : page->findChildren<QLabel *>(QStringLiteral("selectCSVInstructions")))
            sample << label->text();
        ASSERT_EQ(sample.size(), 2);
        QString header = QStringLiteral("\"First name\";\"Surname\";\"Phone Number\"");
        // With the English profile the plain column names are expected and the search for English
        // words makes no sense, so both steps are left out.
        if (c.opCo != OperatorManager::OPCO_KS_UK) {
            // The expected header comes from the wizard's own picking table, its first three
            // columns. The sample and the table therefore cannot drift apart unnoticed when a
            // translation changes.
            const QStringList columns = wizard.findChild<ContactSelectionModel *>()->mappingHeaders();
            header = QStringLiteral("\"%1\";\"%2\";\"%3\"").arg(columns.value(0), columns.value(1), columns.value(2));
            const QStringList left
                = englishOn(&wizard, EnglishWords(QLatin1String(c.locale).left(2)), QStringLiteral("csv import"));
            EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char('\n')).toStdString();
        }
        EXPECT_EQ(sample[0], header);
        EXPECT_EQ(sample[1], QString::fromUtf8(c.rows));
    }
    ASSERT_TRUE(app.setLanguage(QStringLiteral("en_GB")));
}

// The language chosen on the General page takes effect on Save in every open
// window: the signed-in panel, a call window and the settings dialog, each of
// whose pages then reads in that language.
TEST(TranslationsTest, SavingALanguageRetranslatesACallWindowAndEverySettingsPage)
{
    TestApplication &app = application();
    struct Case
    {
        int opCo;
        const char *locale;
    };
    for (const Case &c : {Case {OperatorManager::OPCO_KS_PT, "pt_PT"}, Case {OperatorManager::OPCO_KS_ES, "es_ES"}}) {
        SCOPED_TRACE(c.locale);
        chooseOperator(c.opCo);
        // Starts in English so that saving the other language below is a real change for windows
        // that are already open.
        ASSERT_TRUE(app.setLanguage(QStringLiteral("en_GB")));
        QCoreApplication::processEvents();
        const EnglishWords english(QLatin1String(c.locale).left(2));

        LumadeskWindow window;
        window.resize(360, 480);
        window.show();
        ASSERT_TRUE(app.login(QStringLiteral("plink"), QStringLiteral("secret")));
        ASSERT_TRUE(waitUntil([&] { return window.currentPage() == LumadeskWindow::PageLoggedIn; }));
        CallsModel *model = app.callsController()->callsModel();
        window.lyncMakeCall(QStringLiteral("5551234"));
        ASSERT_TRUE(waitUntil([&] { return model->rowCount() == 1 && callWindows(window).size() == 1; }));
        SingleCallWidget *call = callWindows(window).first();
        // Shows that the search does find English in this window; without that, an empty result
        // after the change would prove nothing.
        ASSERT_FALSE(englishOn(call, english, QStringLiteral("before")).isEmpty())
            << "the call window starts in English";

        window.showSettings();
        auto *dialog = qobject_cast<ConfigurationWidget *>(window.settingsDialog());
        ASSERT_NE(dialog, nullptr);
        auto *general = qobject_cast<GeneralPage *>(dialog->tabs()->page(ConfigurationWidget::PageGeneral));
        ASSERT_NE(general, nullptr);
        // The box's entries carry the locale as their data, so the entry is found whatever its
        // visible name is. findData() gives -1 when the locale is not offered.
        const int offered = general->languageBox()->findData(QLatin1String(c.locale));
        ASSERT_GE(offered, 0);
        general->languageBox()->setCurrentIndex(offered);
        // Choosing an entry is not enough: the language is expected to change with this click, and
        // the next line checks that it did.
        dialog->findChild<QPushButton *>(QStringLiteral("defaultPushButton"))->click();
        ASSERT_EQ(app.currentLanguage(), QLatin1String(c.locale));
        QCoreApplication::processEvents();

        QStringList left = englishOn(call, english, QStringLiteral("call"))
            + englishOn(&window, english, QStringLiteral("signed in"));
        // The dialog pointer obtained before saving is used again from here on, so this relies on
        // the dialog object living through Save and being shown again.
        window.showSettings();
        for (int page : {ConfigurationWidget::PageGeneral, ConfigurationWidget::PageHistory,
                 ConfigurationWidget::PageSound, ConfigurationWidget::PageAccount}) {
            // Pages that are not selected are hidden and would not be read, so each is brought up
            // in turn.
            dialog->tabs()->selectTab(page);
            QCoreApplication::processEvents();
            // The ringtone's file name is a name, not a text to translate.
            const QString ringtone
                = dialog->tabs()->page(ConfigurationWidget::PageSound)->findChild<QLineEdit *>()->text();
            for (const Shown &shown : shownTexts(dialog)) {
                // The file name is cut from a copy, so the report below still shows the text as
                // the user sees it.
                const QStringList words = english.in(QString(shown.text).remove(ringtone));
                if (!words.isEmpty())
                    left << QStringLiteral("settings page %1: %2: \"%3\" (%4)")
                                .arg(page)
                                .arg(shown.where, shown.text, words.join(QLatin1Char(',')));
            }
        }
        dialog->close();
        EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char('\n')).toStdString();

        app.communicator()->GetCallsOperations()->HangUpCall(model->callId(model->index(0, 0)));
        ASSERT_TRUE(waitServingDeletes([&] { return model->rowCount() == 0; }));
        // Windows still open after the call has ended are closed by hand, so that signing out
        // starts with none.
        for (SingleCallWidget *open : callWindows(window))
            open->close();
        ASSERT_TRUE(waitServingDeletes([&] { return callWindows(window).isEmpty(); }));
        ASSERT_TRUE(app.logout());
        ASSERT_TRUE(waitUntil([&] { return window.currentPage() == LumadeskWindow::PageLogin; }));
    }
    ASSERT_TRUE(app.setLanguage(QStringLiteral("en_GB")));
}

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
        // The expected result of setLanguage(). False does not mean that nothing is installed: in
        // the Italian case it is false, and still the identifier below turns into a sentence.
        bool loaded;
        const char *login;
        // Tells the profile's catalogue from the base: for the same locale en_GB the UK profile
        // gives "Call Forward" and the Spanish one "Calls Forward".
        const char *callsForward;
        const char *invalidCredentials;
    };
    // The order matters: the German case expects the Portuguese texts that the case before it left
    // in place.
    const Case cases[] = {
        {"UK English", OperatorManager::OPCO_KS_UK, "en_GB", true, "Login", "Call Forward",
            "Wrong username or password. Check them and sign in again."},
        {"Portuguese", OperatorManager::OPCO_KS_PT, "pt_PT", true, "Iniciar sessão", "Reencaminhamento de chamadas",
            "Nome de utilizador ou palavra-passe errados. Verifique-os e inicie sessão de novo."},
        {"no German catalogue", OperatorManager::OPCO_KS_PT, "de_DE", false, "Iniciar sessão",
            "Reencaminhamento de chamadas",
            "Nome de utilizador ou palavra-passe errados. Verifique-os e inicie sessão de novo."},
        {"Spanish", OperatorManager::OPCO_KS_ES, "es_ES", true, "Iniciar sesión", "Desvío de llamadas",
            "Nombre de usuario o contraseña incorrectos. Compruébelos e inicie sesión de nuevo."},
        {"Spanish profile in English", OperatorManager::OPCO_KS_ES, "en_GB", true, "Login", "Calls Forward",
            "Wrong username or password. Check them and sign in again."},
        {"Portuguese profile in English", OperatorManager::OPCO_KS_PT, "en_GB", true, "Login", "Calls Forward",
            "Wrong username or password. Check them and sign in again."},
        // The base English catalogue is installed: it only turns status identifiers into sentences.
        {"Italian profile has no folder", OperatorManager::OPCO_DI_DI, "en_GB", false, "Login", "Calls Forward",
            "Wrong username or password. Check them and sign in again."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        chooseOperator(c.opCo);
        EXPECT_EQ(application().setLanguage(QLatin1String(c.locale)), c.loaded);
        // The requested language becomes the current one even when setLanguage() returned false,
        // as with de_DE.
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
    // Sorted because the order of the languages is not part of what is checked.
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

    // A bare language without a country works as well. The first four are expected under their own
    // names; for French the expected value is Qt's English name of the language.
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

// Qt's file dialogs come from its complete catalogue of the language, even
// another country's, before the old all-in-one catalogue of the locale.
TEST(TranslationsTest, QtsCompleteCatalogueIsPreferred)
{
    const struct
    {
        const char *name;
        QStringList files;
        const char *locale;
        const char *expected;
    } cases[] = {
        {"the locale's own", {"qt_pt_PT.qm", "qtbase_pt_BR.qm", "qtbase_pt_PT.qm"}, "pt_PT", "qtbase_pt_PT.qm"},
        {"the language's", {"qt_es.qm", "qtbase_es.qm"}, "es_ES", "qtbase_es.qm"},
        {"another country's complete one", {"qt_pt_BR.qm", "qt_pt_PT.qm", "qtbase_pt_BR.qm"}, "pt_PT",
            "qtbase_pt_BR.qm"},
        {"only the old one", {"qt_pt_PT.qm", "qtbase_es.qm"}, "pt_PT", "qt_pt_PT.qm"},
        {"none", {"qtbase_es.qm"}, "pt_PT", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so that files of an earlier case cannot be chosen.
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        for (const QString &name : c.files) {
            QFile file(folder.filePath(name));
            // Opening for writing creates the file and leaves it empty, which is enough because
            // the choice is made by file name.
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        const QString chosen = TranslationCatalogues::qtCatalogueFile(QLatin1String(c.locale), folder.path());
        EXPECT_EQ(QFileInfo(chosen).fileName(), QLatin1String(c.expected));
    }
}

// With no stored language the profile's own language is used.
TEST(TranslationsTest, AnEmptyLanguageFallsBackToTheProfilesLanguage)
{
    TestApplication &app = application();
    ConfigurationManager *configuration = app.communicator()->GetConfigurationManager();
    configuration->SetStringValue(CM_PROP_CURRENT_LANGUAGE, CLString(u""), true);
    chooseOperator(OperatorManager::OPCO_KS_ES);
    EXPECT_EQ(app.currentLanguage(), QStringLiteral("es_ES"));
    // The second switch shows that the fallback was not stored as the user's choice: otherwise
    // es_ES would come back here too.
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
    // Change events still waiting are delivered before the window and the counting widget exist,
    // so they cannot be counted as part of the change under test.
    QCoreApplication::processEvents();

    LumadeskWindow window;
    // A top-level widget of its own that is never shown, so it also proves that hidden widgets are
    // re-translated.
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
        // One class serves both waiting pages, so the expected text is picked by the widget's
        // mode.
        EXPECT_EQ(waiting->findChild<QLabel *>()->text(),
            waiting->mode() == LoggingWidget::LOGGING_IN ? QStringLiteral("Cargando...")
                                                         : QStringLiteral("Deteniendo..."));
    }
    EXPECT_EQ(window.reconnectWidget()->findChild<QLabel *>(QStringLiteral("headingText"))->text(),
        QStringLiteral("Conexión de red perdida"));
    // Must be exactly one although the Spanish profile brings two catalogues, the base one and its
    // own: a page that re-translated for each would count more.
    EXPECT_EQ(counting.translated, 1);
    EXPECT_TRUE(counting.inOrder);
}
