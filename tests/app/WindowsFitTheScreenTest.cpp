#include "CallsController.h"
#include "CallsModel.h"
#include "CallsOperations.h"
#include "ConfigurationTabWidget.h"
#include "ConfigurationWidget.h"
#include "ContactSelectionModel.h"
#include "CsvImportWidget.h"
#include "FirstRunWizard.h"
#include "HistoryEntry.h"
#include "HistoryManager.h"
#include "HistoryPage.h"
#include "LoggedInWidget.h"
#include "LoginWidget.h"
#include "LsanSuppressions.h"
#include "LumadeskWindow.h"
#include "OpenCallWindows.h"
#include "OperatorManager.h"
#include "RecentCallsModel.h"
#include "SelectContactsPage.h"
#include "SelectCsvPage.h"
#include "SoundSetupPage.h"
#include "TestApplication.h"
#include "XvfbDisplay.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QWizard>

#include <functional>
#include <string>
#include <utility>
#include <vector>

// Every window of the program, at each of the four font sizes, in Portuguese
// (the longest texts the profiles ship), on a 1280x800 screen: the window lies
// on the screen, and no control and no text in it is cut.

// Qt's X11 platform reaches the session bus through libdbus, which keeps a
// buffer for the life of the process; fontconfig keeps its first pattern.
extern "C" const char *LumadeskLsanSuppressions()
{
    return "leak:libdbus-1.so\nleak:libfontconfig.so\n";
}

