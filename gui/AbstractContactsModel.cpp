/*
 * Turns a contact into what a list view shows or drags, leaving row storage and the resorting
 * itself to derived models. OnEvent passes contact changes to overridable hooks and rereads the
 * two orders once the communicator has started or a setting changes; setOrders then stores them,
 * signals and asks for a resort. prepareContact writes the display name, sort key and avatar into
 * the contact, and data reads them back by role, so a contact must be prepared again when its name
 * or an order changes. Favourites and removals go to a leased service, not to the rows.
 */
#include "AbstractContactsModel.h"
#include "AbstractContactsModel_p.h"

#include "CLContactAvatar.h"
#include "CLContactDisplayInfo.h"
#include "CLContactEmail.h"
#include "CLContactFavorite.h"
#include "CLContactName.h"
#include "CLContactOrganization.h"
#include "Communicator.h"
#include "CommunicatorStateChangedEvent.h"
#include "ConfigurationManager.h"
#include "ConfigurationManagerEvent.h"
#include "ConfigurationProperties.h"
#include "ContactCollator.h"
#include "ContactListResetEvent.h"
#include "ContactOperations.h"
#include "ContactsAddedEvent.h"
#include "ContactsDeletedEvent.h"
#include "ContactsUpdatedEvent.h"
#include "EventDispatcher.h"

#include <QDataStream>
#include <QIcon>
#include <QImage>
#include <QMimeData>
#include <QtDebug>

#include <algorithm>
#include <iterator>

namespace {

// The unit separator stands between the two name parts of a sort key, the record separator between
// its section letter and the text. Both are control characters, so they are not expected inside a
// name.
const QChar kUnitSeparator(0x1F);
const QChar kRecordSeparator(0x1E);
// U+2126 lies above 'Z', so in a plain code-unit comparison its keys come after the lettered ones.
const QChar kNoLetter(0x2126);
const QString kVoiceCall = QStringLiteral("voiceCall");
const QString kVoiceExtension = QStringLiteral("voiceExtension");
const QString kLocalUri = QStringLiteral("contacts:local");
const QString kLyncUri = QStringLiteral("contacts:lync");

// %1 is the first name and %2 the last, in both patterns, so callers pass the names in one fixed
// order and only the pattern decides which leads.
QString sortPattern(int sortOrder)
{
    return sortOrder == 1 ? QStringLiteral("%1") + kUnitSeparator + QStringLiteral("%2")
                          : QStringLiteral("%2") + kUnitSeparator + QStringLiteral("%1");
}

// Order 0 gives "Lee, Ann" for Ann Lee; any other value gives "Ann Lee".
QString namePattern(int namesDisplayOrder)
{
    return namesDisplayOrder == 0 ? QStringLiteral("%2, %1") : QStringLiteral("%1 %2");
}

// The roles that read one detail value straight, sorted by role.
struct RoleKey
{
    int role;
    const CLContactDetailKey *key;
};

const RoleKey *findRoleKey(int role)
{
    // The binary search below needs this table in ascending role order: Qt::DisplayRole is 0, the
    // others run from 258 to 277. A new entry has to go in at its numeric place.
    static const RoleKey table[] = {
        {Qt::DisplayRole, &DISPLAY_NAME},
        {AbstractContactsModel::DisplayNameRole, &DISPLAY_NAME},
        {AbstractContactsModel::AvatarRole, &DISPLAY_AVATAR},
        {AbstractContactsModel::JobTitleRole, &ORGANIZATION_TITLE},
        {AbstractContactsModel::DepartmentRole, &ORGANIZATION_DEPARTMENT},
        {AbstractContactsModel::LocationRole, &ORGANIZATION_LOCATION},
        {AbstractContactsModel::FavoriteRole, &FAVORITE_FLAG},
        {AbstractContactsModel::SortKeyRole, &DISPLAY_ORDER_STRING},
    };
    const RoleKey *end = std::end(table);
    const RoleKey *found
        = std::lower_bound(std::begin(table), end, role, [](const RoleKey &entry, int r) { return entry.role < r; });
    // lower_bound gives the first entry not below the role, which may be another role: 260 lands
    // on AvatarRole (262) and is refused here, and a role above 277 gives the end.
    return found != end && found->role == role ? found : nullptr;
}

// Picks a name for a contact that has none, from the most telling detail to the least:
// organization, preferred voice number, preferred extension, first listed number, e-mail address.
// The result is empty when the contact has none of these.
QString fallbackName(const CLContact &contact)
{
    const QString organization = contact.detail<CLContactOrganization>().value(ORGANIZATION_NAME);
    if (!organization.isEmpty())
        return organization;
    const QString voice = preferredVoiceNumber(contact).number();
    if (!voice.isEmpty())
        return voice;
    const QString extension = preferredExtensionNumber(contact).number();
    if (!extension.isEmpty())
        return extension;
    const CLContactPhonesList phones = contact.phoneNumbers();
    if (!phones.isEmpty() && !phones.first().number().isEmpty())
        return phones.first().number();
    return contact.detail<CLContactEmail>().emailAddress();
}

// Reports through present whether the contact has a favourite detail at all, since a missing
// detail and a stored false both return false.
bool favoriteFlag(const CLContact &contact, bool *present)
{
    const CLContactFavorite favorite = contact.detail<CLContactFavorite>();
    *present = !favorite.isEmpty();
    return favorite.variantValue(FAVORITE_FLAG).toBool();
}

} // namespace

