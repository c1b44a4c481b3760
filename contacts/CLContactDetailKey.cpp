/*
 * Turns a field of a built-in contact detail type into a key and reads keys back from text and
 * streams. Each key maker holds a static descriptor built on a field table; making it enters it in
 * the registry, and keys only point at it. toString asks the descriptor for its names, while
 * fromString searches the registry for them, so a text can be read only once its type is
 * registered. The stream operators put a version byte in front of that text.
 */
#include "CLContactDetailKey.h"

#include <QStringList>

#include <iterator>

namespace {

// One row of a field table. The text form of a key carries the name and not the number, so
// renaming a field makes texts written earlier unreadable, while the number must agree with the
// one passed to the key maker below.
struct FieldName
{
    int field;
    const char *name;
};

// A built-in type: its name and field table; registers itself when made.
class ContactDetailTypeBase : public CLContactDetailType
{
public:
    ContactDetailTypeBase(const char *name, const FieldName *begin, const FieldName *end)
        : m_name(name)
        , m_begin(begin)
        , m_end(end)
    {
        registerType(this);
    }

    QLatin1String name() const override { return m_name; }

    QLatin1String valueName(int field) const override
    {
        for (const FieldName *entry = m_begin; entry != m_end; ++entry) {
            if (entry->field == field)
                return QLatin1String(entry->name);
        }
        return QLatin1String("");
    }

    // Compares the whole name: in the phone table PHONE_TYPE gives 2 with *ok true, while
    // phone_type runs off the end and gives -1 with *ok false.
    int valueOf(const QString &valueName, bool *ok) const override
    {
        for (const FieldName *entry = m_begin; entry != m_end; ++entry) {
            if (QString::fromUtf8(entry->name) == valueName) {
                if (ok)
                    *ok = true;
                return entry->field;
            }
        }
        if (ok)
            *ok = false;
        return -1;
    }

private:
    QLatin1String m_name;
    const FieldName *m_begin;
    const FieldName *m_end;
};

// The tables hold only numbers and string literals, so they are constant-initialised before any
// static initialiser with code runs; this lets other files call the makers that early.
const FieldName kAvatarFields[] = {{0, "AVATAR_DATA"}, {1, "AVATAR_URL"}};
const FieldName kDisplayInfoFields[] = {{0, "DISPLAY_AVATAR"}, {1, "DISPLAY_NAME"}, {2, "DISPLAY_ORDER_STRING"}};
const FieldName kEmailFields[] = {{0, "EMAIL_ADDRESS"}};
const FieldName kFavoriteFields[] = {{0, "FAVORITE_FLAG"}};
const FieldName kNameFields[] = {{0, "NAME_FIRST"}, {1, "NAME_LAST"}};
const FieldName kNoteFields[] = {{0, "NOTE_TEXT"}};
const FieldName kOrganizationFields[] = {{0, "ORGANIZATION_NAME"}, {1, "ORGANIZATION_TITLE"},
    {2, "ORGANIZATION_DEPARTMENT"}, {3, "ORGANIZATION_LOCATION"}, {4, "ORGANIZATION_ASSISTANT_NAME"}};
const FieldName kPhoneNumberFields[]
    = {{0, "PHONE_NUMBER"}, {1, "PHONE_SHORT_FLAG"}, {2, "PHONE_TYPE"}, {3, "PHONE_CAPABILITIES"}};
const FieldName kRatingFields[] = {{0, "RATING_VALUE"}};
const FieldName kTypeFields[] = {{0, "TYPE_ID"}};
const FieldName kUrlFields[] = {{0, "URL_FAVICON"}, {1, "URL_VALUE"}};
const FieldName kUuidFields[] = {{0, "UUID_VALUE"}};

} // namespace

// Each maker owns its type's descriptor as a function-local static, made on
// first use (thread-safe one-time initialisation), which registers it.
#define LUMADESK_KEY_MAKER(maker, typeName, fields)                                                                    \
    CLContactDetailKey maker(int field)                                                                                \
    {                                                                                                                  \
        static const ContactDetailTypeBase type(typeName, std::begin(fields), std::end(fields));                       \
        return CLContactDetailKey(field, &type);                                                                       \
    }

// The makers do not check the number: phoneNumberKey(7) gives a key that is not null although its
// type has no field 7.
LUMADESK_KEY_MAKER(avatarKey, ContactDetailTypeName::Avatar, kAvatarFields)
LUMADESK_KEY_MAKER(displayInfoKey, ContactDetailTypeName::DisplayInfo, kDisplayInfoFields)
LUMADESK_KEY_MAKER(emailKey, ContactDetailTypeName::Email, kEmailFields)
LUMADESK_KEY_MAKER(favoriteKey, ContactDetailTypeName::Favorite, kFavoriteFields)
LUMADESK_KEY_MAKER(nameKey, ContactDetailTypeName::Name, kNameFields)
LUMADESK_KEY_MAKER(noteKey, ContactDetailTypeName::Note, kNoteFields)
LUMADESK_KEY_MAKER(organizationKey, ContactDetailTypeName::Organization, kOrganizationFields)
LUMADESK_KEY_MAKER(phoneNumberKey, ContactDetailTypeName::PhoneNumber, kPhoneNumberFields)
LUMADESK_KEY_MAKER(ratingKey, ContactDetailTypeName::Rating, kRatingFields)
LUMADESK_KEY_MAKER(typeKey, ContactDetailTypeName::Type, kTypeFields)
LUMADESK_KEY_MAKER(urlKey, ContactDetailTypeName::Url, kUrlFields)
LUMADESK_KEY_MAKER(uuidKey, ContactDetailTypeName::Uuid, kUuidFields)

