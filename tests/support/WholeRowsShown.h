#pragma once

#include <QAbstractItemModel>
#include <QAbstractItemView>

// How many rows under the view's root show whole, top to bottom, in its viewport.
inline int wholeRowsShown(const QAbstractItemView *view)
{
    const QAbstractItemModel *model = view->model();
    if (!model)
        return 0;
    const QRect area = view->viewport()->rect();
    int count = 0;
    for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
        const QRect rect = view->visualRect(model->index(row, 0, view->rootIndex()));
        if (rect.height() > 0 && rect.top() >= area.top() && rect.bottom() <= area.bottom())
            ++count;
    }
    return count;
}
