#include "PopupPlacement.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

void PopupPlacement::showBeside(QWidget *popup, QWidget *button)
{
    // A popup not shown yet has not taken its style sheet's sizes.
    popup->ensurePolished();
    const QSize hint = popup->sizeHint();
    QPoint at = button->mapToGlobal(button->rect().bottomLeft());
    const QPoint centre = button->mapToGlobal(button->rect().center());
    QScreen *screen = QGuiApplication::screenAt(centre);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect geometry = screen->geometry();
        if (centre.x() > geometry.center().x())
            at.rx() -= hint.width() - button->width();
        if (centre.y() > geometry.center().y())
            at.ry() -= button->height() + hint.height();
    }
    // Within the button's window where the popup fits in its width, so that
    // it does not stick out past the window's edge.
    const QRect owner = button->window()->frameGeometry();
    if (hint.width() <= owner.width())
        at.setX(qBound(owner.left(), at.x(), owner.right() + 1 - hint.width()));
    popup->move(at);
    popup->show();
    popup->raise();
    popup->activateWindow();
}