const char *const AbstractContactsModel::MimeType = "application/x-qb-contact";

// The patterns must match the initial sortOrder 0 and namesDisplayOrder 1, because setOrders
// rebuilds a pattern only when its number changes. q is not set here, yet reloadOrders calls
// through it, so the owner must set it before events arrive.
AbstractContactsModelPrivate::AbstractContactsModelPrivate(Communicator *communicator)
    : communicator(communicator)
    , sortFormat(sortPattern(0))
    , nameFormat(namePattern(1))
{
    EventDispatcher *dispatcher = communicator->GetEventDispatcher();
    dispatcher->Subscribe(this, CommunicatorStateChangedEvent::Type);
    dispatcher->Subscribe(this, ContactsAddedEvent::Type);
    dispatcher->Subscribe(this, ContactsUpdatedEvent::Type);
    dispatcher->Subscribe(this, ContactsDeletedEvent::Type);
    dispatcher->Subscribe(this, ContactListResetEvent::Type);
    dispatcher->Subscribe(this, ConfigurationManagerEvent::Type);
}

AbstractContactsModelPrivate::~AbstractContactsModelPrivate()
{
    // The dispatcher is fetched again through the communicator, which therefore has to outlive
    // this object.
    EventDispatcher *dispatcher = communicator->GetEventDispatcher();
    dispatcher->Unsubscribe(this, ConfigurationManagerEvent::Type);
    dispatcher->Unsubscribe(this, ContactListResetEvent::Type);
    dispatcher->Unsubscribe(this, ContactsDeletedEvent::Type);
    dispatcher->Unsubscribe(this, ContactsUpdatedEvent::Type);
    dispatcher->Unsubscribe(this, ContactsAddedEvent::Type);
    dispatcher->Unsubscribe(this, CommunicatorStateChangedEvent::Type);
}

void AbstractContactsModelPrivate::OnEvent(const CommunicatorEvent &event)
{
    const CommunicatorEventType &type = event.GetType();
    if (type == ContactsAddedEvent::Type) {
        onContactsAdded(event);
    } else if (type == ContactsDeletedEvent::Type) {
        onContactsDeleted(event);
    } else if (type == ContactsUpdatedEvent::Type) {
        onContactsUpdated(event);
    } else if (type == ContactListResetEvent::Type) {
        onContactListReset(event);
    } else if (type == CommunicatorStateChangedEvent::Type) {
        const int state = CommunicatorStateChangedEvent(event).GetState();
        onCommunicatorStateChanged(state);
        // The derived model's hook has already run at this point, so any resort caused by the
        // reload comes after its own handling of the start.
        if (state == Communicator::COMMUNICATOR_STARTED)
            reloadOrders();
    } else if (type == ConfigurationManagerEvent::Type) {
        const int id = ConfigurationManagerEvent(event).GetPropertyId();
        if (id == CM_PROP_DIRECTORY_SETTINGS_CONTACTS_SORT_ORDER
            || id == CM_PROP_DIRECTORY_SETTINGS_CONTACTS_NAME_ORDER)
            reloadOrders();
    } else {
        qWarning("Received an unexpected event!");
    }
}

