/*
 * Keeps the contacts of a CSV import as table rows and hands out the ticked ones. prepareImport
 * opens, maps and counts a file and startImport swaps it in. From then on progress events reach
 * ContactSelectionModelImpl::OnEvent, which gathers contacts in arrived until flush moves them
 * into rows in one insertion. Validation is lazy: a row is checked on first use, the result is
 * cached in its record, and setData resets it after an edit. A tick counts only while its row is
 * valid.
 */
#include "ContactSelectionModel.h"

#include "CLContactEmail.h"
#include "CLContactName.h"
#include "CLContactPhoneNumber.h"
#include "CSVImport.h"
#include "Communicator.h"
#include "CsvImportErrorCategory.h"
#include "EventDispatcher.h"
#include "EventListener.h"
#include "ImportProgressEvent.h"

#include <QColor>
#include <QRegularExpression>
#include <QTimer>
#include <QtDebug>

namespace {

// The two phone types looked at here; a number of another type is neither checked nor shown, and
// does not save a contact from NoNumberOrEmail.
constexpr int kFixedType = 1;
constexpr int kMobileType = 2;

struct SelectionRow
{
    CLContact contact;
    int validation = ContactSelectionModel::NotValidated;
    bool selected = false;
};

// The first phone number of the type; an empty detail when there is none.
CLContactPhoneNumber phoneOfType(const CLContact &contact, int type)
{
    for (const CLContactPhoneNumber &phone : contact.phoneNumbers()) {
        if (phone.type() == type)
            return phone;
    }
    return CLContactPhoneNumber();
}

// Combines the bits of what is wrong, 0 for nothing. An e-mail address makes up for missing
// numbers but not for a bad one: fixed "12a" and mobile "12b" give 4 | 8 = 12 with or without an
// address.
int validate(const CLContact &contact)
{
    const QString email = contact.value(EMAIL_ADDRESS);
    const QString fixed = phoneOfType(contact, kFixedType).number();
    const QString mobile = phoneOfType(contact, kMobileType).number();
    int result = 0;
    if (email.isEmpty() && fixed.isEmpty()) {
        if (mobile.isEmpty())
            return ContactSelectionModel::NoNumberOrEmail;
    } else if (!fixed.isEmpty() && !ContactSelectionModel::isValidNumber(fixed)) {
        result = ContactSelectionModel::InvalidFixedNumber;
    }
    if (!mobile.isEmpty() && !ContactSelectionModel::isValidNumber(mobile))
        result |= ContactSelectionModel::InvalidMobileNumber;
    return result;
}

} // namespace

class ContactSelectionModelImpl : public EventListener
{
public:
    ContactSelectionModelImpl(Communicator *communicator, ContactSelectionModel *owner)
        : communicator(communicator)
        , owner(owner)
    {
        if (EventDispatcher *dispatcher = communicator ? communicator->GetEventDispatcher() : nullptr)
            dispatcher->Subscribe(this, ImportProgressEvent::Type);
    }

    ~ContactSelectionModelImpl() override
    {
        // Unsubscribes before the import goes, so that this object is no longer a listener while
        // the thread winds down.
        if (EventDispatcher *dispatcher = communicator ? communicator->GetEventDispatcher() : nullptr)
            dispatcher->Unsubscribe(this, ImportProgressEvent::Type);
        // Stops and joins the import thread.
        import.reset();
    }

    void OnEvent(const CommunicatorEvent &event) override
    {
        if (event.GetType() != ImportProgressEvent::Type)
            return;
        const ImportProgressEvent progress(event);
        // Events of an import that was replaced may still be on their way: they belong to another file.
        if (!import || progress.getImportId() != import->instance())
            return;
        // -1 stands for no error. Contacts received before the error are kept, and importing is
        // cleared before flush because a listener of its signal may ask isImporting().
        if (progress.getErrorCode() != -1) {
            qWarning("Import progress error");
            importing = false;
            flush();
            return;
        }
        if (progress.getProgress() == 0) {
            expected = progress.getTotal();
            return;
        }
        const CLContact contact = progress.getContact();
        // An empty contact adds no row although its event counts as progress, so fewer rows than
        // expected can arrive.
        if (!contact.isEmpty())
            arrived.append({contact, ContactSelectionModel::NotValidated, false});
        // With a total of 3, the contacts of progress 1 and 2 wait for the timer; progress 3 ends
        // the import and inserts at once.
        if (progress.getProgress() >= progress.getTotal()) {
            importing = false;
            flush();
        } else if (!flusher.isActive()) {
            // The events of a batch come one after another: insert them together.
            flusher.start();
        }
    }

