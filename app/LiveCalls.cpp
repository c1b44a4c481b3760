/*
 * Describes the calls still in progress for a confirmation question and sets that text on the
 * message box as plain text. Calls in the null or disconnected state are left out, and no model
 * gives an empty list.
 */
#include "LiveCalls.h"

#include "AbstractContactsModel.h"
#include "CallsModel.h"
#include "PhoneNumberResolver.h"

#include <QLabel>
#include <QMessageBox>

QStringList LiveCalls::names(const CallsModel *calls)
{
    QStringList result;
    if (!calls)
        return result;
    for (int row = 0; row < calls->rowCount(); ++row) {
        const QModelIndex call = calls->index(row, 0);
        const int state = calls->callState(call);
        if (state == CallsModel::CALL_STATE_NULL || state == CallsModel::CALL_STATE_DISCONNECTED)
            continue;
        const QString name = call.data(AbstractContactsModel::DisplayNameRole).toString();
        const QString number = call.data(CallsModel::RemoteNumberRole).toString();
        if (number.isEmpty())
            result << (name.isEmpty() ? PhoneNumberResolver::tr("Private number") : name);
        else if (name.isEmpty() || name == number)
            result << number;
        else
            result << QStringLiteral("%1 (%2)").arg(name, number);
    }
    return result;
}

void LiveCalls::setPlainInformativeText(QMessageBox &question, const QString &text)
{
    // The text must be set first: QMessageBox creates this label only when it is given an
    // informative text, so an earlier search would find nothing.
    question.setInformativeText(text);
    if (auto *label = question.findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
}