namespace {

const OrbilineApplication::FontSize kSizes[] = {OrbilineApplication::FONT_SIZE_100, OrbilineApplication::FONT_SIZE_110,
    OrbilineApplication::FONT_SIZE_125, OrbilineApplication::FONT_SIZE_150};

XvfbDisplay &display()
{
    static XvfbDisplay server("1280x800x24");
    static const bool started = server.start();
    EXPECT_TRUE(started) << "Xvfb did not start";
    return server;
}

QString nameOf(const QWidget *widget)
{
    QString text;
    if (auto *label = qobject_cast<const QLabel *>(widget))
        text = label->text();
    else if (auto *button = qobject_cast<const QAbstractButton *>(widget))
        text = button->text();
    else if (auto *box = qobject_cast<const QComboBox *>(widget))
        text = box->currentText();
    return QStringLiteral("%1 \"%2\" \"%3\"")
        .arg(QLatin1String(widget->metaObject()->className()), widget->objectName(), text.left(40));
}

// Rows of a list or table scroll inside it: their cells are the view's to show.
bool insideScrolledContent(const QWidget *widget, const QWidget *window)
{
    for (const QWidget *up = widget->parentWidget(); up && up != window; up = up->parentWidget()) {
        if (auto *area = qobject_cast<const QAbstractScrollArea *>(up->parentWidget()); area && area->viewport() == up)
            return true;
    }
    return false;
}

std::string sizeText(const QSize &size)
{
    return std::to_string(size.width()) + "x" + std::to_string(size.height());
}

// Empty when size holds needed; else both, for the failure.
QString smallerThan(const QSize &size, const QSize &needed)
{
    if (needed.width() <= size.width() && needed.height() <= size.height())
        return QString();
    return QStringLiteral("%1x%2 for %3x%4")
        .arg(size.width())
        .arg(size.height())
        .arg(needed.width())
        .arg(needed.height());
}

// What a control needs to show its text whole, where it has text.
QString whatIsCut(const QWidget *widget)
{
    const QSize size = widget->size();
    if (auto *label = qobject_cast<const QLabel *>(widget)) {
        if (label->text().isEmpty() || !label->pixmap(Qt::ReturnByValue).isNull())
            return QString();
        if (label->wordWrap()) {
            const int needed = label->heightForWidth(size.width());
            return needed > size.height() ? QStringLiteral("%1 px high for %2").arg(size.height()).arg(needed)
                                          : QString();
        }
        return smallerThan(size, label->sizeHint());
    }
    if (auto *button = qobject_cast<const QAbstractButton *>(widget)) {
        return smallerThan(size, button->minimumSizeHint().expandedTo(button->minimumSize()));
    }
    // Qt's file dialog shortens the folder's path in the middle itself.
    if (auto *box = qobject_cast<const QComboBox *>(widget); box && box->objectName() != QLatin1String("lookInCombo")) {
        QStyleOptionComboBox option;
        option.initFrom(box);
        option.editable = box->isEditable();
        option.currentText = box->currentText();
        const QRect field
            = box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
        const int needed = box->fontMetrics().horizontalAdvance(box->currentText());
        if (needed > field.width())
            return QStringLiteral("field %1 px for %2").arg(field.width()).arg(needed);
        return box->minimumSizeHint().height() > size.height()
            ? QStringLiteral("%1 px high for %2").arg(size.height()).arg(box->minimumSizeHint().height())
            : QString();
    }
    if (auto *field = qobject_cast<const QLineEdit *>(widget)) {
        return field->minimumSizeHint().height() > size.height()
            ? QStringLiteral("%1 px high for %2").arg(size.height()).arg(field->minimumSizeHint().height())
            : QString();
    }
    if (auto *header = qobject_cast<const QHeaderView *>(widget)) {
        QStringList cut;
        for (int section = 0; section < header->count(); ++section) {
            if (header->isSectionHidden(section) || header->sectionSize(section) == 0
                || header->model()->headerData(section, header->orientation()).toString().isEmpty())
                continue;
            const int needed = header->sectionSizeHint(section);
            if (header->orientation() != Qt::Horizontal)
                continue;
            if (header->sectionSize(section) < needed)
                cut << QStringLiteral("section %1: %2 px for %3")
                           .arg(section)
                           .arg(header->sectionSize(section))
                           .arg(needed);
            // A column beyond the view's right edge shows only as far as the edge.
            const int end = header->sectionViewportPosition(section) + header->sectionSize(section);
            if (end > header->viewport()->width())
                cut << QStringLiteral("section %1 ends at %2 px past the view's %3")
                           .arg(section)
                           .arg(end)
                           .arg(header->viewport()->width());
        }
        return cut.join(QLatin1String(", "));
    }
    return QString();
}

// The window lies on the screen and every visible part of it inside it, whole.
void expectWhole(QWidget *window, const QString &what)
{
    SCOPED_TRACE(QStringLiteral("%1, window %2x%3, its minimum %4x%5")
                     .arg(what)
                     .arg(window->width())
                     .arg(window->height())
                     .arg(window->minimumSizeHint().width())
                     .arg(window->minimumSizeHint().height())
                     .toStdString());
    QCoreApplication::processEvents();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(screen.contains(window->frameGeometry()))
        << "window at " << window->frameGeometry().x() << "," << window->frameGeometry().y() << " "
        << window->frameGeometry().width() << "x" << window->frameGeometry().height();
    const QRect inside = window->rect();
    for (QWidget *child : window->findChildren<QWidget *>()) {
        if (child->isWindow() || !child->isVisibleTo(window) || insideScrolledContent(child, window))
            continue;
        const QRect placed(child->mapTo(window, QPoint(0, 0)), child->size());
        EXPECT_TRUE(inside.contains(placed)) << nameOf(child).toStdString() << " outside the window at " << placed.x()
                                             << "," << placed.y() << " " << placed.width() << "x" << placed.height();
        const QString cut = whatIsCut(child);
        EXPECT_TRUE(cut.isEmpty()) << nameOf(child).toStdString() << " cut: " << cut.toStdString();
    }
}

// The visible controls of a window: fields, buttons, boxes and lists.
QWidgetList visibleControls(const QWidget &window)
{
    QWidgetList controls;
    for (QWidget *part : window.findChildren<QWidget *>()) {
        if (part->isVisible()
            && (qobject_cast<QLineEdit *>(part) || qobject_cast<QAbstractButton *>(part)
                || qobject_cast<QComboBox *>(part) || qobject_cast<QAbstractItemView *>(part)))
            controls << part;
    }
    return controls;
}

// A window lies on the available area, over none of the controls.
void expectOnScreenOffControls(const QWidget *one, const QRect &available, const QWidgetList &controls)
{
    const QRect placed = one->frameGeometry();
    EXPECT_TRUE(available.contains(placed)) << "\"" << one->windowTitle().toStdString() << "\" off the screen";
    for (QWidget *part : controls) {
        const QRect covered(part->mapToGlobal(QPoint(0, 0)), part->size());
        EXPECT_FALSE(placed.intersects(covered))
            << "\"" << one->windowTitle().toStdString() << "\" over " << nameOf(part).toStdString();
    }
}

void showAndSettle(QWidget *window)
{
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    QCoreApplication::processEvents();
}

// Serves what a change queued: layouts, and a font change's sizes after them.
void settle()
{
    for (int pass = 0; pass < 3; ++pass)
        QCoreApplication::processEvents();
}

// Signs out while the profile's calls ring: each leaves a missed-call window.
void signOutWhileRinging(LumadeskWindow &window, int calls)
{
    TestApplication &app = application();
    for (int call = 1; call <= calls; ++call) {
        app.communicator()->GetCallsOperations()->GenerateDemoCalls();
        ASSERT_TRUE(waitUntil([&] { return callWindows(window).size() == call; })) << "the profile's call";
    }
    app.logout();
    CallsModel *model = app.callsController()->callsModel();
    ASSERT_TRUE(waitUntil([&] { return window.currentPage() == LumadeskWindow::PageLogin && model->rowCount() == 0; }));
    settle();
}

// The main window's call window, with its call in conversation.
SingleCallWidget *connectedCall(LumadeskWindow &window)
{
    if (callWindows(window).isEmpty()) {
        const QModelIndex call = application().callsController()->callsModel()->makeCall(QStringLiteral("5551234"));
        EXPECT_TRUE(call.isValid());
        window.callAdded(call);
    }
    SingleCallWidget *call = callWindows(window).value(0);
    EXPECT_TRUE(call && waitUntil([call] {
        return !call->findChild<QToolButton *>(QStringLiteral("holdCheckButton"))->isHidden();
    }));
    return call;
}

// A popup of the main window's call window, opened by its key.
QWidget *callPopup(LumadeskWindow &window, const QKeySequence &key, const char *name)
{
    SingleCallWidget *call = connectedCall(window);
    if (!call)
        return nullptr;
    for (QAction *action : call->actions()) {
        if (action->shortcut() == key)
            action->trigger();
    }
    return call->findChild<QWidget *>(QLatin1String(name));
}

// Ends every call and waits for their windows to go.
void hangUpAll(LumadeskWindow &window)
{
    TestApplication &app = application();
    CallsModel *calls = app.callsController()->callsModel();
    for (int row = calls->rowCount() - 1; row >= 0; --row)
        app.communicator()->GetCallsOperations()->HangUpCall(calls->callId(calls->index(row, 0)));
    EXPECT_TRUE(waitServingDeletes([&] { return calls->rowCount() == 0 && callWindows(window).isEmpty(); }));
}

// Every place in a file dialog's side panel shows its name whole.
void expectPlacesWhole(QFileDialog *dialog)
{
    auto *places = dialog->findChild<QListView *>(QStringLiteral("sidebar"));
    ASSERT_NE(places, nullptr);
    for (int row = 0; row < places->model()->rowCount(); ++row) {
        const QModelIndex place = places->model()->index(row, 0);
        const int needed = places->sizeHintForIndex(place).width();
        EXPECT_LE(needed, places->viewport()->width())
            << "place \"" << place.data().toString().toStdString() << "\" cut: " << places->viewport()->width()
            << " px for " << needed;
    }
}

// Checks each file dialog of Qt's own that opens once laid out, then cancels
// it: the program's call that opened it returns, and the test goes on.
class FileDialogInspector : public QObject
{
public:
    explicit FileDialogInspector(std::function<void(QFileDialog *)> inspect)
        : m_inspect(std::move(inspect))
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *dialog = qobject_cast<QFileDialog *>(watched);
        if (!dialog || event->type() != QEvent::Show)
            return false;
        QPointer<QFileDialog> guarded(dialog);
        // Served by the dialog's own event loop, after the program's fitting of it.
        QMetaObject::invokeMethod(
            this,
            [this, guarded] {
                if (!guarded)
                    return;
                EXPECT_TRUE(QTest::qWaitForWindowExposed(guarded));
                for (int pass = 0; pass < 3; ++pass)
                    QCoreApplication::processEvents();
                m_inspect(guarded);
                guarded->reject();
            },
            Qt::QueuedConnection);
        return false;
    }

private:
    std::function<void(QFileDialog *)> m_inspect;
};

class WindowsFitTheScreenTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        display();
        TestApplication &app = application();
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_TRUE(app.communicator()->GetOperatorManager()->SetCurrentOperator(OperatorManager::OPCO_KS_PT));
        QCoreApplication::processEvents();
        ASSERT_TRUE(app.setLanguage(QStringLiteral("pt_PT")));
    }

    static void TearDownTestSuite()
    {
        TestApplication &app = application();
        app.logout();
        waitForState(Communicator::COMMUNICATOR_STOPPED);
        app.setFontSize(OrbilineApplication::FONT_SIZE_DEFAULT);
    }

    static void signIn()
    {
        TestApplication &app = application();
        if (app.communicator()->GetState().state == Communicator::COMMUNICATOR_STARTED)
            return;
        ASSERT_TRUE(app.login(QStringLiteral("plink"), QStringLiteral("secret")));
        ASSERT_TRUE(waitForState(Communicator::COMMUNICATOR_STARTED));
    }
};

} // namespace

// The main window, signed out and signed in with each of its tabs; a second
// round after the largest size: the window takes the size each font asks for.
TEST_F(WindowsFitTheScreenTest, TheMainWindowAtEverySize)
{
    TestApplication &app = application();
    LumadeskWindow window;
    for (int round = 0; round < 2; ++round) {
        for (OrbilineApplication::FontSize size : kSizes) {
            const QString at = QStringLiteral("%1 at size %2").arg(round).arg(int(size));
            ASSERT_TRUE(app.setFontSize(size));
            if (round == 0) {
                app.logout();
                ASSERT_TRUE(waitForState(Communicator::COMMUNICATOR_STOPPED));
                window.bringWindowToFront();
                showAndSettle(&window);
                expectWhole(&window, QStringLiteral("login page, ") + at);
                // A refused sign-in: its sentence shows whole above the fields.
                QLabel *error = window.loginWidget()->findChild<QLabel *>(QStringLiteral("errorMessage"));
                ASSERT_NE(error, nullptr);
                ASSERT_TRUE(app.login(QStringLiteral("plink"), QStringLiteral("tavel")));
                ASSERT_TRUE(waitUntil([&] {
                    return app.communicator()->GetState().state == Communicator::COMMUNICATOR_STOPPED
                        && !error->isHidden();
                }));
                expectWhole(&window, QStringLiteral("refused sign-in, ") + at);
            }
            signIn();
            ASSERT_TRUE(waitUntil([&] { return window.currentPage() == LumadeskWindow::PageLoggedIn; }));
            window.bringWindowToFront();
            showAndSettle(&window);
            const QList<QAbstractButton *> tabs = window.loggedInWidget()->tabGroup()->buttons();
            for (QAbstractButton *tab : tabs) {
                if (!tab->isVisible())
                    continue;
                tab->click();
                expectWhole(&window, QStringLiteral("tab \"%1\", ").arg(tab->text()) + at);
            }
            if (round == 1) {
                // Smaller again too: back at the first size it does not keep the largest one's width.
                EXPECT_EQ(window.width(), window.sizeHint().width()) << at.toStdString();
            }
        }
    }
}

