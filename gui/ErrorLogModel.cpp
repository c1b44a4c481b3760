/*
 * Keeps the error log as a three-column table, newest arrival on top, and feeds it from
 * communicator events. ErrorLogModelImpl listens for the events, changes the rows between the
 * owner's begin and end calls, and emits errorLogUpdated with a text and the unread count. The
 * same object builds the cell texts, which data returns. markAllAsRead only asks the log manager;
 * the rows turn to read when the matching update event arrives.
 */
#include "ErrorLogModel.h"

#include "AddErrorLogEntryEvent.h"
#include "CLDateTime.h"
#include "Communicator.h"
#include "CommunicatorCLStatusCategory.h"
#include "CommunicatorStateChangedEvent.h"
#include "ErrorLogController.h"
#include "ErrorLogEntry.h"
#include "ErrorLogManager.h"
#include "EventDispatcher.h"
#include "EventListener.h"
#include "ServiceId.h"
#include "UpdateErrorLogEntriesEvent.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QList>
#include <QtDebug>

namespace {

// Pairs a number with an untranslated text. The number is an action in the first two tables and a
// call-setup code in kCallSetupReasons.
struct ActionText
{
    int action;
    const char *text;
};

// Actions whose failure may carry a call-setup reason.
const ActionText kCallActions[] = {
    {4, QT_TRANSLATE_NOOP("ErrorLogModel", "Failed to answer call")},
    {2, QT_TRANSLATE_NOOP("ErrorLogModel", "Failed to start call")},
    {8, QT_TRANSLATE_NOOP("ErrorLogModel", "Blind call transfer failed")},
    {9, QT_TRANSLATE_NOOP("ErrorLogModel", "Assisted call transfer failed")},
    {16, QT_TRANSLATE_NOOP("ErrorLogModel", "Failed to activate queue monitoring")},
    {17, QT_TRANSLATE_NOOP("ErrorLogModel", "Failed to deactivate queue monitoring")},
};

// Actions reported by their text alone: errorLogActionText never adds a reason to these, whatever
// the error code.
const ActionText kOtherActions[] = {
    {5, QT_TRANSLATE_NOOP("ErrorLogModel", "Failed to hang up the call")},
    {7, QT_TRANSLATE_NOOP("ErrorLogModel", "Failed to resume call")},
    {6, QT_TRANSLATE_NOOP("ErrorLogModel", "Failed to hold call")},
    {10, QT_TRANSLATE_NOOP("ErrorLogModel", "Failed to park call")},
    {11, QT_TRANSLATE_NOOP("ErrorLogModel", "Start Conference failed")},
    {12, QT_TRANSLATE_NOOP("ErrorLogModel", "Remove from Conference failed")},
    {13, QT_TRANSLATE_NOOP("ErrorLogModel", "Failed to start monitoring call")},
    {14, QT_TRANSLATE_NOOP("ErrorLogModel", "Failed to stop monitoring call")},
    {15, QT_TRANSLATE_NOOP("ErrorLogModel", "Failed to send call report")},
    {21, QT_TRANSLATE_NOOP("ErrorLogModel", "Failed to set speaker volume")},
    {22, QT_TRANSLATE_NOOP("ErrorLogModel", "Failed to get speaker volume")},
    {24, QT_TRANSLATE_NOOP("ErrorLogModel", "Failed to set speaker mute")},
    {25, QT_TRANSLATE_NOOP("ErrorLogModel", "Failed to set speaker mute")},
    {18, QT_TRANSLATE_NOOP("ErrorLogModel", "Failed to set current speaker")},
    {19, QT_TRANSLATE_NOOP("ErrorLogModel", "Failed to get current speaker")},
    {20, QT_TRANSLATE_NOOP("ErrorLogModel", "Failed to get list of available speakers")},
    {26, QT_TRANSLATE_NOOP("ErrorLogModel", "Failed to toggle state of speakers test")},
    {27, QT_TRANSLATE_NOOP("ErrorLogModel", "Failed to toggle state of speakers test")},
    {31, QT_TRANSLATE_NOOP("ErrorLogModel", "Failed to set microphone volume")},
    {32, QT_TRANSLATE_NOOP("ErrorLogModel", "Failed to get microphone volume")},
    {33, QT_TRANSLATE_NOOP("ErrorLogModel", "Failed to set microphone mute")},
    {34, QT_TRANSLATE_NOOP("ErrorLogModel", "Failed to set microphone mute")},
    {28, QT_TRANSLATE_NOOP("ErrorLogModel", "Failed to set current microphone")},
    {29, QT_TRANSLATE_NOOP("ErrorLogModel", "Failed to get current microphone")},
    {30, QT_TRANSLATE_NOOP("ErrorLogModel", "Failed to get list of available microphones")},
    {35, QT_TRANSLATE_NOOP("ErrorLogModel", "Failed to change audio devices loopback state")},
    {36, QT_TRANSLATE_NOOP("ErrorLogModel", "Failed to change audio devices loopback state")},
    {37,
        QT_TRANSLATE_NOOP("ErrorLogModel",
            "Failed to enable headset device. Check if Microsoft Lync or Plantronics Spokes are running")},
    {39, QT_TRANSLATE_NOOP("ErrorLogModel", "Imported contacts from a CSV file")},
    {46, QT_TRANSLATE_NOOP("ErrorLogModel", "Could not change or fetch DND/CFW features")},
    {45, QT_TRANSLATE_NOOP("ErrorLogModel", "Failed to delete all history")},
};

// Keyed by error code, not action. Codes from 100 up that are missing here are shown by number,
// such as "error 500".
const ActionText kCallSetupReasons[] = {
    {403, QT_TRANSLATE_NOOP("ErrorLogModel", "forbidden")},
    {404, QT_TRANSLATE_NOOP("ErrorLogModel", "not found")},
    {408, QT_TRANSLATE_NOOP("ErrorLogModel", "operation timed out")},
    {480, QT_TRANSLATE_NOOP("ErrorLogModel", "callee currently unavailable")},
    {486, QT_TRANSLATE_NOOP("ErrorLogModel", "callee is busy")},
    {487, QT_TRANSLATE_NOOP("ErrorLogModel", "operation timed out")},
    {503, QT_TRANSLATE_NOOP("ErrorLogModel", "service unavailable")},
    {606, QT_TRANSLATE_NOOP("ErrorLogModel", "not enough bandwidth")},
};

// The two actions with texts of their own in cellText. 39 also has a table row, used when the
// entry has no details; 43 has none, since its text comes from the status.
constexpr int kActionCsvImport = 39;
constexpr int kActionDirectory = 43;

// Returns null when the key is not in the table. The key is 64 bits wide so that an error code is
// compared whole and not cut down to a match.
template <std::size_t N> const char *find(const ActionText (&table)[N], int64_t key)
{
    for (const ActionText &row : table) {
        if (row.action == key)
            return row.text;
    }
    return nullptr;
}

// Translates at display time a text the tables only marked; a text without a translation comes
// back as it is. The context must match the one in the tables.
QString translated(const QString &text)
{
    return QCoreApplication::translate("ErrorLogModel", text.toLocal8Bit().constData());
}

// The entry with its time already converted to QDateTime, so that cellText need not convert it on
// every repaint.
struct ErrorLogRow
{
    ErrorLogEntry entry;
    QDateTime time;
};

} // namespace