    void flush()
    {
        flusher.stop();
        if (!arrived.isEmpty()) {
            // The range is inclusive: 20 contacts arriving after 100 rows become rows 100 to 119.
            // An empty batch would put the last row before the first, hence the test above.
            owner->beginInsertRows(QModelIndex(), rows.size(), rows.size() + arrived.size() - 1);
            rows.append(arrived);
            arrived.clear();
            owner->endInsertRows();
        }
        // Sent even when nothing was inserted, so that the end of an import is reported too.
        emit owner->importProgress(rows.size(), expected);
    }

    // Validates on first use and again after setData has put NotValidated back. The reference
    // points into rows, so it must not be kept across a flush or a reset.
    SelectionRow &validated(int row)
    {
        SelectionRow &record = rows[row];
        if (record.validation & ContactSelectionModel::NotValidated)
            record.validation = validate(record.contact);
        return record;
    }

    bool isValid(int row) { return validated(row).validation == 0; }

    Communicator *communicator;
    QList<SelectionRow> rows;
    QList<SelectionRow> arrived; // not yet in the rows
    QTimer flusher;
    std::unique_ptr<CSVImport> import;
    int maxContacts = 5000;
    int expected = 0;
    // True from startImport until the last event, an error, a stop or a failed start.
    bool importing = false;
    ContactSelectionModel *owner;
};

ContactSelectionModel::ContactSelectionModel(Communicator *communicator, QObject *parent)
    : QAbstractTableModel(parent)
    , d(new ContactSelectionModelImpl(communicator, this))
{
    // A zero interval fires once control is back in the event loop, so a run of events ends in one
    // insertion; OnEvent starts the timer again when more arrive.
    d->flusher.setSingleShot(true);
    d->flusher.setInterval(0);
    connect(&d->flusher, &QTimer::timeout, this, [this] { d->flush(); });
}

ContactSelectionModel::~ContactSelectionModel()
{
    delete d;
}

int ContactSelectionModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : d->rows.size();
}

int ContactSelectionModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

bool ContactSelectionModel::isValidNumber(const QString &number)
{
    // Built once and reused. Allows 1 to 16 digits or blanks after the "+": "+49 30 1234" passes
    // and "030-1234" fails on the hyphen. An empty string fails as well, which is why validate()
    // tests for that first.
    static const QRegularExpression pattern(QStringLiteral("^(\\+?)([0-9 ]{1,16})$"));
    return pattern.match(number).hasMatch();
}

QVariant ContactSelectionModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        qWarning("Failed to get data from model - Invalid index");
        return QVariant();
    }
    // Reading may validate the row and write the result to its record, although data() is const.
    SelectionRow &row = d->validated(index.row());
    const bool valid = row.validation == 0;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    case SelectedRole:
        switch (index.column()) {
        case SelectedColumn:
            return role == SelectedRole ? QVariant(row.selected && valid) : QVariant();
        case FirstNameColumn:
            return row.contact.value(NAME_FIRST);
        case LastNameColumn:
            return row.contact.value(NAME_LAST);
        default:
            return phoneOfType(row.contact, kMobileType).number();
        }
    case Qt::CheckStateRole:
        if (index.column() == SelectedColumn)
            return row.selected && valid ? Qt::Checked : Qt::Unchecked;
        return QVariant();
    case Qt::ForegroundRole:
        return valid ? QVariant() : QVariant(QColor(230, 0, 0));
    case Qt::ToolTipRole: {
        if (valid)
            return QVariant();
        QString tip = tr("Invalid contact:");
        if (row.validation & NoNumberOrEmail)
            tip += QLatin1String("<br/>- ") + tr("must have at least one number or email address");
        if (row.validation & InvalidFixedNumber)
            tip += QLatin1String("<br/>- ") + tr("invalid fixed number");
        if (row.validation & InvalidMobileNumber)
            tip += QLatin1String("<br/>- ") + tr("invalid mobile number");
        return tip;
    }
    default:
        return QVariant();
    }
}