// These defaults do nothing, so a derived model overrides just the events it cares about.
void AbstractContactsModelPrivate::onContactsAdded(const CommunicatorEvent &) { }
void AbstractContactsModelPrivate::onContactsUpdated(const CommunicatorEvent &) { }
void AbstractContactsModelPrivate::onContactsDeleted(const CommunicatorEvent &) { }
void AbstractContactsModelPrivate::onContactListReset(const CommunicatorEvent &) { }
void AbstractContactsModelPrivate::onCommunicatorStateChanged(int) { }
void AbstractContactsModelPrivate::init() { }

ServiceLease<ContactOperations> AbstractContactsModelPrivate::contacts() const
{
    return communicator->LeaseContactOperations();
}

void AbstractContactsModelPrivate::reloadOrders()
{
    ConfigurationManager *configuration = communicator->GetConfigurationManager();
    if (!configuration)
        return;
    // The fallbacks 1 and 0 equal the members' initial values, so settings that were never stored
    // cause no change and no resort.
    const int names = configuration->GetInt(CM_PROP_DIRECTORY_SETTINGS_CONTACTS_NAME_ORDER, 1, nullptr);
    const int sort = configuration->GetInt(CM_PROP_DIRECTORY_SETTINGS_CONTACTS_SORT_ORDER, 0, nullptr);
    q->setOrders(sort, names);
}

void AbstractContactsModelPrivate::prepareContact(CLContact &contact) const
{
    prepareContact(contact, nameFormat, sortFormat);
}

// Works on copies of the details and writes the result back once, with the saveDetail at the end.
// For Ann Lee with the initial patterns, the display name becomes "Ann Lee" and the sort key is L,
// U+001E, "Lee", U+001F, "Ann".
void AbstractContactsModelPrivate::prepareContact(
    CLContact &contact, const QString &nameFormat, const QString &sortFormat)
{
    CLContactDisplayInfo info = contact.detail<CLContactDisplayInfo>();
    const CLContactName name = contact.detail<CLContactName>();
    const QString first = name.firstName().trimmed();
    const QString last = name.lastName().trimmed();
    QString sortText;
    if (!first.isEmpty() && !last.isEmpty()) {
        // The two-argument arg fills both places in one pass, so a first name that itself contains
        // "%2" is not expanded. Chained single calls would replace it.
        info.setValue(DISPLAY_NAME, nameFormat.arg(first, last));
        sortText = sortFormat.arg(first, last);
    } else if (!first.isEmpty()) {
        info.setValue(DISPLAY_NAME, first);
        sortText = first;
    } else if (!last.isEmpty()) {
        info.setValue(DISPLAY_NAME, last);
        sortText = last;
    } else {
        // With no name parts, a display name the contact already has is kept and also serves as
        // sort text; the fallback is used, and stored, only when that is empty.
        sortText = info.displayName();
        if (sortText.isEmpty()) {
            sortText = fallbackName(contact);
            info.setValue(DISPLAY_NAME, sortText);
        }
    }
    // The letter leads the key, so keys compared from the start group by section before the names
    // themselves count. An empty sort text still gets a key, under U+2126.
    info.setValue(
        DISPLAY_ORDER_STRING, QString(AbstractContactsModel::sectionLetter(sortText)) + kRecordSeparator + sortText);
    const CLContactAvatar avatar = contact.detail<CLContactAvatar>();
    if (!avatar.isEmpty()) {
        // The picture is decoded into a QImage, which unlike QPixmap may be used outside the GUI
        // thread; this function is meant to be callable from any thread. With no bytes, an avatar
        // already in the display detail stays.
        const QByteArray bytes = avatar.avatarData();
        if (!bytes.isEmpty())
            info.setValue(DISPLAY_AVATAR, QImage::fromData(bytes));
    }
    contact.saveDetail(&info);
}

// Takes ownership of d, which the destructor deletes.
AbstractContactsModel::AbstractContactsModel(AbstractContactsModelPrivate *d, QObject *parent)
    : QAbstractListModel(parent)
    , d_ptr(d)
{ }

AbstractContactsModel::~AbstractContactsModel()
{
    // Runs after the derived destructor, and the event subscriptions last until this delete ends
    // them.
    delete d_ptr;
}