// Holds the model's rows and is its event listener. Row changes must stay inside OnEvent's begin
// and end calls, or attached views lose track of the table.
class ErrorLogModelImpl : public EventListener
{
public:
    ErrorLogModelImpl(Communicator *communicator, ErrorLogModel *owner)
        : communicator(communicator)
        , owner(owner)
    {
        // communicator is used unchecked here, so it must not be null.
        EventDispatcher *dispatcher = communicator->GetEventDispatcher();
        dispatcher->Subscribe(this, CommunicatorStateChangedEvent::Type);
        dispatcher->Subscribe(this, AddErrorLogEntryEvent::Type);
        dispatcher->Subscribe(this, UpdateErrorLogEntriesEvent::Type);
    }

    ~ErrorLogModelImpl() override
    {
        // The communicator must still be alive here. Without this, the dispatcher would keep a
        // pointer to a deleted listener.
        EventDispatcher *dispatcher = communicator->GetEventDispatcher();
        dispatcher->Unsubscribe(this, UpdateErrorLogEntriesEvent::Type);
        dispatcher->Unsubscribe(this, AddErrorLogEntryEvent::Type);
        dispatcher->Unsubscribe(this, CommunicatorStateChangedEvent::Type);
    }

    void OnEvent(const CommunicatorEvent &event) override
    {
        if (event.GetType() == CommunicatorStateChangedEvent::Type) {
            // A starting communicator begins with an empty log; the other states leave the rows
            // alone.
            if (CommunicatorStateChangedEvent(event).GetState() != Communicator::COMMUNICATOR_STARTING)
                return;
            owner->beginResetModel();
            rows.clear();
            owner->endResetModel();
            unread = 0;
            emit owner->errorLogUpdated(QString(), 0);
        } else if (event.GetType() == AddErrorLogEntryEvent::Type) {
            const ErrorLogEntry entry = AddErrorLogEntryEvent(event).GetEntry();
            owner->beginInsertRows(QModelIndex(), 0, 0);
            // Row 0 is where beginInsertRows announced it; adding at the end instead would make
            // views show the wrong rows.
            rows.prepend({entry, entry.GetTime().toQDateTime()});
            owner->endInsertRows();
            // An entry that arrives already read is listed but neither counted nor announced.
            if (entry.IsRead())
                return;
            // Read after the insertion, because cellText looks the entry up at row 0. With error
            // code 0 the text is still announced, but the count stays: with 3 unread, code 0
            // reports 3 and code 486 reports 4.
            const QString text = cellText(0, 1);
            if (entry.GetErrorCode() != 0)
                ++unread;
            emit owner->errorLogUpdated(text, unread);
        } else if (event.GetType() == UpdateErrorLogEntriesEvent::Type) {
            // Nothing changes if marking failed. With no rows the last index below would be row
            // -1, so that case returns too.
            if (!UpdateErrorLogEntriesEvent(event).GetResult() || rows.isEmpty())
                return;
            for (ErrorLogRow &row : rows)
                row.entry.SetRead(true);
            // Only the status column depends on the read flag, so the other two need no repaint.
            emit owner->dataChanged(owner->index(0, 2), owner->index(rows.size() - 1, 2), {});
            unread = 0;
            emit owner->errorLogUpdated(QString(), 0);
        }
    }

