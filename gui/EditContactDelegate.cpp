/*
 * Lets a table cell be edited as text: the editor is filled from the display role, its text goes
 * back through the edit role, and painting changes only the alignment.
 */
#include "EditContactDelegate.h"

#include <QLineEdit>

QWidget *EditContactDelegate::createEditor(
    QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const
{
    auto *editor = new QLineEdit(parent);
    editor->setAttribute(Qt::WA_MacShowFocusRect, false);
    editor->setText(index.data(Qt::DisplayRole).toString());
    return editor;
}

void EditContactDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    // An editor that is not a QLineEdit is left alone.
    if (auto *line = qobject_cast<QLineEdit *>(editor))
        line->setText(index.data(Qt::DisplayRole).toString());
}

void EditContactDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    if (auto *line = qobject_cast<QLineEdit *>(editor))
        model->setData(index, line->text(), Qt::EditRole);
}

void EditContactDelegate::updateEditorGeometry(
    QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &) const
{
    editor->setGeometry(option.rect);
}

void EditContactDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Column 0 keeps the default drawing; the other columns are drawn from a copy of the option,
    // which is const here, with the alignment changed.
    if (index.column() == 0) {
        QItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem aligned(option);
    aligned.displayAlignment = Qt::AlignRight | Qt::AlignVCenter;
    QItemDelegate::paint(painter, aligned, index);
}