QVariant AbstractContactsModel::data(const QModelIndex &index, int role) const
{
    return contactData(contact(index), role);
}

QVariant AbstractContactsModel::contactData(const CLContact &contact, int role) const
{
    if (contact.isEmpty())
        return QVariant();
    // Roles that map straight to one stored detail value are answered here; the switch below
    // handles those that need computing.
    if (const RoleKey *entry = findRoleKey(role))
        return contact.variantValue(*entry->key);
    const CLContactId id = contact.id();
    switch (role) {
    case Qt::ToolTipRole: {
        const QString number = preferredVoiceNumber(contact).number();
        const QString name = contact.displayName();
        // The name is added only when it differs from the number, so a contact shown as its own
        // number gives one line, not the same text twice. Without a number the tooltip is empty,
        // even if there is a name.
        if (!number.isEmpty() && name.compare(number, Qt::CaseSensitive) != 0)
            return QStringLiteral("%1\n%2").arg(name, number);
        return number;
    }
    case ContactRole:
        return QVariant::fromValue(contact);
    case FirstNamePartRole:
    case SecondNamePartRole: {
        const CLContactName name = contact.detail<CLContactName>();
        const QString first = name.firstName();
        const QString last = name.lastName();
        if (!first.isEmpty() && !last.isEmpty()) {
            const bool firstFirst = d_ptr->namesDisplayOrder != 0;
            // Equality swaps the parts when the last name leads: with order 0, firstFirst is
            // false, so FirstNamePartRole yields the last name and SecondNamePartRole the first.
            return (role == FirstNamePartRole) == firstFirst ? first : last;
        }
        // With a name part missing, the whole display name goes into one part and the other stays
        // empty. The sort order picks the part, not the display order: 1 puts it in the first, 0
        // in the second.
        const bool nameInFirstPart = d_ptr->sortOrder == 1;
        return (role == FirstNamePartRole) == nameInFirstPart ? contact.displayName() : QString();
    }
    case SourceIconRole:
        if (id.isValid() && id.backendUri() == kLyncUri)
            return QIcon(QStringLiteral(":/images/v2/Contacts_tab/skype_contact.png"));
        return QVariant();
    case UnsavedContactRole:
        return !id.isValid();
    case LocalContactRole:
        return id.isValid() && id.backendUri() == kLocalUri;
    case DirectoryContactRole:
        // Every valid id outside the local store counts, Lync contacts included. An unsaved
        // contact is neither local nor directory, so isReadOnly returns false for it.
        return id.isValid() && id.backendUri() != kLocalUri;
    case VoiceNumberRole:
        return preferredVoiceNumber(contact).number();
    case ExtensionNumberRole:
        return preferredExtensionNumber(contact).number();
    case PhoneNumbersRole:
        return QVariant::fromValue(contact.phoneNumbers());
    case PhoneNumberCountRole:
        return contact.phoneNumbers().size();
    case EmailRole:
        return contact.detail<CLContactEmail>().emailAddress();
    case SectionHeaderRole:
        // Type 1 marks a section header row, which flags makes neither selectable nor draggable.
        return contact.type() == 1;
    default:
        return QVariant();
    }
}

bool AbstractContactsModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != FavoriteRole)
        return false;
    return setFavorite(index, value.toBool()).isSuccess();
}

QStringList AbstractContactsModel::mimeTypes() const
{
    return QStringList(QLatin1String(MimeType));
}

QMimeData *AbstractContactsModel::mimeData(const QModelIndexList &indexes) const
{
    // Only a single row can be dragged, because the payload holds one contact.
    if (indexes.size() != 1)
        return nullptr;
    const CLContact dragged = contact(indexes.first());
    if (dragged.isEmpty())
        return nullptr;
    return createMimeData(dragged);
}

bool AbstractContactsModel::removeRows(int row, int count, const QModelIndex &parent)
{
    if (parent.isValid() || count != 1)
        return false;
    // A row out of range gives an invalid index, whose empty contact makes remove fail, so the
    // result is false.
    return remove(index(row, 0)).isSuccess();
}

Qt::ItemFlags AbstractContactsModel::flags(const QModelIndex &index) const
{
    const CLContact shown = contact(index);
    if (shown.isEmpty() || shown.type() == 1)
        return Qt::NoItemFlags;
    Qt::ItemFlags result = QAbstractListModel::flags(index);
    // Without a phone number a contact cannot be dragged.
    if (!shown.phoneNumbers().isEmpty())
        result |= Qt::ItemIsDragEnabled;
    return result;
}

