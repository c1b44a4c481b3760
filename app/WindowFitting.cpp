#include "WindowFitting.h"

#include "CallWindowPlacement.h"

#include <QEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QLayout>
#include <QListView>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QTreeView>

namespace {

// Characters of a long file name, in the widest letter.
constexpr int kNameSample = 24;

// What the filter keeps on a window: a font change it has not taken yet, the
// sizes the program gave it last, and the size the user gave it, if any.
const char kFontChanged[] = "_lumadesk_fontChanged";
const char kGivenSizes[] = "_lumadesk_givenSizes";
const char kUserSize[] = "_lumadesk_userSize";
// The window system reports each size given in turn, some after the next was given.
constexpr int kGivenSizesKept = 8;

bool isPlainWindow(const QWidget *window)
{
    const Qt::WindowType type = window->windowType();
    return type == Qt::Window || type == Qt::Dialog;
}

} // namespace

const char *const WindowFitting::OwnFontSizeProperty = "lumadeskOwnFontSize";

WindowFitting::WindowFitting(QObject *parent)
    : QObject(parent)
{ }

void WindowFitting::measureAgain(QWidget *window)
{
    // Widgets not on show take the new font only when polished: all are measured with it.
    const QList<QWidget *> children = window->findChildren<QWidget *>();
    for (QWidget *child : children)
        child->ensurePolished();
    // A hidden page redoes no layout of its own and keeps the hints of the old
    // font, the larger minimum too: each is measured again, inner widgets first.
    for (auto child = children.crbegin(); child != children.crend(); ++child) {
        if (QLayout *own = (*child)->layout()) {
            own->invalidate();
            own->activate();
        }
        (*child)->updateGeometry();
    }
    // The minimum size follows the new font before the window takes its size.
    if (QLayout *own = window->layout()) {
        own->invalidate();
        own->activate();
    }
}

void WindowFitting::takeFontSize(QWidget *window)
{
    measureAgain(window);
    window->adjustSize();
}

bool WindowFitting::isUserSized(const QWidget *window)
{
    return window->property(kUserSize).isValid();
}

void WindowFitting::takeUserSize(QWidget *window)
{
    measureAgain(window);
    // Growing it is the layout's to do; a smaller font gives back what a larger one took.
    window->resize(window->property(kUserSize).toSize().expandedTo(window->minimumSize()));
}

void WindowFitting::fitHeight(QWidget *window)
{
    // A window's minimum height leaves out lines that wrapped texts need at its width.
    QLayout *layout = window ? window->layout() : nullptr;
    if (!layout || !layout->hasHeightForWidth())
        return;
    const int needed = layout->totalHeightForWidth(window->width());
    if (needed > window->height())
        window->resize(window->width(), needed);
}

void WindowFitting::keepOnScreen(QWidget *window)
{
    QScreen *screen = window && window->isVisible() ? window->screen() : nullptr;
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    // The frame is the window manager's: room for it comes off the window.
    const QSize frame = window->frameGeometry().size() - window->size();
    const QSize room = available.size() - frame;
    if (window->width() > room.width() || window->height() > room.height())
        window->resize(window->size().boundedTo(room));
    // Placing the window again around its centre would move a window of an even
    // size a pixel on each pass (the centre rounds down): it moves only to fit.
    const QRect placed = window->frameGeometry();
    const QPoint topLeft = CallWindowPlacement::keptInside(placed, available);
    if (topLeft != placed.topLeft())
        window->move(topLeft);
}

