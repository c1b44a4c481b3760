#include "WindowFitting.h"

#include "CallWindowPlacement.h"

#include <QEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QTreeView>

WindowFitting::WindowFitting(QObject *parent)
    : QObject(parent)
{ }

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
    const QRect placed = window->frameGeometry();
    const QPoint topLeft = CallWindowPlacement::topLeftFor(placed.center(), placed.size(), available);
    if (topLeft != placed.topLeft())
        window->move(topLeft);
}

void WindowFitting::fitColumns(QFileDialog *dialog)
{
    auto *view = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
    QHeaderView *header = view ? view->header() : nullptr;
    if (!header)
        return;
    int wider = 0;
    for (int section = 0; section < header->count(); ++section) {
        if (header->isSectionHidden(section))
            continue;
        const int needed = header->sectionSizeHint(section);
        if (header->sectionSize(section) < needed) {
            wider += needed - header->sectionSize(section);
            header->resizeSection(section, needed);
        }
    }
    // The first column (the names) keeps the room it had.
    if (wider > 0)
        dialog->resize(dialog->width() + wider, dialog->height());
}

bool WindowFitting::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Show && event->type() != QEvent::Resize && event->type() != QEvent::LayoutRequest)
        return false;
    auto *window = qobject_cast<QWidget *>(watched);
    if (!window || !window->isWindow())
        return false;
    const Qt::WindowType type = window->windowType();
    if (type != Qt::Window && type != Qt::Dialog)
        return false;
    // After the event: the window's own handling (and a dialog's placement over its parent) comes first.
    QPointer<QWidget> guarded(window);
    const bool shown = event->type() == QEvent::Show;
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
