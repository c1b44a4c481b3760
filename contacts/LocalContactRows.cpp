/*
 * Translates contacts into table rows and back, a row being a hash map from column name to value
 * object. For reading, contactFromRow builds the contact from its main row, and addPhone and
 * addEmail then attach the rows of the other two tables, which the caller matches through ownerId.
 * For writing, contactRow gives the main row, and the append methods give the child rows once the
 * contact's local id is known. Reading tolerates gaps: a column that is absent or of another type
 * counts as empty text, or as the default number of the reader.
 */
#include "LocalContactRows.h"

#include "CLBuffer.h"
#include "CLContactAvatar.h"
#include "CLContactEmail.h"
#include "CLContactFavorite.h"
#include "CLContactName.h"
#include "CLContactOrganization.h"
#include "CLContactUuid.h"
#include "CLInteger.h"
#include "CLString.h"
#include "SearchFolding.h"

#include <QUuid>

namespace {

// Builds a list in the order of the names given.
CLStringList columnList(std::initializer_list<const char16_t *> names)
{
    CLStringList list;
    for (const char16_t *name : names)
        list.append(CLString(name));
    return list;
}

// The column names as keys, made once.
const CLString kId(u"id");
const CLString kAssignedUid(u"assigned_uid");
const CLString kFirstName(u"first_name");
const CLString kLastName(u"last_name");
const CLString kAvatarImage(u"avatar_image");
const CLString kAvatarUrl(u"avatar_url");
const CLString kOrgTitle(u"org_title");
const CLString kOrgDepartment(u"org_department");
const CLString kOrgLocation(u"org_location");
const CLString kOrgAssistant(u"org_assistant");
const CLString kRating(u"assigned_rating");
const CLString kFavorite(u"is_favorite");
const CLString kComment(u"comment");
const CLString kContactId(u"contact_id");
const CLString kPhoneNumber(u"phone_number");
const CLString kType(u"type");
const CLString kIsShort(u"is_short");
const CLString kPreferredContexts(u"preferred_ctxs");
const CLString kAddress(u"address");
const CLString kSearchText(u"search_text");

// The cast gives null for an absent column as well as for a value of another type, so both read as
// an empty text.
QString text(const CLObjectHashMap &row, const CLString &column)
{
    const auto *value = dynamic_cast<const CLString *>(row.get(column));
    return value ? value->toQString() : QString();
}

// Leaves *out alone when the column holds no integer, so a default set by the caller survives:
// rowId and ownerId rely on this for their -1.
bool hasInteger(const CLObjectHashMap &row, const CLString &column, int *out)
{
    const auto *value = dynamic_cast<const CLInteger *>(row.get(column));
    if (value)
        *out = value->intValue();
    return value != nullptr;
}

// For columns where a missing number and 0 mean the same; use hasInteger where they must be told
// apart.
int integer(const CLObjectHashMap &row, const CLString &column)
{
    int value = 0;
    hasInteger(row, column, &value);
    return value;
}

// A non-empty text goes in under the key; true when it did.
bool setText(CLContactDetail &detail, const CLContactDetailKey &key, const QString &value)
{
    if (value.isEmpty())
        return false;
    detail.setValue(key, value);
    return true;
}

// An empty value still gets an entry in the row, unlike in setText, which skips it.
void putText(CLObjectHashMap &row, const CLString &column, const QString &value)
{
    row.put(column, new CLString(value));
}

void putInteger(CLObjectHashMap &row, const CLString &column, int value)
{
    row.put(column, new CLInteger(value));
}

} // namespace

const CLStringList &LocalContactRows::contactColumns()
{
    // A local static is built on the first call, under the language's own guard against concurrent
    // first calls, and the reference stays valid afterwards.
    static const CLStringList columns = columnList({u"id", u"assigned_uid", u"first_name", u"last_name",
        u"avatar_image", u"avatar_url", u"org_title", u"org_department", u"org_location", u"org_assistant",
        u"assigned_rating", u"is_favorite", u"emails", u"bulk_id", u"comment"});
    return columns;
}

const CLStringList &LocalContactRows::contactInsertColumns()
{
    // The same columns as contactColumns with search_text added at the end; a column added to one
    // list usually belongs in the other too.
    static const CLStringList columns = columnList({u"id", u"assigned_uid", u"first_name", u"last_name",
        u"avatar_image", u"avatar_url", u"org_title", u"org_department", u"org_location", u"org_assistant",
        u"assigned_rating", u"is_favorite", u"emails", u"bulk_id", u"comment", u"search_text"});
    return columns;
}

const CLStringList &LocalContactRows::phoneColumns()
{
    static const CLStringList columns
        = columnList({u"contact_id", u"phone_number", u"type", u"is_short", u"preferred_ctxs"});
    return columns;
}

const CLStringList &LocalContactRows::emailColumns()
{
    static const CLStringList columns = columnList({u"contact_id", u"address", u"type"});
    return columns;
}

