#include "LoginWidget.h"
#include "LumadeskWindow.h"
#include "TestApplication.h"
#include "WholeRowsShown.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

namespace {

QByteArray resource(const QString &name)
{
    QFile file(QStringLiteral(":/stylesheets/v2/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The pixel size a styled widget ends up with.
int pixelSizeOf(QWidget *widget)
{
    widget->ensurePolished();
    return QFontInfo(widget->font()).pixelSize();
}

QLabel *labelNamed(QWidget *parent, const char *name)
{
    return parent->findChild<QLabel *>(QLatin1String(name));
}

void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

} // namespace

// Each size applies the base sheet then its own, stores the choice, and the
// login page's texts take the sheet's sizes in the shipped font.
TEST(StyleSheetsTest, EachFontSizeAppliesBothSheetsAndIsStored)
{
    TestApplication &app = application();
    struct Case
    {
        OrbilineApplication::FontSize size;
        const char *sheet;
        int heading;
        int label;
    };
    const Case cases[] = {
        {OrbilineApplication::FONT_SIZE_150, "font_size_150.qss", 25, 22},
        {OrbilineApplication::FONT_SIZE_125, "font_size_125.qss", 25, 18},
        {OrbilineApplication::FONT_SIZE_110, "font_size_110.qss", 22, 17},
        {OrbilineApplication::FONT_SIZE_100, "font_size_100.qss", 20, 15},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sheet);
        ASSERT_TRUE(app.setFontSize(c.size));
        EXPECT_EQ(app.fontSize(), int(c.size));
        const QByteArray base = resource(QStringLiteral("lumaDesk.qss"));
        const QByteArray sized = resource(QLatin1String(c.sheet));
        ASSERT_FALSE(base.isEmpty());
        ASSERT_FALSE(sized.isEmpty());
        EXPECT_EQ(app.styleSheet(), QString::fromUtf8(base + sized));

        LumadeskWindow window;
        QLabel *heading = labelNamed(window.loginWidget(), "headingText");
        ASSERT_NE(heading, nullptr);
        EXPECT_EQ(pixelSizeOf(heading), c.heading);
        EXPECT_TRUE(QFontInfo(heading->font()).bold());
        QLabel *error = labelNamed(window.loginWidget(), "errorMessage");
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(pixelSizeOf(error), c.label);
        EXPECT_EQ(QFontInfo(error->font()).family(), QStringLiteral("Open Sans"));
    }
}

// An override folder replaces the compiled-in sheets; one without a size sheet
// gives the base sheet alone; the tray menu then offers to reload it, which
// reads the folder again. A folder that does not exist is refused.
TEST(StyleSheetsTest, AnOverrideFolderWinsAndCanBeReloaded)
{
    TestApplication &app = application();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    writeFile(folder.filePath(QStringLiteral("lumaDesk.qss")), "QWidget { font-size: 31px; }\n");

    app.setStylesheetsDir(folder.filePath(QStringLiteral("missing")));
    EXPECT_FALSE(app.hasStylesheetOverride());

    app.setStylesheetsDir(folder.path());
    ASSERT_TRUE(app.hasStylesheetOverride());
    ASSERT_TRUE(app.setFontSize(OrbilineApplication::FONT_SIZE_125));
    EXPECT_EQ(app.styleSheet(), QStringLiteral("QWidget { font-size: 31px; }\n"));

    {
        LumadeskWindow window;
        QStringList entries;
        for (QAction *action : window.trayMenu()->actions())
            entries << action->text();
        EXPECT_TRUE(entries.contains(QStringLiteral("Reload stylesheets")));
        EXPECT_EQ(pixelSizeOf(labelNamed(window.loginWidget(), "headingText")), 31);
    }

    writeFile(folder.filePath(QStringLiteral("lumaDesk.qss")), "QWidget { font-size: 9px; }\n");
    app.reloadStylesheets();
    EXPECT_EQ(app.styleSheet(), QStringLiteral("QWidget { font-size: 9px; }\n"));

    // Back to the compiled-in sheets: no reload entry, reload does nothing.
    app.setStylesheetsDir(QStringLiteral(":/stylesheets/v2"));
    EXPECT_FALSE(app.hasStylesheetOverride());
    ASSERT_TRUE(app.setFontSize(OrbilineApplication::FONT_SIZE_100));
    const QString compiledIn = app.styleSheet();
    writeFile(folder.filePath(QStringLiteral("lumaDesk.qss")), "QWidget { font-size: 40px; }\n");
    app.reloadStylesheets();
    EXPECT_EQ(app.styleSheet(), compiledIn);
    LumadeskWindow window;
    for (QAction *action : window.trayMenu()->actions())
        EXPECT_NE(action->text(), QStringLiteral("Reload stylesheets"));
}

// Every picture the widgets and the style sheets name is in the resource tree
// and loads: a missing one leaves an empty frame where the user expects it.
// Names made up at run time ("%1") are left to their own tests.
TEST(StyleSheetsTest, EveryPictureNamedIsShippedAndLoads)
{
    application();
    const QRegularExpression named(QStringLiteral(R"(:/images/[^"')\s%]+\.png)"));
    const QDir source(QStringLiteral(LUMADESK_SOURCE_DIR));
    QStringList files;
    for (const char *folder : {"app", "gui", "resources/stylesheets/v2"}) {
        QDirIterator it(
            source.filePath(QLatin1String(folder)), {QStringLiteral("*.cpp"), QStringLiteral("*.qss")}, QDir::Files);
        while (it.hasNext())
            files << it.next();
    }
    ASSERT_FALSE(files.isEmpty());
    int pictures = 0;
    for (const QString &path : files) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text)) << path.toStdString();
        QRegularExpressionMatchIterator matches = named.globalMatch(QString::fromUtf8(file.readAll()));
        while (matches.hasNext()) {
            const QString name = matches.next().captured();
            SCOPED_TRACE(QFileInfo(path).fileName().toStdString() + ": " + name.toStdString());
            EXPECT_FALSE(QImage(name).isNull());
            ++pictures;
        }
    }
    EXPECT_GT(pictures, 0);
}

// Qt's own file dialogs, which the program opens, show their files under the
// header at their own size and every font size, in both of their views.
TEST(StyleSheetsTest, FileDialogsShowFiveRowsAtEveryFontSize)
{
    TestApplication &app = application();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (int i = 0; i < 12; ++i)
        writeFile(folder.filePath(QStringLiteral("contacts-%1.csv").arg(i)), "a;b\n");
    for (auto size : {OrbilineApplication::FONT_SIZE_100, OrbilineApplication::FONT_SIZE_110,
             OrbilineApplication::FONT_SIZE_125, OrbilineApplication::FONT_SIZE_150}) {
        ASSERT_TRUE(app.setFontSize(size));
        for (QFileDialog::ViewMode mode : {QFileDialog::Detail, QFileDialog::List}) {
            SCOPED_TRACE(QStringLiteral("size %1, view %2").arg(int(size)).arg(int(mode)).toStdString());
            QFileDialog dialog(nullptr, QStringLiteral("Open"), folder.path(), QStringLiteral("CSV (*.csv)"));
            dialog.setOption(QFileDialog::DontUseNativeDialog);
            dialog.setViewMode(mode);
            dialog.show();
            QAbstractItemView *view = mode == QFileDialog::Detail
                ? static_cast<QAbstractItemView *>(dialog.findChild<QTreeView *>(QStringLiteral("treeView")))
                : dialog.findChild<QListView *>(QStringLiteral("listView"));
            ASSERT_NE(view, nullptr);
            ASSERT_TRUE(waitUntil([&] { return view->model()->rowCount(view->rootIndex()) == 12; }));
            QCoreApplication::processEvents();
            EXPECT_GE(wholeRowsShown(view), 5) << "view " << view->height() << " px";
        }
    }
    app.setFontSize(OrbilineApplication::FONT_SIZE_DEFAULT);
}

// A styled button shows when it is disabled and when it has the keyboard focus.
TEST(StyleSheetsTest, StyledButtonsShowTheirState)
{
    TestApplication &app = application();
    ASSERT_TRUE(app.setFontSize(OrbilineApplication::FONT_SIZE_100));
    // Another button holds the focus first, so that only the button's own state changes its look.
    for (const char *style : {"primaryLegacy", "secondary"}) {
        SCOPED_TRACE(style);
        QWidget host;
        auto *button = new QPushButton(QStringLiteral("Next"), &host);
        auto *other = new QPushButton(QStringLiteral("Back"), &host);
        other->move(0, 60);
        button->setProperty("buttonStyle", QLatin1String(style));
        host.resize(200, 120);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        const auto look = [button] { return button->grab().toImage(); };
        other->setFocus();
        const QImage normal = look();
        button->setEnabled(false);
        const QImage disabled = look();
        button->setEnabled(true);
        button->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        ASSERT_TRUE(button->hasFocus());
        const QImage focused = look();
        EXPECT_NE(normal, disabled);
        EXPECT_NE(normal, focused);
        EXPECT_EQ(focused.size(), normal.size()) << "the focus edge keeps the button's size";
    }
}
