#pragma once

#include "CLContact.h"
#include "CLStatusCode.h"

#include <QAbstractListModel>
#include <QChar>

class AbstractContactsModelPrivate;
class QMimeData;

// Base of the contact lists: one column, one CLContact per row. Owns the
// roles through which views and the call models read a contact, the two name
// orders of the user's settings (CM_PROP_DIRECTORY_SETTINGS_CONTACTS_SORT_ORDER and
// CM_PROP_DIRECTORY_SETTINGS_CONTACTS_NAME_ORDER), the preparation of a contact for display (display name, sort key,
// avatar) and the drag payload "application/x-qb-contact".
//
// Threads: GUI thread only; the contact and configuration events arrive there.
class AbstractContactsModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Roles {
        ContactRole = 257,
        DisplayNameRole = 258,
        FirstNamePartRole = 259,
        SecondNamePartRole = 260,
        SourceIconRole = 261,
        AvatarRole = 262,
        JobTitleRole = 263,
        DepartmentRole = 264,
        LocationRole = 265,
        UnsavedContactRole = 266,
        LocalContactRole = 267,
        DirectoryContactRole = 268,
        FavoriteRole = 269,
        VoiceNumberRole = 270,
        ExtensionNumberRole = 271,
        PhoneNumbersRole = 272,
        PhoneNumberCountRole = 273,
        EmailRole = 274,
        SectionHeaderRole = 275,
        SectionLetterRole = 276,
        SortKeyRole = 277,
    };

    static const char *const MimeType;

    ~AbstractContactsModel() override;

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Ordering follows the two settings alone: the arguments are ignored.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // The row's contact; an empty contact for an invalid index or a row past the end.
    virtual CLContact contact(const QModelIndex &index) const = 0;
    virtual bool isReadOnly(const QModelIndex &index) const;
    virtual bool favoritesLimitReached() const = 0;
    virtual CLStatusCode setFavorite(const QModelIndex &index, bool favorite);
    virtual CLStatusCode remove(const QModelIndex &index);
    virtual QVariant contactData(const CLContact &contact, int role) const;
    virtual void resort(bool sortOrderChanged) = 0;

    // 1 sorts by the first name part; 0 shows the last name first.
    void setOrders(int sortOrder, int namesDisplayOrder);
    int sortOrder() const;
    int namesDisplayOrder() const;
    // CM_PROP_CONTACTLIST_LOCAL.
    bool isLocalContactListEnabled() const;
    // Sets the display name, sort key and avatar; nothing for null or empty.
    void prepareContact(CLContact *contact) const;

    // The letter a sort text is filed under; U+2126 for text that starts with no letter.
    static QChar sectionLetter(const QString &text);

    static QMimeData *createMimeData(const CLContact &contact, CLStatusCode *status = nullptr);
    static void writeContactMimeData(QMimeData *mime, const CLContact &contact, CLStatusCode *status);
    static CLContact contactFromMimeData(const QMimeData *mime, CLStatusCode *status = nullptr);
    static bool hasContactMimeData(const QMimeData *mime);

signals:
    // The role (259 or 260) of the name part that now comes first.
    void sortOrderChanged(int newSortOrder);
    void namesDisplayOrderChanged(int newNamesDisplayOrder);

protected:
    AbstractContactsModel(AbstractContactsModelPrivate *d, QObject *parent);

    AbstractContactsModelPrivate *const d_ptr;

private:
    friend class AbstractContactsModelPrivate;
};
