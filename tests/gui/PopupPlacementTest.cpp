#include "PopupPlacement.h"

#include "LsanSuppressions.h"

#include <QApplication>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

// Fontconfig keeps the pattern of the first font matched in a cache that it
// never frees.
extern "C" const char *LumadeskLsanSuppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace {

class SizedPopup : public QWidget
{
public:
    SizedPopup(QWidget *parent, const QSize &size)
        : QWidget(parent, Qt::Popup)
        , m_size(size)
    { }
    QSize sizeHint() const override { return m_size; }

private:
    QSize m_size;
};

} // namespace

// A popup opened from a button near the right edge of a narrow window stays
// within the window across, where it fits; a wider one keeps to the button.
TEST(PopupPlacementTest, APopupStaysWithinItsWindowWhereItFits)
{
    static int argc = 1;
    static char name[] = "popup-test";
    static char *argv[] = {name, nullptr};
    static QApplication *application = new QApplication(argc, argv);
    ASSERT_NE(application, nullptr);
    const struct
    {
        int popupWidth;
        int left;
    } cases[] = {
        {200, 340 - 200},
        // Wider than the window: at the button's left edge, as before.
        {400, 300},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.popupWidth);
        QWidget window;
        window.setGeometry(0, 0, 340, 200);
        auto *button = new QToolButton(&window);
        button->setGeometry(300, 10, 30, 24);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        SizedPopup popup(&window, QSize(c.popupWidth, 150));
        PopupPlacement::showBeside(&popup, button);
        // The platform's own frame margins may shift either window a little.
        const int slack = 8;
        EXPECT_NEAR(popup.frameGeometry().left() - window.frameGeometry().left(), c.left, slack);
        EXPECT_NEAR(popup.frameGeometry().top(), button->mapToGlobal(button->rect().bottomLeft()).y(), slack);
        popup.close();
    }
}
