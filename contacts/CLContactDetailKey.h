#pragma once

#include "CLContactDetailType.h"

#include <QDataStream>
#include <QString>

// Names one field of one detail type: a field number and the type's descriptor.
// A plain value; the null key has field 0 and the descriptor of no type.
class CLContactDetailKey
{
public:
    CLContactDetailKey();
    CLContactDetailKey(int field, const CLContactDetailType *type);

    int field() const { return m_field; }
    const CLContactDetailType *type() const { return m_type; }
    bool isNull() const { return m_type == CLContactDetailType::nullType(); }

    // "type::VALUE_NAME", for example "phoneNumber::PHONE_TYPE".
    QString toString() const;
    // The key of a text made by toString; the null key and *ok false when the
    // text does not name a registered type's field. ok may be null.
    static CLContactDetailKey fromString(const QString &text, bool *ok = nullptr);

    bool operator==(const CLContactDetailKey &other) const
    {
        return m_field == other.m_field && m_type == other.m_type;
    }
    bool operator!=(const CLContactDetailKey &other) const { return !(*this == other); }

private:
    int m_field;
    const CLContactDetailType *m_type;
};

// The field number alone: keys of different types may share a hash value.
uint qHash(const CLContactDetailKey &key, uint seed = 0);

// Version byte 1, then the text form. Reading anything else leaves the null
// key and sets the stream's status to ReadCorruptData.
QDataStream &operator<<(QDataStream &stream, const CLContactDetailKey &key);
QDataStream &operator>>(QDataStream &stream, CLContactDetailKey &key);

// One key maker per built-in type; the first call registers the type.
CLContactDetailKey avatarKey(int field);
CLContactDetailKey displayInfoKey(int field);
CLContactDetailKey emailKey(int field);
CLContactDetailKey favoriteKey(int field);
CLContactDetailKey nameKey(int field);
CLContactDetailKey noteKey(int field);
CLContactDetailKey organizationKey(int field);
CLContactDetailKey phoneNumberKey(int field);
CLContactDetailKey ratingKey(int field);
CLContactDetailKey typeKey(int field);
CLContactDetailKey urlKey(int field);
CLContactDetailKey uuidKey(int field);

// One key per field of the built-in types. Initialised during static
// initialisation; code that runs in other static initialisers uses the key
// makers instead.
extern const CLContactDetailKey EMAIL_ADDRESS;
extern const CLContactDetailKey ORGANIZATION_NAME;
extern const CLContactDetailKey ORGANIZATION_TITLE;
extern const CLContactDetailKey ORGANIZATION_DEPARTMENT;
extern const CLContactDetailKey ORGANIZATION_LOCATION;
extern const CLContactDetailKey ORGANIZATION_ASSISTANT_NAME;
extern const CLContactDetailKey DISPLAY_AVATAR;
extern const CLContactDetailKey DISPLAY_NAME;
extern const CLContactDetailKey DISPLAY_ORDER_STRING;
extern const CLContactDetailKey PHONE_NUMBER;
extern const CLContactDetailKey PHONE_SHORT_FLAG;
extern const CLContactDetailKey PHONE_TYPE;
extern const CLContactDetailKey PHONE_CAPABILITIES;
extern const CLContactDetailKey URL_FAVICON;
extern const CLContactDetailKey URL_VALUE;
extern const CLContactDetailKey FAVORITE_FLAG;
extern const CLContactDetailKey NAME_FIRST;
extern const CLContactDetailKey NAME_LAST;
extern const CLContactDetailKey AVATAR_DATA;
extern const CLContactDetailKey AVATAR_URL;
extern const CLContactDetailKey NOTE_TEXT;
extern const CLContactDetailKey RATING_VALUE;
extern const CLContactDetailKey TYPE_ID;
extern const CLContactDetailKey UUID_VALUE;