qint64 LocalContactRows::rowId(const CLObjectHashMap &row)
{
    int id = -1;
    hasInteger(row, kId, &id);
    return id;
}

qint64 LocalContactRows::ownerId(const CLObjectHashMap &row)
{
    int id = -1;
    hasInteger(row, kContactId, &id);
    return id;
}

CLContact LocalContactRows::contactFromRow(const CLObjectHashMap &row)
{
    CLContact contact;
    const QString uid = text(row, kAssignedUid);
    // The uid decides whether a row counts as a contact. Callers test the result with isEmpty() to
    // leave such a row out.
    if (uid.isEmpty())
        return contact;

    CLContactUuid uuid;
    uuid.setUuid(QUuid(uid));
    contact.saveDetail(&uuid);

    // Tests that a value is present, not that it has text: a row with two empty names still saves
    // a name detail, with neither field set.
    if (row.get(kFirstName) || row.get(kLastName)) {
        CLContactName name;
        setText(name, NAME_FIRST, text(row, kFirstName));
        setText(name, NAME_LAST, text(row, kLastName));
        contact.saveDetail(&name);
    }

    CLContactOrganization organization;
    // In the lines below setText stands left of the ||, so it runs for each column. The other way
    // round, a title found first would keep the department, location and assistant from being
    // read.
    bool hasOrganization = setText(organization, ORGANIZATION_TITLE, text(row, kOrgTitle));
    hasOrganization = setText(organization, ORGANIZATION_DEPARTMENT, text(row, kOrgDepartment)) || hasOrganization;
    hasOrganization = setText(organization, ORGANIZATION_LOCATION, text(row, kOrgLocation)) || hasOrganization;
    hasOrganization = setText(organization, ORGANIZATION_ASSISTANT_NAME, text(row, kOrgAssistant)) || hasOrganization;
    if (hasOrganization)
        contact.saveDetail(&organization);

    int rating = 0;
    // A stored 0 still produces a rating detail; a row without an integer here produces none. The
    // favourite flag below works the same way.
    if (hasInteger(row, kRating, &rating)) {
        CLContactDetail detail(ContactDetailTypeName::Rating);
        detail.setValue(RATING_VALUE, rating);
        contact.saveDetail(&detail);
    }

    int favorite = 0;
    if (hasInteger(row, kFavorite, &favorite)) {
        CLContactFavorite detail;
        detail.setValue(FAVORITE_FLAG, favorite != 0);
        contact.saveDetail(&detail);
    }

    CLContactDetail note(ContactDetailTypeName::Note);
    if (setText(note, NOTE_TEXT, text(row, kComment)))
        contact.saveDetail(&note);

    CLContactAvatar avatar;
    // The image bytes are copied into the byte array, so the contact does not depend on the row,
    // which is freed after reading. Image and URL share one detail, saved if either was set.
    const auto *image = dynamic_cast<const CLBuffer *>(row.get(kAvatarImage));
    if (image && image->length() > 0)
        avatar.setValue(
            AVATAR_DATA, QByteArray(reinterpret_cast<const char *>(image->data()), static_cast<int>(image->length())));
    setText(avatar, AVATAR_URL, text(row, kAvatarUrl));
    if (!avatar.isEmpty())
        contact.saveDetail(&avatar);
    return contact;
}

void LocalContactRows::addPhone(CLContact &contact, const CLObjectHashMap &row)
{
    const QString number = text(row, kPhoneNumber);
    if (number.isEmpty())
        return;
    CLContactPhoneNumber phone;
    phone.setNumber(number);
    phone.setType(integer(row, kType), QString());
    // The flag is set just for short numbers; for others it stays absent, which appendPhoneRows
    // writes back as 0.
    if (integer(row, kIsShort) != 0)
        phone.setValue(PHONE_SHORT_FLAG, true);
    // Saved first, so that the contact already holds the phone when it is made preferred below.
    contact.saveDetail(&phone);
    // The inverse of the join in appendPhoneRows. Empty parts are skipped, so an empty column
    // makes the phone preferred for nothing, and "a,,b" gives a and b.
    const QStringList contexts = text(row, kPreferredContexts).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &action : contexts)
        contact.setPreferredDetail(phone, action);
}

void LocalContactRows::addEmail(CLContact &contact, const CLObjectHashMap &row)
{
    const QString address = text(row, kAddress);
    if (address.isEmpty())
        return;
    CLContactEmail email;
    email.setValue(EMAIL_ADDRESS, address);
    contact.saveDetail(&email);
}

