/*
 * Checks the contact list's look and behaviour: search marks, plain-text rows, focus selection,
 * style sheet values, tooltips and shortened texts. Rows come from a QStandardItemModel filled
 * with the roles of the contacts model, so no account is needed. The highlighter is tested alone
 * on a text document and again through the view, where pixel columns of the mark colour are
 * counted in a rendered image. Tests that render show the view and process events first, so that
 * the rows are laid out. The style sheet and the tooltip belong to the whole application, so the
 * tests that set them also clear them.
 */
#include "ContactsListView.h"
#include "AbstractContactsModel.h"
#include "ContactListDelegate.h"
#include "LsanSuppressions.h"
#include "SearchHighlighter.h"

#include "SignedInCore.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QStandardItemModel>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolTip>

#include <gtest/gtest.h>

// Fontconfig keeps its configuration, built at the first text layout, for the
// life of the process.
extern "C" const char *LumadeskLsanSuppressions()
{
    return "leak:libfontconfig.so\n";
}

// The compiled-in style sheets and pictures; outside any namespace, as the macro declares a function.
static void initResources()
{
    // Has to run before a ":/" path of these resources is opened.
    Q_INIT_RESOURCE(lumadesk);
}

namespace {

// Compared for exact equality, in text formats as well as in pixels, so it must equal the
// highlighter's colour to the last unit.
const QColor kMarkColor(245, 237, 37);

// The marked ranges of text for a search text, as "start+length".
QStringList marks(const QString &text, const QString &search)
{
    QTextDocument document;
    document.setPlainText(text);
    SearchHighlighter highlighter(&document);
    highlighter.setSearchText(search);
    highlighter.setTextColor(Qt::black);
    // A syntax highlighter otherwise does its first pass from the event loop, which does not run
    // here.
    highlighter.rehighlight();
    QStringList ranges;
    // The highlighter leaves the document's own character formats alone and puts its ranges into
    // the block's layout, so that is where they are read.
    for (const QTextLayout::FormatRange &range : document.firstBlock().layout()->formats()) {
        // Ranges without the mark's background, such as ones that only set the text colour, are
        // left out.
        if (range.format.background().style() != Qt::NoBrush && range.format.background().color() == kMarkColor)
            ranges << QStringLiteral("%1+%2").arg(range.start).arg(range.length);
    }
    return ranges;
}

// The caller gets a bare pointer and passes it to appendRow, which makes the model its owner.
QStandardItem *row(const QString &name, const QString &number, int numbers = 1)
{
    auto *item = new QStandardItem(name);
    item->setData(number, AbstractContactsModel::VoiceNumberRole);
    item->setData(numbers, AbstractContactsModel::PhoneNumberCountRole);
    return item;
}

// The columns of image (between rows top and bottom) that hold a pixel of colour.
int columnsWith(const QImage &image, int top, int bottom, const std::function<bool(QColor)> &match, int *first)
{
    int count = 0;
    *first = -1;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = top; y < bottom; ++y) {
            if (match(QColor(image.pixel(x, y)))) {
                ++count;
                if (*first < 0)
                    *first = x;
                // One matching pixel settles the column. Without the break the result would be a
                // number of pixels and not a width.
                break;
            }
        }
    }
    return count;
}

} // namespace