// A font size reached from another gives what that size gives at start: the
// main window's size and the ringtone field's height.
TEST_F(WindowsFitTheScreenTest, AFontSizeReachedFromAnotherLooksAsAtStart)
{
    TestApplication &app = application();
    struct Look
    {
        QSize window;
        QSize ringtoneField;
    };
    const auto look = [](LumadeskWindow &window) {
        window.showSettings();
        auto *dialog = qobject_cast<ConfigurationWidget *>(window.settingsDialog());
        EXPECT_TRUE(dialog && QTest::qWaitForWindowExposed(dialog));
        if (!dialog)
            return Look();
        dialog->tabs()->selectTab(ConfigurationWidget::PageSound);
        QCoreApplication::processEvents();
        auto *field = dialog->findChild<SoundSetupPage *>()->findChild<QLineEdit *>();
        const Look seen {window.size(), field ? field->size() : QSize()};
        dialog->close();
        QCoreApplication::processEvents();
        return seen;
    };
    // As the program starts: the window opens at the stored size, then the user signs in.
    const auto open = [&](LumadeskWindow &window, OrbilineApplication::FontSize size) {
        app.logout();
        ASSERT_TRUE(waitForState(Communicator::COMMUNICATOR_STOPPED));
        ASSERT_TRUE(app.setFontSize(size));
        window.bringWindowToFront();
        showAndSettle(&window);
        signIn();
        ASSERT_TRUE(waitUntil([&] { return window.currentPage() == LumadeskWindow::PageLoggedIn; }));
        QCoreApplication::processEvents();
    };
    const auto atStart = [&](OrbilineApplication::FontSize size) {
        LumadeskWindow window;
        open(window, size);
        return look(window);
    };
    const Look at100 = atStart(OrbilineApplication::FONT_SIZE_100);
    const Look at110 = atStart(OrbilineApplication::FONT_SIZE_110);
    const Look at150 = atStart(OrbilineApplication::FONT_SIZE_150);
    ASSERT_NE(at100.window, at150.window);

    const struct
    {
        const char *name;
        std::vector<OrbilineApplication::FontSize> steps;
        const Look &expected;
    } cases[] = {
        {"100 % -> 150 % -> 100 %",
            {OrbilineApplication::FONT_SIZE_100, OrbilineApplication::FONT_SIZE_150,
                OrbilineApplication::FONT_SIZE_100},
            at100},
        {"150 % -> 110 %", {OrbilineApplication::FONT_SIZE_150, OrbilineApplication::FONT_SIZE_110}, at110},
        {"110 % -> 150 %", {OrbilineApplication::FONT_SIZE_110, OrbilineApplication::FONT_SIZE_150}, at150},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.name);
        LumadeskWindow window;
        ASSERT_NO_FATAL_FAILURE(open(window, test.steps.front()));
        Look seen = look(window);
        for (OrbilineApplication::FontSize size : test.steps) {
            ASSERT_TRUE(app.setFontSize(size));
            for (int pass = 0; pass < 3; ++pass)
                QCoreApplication::processEvents();
            seen = look(window);
        }
        EXPECT_EQ(sizeText(seen.window), sizeText(test.expected.window));
        EXPECT_EQ(seen.ringtoneField.height(), test.expected.ringtoneField.height());
    }
}