#undef LUMADESK_KEY_MAKER

// Definition order is initialisation order, and so the order in which the
// twelve types register.
const CLContactDetailKey EMAIL_ADDRESS = emailKey(0);
const CLContactDetailKey ORGANIZATION_NAME = organizationKey(0);
// The call above has already made the organization descriptor, so this one and those after it
// share that descriptor and register nothing more.
const CLContactDetailKey ORGANIZATION_TITLE = organizationKey(1);
const CLContactDetailKey ORGANIZATION_DEPARTMENT = organizationKey(2);
const CLContactDetailKey ORGANIZATION_LOCATION = organizationKey(3);
const CLContactDetailKey ORGANIZATION_ASSISTANT_NAME = organizationKey(4);
const CLContactDetailKey DISPLAY_AVATAR = displayInfoKey(0);
const CLContactDetailKey DISPLAY_NAME = displayInfoKey(1);
const CLContactDetailKey DISPLAY_ORDER_STRING = displayInfoKey(2);
const CLContactDetailKey PHONE_NUMBER = phoneNumberKey(0);
const CLContactDetailKey PHONE_SHORT_FLAG = phoneNumberKey(1);
const CLContactDetailKey PHONE_TYPE = phoneNumberKey(2);
const CLContactDetailKey PHONE_CAPABILITIES = phoneNumberKey(3);
const CLContactDetailKey URL_FAVICON = urlKey(0);
const CLContactDetailKey URL_VALUE = urlKey(1);
const CLContactDetailKey FAVORITE_FLAG = favoriteKey(0);
const CLContactDetailKey NAME_FIRST = nameKey(0);
const CLContactDetailKey NAME_LAST = nameKey(1);
const CLContactDetailKey AVATAR_DATA = avatarKey(0);
const CLContactDetailKey AVATAR_URL = avatarKey(1);
const CLContactDetailKey NOTE_TEXT = noteKey(0);
const CLContactDetailKey RATING_VALUE = ratingKey(0);
const CLContactDetailKey TYPE_ID = typeKey(0);
const CLContactDetailKey UUID_VALUE = uuidKey(0);

CLContactDetailKey::CLContactDetailKey()
    : m_field(0)
    , m_type(CLContactDetailType::nullType())
{ }

// A null type is replaced by the null descriptor, so m_type can be followed without a check. The
// field number stays as given: a key made from 3 and a null type reports isNull, yet differs from
// the default key, whose field is 0.
CLContactDetailKey::CLContactDetailKey(int field, const CLContactDetailType *type)
    : m_field(field)
    , m_type(type ? type : CLContactDetailType::nullType())
{ }

QString CLContactDetailKey::toString() const
{
    return QStringLiteral("%1::%2").arg(m_type->name(), m_type->valueName(m_field));
}

CLContactDetailKey CLContactDetailKey::fromString(const QString &text, bool *ok)
{
    // Set to false up front so that each early return reports failure; only a full match turns it
    // true.
    if (ok)
        *ok = false;
    const QStringList parts = text.split(QStringLiteral("::"), Qt::KeepEmptyParts, Qt::CaseSensitive);
    // Exactly two parts are needed: phoneNumber::PHONE_TYPE splits into type and field name and
    // gives field 2, while a text with no separator or with two of them is refused.
    if (parts.size() != 2)
        return CLContactDetailKey();
    for (const CLContactDetailType *type : CLContactDetailType::registeredTypes()) {
        if (type->name() != parts.at(0))
            continue;
        bool known = false;
        const int field = type->valueOf(QString::fromLocal8Bit(parts.at(1).toLocal8Bit()), &known);
        // The first type of that name decides; a field it does not know ends the search without
        // trying later descriptors.
        if (!known)
            return CLContactDetailKey();
        if (ok)
            *ok = true;
        return CLContactDetailKey(field, type);
    }
    return CLContactDetailKey();
}

uint qHash(const CLContactDetailKey &key, uint seed)
{
    // Equal keys have equal fields and so equal hashes, as QHash needs. EMAIL_ADDRESS and
    // PHONE_NUMBER both have field 0 and hash alike; operator== tells them apart by type.
    return static_cast<uint>(key.field()) ^ seed;
}

QDataStream &operator<<(QDataStream &stream, const CLContactDetailKey &key)
{
    return stream << static_cast<qint8>(1) << key.toString();
}

QDataStream &operator>>(QDataStream &stream, CLContactDetailKey &key)
{
    // Cleared first so that a wrong version leaves the null key and not the caller's old value.
    key = CLContactDetailKey();
    qint8 version = 0;
    stream >> version;
    if (version != 1) {
        // QDataStream keeps its first error, so a stream that ended early stays at ReadPastEnd.
        stream.setStatus(QDataStream::ReadCorruptData);
        return stream;
    }
    QString text;
    stream >> text;
    bool ok = false;
    key = CLContactDetailKey::fromString(text, &ok);
    if (!ok)
        stream.setStatus(QDataStream::ReadCorruptData);
    return stream;
}