TEST(ContactsListViewTest, TheHighlighterMarksEveryMatchIgnoringCaseAndTakesTheSearchTextLiterally)
{
    GuiApplication();
    // Only * and ? act as wildcards; brackets, dots, plus signs and backslashes stand for
    // themselves. In "Anna and Dan" the search "an" is found at 0, 5 and 10, each 2 long. "a*e" in
    // "Anna Lee" runs to the second e, hence 0+8.
    struct Case
    {
        const char *text;
        const char *search;
        QStringList expected;
    } cases[] = {
        {"Anna and Dan", "an", {"0+2", "5+2", "10+2"}},
        {"Anna Lee", "AN", {"0+2"}},
        {"Anna Lee", "a*e", {"0+8"}}, // a star runs greedily to the last match
        {"John", "j?hn", {"0+4"}},
        {"Anna Lee", "  ", {}},
        {"Anna", "x", {}},
        {"a.b (c)", "(c)", {"4+3"}},
        {"a.b", ".", {"1+1"}},
        {"x+y", "+", {"1+1"}},
        {"<b>x</b>", "<b>", {"0+3"}},
        {"back\\slash", "\\s", {"4+2"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.search);
        EXPECT_EQ(marks(QString::fromUtf8(c.text), QString::fromUtf8(c.search)), c.expected);
    }
}

TEST(ContactsListViewTest, RowsShowNamesAsPlainTextWithTheSearchTextMarked)
{
    GuiApplication();
    QStandardItemModel model;
    const QString markup = QStringLiteral("<b>B</b><img src=\"x.png\">");
    model.appendRow(row(QStringLiteral("Anna Lee"), QStringLiteral("0611"), 3));
    model.appendRow(row(markup, QStringLiteral("0622")));
    ContactsListView view;
    view.setModel(&model);
    view.resize(400, 200);
    view.setWindowColor(Qt::white);
    view.setTextColor(Qt::black);
    QFont font = view.font();
    font.setPixelSize(15);
    view.setNameTextFont(font);

    view.show();
    QApplication::processEvents();
    // Each call handles pending events first, so a changed search text has taken effect, and then
    // renders the viewport into a new image.
    auto shoot = [&] {
        QApplication::processEvents();
        QImage image(view.viewport()->size(), QImage::Format_RGB32);
        view.viewport()->render(&image);
        return image;
    };
    // The height of the first row is used for both, so the second one spans rowHeight to 2 *
    // rowHeight.
    const int rowHeight = view.sizeHintForRow(0);
    auto isMark = [](QColor c) { return c == kMarkColor; };
    int first = -1;
    EXPECT_EQ(columnsWith(shoot(), 0, 2 * rowHeight, isMark, &first), 0) << "no search text, no marks";

    view.setSearchText(QStringLiteral("an"));
    const QImage marked = shoot();
    const int markedColumns = columnsWith(marked, 0, rowHeight, isMark, &first);
    EXPECT_GT(markedColumns, 5);
    const QFontMetrics metrics(font);
    // "Anna Lee" contains "an" once, so the marked columns should be about as many as "An" is
    // wide. The tolerance of 3 pixels allows for rounding at the edges.
    EXPECT_NEAR(markedColumns, metrics.horizontalAdvance(QStringLiteral("An")), 3);
    // The second name has no "an" in it and must stay unmarked.
    EXPECT_EQ(columnsWith(marked, rowHeight, 2 * rowHeight, isMark, &first), 0);
    view.setSearchText(QStringLiteral("   "));
    EXPECT_EQ(columnsWith(shoot(), 0, rowHeight, isMark, &first), 0) << "blanks mark nothing";

    // The markup row: its ink spans the literal text, not one bold letter.
    view.setSearchText(QStringLiteral("<b>"));
    const QImage literal = shoot();
    auto isInk = [](QColor c) { return c.lightness() < 128; };
    const int contentLeft
        = view.leftPadding() + view.contactListDelegate()->placeholderSize().width() + view.imageRightPadding();
    QImage nameArea = literal.copy(contentLeft, rowHeight + 2, 400, rowHeight - 4);
    const int ink = columnsWith(nameArea, 0, nameArea.height(), isInk, &first);
    EXPECT_GT(ink, metrics.horizontalAdvance(QStringLiteral("<b>B</b><img")) * 2 / 3);
    const int markedMarkup = columnsWith(literal, rowHeight, 2 * rowHeight, isMark, &first);
    // "<b>" occurs once in the name, as "</b>" does not match it, so one tag's width is expected.
    EXPECT_NEAR(markedMarkup, metrics.horizontalAdvance(QStringLiteral("<b>")), 3) << "the tag itself is marked";
}

// A name or number with line breaks or direction controls is drawn as the
// same text on one line without them.
TEST(ContactsListViewTest, RowsDrawNamesOnOneLineWithoutDirectionControls)
{
    GuiApplication();
    QStandardItemModel model;
    // U+202E and U+2066 are direction controls. Without them, and with the line break turned into
    // a blank, the name reads "Bobeve Lee" and the number "0611", exactly the second row.
    model.appendRow(row(QString::fromUtf16(u"Bob\u202Eeve\nLee\u2066"), QString::fromUtf16(u"06\u202E11")));
    model.appendRow(row(QStringLiteral("Bobeve Lee"), QStringLiteral("0611")));
    ContactsListView view;
    view.setModel(&model);
    view.resize(400, 200);
    view.setWindowColor(Qt::white);
    view.setTextColor(Qt::black);
    view.show();
    QApplication::processEvents();
    QImage image(view.viewport()->size(), QImage::Format_RGB32);
    view.viewport()->render(&image);
    const QRect hostile = view.visualRect(model.index(0, 0));
    const QRect plain = view.visualRect(model.index(1, 0));
    // Checked first, so that a row of another height is reported as that and not as a difference
    // in pixels.
    ASSERT_EQ(hostile.size(), plain.size());
    EXPECT_EQ(image.copy(hostile), image.copy(plain));
}

TEST(ContactsListViewTest, TabbingInSelectsTheCurrentRowOtherFocusDoesNot)
{
    GuiApplication();
    QStandardItemModel model;
    model.appendRow(row(QStringLiteral("Anna"), QStringLiteral("01")));
    model.appendRow(row(QStringLiteral("Bruno"), QStringLiteral("02")));
    ContactsListView view;
    view.setModel(&model);
    struct Case
    {
        Qt::FocusReason reason;
        bool selects;
    } cases[] = {
        {Qt::MouseFocusReason, false},
        {Qt::OtherFocusReason, false},
        {Qt::TabFocusReason, true},
        {Qt::BacktabFocusReason, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.reason));
        // clear() also forgets the current row, so it is set again for each case. NoUpdate makes
        // it current without selecting it, which leaves the selection to the focus event.
        view.selectionModel()->clear();
        view.selectionModel()->setCurrentIndex(model.index(1, 0), QItemSelectionModel::NoUpdate);
        QFocusEvent focus(QEvent::FocusIn, c.reason);
        // Delivered directly to the view's handler, so the outcome does not depend on a window
        // really getting the focus.
        QApplication::sendEvent(&view, &focus);
        EXPECT_EQ(view.selectionModel()->isSelected(model.index(1, 0)), c.selects);
    }
    // A new search text drops the selection.
    view.setSearchText(QStringLiteral("b"));
    EXPECT_FALSE(view.selectionModel()->hasSelection());
}