namespace {

// A window the user opens from the signed-in window, and whether it stays on
// show through a font change.
struct Opener
{
    const char *name;
    bool keptOpen;
    std::function<QWidget *(LumadeskWindow &)> open;
};

void PrintTo(const Opener &opener, std::ostream *out)
{
    *out << opener.name;
}

const Opener kOpeners[] = {
    {"Settings", false,
        [](LumadeskWindow &window) {
            window.showSettings();
            return window.settingsDialog();
        }},
    {"TransferPopup", false,
        [](LumadeskWindow &window) {
            return callPopup(window, QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_T), "callTransferWidget");
        }},
    {"DialPad", false,
        [](LumadeskWindow &window) {
            return callPopup(window, QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_D), "numpadWidget");
        }},
    {"CallWindow", true, [](LumadeskWindow &window) -> QWidget * { return connectedCall(window); }},
    {"ErrorLog", true,
        [](LumadeskWindow &window) -> QWidget * {
            window.loggedInWidget()->showErrorLog();
            for (QWidget *open : QApplication::topLevelWidgets()) {
                if (open->objectName() == QLatin1String("errorLogTable") && open->isVisible())
                    return open;
            }
            return nullptr;
        }},
};

// A test per window: each is built six times on a real display, and the five
// in one test took most of a test's time on a loaded machine.
class WindowsOpenedAfterAFontChangeTest : public WindowsFitTheScreenTest, public ::testing::WithParamInterface<Opener>
{
};

} // namespace