    // Builds the display text on each call, so day names and language follow the present moment.
    // row must be a valid index into rows; data checks that before calling.
    QString cellText(int row, int column) const
    {
        const ErrorLogRow &record = rows.at(row);
        const ErrorLogEntry &entry = record.entry;
        const QString details = entry.GetDetails().toQString();
        switch (column) {
        case 0: {
            // Counts midnights passed, not spans of 24 hours: an entry from 23:59 reads
            // "Yesterday" two minutes later. A time in the future gives a negative number and
            // reads "Today".
            const qint64 days = record.time.daysTo(QDateTime::currentDateTime());
            QString day;
            if (days <= 0)
                day = ErrorLogModel::tr("Today");
            else if (days == 1)
                day = ErrorLogModel::tr("Yesterday");
            else
                day = ErrorLogModel::tr("%n days ago", "", int(days));
            return day + QStringLiteral(" / ") + record.time.toString(QStringLiteral("HH:mm:ss"));
        }
        case 1: {
            if (entry.GetAction() == kActionCsvImport && !details.isEmpty()) {
                // The details start with the number of contacts, up to the first comma: "12,a,b"
                // gives 12. Text that is not a number gives 0.
                const int count = details.split(QLatin1Char(',')).first().toInt();
                return ErrorLogModel::tr("Imported %n contacts from a CSV file", "", count);
            }
            // statusMessage has already translated this text, so it skips translated() and just
            // gets the details in brackets.
            if (entry.GetAction() == kActionDirectory && !details.isEmpty())
                return ErrorLogModel::errorLogActionText(entry.GetAction(), entry.GetErrorCode(), nullptr)
                    + QStringLiteral(" (%1)").arg(details);
            // Stays empty unless a call action failed with a code of 100 or more. Action 2 with
            // code 486 gives "Failed to start call: callee is busy"; with code 5 it gives the
            // first part alone.
            QString reason;
            QString text
                = translated(ErrorLogModel::errorLogActionText(entry.GetAction(), entry.GetErrorCode(), &reason));
            if (!reason.isEmpty())
                text += QStringLiteral(": ") + translated(reason);
            return text;
        }
        default:
            // An import shows whether it can be undone, not whether it was read; empty details
            // mean it was reverted.
            if (entry.GetAction() == kActionCsvImport)
                return details.isEmpty() ? ErrorLogModel::tr("Reverted") : ErrorLogModel::tr("Undo");
            return entry.IsRead() ? ErrorLogModel::tr("Seen") : ErrorLogModel::tr("New");
        }
    }