QVariant ContactSelectionModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        switch (section) {
        case SelectedColumn:
            return QString();
        case FirstNameColumn:
            return tr("First Name");
        case LastNameColumn:
            return tr("Last Name");
        case MobileColumn:
            return tr("Phone number");
        default:
            break;
        }
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags ContactSelectionModel::flags(const QModelIndex &index) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        qWarning("Failed to get data from model - Invalid index");
        return Qt::NoItemFlags;
    }
    // Text cells stay editable in an invalid row, so that it can be repaired; its check box is
    // disabled until then.
    if (index.column() != SelectedColumn)
        return Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled;
    return d->isValid(index.row()) ? Qt::ItemIsUserCheckable | Qt::ItemIsEnabled : Qt::ItemIsUserCheckable;
}

bool ContactSelectionModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        qWarning("Failed to set data - Invalid index");
        return false;
    }
    SelectionRow &row = d->rows[index.row()];
    if (role == Qt::CheckStateRole) {
        const bool tick = value.toInt() == Qt::Checked;
        if (tick && !d->isValid(index.row()))
            return false;
        row.selected = tick;
        emit dataChanged(index, index, {Qt::CheckStateRole, SelectedRole});
        return true;
    }
    if (role != Qt::EditRole || index.column() == SelectedColumn)
        return false;
    const bool wasValid = d->isValid(index.row());
    const QString text = value.toString().trimmed();
    bool accepted = true;
    if (index.column() == MobileColumn) {
        CLContactPhoneNumber mobile = phoneOfType(row.contact, kMobileType);
        const bool existing = mobile.type() == kMobileType;
        if (text.isEmpty()) {
            // Clearing the cell removes the detail instead of saving an empty number; if there was
            // none, there is nothing to do and the edit succeeds.
            accepted = !existing || row.contact.removeDetail(&mobile);
        } else {
            if (!existing) {
                mobile = CLContactPhoneNumber();
                mobile.setType(kMobileType, QString());
            }
            mobile.setNumber(text);
            accepted = row.contact.saveDetail(&mobile);
        }
    } else {
        CLContactName name = row.contact.detail<CLContactName>();
        name.setValue(index.column() == FirstNameColumn ? NAME_FIRST : NAME_LAST, text);
        accepted = row.contact.saveDetail(&name);
    }
    if (!accepted)
        return false;
    // Drops the cached result; without this isValid() would answer for the old contents.
    row.validation = NotValidated;
    // Clearing the only mobile number of a contact without address or fixed number turns 0 into
    // NoNumberOrEmail: the row loses its tick, and stays unticked when a number is typed again.
    if (d->isValid(index.row()) == wasValid) {
        emit dataChanged(index, index);
    } else {
        // Validity changed: the check box and the colours of the whole row follow.
        if (!d->isValid(index.row()))
            row.selected = false;
        emit dataChanged(this->index(index.row(), 0), this->index(index.row(), ColumnCount - 1));
    }
    return true;
}

std::unique_ptr<CSVImport> ContactSelectionModel::createImport() const
{
    return std::make_unique<CSVImport>(d->communicator);
}

QStringList ContactSelectionModel::mappingHeaders() const
{
    return {headerData(FirstNameColumn, Qt::Horizontal).toString(),
        headerData(LastNameColumn, Qt::Horizontal).toString(), headerData(MobileColumn, Qt::Horizontal).toString()};
}