// A window the user opens again after a font change, or keeps open through it,
// has the size it has when first opened at that font: the settings dialog
// (built once, shown again and again), a call window's transfer popup and dial
// pad, the call window and the error log.
TEST_P(WindowsOpenedAfterAFontChangeTest, HaveTheSizeOfAFreshStart)
{
    TestApplication &app = application();
    signIn();
    const Opener &opener = GetParam();
    // The window's size at the font "to", opened first at the font "from".
    const auto sizeAt = [&](OrbilineApplication::FontSize from, OrbilineApplication::FontSize to) {
        EXPECT_TRUE(app.setFontSize(from));
        LumadeskWindow window;
        showAndSettle(&window);
        QPointer<QWidget> opened = opener.open(window);
        EXPECT_TRUE(opened && QTest::qWaitForWindowExposed(opened));
        settle();
        if (opened && from != to) {
            if (!opener.keptOpen) {
                opened->close();
                settle();
            }
            EXPECT_TRUE(app.setFontSize(to));
            settle();
            if (!opener.keptOpen)
                opened = opener.open(window);
            EXPECT_TRUE(opened && QTest::qWaitForWindowExposed(opened));
            settle();
        }
        const QSize size = opened ? opened->size() : QSize();
        if (opened)
            opened->close();
        hangUpAll(window);
        return sizeText(size);
    };
    const struct
    {
        OrbilineApplication::FontSize from;
        OrbilineApplication::FontSize to;
    } changes[] = {
        {OrbilineApplication::FONT_SIZE_150, OrbilineApplication::FONT_SIZE_100},
        {OrbilineApplication::FONT_SIZE_150, OrbilineApplication::FONT_SIZE_110},
        {OrbilineApplication::FONT_SIZE_100, OrbilineApplication::FONT_SIZE_150},
    };
    for (const auto &change : changes) {
        SCOPED_TRACE("at " + std::to_string(int(change.to)) + " after " + std::to_string(int(change.from)));
        const std::string fresh = sizeAt(change.to, change.to);
        EXPECT_EQ(sizeAt(change.from, change.to), fresh);
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, WindowsOpenedAfterAFontChangeTest, ::testing::ValuesIn(kOpeners),
    [](const ::testing::TestParamInfo<Opener> &info) { return std::string(info.param.name); });

// Callers who rang while the user signed out leave missed-call windows: back
// on the sign-in page, at the smallest and the largest font, however many,
// each lies on the screen, off every control of the page (the menu, the only
// way to the settings and to quit there, too) and, while the screen has room
// beside the window, off the other windows.
TEST_F(WindowsFitTheScreenTest, WindowsLeftFromTheSessionKeepOffTheSignInPage)
{
    TestApplication &app = application();
    const struct
    {
        int calls;
        bool roomForAll;
    } cases[] = {{2, true}, {7, false}};
    for (const auto &test : cases) {
        for (OrbilineApplication::FontSize size :
            {OrbilineApplication::FONT_SIZE_100, OrbilineApplication::FONT_SIZE_150}) {
            SCOPED_TRACE(QStringLiteral("%1 calls at size %2").arg(test.calls).arg(int(size)).toStdString());
            ASSERT_TRUE(app.setFontSize(size));
            signIn();
            LumadeskWindow window;
            showAndSettle(&window);
            ASSERT_NO_FATAL_FAILURE(signOutWhileRinging(window, test.calls));
            const QRect available = window.screen()->availableGeometry();
            const QWidgetList controls = visibleControls(window);
            ASSERT_TRUE(controls.contains(window.menuButton()));
            ASSERT_GE(controls.size(), 4) << "the user name, the password, the button and the menu";
            const QList<SingleCallWidget *> missed = callWindows(window);
            for (SingleCallWidget *one : missed) {
                ASSERT_TRUE(one->isVisible());
                expectOnScreenOffControls(one, available, controls);
                const QRect placed = one->frameGeometry();
                bool overAnother = false;
                for (SingleCallWidget *other : missed)
                    overAnother = overAnother || (other != one && placed.intersects(other->frameGeometry()));
                if (test.roomForAll) {
                    EXPECT_FALSE(overAnother) << "\"" << one->windowTitle().toStdString() << "\" over another";
                }
            }
            for (SingleCallWidget *one : missed)
                one->close();
            ASSERT_TRUE(waitServingDeletes([&] { return callWindows(window).isEmpty(); }));
        }
    }
}

// Callers who rang at a sign-out leave missed-call windows; signed in again, a
// larger font grows them and the main window: at 110 % and at 150 % each lies
// on the screen and off every control of the main window (the menu, the tabs,
// the search, the list and the footer).
TEST_F(WindowsFitTheScreenTest, WindowsLeftFromTheSessionKeepOffTheSignedInWindowAtALargerFont)
{
    TestApplication &app = application();
    for (OrbilineApplication::FontSize size :
        {OrbilineApplication::FONT_SIZE_110, OrbilineApplication::FONT_SIZE_150}) {
        SCOPED_TRACE(int(size));
        ASSERT_TRUE(app.setFontSize(OrbilineApplication::FONT_SIZE_100));
        signIn();
        LumadeskWindow window;
        showAndSettle(&window);
        ASSERT_NO_FATAL_FAILURE(signOutWhileRinging(window, 3));
        signIn();
        ASSERT_TRUE(waitUntil([&] { return window.currentPage() == LumadeskWindow::PageLoggedIn; }));
        settle();
        const QSize before = window.size();
        ASSERT_TRUE(app.setFontSize(size));
        settle();
        ASSERT_TRUE(window.width() > before.width() && window.height() > before.height()) << "grown by the font";
        const QRect available = window.screen()->availableGeometry();
        const QWidgetList controls = visibleControls(window);
        ASSERT_TRUE(controls.contains(window.menuButton()));
        ASSERT_TRUE(controls.contains(window.loggedInWidget()->findChild<QWidget *>(QStringLiteral("dndButton"))));
        const QList<SingleCallWidget *> missed = callWindows(window);
        ASSERT_EQ(missed.size(), 3);
        for (SingleCallWidget *one : missed) {
            ASSERT_TRUE(one->isVisible());
            expectOnScreenOffControls(one, available, controls);
        }
        for (SingleCallWidget *one : missed)
            one->close();
        ASSERT_TRUE(waitServingDeletes([&] { return callWindows(window).isEmpty(); }));
    }
}

// A window the user sized, grown by a larger font, takes the user's size back
// at a font that allows it, 100 % or 110 %: not the larger font's size, nor the
// one a fresh start gives it. The settings dialog, kept open through the
// changes or opened again after them, and a call window.
TEST_F(WindowsFitTheScreenTest, AWindowTheUserSizedTakesItsSizeBack)
{
    TestApplication &app = application();
    signIn();
    LumadeskWindow window;
    struct Step
    {
        OrbilineApplication::FontSize size;
        bool reopened; // closed before the change, opened again after it
    };
    struct Opener
    {
        const char *name;
        std::function<QWidget *()> open;
        std::function<void(QWidget *)> close;
        std::vector<Step> steps; // from 100 %, each back at the user's size or grown from it
    };
    const Opener openers[] = {
        {"settings",
            [&]() -> QWidget * {
                window.showSettings();
                return window.settingsDialog();
            },
            [](QWidget *dialog) { dialog->close(); },
            {{OrbilineApplication::FONT_SIZE_150, false}, {OrbilineApplication::FONT_SIZE_100, false},
                {OrbilineApplication::FONT_SIZE_150, true}, {OrbilineApplication::FONT_SIZE_110, true}}},
        {"call window", [&]() -> QWidget * { return connectedCall(window); }, [&](QWidget *) { hangUpAll(window); },
            {{OrbilineApplication::FONT_SIZE_150, false}, {OrbilineApplication::FONT_SIZE_110, false}}},
    };
    for (const Opener &opener : openers) {
        SCOPED_TRACE(opener.name);
        const auto open = [&] {
            QWidget *opened = opener.open();
            EXPECT_TRUE(opened && QTest::qWaitForWindowExposed(opened));
            settle();
            return opened;
        };
        // Larger than a fresh start at 100 % or 110 %; smaller than the least the largest font takes.
        QSize users;
        QSize least150;
        for (OrbilineApplication::FontSize size : {OrbilineApplication::FONT_SIZE_150,
                 OrbilineApplication::FONT_SIZE_110, OrbilineApplication::FONT_SIZE_100}) {
            ASSERT_TRUE(app.setFontSize(size));
            QWidget *opened = open();
            ASSERT_NE(opened, nullptr);
            if (size == OrbilineApplication::FONT_SIZE_150)
                least150 = opened->minimumSize();
            else
                users = users.expandedTo(opened->size() + QSize(10, 10));
            if (size != OrbilineApplication::FONT_SIZE_100)
                opener.close(opened);
        }
        ASSERT_NE(sizeText(users.expandedTo(least150)), sizeText(users)) << "the least at 150 %";
        QWidget *opened = open();
        // The user's resize comes through the X server, as a window manager's would.
        ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"),
                      {QStringLiteral("windowsize"), QString::number(opened->winId()), QString::number(users.width()),
                          QString::number(users.height())}),
            0);
        ASSERT_TRUE(waitUntil([&] { return opened->size() == users; })) << sizeText(opened->size());
        for (const Step &step : opener.steps) {
            SCOPED_TRACE(QStringLiteral("at %1, %2")
                             .arg(int(step.size))
                             .arg(QLatin1String(step.reopened ? "opened again" : "kept open"))
                             .toStdString());
            if (step.reopened)
                opener.close(opened);
            ASSERT_TRUE(app.setFontSize(step.size));
            settle();
            if (step.reopened)
                opened = open();
            if (step.size == OrbilineApplication::FONT_SIZE_150)
                EXPECT_NE(sizeText(opened->size()), sizeText(users)) << "grown";
            else
                EXPECT_EQ(sizeText(opened->size()), sizeText(users));
        }
        opener.close(opened);
        settle();
    }
}

