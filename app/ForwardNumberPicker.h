#pragma once

#include <QModelIndex>
#include <QWidget>

class QAbstractItemModel;
class QLineEdit;
class QListView;
class QSortFilterProxyModel;

// The contact picker the call-forwarding menu's "Other..." opens while no
// richer one is set: a pop-up with a filter field over a contacts model. A
// click or Enter on a contact picks it; Escape or a click outside cancels.
// It speaks the signals of the call-transfer pop-up, so either fits.
//
// Threads: GUI thread only.
class ForwardNumberPicker : public QWidget
{
    Q_OBJECT

public:
    explicit ForwardNumberPicker(QWidget *parent = nullptr);

    // Rows must answer the contacts models' voice-number role.
    void setContactsModel(QAbstractItemModel *model);
    QLineEdit *filterField() const { return m_filter; }
    QListView *contactsView() const { return m_view; }

signals:
    void callTransferTriggered(QModelIndex index);
    void callTransferCanceled();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void pick(const QModelIndex &index);

    QLineEdit *m_filter;
    QListView *m_view;
    QSortFilterProxyModel *m_proxy;
    bool m_picked = false;
};