    Communicator *communicator;
    QList<ErrorLogRow> rows;
    int unread = 0;
    ErrorLogModel *owner;
};

ErrorLogModel::ErrorLogModel(Communicator *communicator, QObject *parent)
    : QAbstractTableModel(parent)
    , d(new ErrorLogModelImpl(communicator, this))
{ }

ErrorLogModel::~ErrorLogModel()
{
    delete d;
}

int ErrorLogModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent means a cell, and the cells of a flat table have no children.
    return parent.isValid() ? 0 : d->rows.size();
}

int ErrorLogModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant ErrorLogModel::data(const QModelIndex &index, int role) const
{
    // The row is checked against the current list, so an index kept from before a reset gives an
    // empty value instead of reading past the end.
    if (!index.isValid() || index.column() >= 3 || index.row() >= d->rows.size() || role != Qt::DisplayRole)
        return QVariant();
    return d->cellText(index.row(), index.column());
}

QVariant ErrorLogModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        if (section == 0)
            return tr("Date and Time");
        if (section == 1)
            return tr("Text");
        return tr("Status");
    }
    if (orientation == Qt::Horizontal && role == Qt::TextAlignmentRole)
        return int(Qt::AlignLeft);
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags ErrorLogModel::flags(const QModelIndex &index) const
{
    if (!index.isValid() || index.row() >= d->rows.size() || index.column() >= 3)
        return Qt::NoItemFlags;
    // Date, text and the status of read entries are enabled but not selectable; the status cell of
    // an unread entry gets no flags.
    if (index.column() < 2 || d->rows.at(index.row()).entry.IsRead())
        return Qt::ItemIsEnabled;
    return Qt::NoItemFlags;
}

// Table texts come back untranslated for the caller to translate, while the directory action's
// text is already translated. reason may be null and is written only for call actions, so the
// caller should pass an empty string.
QString ErrorLogModel::errorLogActionText(int action, int64_t code, QString *reason)
{
    if (action == kActionDirectory)
        return ErrorLogController::statusMessage(MakeCommunicatorStatus(static_cast<int>(code)), nullptr);
    if (const char *text = find(kCallActions, action)) {
        // Codes below 100, negative ones included, are not call-setup codes and give no reason.
        if (reason && code >= 100) {
            const char *known = find(kCallSetupReasons, code);
            *reason = known ? QString::fromLatin1(known) : tr("error %1").arg(code);
        }
        return QString::fromLatin1(text);
    }
    if (const char *text = find(kOtherActions, action))
        return QString::fromLatin1(text);
    // Reached by actions in neither table; marked for translation like the table texts.
    return QString::fromLatin1(QT_TR_NOOP("Unknown error"));
}

void ErrorLogModel::markAllAsRead()
{
    // The lease is held in a variable so that it lasts through the call. An empty lease and a
    // refused request end in the same warning, and the rows stay as they were.
    const auto errorLog = d->communicator->LeaseService<ErrorLogManager>(kErrorLogServiceId);
    if (!errorLog || !errorLog->MarkAllAsRead())
        qWarning("Failed to mark all messages as read");
}
