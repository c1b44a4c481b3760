#pragma once

#include "CLContact.h"
#include "CLStatusCode.h"

#include <QAbstractTableModel>
#include <QStringList>

#include <memory>

class CSVImport;
class Communicator;
class ContactSelectionModelImpl;

// The contacts read from a CSV file for the import wizard, one row each:
// a check box, first name, last name and mobile number, all editable. Each
// row is validated (a number or an e-mail address; numbers of digits and
// blanks, an optional leading "+"); invalid rows are red, say why in their
// tooltip and cannot be ticked. Rows arrive from the import thread as import
// progress events, only those of the model's current import.
//
// Loading has a slow half (opening, mapping and counting the file) that any
// thread may run, prepareImport, and a quick one on the GUI thread,
// startImport; loadCsvFile runs both.
//
// Threads: GUI thread only, but prepareImport.
class ContactSelectionModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    // The bits of a row's validation; 0 is valid.
    enum Validation {
        NotValidated = 1,
        NoNumberOrEmail = 2,
        InvalidFixedNumber = 4,
        InvalidMobileNumber = 8,
    };
    enum Column {
        SelectedColumn = 0,
        FirstNameColumn = 1,
        LastNameColumn = 2,
        MobileColumn = 3,
        ColumnCount = 4,
    };
    // Column 0's value for role 256: whether the row is selected and valid.
    static constexpr int SelectedRole = Qt::UserRole;

    explicit ContactSelectionModel(Communicator *communicator, QObject *parent = nullptr);
    ~ContactSelectionModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    // Opens path and starts its import; on failure the rows and the import stay as they were.
    CLStatusCode loadCsvFile(const QString &path);
    // A new import for this model's communicator (not yet loaded).
    std::unique_ptr<CSVImport> createImport() const;
    // Opens path with import, maps its columns by the names in headers (see
    // mappingHeaders) and counts its rows against maxContacts. Any thread.
    static CLStatusCode prepareImport(
        CSVImport &import, const QString &path, const QStringList &headers, int maxContacts);
    // The column names tried for first name, last name and mobile number, in that order of fields.
    QStringList mappingHeaders() const;
    // Replaces the rows and the import by a prepared one and starts it.
    CLStatusCode startImport(std::unique_ptr<CSVImport> import);
    // Ends the running import; the rows received so far stay.
    void stopImport();
    // The data rows of the current file; the rows received so far is rowCount.
    int expectedRows() const;
    bool isImporting() const;

    void setAllSelected(bool select);
    int selectedCount() const;
    void selectedContacts(QList<CLContact> &contacts) const;
    int maxContacts() const;
    void setMaxContacts(int maxContacts);

    // Whether a number is dialable as typed here: digits and blanks, an optional leading "+".
    static bool isValidNumber(const QString &number);

signals:
    // A row arrived or the import ended.
    void importProgress(int received, int expected);

private:
    friend class ContactSelectionModelImpl;
    ContactSelectionModelImpl *d;
};
