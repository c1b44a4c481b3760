#include "ConfigurationTabWidget.h"
#include "ConfigurationWidget.h"
#include "ContactSelectionModel.h"
#include "CsvImportWidget.h"
#include "FirstRunWizard.h"
#include "LoggedInWidget.h"
#include "LoginWidget.h"
#include "LumadeskWindow.h"
#include "OperatorManager.h"
#include "SelectContactsPage.h"
#include "SelectCsvPage.h"
#include "TestApplication.h"
#include "XvfbDisplay.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QButtonGroup>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QStackedWidget>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

// Every window of the program, at each of the four font sizes, in Portuguese
// (the longest texts the profiles ship), on a 1280x800 screen: the window lies
// on the screen, and no control and no text in it is cut.

// Qt's X11 platform reaches the session bus through libdbus, which keeps a
// buffer for the life of the process; fontconfig keeps its first pattern.
extern "C" const char *__lsan_default_suppressions()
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
            if (header->orientation() == Qt::Horizontal && header->sectionSize(section) < needed)
                cut << QStringLiteral("section %1: %2 px for %3")
                           .arg(section)
                           .arg(header->sectionSize(section))
                           .arg(needed);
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

void showAndSettle(QWidget *window)
{
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    QCoreApplication::processEvents();
}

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

// Qt's own file dialog as the program opens it (the history export, the ringtone, the import).
TEST_F(WindowsFitTheScreenTest, TheFileDialogAtEverySize)
{
    TestApplication &app = application();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (OrbilineApplication::FontSize size : kSizes) {
        ASSERT_TRUE(app.setFontSize(size));
        QFileDialog dialog(nullptr, QStringLiteral("Guardar ficheiro"), folder.path(),
            QStringLiteral("Valores separados por v\xC3\xADrgulas (*.csv)"));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        showAndSettle(&dialog);
        expectWhole(&dialog, QStringLiteral("file dialog at size %1").arg(int(size)));
    }
}