// The settings dialog, each of its pages.
TEST_F(WindowsFitTheScreenTest, TheSettingsDialogAtEverySize)
{
    TestApplication &app = application();
    signIn();
    LumadeskWindow window;
    for (OrbilineApplication::FontSize size : kSizes) {
        ASSERT_TRUE(app.setFontSize(size));
        window.showSettings();
        auto *dialog = qobject_cast<ConfigurationWidget *>(window.settingsDialog());
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        for (int page = ConfigurationWidget::PageGeneral; page <= ConfigurationWidget::PageAccount; ++page) {
            dialog->tabs()->selectTab(page);
            expectWhole(dialog, QStringLiteral("settings page %1 at size %2").arg(page).arg(int(size)));
        }
        dialog->close();
    }
}

// The contacts import: its file page and its picking page with a file read.
TEST_F(WindowsFitTheScreenTest, TheImportWizardAtEverySize)
{
    TestApplication &app = application();
    signIn();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("contactos.csv"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("First name;Surname;Mobile\n");
        for (int i = 0; i < 40; ++i)
            file.write("Maria Jo\xC3\xA3o;Albuquerque Vasconcelos;+351 912 345 " + QByteArray::number(100 + i) + "\n");
    }
    for (OrbilineApplication::FontSize size : kSizes) {
        ASSERT_TRUE(app.setFontSize(size));
        CsvImportWidget wizard(app.communicator());
        showAndSettle(&wizard);
        expectWhole(&wizard, QStringLiteral("file page at size %1").arg(int(size)));
        wizard.selectCsvPage()->setFilePath(path);
        wizard.next();
        ASSERT_TRUE(waitUntil([&] { return wizard.currentPage() == wizard.selectContactsPage(); }));
        ASSERT_TRUE(waitUntil([&] { return !wizard.model()->isImporting(); }));
        expectWhole(&wizard, QStringLiteral("picking page at size %1").arg(int(size)));
    }
}