void AbstractContactsModel::sort(int, Qt::SortOrder)
{
    // Passes back the values already held, so setOrders finds no change and neither signals nor
    // resorts.
    setOrders(d_ptr->sortOrder, d_ptr->namesDisplayOrder);
}

bool AbstractContactsModel::isReadOnly(const QModelIndex &index) const
{
    return data(index, DirectoryContactRole).toBool();
}

CLStatusCode AbstractContactsModel::setFavorite(const QModelIndex &index, bool favorite)
{
    const CLContact target = contact(index);
    if (target.isEmpty())
        return SC_INVALID_ARGUMENT;
    bool present = false;
    // Succeeds without calling the service when the flag already has the wanted value. A contact
    // with no favourite detail still goes through, even for false.
    if (favoriteFlag(target, &present) == favorite && present)
        return CLStatusCode();
    // The lease is held in a local until the function returns, so it covers the whole call.
    const auto operations = d_ptr->contacts();
    if (!operations)
        return SC_INVALID_OPERATION;
    return operations->setFavoriteContact(target.id(), favorite);
}

CLStatusCode AbstractContactsModel::remove(const QModelIndex &index)
{
    const CLContact target = contact(index);
    if (target.isEmpty())
        return SC_INVALID_ARGUMENT;
    const auto operations = d_ptr->contacts();
    if (!operations)
        return SC_INVALID_OPERATION;
    return operations->removeContact(target.id());
}

// Each number is stored together with its pattern before its signal goes out, and resort runs once
// at the end, when both are current. Unchanged values do nothing, which makes repeated reloads
// cheap.
void AbstractContactsModel::setOrders(int sortOrder, int namesDisplayOrder)
{
    AbstractContactsModelPrivate *d = d_ptr;
    const bool sortChanged = sortOrder != d->sortOrder;
    const bool namesChanged = namesDisplayOrder != d->namesDisplayOrder;
    if (sortChanged) {
        d->sortOrder = sortOrder;
        d->sortFormat = sortPattern(sortOrder);
        emit sortOrderChanged(sortOrder == 1 ? FirstNamePartRole : SecondNamePartRole);
    }
    if (namesChanged) {
        d->namesDisplayOrder = namesDisplayOrder;
        d->nameFormat = namePattern(namesDisplayOrder);
        emit namesDisplayOrderChanged(namesDisplayOrder == 0 ? SecondNamePartRole : FirstNamePartRole);
    }
    if (sortChanged || namesChanged)
        resort(sortChanged);
}

int AbstractContactsModel::sortOrder() const
{
    return d_ptr->sortOrder;
}

int AbstractContactsModel::namesDisplayOrder() const
{
    return d_ptr->namesDisplayOrder;
}

bool AbstractContactsModel::isLocalContactListEnabled() const
{
    ConfigurationManager *configuration = d_ptr->communicator->GetConfigurationManager();
    return configuration && configuration->GetBool(CM_PROP_CONTACTLIST_LOCAL, false, nullptr);
}

void AbstractContactsModel::prepareContact(CLContact *contact) const
{
    if (!contact || contact->isEmpty())
        return;
    d_ptr->prepareContact(*contact);
}

QChar AbstractContactsModel::sectionLetter(const QString &text)
{
    // Only the first UTF-16 unit is examined, so a letter outside the basic plane, stored as a
    // surrogate pair, is filed under U+2126 as well.
    if (text.isEmpty() || !text.at(0).isLetter())
        return kNoLetter;
    const QChar c = text.at(0).toTitleCase();
    if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
        return c;
    const QString single(c);
    // Files other letters under the Latin letter they collate with: the first one that sorts after
    // the character is found and the one before it returned. A character that sorts before F but
    // not before E gives E; one not before Z falls through to U+2126.
    for (char letter = 'B'; letter <= 'Z'; ++letter) {
        if (ContactCollator::compare(single, QString(QLatin1Char(letter))) < 0)
            return QLatin1Char(letter - 1);
    }
    return kNoLetter;
}