// Works on its arguments and on no model state, which lets it run off the GUI thread; the
// translated headers are fetched beforehand with mappingHeaders.
CLStatusCode ContactSelectionModel::prepareImport(
    CSVImport &import, const QString &path, const QStringList &headers, int maxContacts)
{
    if (path.isEmpty())
        return CLStatusCode(SC_INVALID_ARGUMENT);
    if (!import.loadFile(CLString(path)))
        return CsvImportErrorCategory::status(CsvImportErrorCategory::InvalidFile);
    // Each field takes the first of its names that the header has.
    const struct
    {
        int field;
        QStringList names;
    } fields[] = {
        {CSVImport::FirstName, {headers.value(0), QStringLiteral("First name")}},
        {CSVImport::Surname, {headers.value(1), QStringLiteral("Surname"), QStringLiteral("Last Name")}},
        {CSVImport::PhoneMobile,
            {headers.value(2), QStringLiteral("Phone Number"), QStringLiteral("Mobile"), QStringLiteral("Fixed")}},
        // Validation accepts a contact by its e-mail address: take the column when the file has one.
        {CSVImport::Email, {QStringLiteral("Email"), QStringLiteral("E-mail")}},
    };
    CSVColumnMapping &mapping = import.getColumnMapping();
    for (const auto &field : fields) {
        // The translated header is tried first, then the English names. In a file with "Mobile"
        // and "Fixed" but neither earlier name, "Mobile" fills the mobile field; "Fixed" is taken
        // only when the others are missing. A headers list that is too short yields an empty name,
        // which is skipped.
        for (const QString &name : field.names) {
            if (!name.isEmpty() && mapping.mapColumn(CLString(name), field.field, true, -1))
                break;
        }
    }
    if (mapping.isEmpty())
        return CsvImportErrorCategory::status(CsvImportErrorCategory::NoValidColumns);
    // Counting stops past the limit: a huge file is refused without reading it all.
    if (!import.countContacts(maxContacts))
        return CsvImportErrorCategory::status(CsvImportErrorCategory::NoContacts);
    // Exactly maxContacts rows are accepted: with a limit of 5000, a file of 5000 passes and one
    // of 5001 is refused.
    if (import.getContactsCount() > maxContacts)
        return CsvImportErrorCategory::status(CsvImportErrorCategory::TooManyContacts);
    return CLStatusCode();
}

CLStatusCode ContactSelectionModel::startImport(std::unique_ptr<CSVImport> import)
{
    if (!import)
        return CLStatusCode(SC_INVALID_ARGUMENT);
    // Read first, because the import is moved away below.
    const int expected = import->getContactsCount();
    beginResetModel();
    d->rows.clear();
    d->arrived.clear();
    // Destroys the previous import; events it has already sent are dropped by the instance check
    // in OnEvent.
    d->import = std::move(import);
    d->expected = expected;
    // Set before start(), as events may follow from then on.
    d->importing = true;
    endResetModel();
    if (!d->import->start()) {
        d->importing = false;
        return CLStatusCode(SC_UNKNOWN);
    }
    return CLStatusCode();
}

CLStatusCode ContactSelectionModel::loadCsvFile(const QString &path)
{
    std::unique_ptr<CSVImport> import = createImport();
    // Nothing of the model changes until the file has passed, so a file that cannot be opened or
    // mapped leaves the present rows and import in place.
    const CLStatusCode prepared = prepareImport(*import, path, mappingHeaders(), d->maxContacts);
    return prepared.isSuccess() ? startImport(std::move(import)) : prepared;
}

void ContactSelectionModel::stopImport()
{
    if (d->import)
        d->import->stop();
    // Contacts still waiting become rows now; with no import running and none waiting, no signal
    // is sent.
    if (d->importing || !d->arrived.isEmpty()) {
        d->importing = false;
        d->flush();
    }
}

int ContactSelectionModel::expectedRows() const
{
    return d->expected;
}

bool ContactSelectionModel::isImporting() const
{
    return d->importing;
}

void ContactSelectionModel::setAllSelected(bool select)
{
    if (d->rows.isEmpty())
        return;
    // Invalid rows are passed over. Rows not yet looked at are validated here, so the first call
    // on a long list costs more.
    for (int row = 0; row < d->rows.size(); ++row) {
        if (d->isValid(row))
            d->rows[row].selected = select;
    }
    emit dataChanged(index(0, 0), index(d->rows.size() - 1, 0), {Qt::CheckStateRole, SelectedRole});
}

int ContactSelectionModel::selectedCount() const
{
    int count = 0;
    for (int row = 0; row < d->rows.size(); ++row) {
        if (d->rows.at(row).selected && d->isValid(row))
            ++count;
    }
    return count;
}

void ContactSelectionModel::selectedContacts(QList<CLContact> &contacts) const
{
    // Appends in the order of the file, not of the view's sorting; what the list already holds
    // stays.
    for (int row = 0; row < d->rows.size(); ++row) {
        if (d->rows.at(row).selected && d->isValid(row))
            contacts.append(d->rows.at(row).contact);
    }
}

int ContactSelectionModel::maxContacts() const
{
    return d->maxContacts;
}

void ContactSelectionModel::setMaxContacts(int maxContacts)
{
    // Zero and negative limits are ignored; a new limit counts from the next loadCsvFile.
    if (maxContacts > 0)
        d->maxContacts = maxContacts;
}