TEST(ContactsListViewTest, TheShippedStyleSheetsSetTheRowLook)
{
    GuiApplication();
    initResources();
    QString sheet;
    // The order matters: in one joined sheet, the later of two equally specific rules wins.
    for (const char *name : {"lumaDesk.qss", "font_size_100.qss"}) {
        QFile file(QStringLiteral(":/stylesheets/v2/") + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        sheet += QString::fromUtf8(file.readAll());
    }
    qApp->setStyleSheet(sheet);
    ContactsListView view;
    // The sheet takes effect when a widget is polished, which normally happens as it is first
    // shown. This view is not shown, so it is done by hand, and before the sheet is removed below.
    // The values checked afterwards stay in the view.
    view.ensurePolished();
    qApp->setStyleSheet(QString());
    EXPECT_EQ(view.contactListDelegate()->placeholderSize(), QSize(48, 48)) << "the double-resolution picture";
    EXPECT_EQ(view.extensionTextColor(), QColor(0x99, 0x99, 0x99));
    EXPECT_EQ(view.separatorColor(), QColor(0xeb, 0xeb, 0xeb));
    EXPECT_EQ(view.leftPadding(), 10);
    EXPECT_EQ(view.topBottomPadding(), 7);
    EXPECT_EQ(view.nameTextFont().pixelSize(), 15);
    EXPECT_EQ(view.extensionTextFont().pixelSize(), 12);
}

TEST(ContactsListViewTest, RowTooltipsShowMarkupLiterally)
{
    GuiApplication();
    QStandardItemModel model;
    const QString name = QStringLiteral("<img src=\"http://127.0.0.1:1/x.png\">\n0611");
    QStandardItem *item = row(QStringLiteral("Anna"), QStringLiteral("0611"));
    item->setData(name, Qt::ToolTipRole);
    model.appendRow(item);
    ContactsListView view;
    view.setModel(&model);
    view.resize(300, 200);
    view.show();
    QApplication::processEvents();
    const QPoint inRow = view.visualRect(model.index(0, 0)).center();
    // Item views receive help events through their viewport, so the position is in viewport
    // coordinates and the event is sent there.
    QHelpEvent help(QEvent::ToolTip, inRow, view.viewport()->mapToGlobal(inRow));
    QApplication::sendEvent(view.viewport(), &help);
    ASSERT_TRUE(QToolTip::isVisible());
    QTextDocument shown;
    // Read as HTML, an unescaped <img> tag would leave no text behind; the name comes back in
    // full, line break included, only if it was escaped.
    shown.setHtml(QToolTip::text());
    EXPECT_EQ(shown.toPlainText(), name);
    // The tooltip is shared by the whole process and would otherwise still be up in the next test.
    QToolTip::hideText();
}

TEST(ContactsListViewTest, LongNumbersKeepTheirLastDigitsLongNamesTheirStart)
{
    GuiApplication();
    const QFontMetrics metrics(QApplication::font());
    const QString number = QStringLiteral("+351215550142987");
    // Two thirds of the full width forces a cut but leaves room for digits on both sides of the
    // ellipsis.
    const int width = metrics.horizontalAdvance(number) * 2 / 3;
    const QString shownNumber = ContactListDelegate::elidedName(number, metrics, width);
    EXPECT_LE(metrics.horizontalAdvance(shownNumber), width);
    EXPECT_TRUE(shownNumber.startsWith(QStringLiteral("+35"))) << shownNumber.toStdString();
    EXPECT_TRUE(shownNumber.endsWith(QStringLiteral("987"))) << shownNumber.toStdString();
    EXPECT_TRUE(shownNumber.contains(QChar(0x2026))) << shownNumber.toStdString();

    const QString name = QStringLiteral("Conceição Albuquerque Vasconcelos");
    // A name loses its end, unlike a number, which is cut in the middle.
    const QString shownName = ContactListDelegate::elidedName(name, metrics, metrics.horizontalAdvance(name) / 2);
    EXPECT_TRUE(shownName.startsWith(QStringLiteral("Conceição"))) << shownName.toStdString();
    EXPECT_TRUE(shownName.endsWith(QChar(0x2026))) << shownName.toStdString();
    // A width that fits exactly is enough: the text comes back unchanged.
    EXPECT_EQ(ContactListDelegate::elidedName(number, metrics, metrics.horizontalAdvance(number)), number);
}