QMimeData *AbstractContactsModel::createMimeData(const CLContact &contact, CLStatusCode *status)
{
    auto *mime = new QMimeData;
    // A local status is needed because the caller's pointer may be null, while failure must still
    // be noticed to free the object. On success the caller owns the result.
    CLStatusCode written;
    writeContactMimeData(mime, contact, &written);
    if (status)
        *status = written;
    if (!written.isSuccess()) {
        delete mime;
        return nullptr;
    }
    return mime;
}

void AbstractContactsModel::writeContactMimeData(QMimeData *mime, const CLContact &contact, CLStatusCode *status)
{
    if (!mime)
        return;
    if (contact.isEmpty()) {
        qWarning("Failed to create Contact Mime Data - empty contact");
        if (status)
            *status = SC_INVALID_ARGUMENT;
        return;
    }
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // Fixes the encoding of strings and lists whatever Qt version runs; contactFromMimeData must
    // set the same one.
    stream.setVersion(QDataStream::Qt_5_12);
    // Layout: version byte 1, display name, then for each phone a marker byte 1 and its fields. No
    // id, name parts or avatar travel. Any change in field order or width has to be made in the
    // reader too, along with the version.
    stream << qint8(1) << contact.displayName();
    for (const CLContactPhoneNumber &phone : contact.phoneNumbers()) {
        QStringList preferredFor;
        for (const QString &action : {kVoiceCall, kVoiceExtension}) {
            if (contact.isPreferredDetail(phone, action))
                preferredFor << action;
        }
        stream << qint8(1) << qint8(phone.type()) << phone.variantValue(PHONE_SHORT_FLAG).toBool() << phone.number()
               << qint32(phone.variantValue(PHONE_CAPABILITIES).toUInt()) << preferredFor;
    }
    // Ends the list with four zero bytes, of which the reader needs just the first as its marker.
    stream << qint32(0);
    mime->setData(QLatin1String(MimeType), bytes);
    if (status)
        *status = CLStatusCode();
}

CLContact AbstractContactsModel::contactFromMimeData(const QMimeData *mime, CLStatusCode *status)
{
    // Failure is set in advance, so the early returns need only report and leave.
    if (status)
        *status = SC_INVALID_ARGUMENT;
    if (!mime || !mime->hasFormat(QLatin1String(MimeType))) {
        qWarning("Failed to read Contact Mime Data - empty mimeData");
        return CLContact();
    }
    QDataStream stream(mime->data(QLatin1String(MimeType)));
    stream.setVersion(QDataStream::Qt_5_12);
    qint8 version = 0;
    stream >> version;
    if (version != 1) {
        qWarning("Failed to read Contact Mime Data - invalid format version");
        return CLContact();
    }
    CLContact contact;
    QString displayName;
    stream >> displayName;
    CLContactDisplayInfo info = contact.detail<CLContactDisplayInfo>();
    info.setValue(DISPLAY_NAME, displayName);
    contact.saveDetail(&info);
    qint8 marker = 0;
    stream >> marker;
    // A cut payload ends the list instead of giving phones made of nothing.
    while (marker != 0 && stream.status() == QDataStream::Ok) {
        qint8 type = 0;
        bool shortFlag = false;
        QString number;
        qint32 capabilities = 0;
        QStringList preferredFor;
        stream >> type >> shortFlag >> number >> capabilities >> preferredFor;
        // A phone cut off midway is dropped, while those read whole before it stay in the contact,
        // and the call still reports success.
        if (stream.status() != QDataStream::Ok)
            break;
        CLContactPhoneNumber phone;
        // The cast to quint8 undoes the signed byte of the stream: type 200 travels as -56 and
        // comes back as 200.
        phone.setType(quint8(type), QString());
        phone.setValue(PHONE_SHORT_FLAG, shortFlag);
        phone.setNumber(number);
        phone.setValue(PHONE_CAPABILITIES, quint32(capabilities));
        // The phone is saved before the preferences are set, so they refer to a detail the contact
        // already holds.
        contact.saveDetail(&phone);
        for (const QString &action : preferredFor)
            contact.setPreferredDetail(phone, action);
        stream >> marker;
    }
    if (status)
        *status = CLStatusCode();
    return contact;
}

bool AbstractContactsModel::hasContactMimeData(const QMimeData *mime)
{
    return mime && mime->hasFormat(QLatin1String(MimeType));
}
