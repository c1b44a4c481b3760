/*
 * Checks the two outside forms of a contact detail key, its "type::VALUE_NAME" text and its
 * versioned binary stream, together with the type registry, equality and hashing behind them. A
 * key pairs a detail type with a value index; the text form looks both up by exact name, and the
 * stream form carries a version byte followed by that text. Input that does not resolve must yield
 * a null key and a failure signal rather than a partly filled key.
 */
#include "CLContactDetailKey.h"

#include <QBuffer>
#include <QDataStream>

#include <gtest/gtest.h>

TEST(CLContactDetailKeyTest, TextFormsParseOnlyWhenTypeAndValueNameMatchExactly)
{
    const struct
    {
        const char *text;
        bool ok;
        CLContactDetailKey key;
    } cases[] = {
        {"phoneNumber::PHONE_NUMBER", true, PHONE_NUMBER},
        {"organization::ORGANIZATION_LOCATION", true, ORGANIZATION_LOCATION},
        {"Uuid::UUID_VALUE", true, UUID_VALUE},
        {"phoneNumber::phone_number", false, CLContactDetailKey()},
        {"PhoneNumber::PHONE_NUMBER", false, CLContactDetailKey()},
        {"phoneNumber", false, CLContactDetailKey()},
        {"a::b::c", false, CLContactDetailKey()},
        {"::", false, CLContactDetailKey()},
        {"uuid::UUID_VALUE", false, CLContactDetailKey()},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.text);
        // Starts as the opposite of the expected result, so the check fails if fromString() leaves
        // the flag untouched.
        bool ok = !each.ok;
        const CLContactDetailKey key = CLContactDetailKey::fromString(QString::fromLatin1(each.text), &ok);
        EXPECT_EQ(ok, each.ok);
        EXPECT_TRUE(key == each.key);
    }
}

TEST(CLContactDetailKeyTest, EveryKeyConstantSurvivesItsTextForm)
{
    const CLContactDetailKey keys[] = {EMAIL_ADDRESS, ORGANIZATION_NAME, ORGANIZATION_TITLE, ORGANIZATION_DEPARTMENT,
        ORGANIZATION_LOCATION, ORGANIZATION_ASSISTANT_NAME, DISPLAY_AVATAR, DISPLAY_NAME, DISPLAY_ORDER_STRING,
        PHONE_NUMBER, PHONE_SHORT_FLAG, PHONE_TYPE, PHONE_CAPABILITIES, URL_FAVICON, URL_VALUE, FAVORITE_FLAG,
        NAME_FIRST, NAME_LAST, AVATAR_DATA, AVATAR_URL, NOTE_TEXT, RATING_VALUE, TYPE_ID, UUID_VALUE};
    for (const CLContactDetailKey &key : keys) {
        SCOPED_TRACE(key.toString().toStdString());
        bool ok = false;
        EXPECT_TRUE(CLContactDetailKey::fromString(key.toString(), &ok) == key);
        EXPECT_TRUE(ok);
    }
    EXPECT_EQ(ORGANIZATION_LOCATION.toString(), QStringLiteral("organization::ORGANIZATION_LOCATION"));
    // An index without a name in its type leaves the part after the colons empty. Such texts do
    // not parse back, as the "::" case of the first test shows.
    EXPECT_EQ(CLContactDetailKey(7, EMAIL_ADDRESS.type()).toString(), QStringLiteral("email::"));
    EXPECT_EQ(CLContactDetailKey().toString(), QStringLiteral("::"));
}

TEST(CLContactDetailKeyTest, TwelveTypesRegisterInTheirFixedOrder)
{
    QStringList names;
    for (const CLContactDetailType *type : CLContactDetailType::registeredTypes())
        names.append(type->name());
    // The list comparison depends on order and letter case, so a newly registered type or a moved
    // one fails here.
    EXPECT_EQ(names,
        QStringList({"email", "organization", "displayInfo", "phoneNumber", "Url", "favorite", "name", "avatar", "note",
            "rating", "type", "Uuid"}));
}

TEST(CLContactDetailKeyTest, KeysOfDifferentTypesMayShareAHashButNeverCompareEqual)
{
    EXPECT_EQ(qHash(EMAIL_ADDRESS), qHash(NOTE_TEXT));
    EXPECT_FALSE(EMAIL_ADDRESS == NOTE_TEXT);
    // The hash is the value index combined with the seed by exclusive or, here 2 ^ 5 = 7. The type
    // takes no part, so equality has to tell apart keys with the same index.
    EXPECT_EQ(qHash(PHONE_TYPE, 5u), 2u ^ 5u);
}

TEST(CLContactDetailKeyTest, StreamsRoundTripAndRejectOtherVersions)
{
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << PHONE_CAPABILITIES;
    }
    CLContactDetailKey read;
    QDataStream in(bytes);
    in >> read;
    EXPECT_EQ(in.status(), QDataStream::Ok);
    EXPECT_TRUE(read == PHONE_CAPABILITIES);

    const struct
    {
        const char *name;
        qint8 version;
        // Each entry has one defect: a known name behind version 2, or an unknown name behind
        // version 1.
        QString text;
    } broken[] = {
        {"version 2", 2, QStringLiteral("phoneNumber::PHONE_TYPE")},
        {"unknown name", 1, QStringLiteral("phoneNumber::PHONE_COLOUR")},
    };
    for (const auto &each : broken) {
        SCOPED_TRACE(each.name);
        QByteArray corrupt;
        {
            QDataStream out(&corrupt, QIODevice::WriteOnly);
            out << each.version << each.text;
        }
        // Starts as a valid key, so a failed read must actively reset it to null and not just
        // leave it alone.
        CLContactDetailKey key = PHONE_TYPE;
        QDataStream stream(corrupt);
        stream >> key;
        EXPECT_TRUE(key.isNull());
        EXPECT_EQ(stream.status(), QDataStream::ReadCorruptData);
    }
}