void WindowFitting::fitColumns(QFileDialog *dialog)
{
    auto *view = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
    QHeaderView *header = view ? view->header() : nullptr;
    if (!header || header->count() == 0)
        return;
    // Qt sizes the columns from sample texts, leaves the names the rest of a
    // width restored from an earlier font, and keeps the side panel as wide as
    // it was: the last columns and the places' names end up cut.
    int columns = 0;
    for (int section = 1; section < header->count(); ++section) {
        if (header->isSectionHidden(section))
            continue;
        header->resizeSection(section, qMax(header->sectionSize(section), header->sectionSizeHint(section)));
        columns += header->sectionSize(section);
    }
    // The names get room for a long one; room is kept for a scroll bar that comes with many files.
    const int namesWanted = qMax(
        header->sectionSizeHint(0), view->fontMetrics().horizontalAdvance(QString(kNameSample, QLatin1Char('w'))));
    const int scrollBar = view->verticalScrollBar()->isVisible()
        ? 0
        : view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view->verticalScrollBar());
    // The view on show (list or details) has the width the details get.
    QAbstractItemView *shown = dialog->viewMode() == QFileDialog::Detail
        ? static_cast<QAbstractItemView *>(view)
        : dialog->findChild<QListView *>(QStringLiteral("listView"));
    const int viewport = shown ? shown->viewport()->width() : view->viewport()->width();
    int wider = qMax(0, namesWanted + columns + scrollBar - viewport);

    auto *sidebar = dialog->findChild<QListView *>(QStringLiteral("sidebar"));
    auto *splitter = dialog->findChild<QSplitter *>(QStringLiteral("splitter"));
    QList<int> panes = splitter ? splitter->sizes() : QList<int>();
    if (sidebar && panes.size() == 2) {
        const int placesWanted = sidebar->sizeHintForColumn(0) + 2 * sidebar->frameWidth();
        if (panes[0] < placesWanted) {
            wider += placesWanted - panes[0];
            panes[0] = placesWanted;
        }
    }
    // Where the screen is narrower, the names give up what it lacks; else they take the rest of the view.
    const QScreen *screen = dialog->screen();
    const int frame = dialog->frameGeometry().width() - dialog->width();
    const int width
        = screen ? qMin(screen->availableGeometry().width() - frame, dialog->width() + wider) : dialog->width() + wider;
    const int sidebarWider = panes.size() == 2 ? panes[0] - splitter->sizes().constFirst() : 0;
    const int viewportThen = viewport + width - dialog->width() - sidebarWider;
    header->resizeSection(0, qMax(header->sectionSizeHint(0), viewportThen - columns - scrollBar));
    if (width <= dialog->width() && sidebarWider == 0)
        return;
    if (panes.size() == 2)
        panes[1] = splitter->sizes().constLast() + width - dialog->width() - sidebarWider;
    dialog->resize(width, dialog->height());
    if (panes.size() == 2) {
        // The splitter takes its new width from the layout first.
        dialog->layout()->activate();
        splitter->setSizes(panes);
    }
}

bool WindowFitting::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::Show && type != QEvent::Resize && type != QEvent::LayoutRequest && type != QEvent::StyleChange)
        return false;
    auto *window = qobject_cast<QWidget *>(watched);
    if (!window || !window->isWindow() || !isPlainWindow(window))
        return false;
    if (type == QEvent::StyleChange || (type == QEvent::Show && window->property(kFontChanged).toBool()))
        followFont(window, type == QEvent::Show);
    if (type == QEvent::StyleChange)
        return false;
    if (type == QEvent::Resize)
        followResize(window, static_cast<QResizeEvent *>(event));
    // After the event: the window's own handling (and a dialog's placement over its parent) comes first.
    QPointer<QWidget> guarded(window);
    const bool shown = type == QEvent::Show;
    QMetaObject::invokeMethod(
        this,
        [guarded, shown] {
            if (!guarded || !guarded->isVisible())
                return;
            if (auto *dialog = qobject_cast<QFileDialog *>(guarded.data()); dialog && shown)
                fitColumns(dialog);
            fitHeight(guarded);
            keepOnScreen(guarded);
        },
        Qt::QueuedConnection);
    return false;
}

void WindowFitting::followResize(QWidget *window, const QResizeEvent *event)
{
    QVariantList given = window->property(kGivenSizes).toList();
    if (!event->spontaneous()) {
        given.append(event->size());
        while (given.size() > kGivenSizesKept)
            given.removeFirst();
        window->setProperty(kGivenSizes, given);
        return;
    }
    // Only the window system's resizes come spontaneously: the user's through the window
    // manager, or the late report of a size the program gave, which is none of the user's.
    if (window->isVisible() && !given.contains(QVariant(event->size())))
        window->setProperty(kUserSize, event->size());
}

void WindowFitting::followFont(QWidget *window, bool showing)
{
    if (window->property(OwnFontSizeProperty).toBool())
        return;
    if (showing) {
        // Before the window's own show handling, so that a dialog centres itself at its new size.
        window->setProperty(kFontChanged, QVariant());
        if (isUserSized(window))
            takeUserSize(window);
        else
            takeFontSize(window);
        return;
    }
    // Each widget learns of a font change in turn: the window is measured once
    // all have, at once when it is on show, else when it is shown again.
    if (window->property(kFontChanged).toBool())
        return;
    window->setProperty(kFontChanged, true);
    QPointer<QWidget> guarded(window);
    QMetaObject::invokeMethod(
        this,
        [guarded] {
            if (!guarded || !guarded->isVisible() || !guarded->property(kFontChanged).toBool())
                return;
            guarded->setProperty(kFontChanged, QVariant());
            if (isUserSized(guarded))
                takeUserSize(guarded);
            else
                takeFontSize(guarded);
        },
        Qt::QueuedConnection);
}