// The first-run wizard's pages.
TEST_F(WindowsFitTheScreenTest, TheFirstRunWizardAtEverySize)
{
    TestApplication &app = application();
    for (OrbilineApplication::FontSize size : kSizes) {
        ASSERT_TRUE(app.setFontSize(size));
        FirstRunWizard wizard;
        showAndSettle(&wizard);
        expectWhole(&wizard, QStringLiteral("welcome page at size %1").arg(int(size)));
        wizard.next();
        QCoreApplication::processEvents();
        expectWhole(&wizard, QStringLiteral("licence page at size %1").arg(int(size)));
    }
    ASSERT_TRUE(app.setLanguage(QStringLiteral("pt_PT")));
}

// Each file dialog the user opens: the ringtone's, the history export's, the
// contacts import's and its example's, as Qt's own dialog shows them in the
// details view the user left it in, at each font size in turn (each restoring
// the columns and side panel the size before left): every column title and
// every place in the side panel whole, the dialog on the screen.
TEST_F(WindowsFitTheScreenTest, TheFileDialogsTheUserOpensAtEverySize)
{
    TestApplication &app = application();
    signIn();
    {
        QSettings qtSettings(QSettings::UserScope, QStringLiteral("QtProject"));
        qtSettings.setValue(QStringLiteral("FileDialog/viewMode"), QStringLiteral("Detail"));
    }
    ASSERT_TRUE(QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)));
    {
        auto *entry = new HistoryEntry(CLString(u"+351912345678"), CLString(u""), HistoryEntry::KIND_CALL, true);
        CLInteger id;
        ASSERT_TRUE(app.communicator()->GetHistoryManager()->AddEntry(entry, id));
        ASSERT_TRUE(waitUntil([&] { return app.callsController()->recentCallsModel()->rowCount() > 0; }));
    }
    QStringList opened;
    FileDialogInspector inspector([&](QFileDialog *dialog) {
        opened << dialog->windowTitle();
        expectWhole(dialog, QStringLiteral("\"%1\" at size %2").arg(dialog->windowTitle()).arg(app.fontSize()));
        expectPlacesWhole(dialog);
    });
    LumadeskWindow window;
    for (OrbilineApplication::FontSize size : kSizes) {
        SCOPED_TRACE(int(size));
        ASSERT_TRUE(app.setFontSize(size));
        opened.clear();
        window.showSettings();
        auto *settings = qobject_cast<ConfigurationWidget *>(window.settingsDialog());
        ASSERT_NE(settings, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(settings));
        settings->tabs()->selectTab(ConfigurationWidget::PageSound);
        QCoreApplication::processEvents();
        auto *sound = settings->findChild<SoundSetupPage *>();
        ASSERT_NE(sound, nullptr);
        sound->findChild<QToolButton *>(QStringLiteral("browseButton"))->click();
        settings->tabs()->selectTab(ConfigurationWidget::PageHistory);
        QCoreApplication::processEvents();
        auto *history = settings->findChild<HistoryPage *>();
        ASSERT_NE(history, nullptr);
        history->exportButton()->click();
        settings->close();

        CsvImportWidget wizard(app.communicator());
        showAndSettle(&wizard);
        const QString browse = QCoreApplication::translate("SelectCsvPage", "Browse");
        for (QPushButton *button : wizard.selectCsvPage()->findChildren<QPushButton *>()) {
            if (button->text() == browse)
                button->click();
        }
        wizard.button(QWizard::CustomButton1)->click();
        EXPECT_EQ(opened,
            QStringList({QCoreApplication::translate("SoundSetupPage", "Select Sound File"),
                QCoreApplication::translate("HistoryPage", "Save File"),
                QCoreApplication::translate("SelectCsvPage", "Select a CSV file"),
                QCoreApplication::translate("SelectCsvPage", "Save file")}));
    }
    EXPECT_EQ(opened.value(1), QStringLiteral("Guardar ficheiro"));
}