// The caller owns the returned map and must delete it or hand it to a list. It must also put
// bulk_id in: a new contact gets the id of its import, an updated one an empty text.
CLObjectHashMap *LocalContactRows::contactRow(const CLContact &contact)
{
    auto *row = new CLObjectHashMap(32, 0.75f);
    // A local id of 0 stands for a contact not stored yet. Its row then carries no id, and
    // saveContacts works the id out from the insert.
    const qint64 localId = contact.id().localId();
    if (localId != 0)
        putInteger(*row, kId, static_cast<int>(localId));

    const CLContactUuid uuid = contact.detail<CLContactUuid>();
    if (!uuid.isEmpty())
        putText(*row, kAssignedUid, uuid.uuid());

    const CLContactName name = contact.detail<CLContactName>();
    // Once there is a name detail both columns are written, an absent part as an empty text. The
    // organisation columns follow the same pattern.
    if (!name.isEmpty()) {
        putText(*row, kFirstName, name.firstName());
        putText(*row, kLastName, name.lastName());
    }

    const CLContactOrganization organization = contact.detail<CLContactOrganization>();
    if (!organization.isEmpty()) {
        putText(*row, kOrgTitle, organization.value(ORGANIZATION_TITLE));
        putText(*row, kOrgDepartment, organization.value(ORGANIZATION_DEPARTMENT));
        putText(*row, kOrgLocation, organization.value(ORGANIZATION_LOCATION));
        putText(*row, kOrgAssistant, organization.value(ORGANIZATION_ASSISTANT_NAME));
    }

    // Rating, favourite flag and comment are written for each contact, whether or not it has such
    // a detail.
    putInteger(*row, kRating, contact.variantValue(RATING_VALUE).toInt());
    putInteger(*row, kFavorite, contact.variantValue(FAVORITE_FLAG).toBool() ? 1 : 0);
    putText(*row, kComment, contact.value(NOTE_TEXT));

    const CLContactDetail avatar = contact.detail(QLatin1String(ContactDetailTypeName::Avatar));
    const QByteArray image = CLContactAvatar(avatar).avatarData();
    // Without image data the column is left out of the row, while the URL below is written even
    // when empty.
    if (!image.isEmpty())
        row->put(kAvatarImage, new CLBuffer(image.constData(), image.size()));
    putText(*row, kAvatarUrl, avatar.value(AVATAR_URL));
    // Rebuilt whenever a row is made, so an update carries fresh search text. Text searches look
    // at this column alone and would otherwise go on matching the old values.
    putText(*row, kSearchText, searchText(contact));
    return row;
}

QString LocalContactRows::searchText(const CLContact &contact)
{
    QStringList fields;
    const CLContactName name = contact.detail<CLContactName>();
    fields << name.value(NAME_FIRST) << name.value(NAME_LAST);
    const CLContactOrganization organization = contact.detail<CLContactOrganization>();
    fields << organization.value(ORGANIZATION_NAME) << organization.value(ORGANIZATION_TITLE)
           << organization.value(ORGANIZATION_DEPARTMENT) << organization.value(ORGANIZATION_LOCATION);
    // Addresses and numbers are copied into the contact's own search text, so a text search needs
    // no look at the child tables.
    for (const CLContactEmail &email : contact.details<CLContactEmail>())
        fields << email.value(EMAIL_ADDRESS);
    for (const CLContactPhoneNumber &phone : contact.details<CLContactPhoneNumber>())
        fields << phone.number();
    return SearchFolding::fold(fields.join(QLatin1Char('\n')));
}

void LocalContactRows::appendPhoneRows(const CLContact &contact, int localId, CLList<CLObjectHashMap> &rows)
{
    // Maps an action to its preferred detail, the reverse of what a row stores. With call set to
    // A, fax to A and sms to B, phone A gets "call,fax" and phone B gets "sms"; the map iterates
    // in key order.
    const QMap<QString, CLContactDetail> preferred = contact.preferredDetails();
    for (const CLContactPhoneNumber &phone : contact.phoneNumbers()) {
        auto *row = new CLObjectHashMap(16, 0.75f);
        putInteger(*row, kContactId, localId);
        putText(*row, kPhoneNumber, phone.number());
        putInteger(*row, kType, phone.type());
        putInteger(*row, kIsShort, phone.variantValue(PHONE_SHORT_FLAG).toBool() ? 1 : 0);
        QStringList contexts;
        for (auto it = preferred.constBegin(); it != preferred.constEnd(); ++it) {
            if (it.value() == phone)
                contexts.append(it.key());
        }
        putText(*row, kPreferredContexts, contexts.join(QLatin1Char(',')));
        // A row the list does not accept still belongs to this method, so it is freed here and
        // left out of the result.
        if (!rows.add(row))
            delete row;
    }
}

void LocalContactRows::appendEmailRows(const CLContact &contact, int localId, CLList<CLObjectHashMap> &rows)
{
    for (const CLContactEmail &email : contact.details<CLContactEmail>()) {
        auto *row = new CLObjectHashMap(8, 0.75f);
        putInteger(*row, kContactId, localId);
        putText(*row, kAddress, email.emailAddress());
        // E-mail rows carry a fixed type of 0, and addEmail does not read it back.
        putInteger(*row, kType, 0);
        if (!rows.add(row))
            delete row;
    }
}
