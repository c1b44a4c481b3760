/*
 * Covers the contact model: a contact as a list of details, each with a type, values and a key
 * that marks its identity. Saving looks for the key, replacing the detail that has it or appending
 * a new one, while comparing looks at type and values and ignores keys. Preferences link an action
 * name to a saved detail and disappear when that detail is removed. Objects copy by value, so
 * tests change copies and save them back to affect a contact. The last tests compare saving in
 * bulk with saving one by one, in result and in cost.
 */
#include "CLContact.h"
#include "CLContactEmail.h"
#include "CLContactName.h"
#include "CLContactPhoneNumber.h"
#include "ThreadCpuStopwatch.h"

#include <QSet>
#include <QVariant>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Every call makes a detail with a key of its own, so two calls with the same number give equal
// values but separate identities. Several tests below rely on that.
CLContactPhoneNumber phone(const QString &number)
{
    CLContactPhoneNumber detail;
    detail.setNumber(number);
    return detail;
}

} // namespace

TEST(CLContactTest, ADefaultContactHoldsOnlyItsTwoFixedDetails)
{
    CLContact contact;
    // The two fixed details are present from the start but do not count for isEmpty().
    EXPECT_EQ(contact.details().size(), 2);
    EXPECT_EQ(contact.details().at(0).typeName(), QStringLiteral("displayInfo"));
    EXPECT_EQ(contact.details().at(1).typeName(), QStringLiteral("type"));
    EXPECT_TRUE(contact.displayName().isEmpty());
    EXPECT_EQ(contact.type(), 0);
    EXPECT_TRUE(contact.isEmpty());
    EXPECT_FALSE(contact.id().isValid());

    CLContactDetail note("note");
    // The note carries no value, yet saving it is enough to make the contact non-empty.
    ASSERT_TRUE(contact.saveDetail(&note));
    EXPECT_FALSE(contact.isEmpty());

    contact.setType(1);
    EXPECT_EQ(contact.type(), 1);
    // setType() writes into the existing detail; the fixed pair keeps its positions 0 and 1.
    EXPECT_EQ(contact.details().at(1).typeName(), QStringLiteral("type"));
}

TEST(CLContactTest, MissingDetailsComeBackEmptyAndTypedOnesKeepTheirType)
{
    CLContact contact;
    const CLContactDetail missing = contact.detail(QStringLiteral("phoneNumber"));
    EXPECT_TRUE(missing.isEmpty());
    EXPECT_TRUE(missing.typeName().isEmpty());

    // The untyped lookup returns a detail without a type name, while the typed one returns an
    // empty phone number that knows its type and can be filled and saved.
    const CLContactPhoneNumber typed = contact.detail<CLContactPhoneNumber>();
    EXPECT_TRUE(typed.isEmpty());
    EXPECT_EQ(typed.typeName(), QStringLiteral("phoneNumber"));

    // A detail of another type never becomes a phone number.
    CLContactEmail email;
    email.setValue(EMAIL_ADDRESS, QStringLiteral("ann@example.com"));
    const CLContactPhoneNumber cast(email);
    EXPECT_TRUE(cast.isEmpty());
    // The result of the mismatched conversion is a new detail, not a view of the email: saving it
    // would not overwrite the email's entry.
    EXPECT_NE(cast.key(), email.key());
}

TEST(CLContactTest, ASavedCopyReplacesItsOriginalAndANewDetailIsAppended)
{
    CLContact contact;
    CLContactPhoneNumber first = phone("100");
    CLContactPhoneNumber second = phone("200");
    contact.saveDetail(&first);
    contact.saveDetail(&second);

    // A copy taken from the contact keeps the key, so saving it replaces the entry at index 0 and
    // leaves the order alone.
    CLContactPhoneNumber edited = contact.phoneNumbers().at(0);
    edited.setNumber("101");
    contact.saveDetail(&edited);
    ASSERT_EQ(contact.phoneNumbers().size(), 2);
    EXPECT_EQ(contact.phoneNumbers().at(0).number(), QStringLiteral("101"));
    EXPECT_EQ(contact.phoneNumbers().at(1).number(), QStringLiteral("200"));
    EXPECT_EQ(first.number(), QStringLiteral("100")); // the caller's copy detached

    CLContactPhoneNumber copy = contact.phoneNumbers().at(1);
    // With a new key the same number counts as another detail, so the contact goes from two
    // numbers to three.
    copy.resetKey();
    contact.saveDetail(&copy);
    EXPECT_EQ(contact.phoneNumbers().size(), 3);

    CLStatusCode status;
    // A null pointer is refused through the status instead of being dereferenced.
    EXPECT_FALSE(contact.saveDetail(nullptr, &status));
    EXPECT_EQ(status, CLStatusCode(SC_INVALID_ARGUMENT));
}

TEST(CLContactTest, RemovalRefusesUnknownIrremovableAndFixedDetails)
{
    CLContact contact;
    CLContactPhoneNumber kept = phone("100");
    contact.saveDetail(&kept);

    const struct
    {
        const char *name;
        CLContactDetail detail;
        int expected;
    } cases[] = {
        {"not in the contact", phone("100"), SC_NOT_FOUND},
        {"same key, other value",
            [&] {
                // The changed copy keeps the stored key, so a key match alone is not enough
                // either. The lambda runs on the spot to build the copy inside the table.
                CLContactPhoneNumber changed = kept;
                changed.setNumber("999");
                return CLContactDetail(changed);
            }(),
            SC_NOT_FOUND},
        {"irremovable",
            [&] {
                CLContactDetail locked = kept;
                // Only this copy is locked, the stored detail is not. The refusal therefore
                // follows the flag on the detail passed in, and the flag does not hinder finding
                // the match.
                locked.setAccessConstraints(CLContactDetail::Irremovable);
                return locked;
            }(),
            SC_INVALID_OPERATION},
        {"display info", contact.details().at(0), SC_INVALID_OPERATION},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        // removeDetail() takes a pointer to a non-const detail, and the table is const.
        CLContactDetail detail = each.detail;
        CLStatusCode status;
        EXPECT_FALSE(contact.removeDetail(&detail, &status));
        EXPECT_EQ(status, CLStatusCode(each.expected));
        // Each refusal must leave the two fixed details and the one number in place.
        EXPECT_EQ(contact.details().size(), 3);
    }
    CLStatusCode status;
    EXPECT_TRUE(contact.removeDetail(&kept, &status));
    EXPECT_TRUE(status.isSuccess());
    EXPECT_EQ(contact.details().size(), 2);
}

TEST(CLContactTest, PreferencesFollowTheDetailAndVanishWithIt)
{
    CLContact contact;
    CLContactPhoneNumber mobile = phone("600");
    CLContactPhoneNumber desk = phone("100");
    contact.saveDetail(&mobile);
    contact.saveDetail(&desk);

    CLStatusCode status;
    EXPECT_FALSE(contact.setPreferredDetail(mobile, QString(), &status));
    EXPECT_EQ(status, CLStatusCode(SC_INVALID_ARGUMENT));
    // The number 777 was never saved, and a preference can only point at a detail the contact
    // holds.
    EXPECT_FALSE(contact.setPreferredDetail(phone("777"), "voiceCall", &status));
    EXPECT_EQ(status, CLStatusCode(SC_NOT_FOUND));

    ASSERT_TRUE(contact.setPreferredDetail(mobile, "voiceCall"));
    ASSERT_TRUE(contact.setPreferredDetail(desk, "voiceExtension"));
    EXPECT_EQ(preferredVoiceNumber(contact).number(), QStringLiteral("600"));
    EXPECT_EQ(preferredExtensionNumber(contact).number(), QStringLiteral("100"));
    EXPECT_TRUE(contact.isPreferredDetail(mobile, "voiceCall"));
    // An empty action name asks whether the detail is preferred for any action; setting a
    // preference with an empty name was refused above.
    EXPECT_TRUE(contact.isPreferredDetail(desk, QString()));
    EXPECT_FALSE(contact.isPreferredDetail(desk, "voiceCall", &status));
    // A detail preferred for another action gives false together with a not-found status, so the
    // status alone does not mean that the detail is missing.
    EXPECT_EQ(status, CLStatusCode(SC_NOT_FOUND));
    EXPECT_EQ(contact.preferredDetails().keys(), QStringList({"voiceCall", "voiceExtension"}));

    ASSERT_TRUE(contact.removeDetail(&mobile));
    // Only the status matters here: removing the mobile number took its preference along, while
    // the one for the desk number stays.
    contact.preferredDetail("voiceCall", &status);
    EXPECT_EQ(status, CLStatusCode(SC_NOT_FOUND));
    EXPECT_TRUE(preferredVoiceNumber(contact).number().isEmpty());
    EXPECT_EQ(contact.preferredDetails().keys(), QStringList({"voiceExtension"}));

    // A preference on a detail of another type is no number.
    CLContactEmail email;
    email.setValue(EMAIL_ADDRESS, QStringLiteral("a@b.c"));
    contact.saveDetail(&email);
    contact.setPreferredDetail(email, "voiceCall");
    // The preference itself is accepted, but the email turns into an empty phone number when it is
    // read as one.
    EXPECT_TRUE(preferredVoiceNumber(contact).isEmpty());
}

TEST(CLContactTest, EqualityIgnoresDetailKeysAndPreferences)
{
    CLContact left;
    CLContact right;
    left.setId(CLContactId(4, "contacts:local"));
    right.setId(CLContactId(4, "contacts:local"));
    CLContactName leftName;
    leftName.setValue(NAME_FIRST, "Ann");
    CLContactName rightName;
    rightName.setValue(NAME_FIRST, "Ann");
    left.saveDetail(&leftName);
    right.saveDetail(&rightName);
    right.setPreferredDetail(rightName, "voiceCall");
    // The two names have different keys and only the right contact has a preference, yet equal ids
    // and equal detail values suffice.
    EXPECT_TRUE(left == right);

    rightName.setValue(NAME_LAST, "Lee");
    // rightName still has the key it was saved with, so this replaces the name and the contacts
    // differ by the surname only.
    right.saveDetail(&rightName);
    EXPECT_FALSE(left == right);

    CLContact copy = left;
    copy.setId(CLContactId(5, "contacts:local"));
    EXPECT_FALSE(copy == left);
    // Changing the copy's id must not reach back into the contact it was copied from.
    EXPECT_EQ(left.id().localId(), 4);
}

TEST(CLContactTest, IdsAreValidWithBothPartsAndOrderByUriFirst)
{
    EXPECT_FALSE(CLContactId(5, QString()).isValid());
    EXPECT_FALSE(CLContactId(0, "contacts:local").isValid());
    EXPECT_TRUE(CLContactId(5, "contacts:local").isValid());

    // The URI is compared first and "contacts:local" sorts before "contacts:lync", so 9 comes
    // before 1 here. The local id decides only between equal URIs.
    EXPECT_TRUE(CLContactId(9, "contacts:local") < CLContactId(1, "contacts:lync"));
    EXPECT_TRUE(CLContactId(1, "contacts:lync") < CLContactId(2, "contacts:lync"));
    EXPECT_FALSE(CLContactId(2, "contacts:lync") < CLContactId(2, "contacts:lync"));

    QSet<CLContactId> set;
    set.insert(CLContactId(1, "contacts:local"));
    set.insert(CLContactId(1, "contacts:local"));
    set.insert(CLContactId(1, "contacts:lync"));
    // Three inserts leave two entries. This needs a hash that agrees with equality, or the
    // repeated id would be kept twice.
    EXPECT_EQ(set.size(), 2);
}

TEST(CLContactTest, DetailsCompareByTypeAndValuesAndDropInvalidValues)
{
    CLContactDetail first("note");
    CLContactDetail second("note");
    first.setValue(NOTE_TEXT, "x");
    second.setValue(NOTE_TEXT, "x");
    second.setAccessConstraints(CLContactDetail::Irremovable);
    // Neither the differing keys nor the access constraint on one side counts for equality.
    EXPECT_TRUE(first == second);
    EXPECT_NE(first.key(), second.key());
    EXPECT_FALSE(first == CLContactDetail("rating"));

    // Setting an invalid variant removes the value. The first call returns true because there was
    // one to remove, the second false because it was already gone.
    EXPECT_TRUE(first.setValue(NOTE_TEXT, QVariant()));
    EXPECT_FALSE(first.setValue(NOTE_TEXT, QVariant()));
    EXPECT_TRUE(first.isEmpty());
}

TEST(CLContactTest, ContactsTravelInVariantsUnderTheirRegisteredNames)
{
    // A lookup by name finds a type only under the exact name it was registered with, so
    // string-based uses of these names depend on this registration.
    EXPECT_EQ(QMetaType::type("CLContact"), qMetaTypeId<CLContact>());
    EXPECT_EQ(QMetaType::type("CLContactPhoneNumber"), qMetaTypeId<CLContactPhoneNumber>());
    EXPECT_EQ(QMetaType::type("CLContactPhonesList"), qMetaTypeId<CLContactPhonesList>());
    CLContact contact;
    CLContactPhoneNumber number = phone("42");
    contact.saveDetail(&number);
    const QVariant carried = QVariant::fromValue(contact);
    EXPECT_TRUE(carried.value<CLContact>() == contact);
}

TEST(CLContactTest, SavingManyDetailsAtOnceMatchesSavingThemOneByOne)
{
    CLContact base;
    for (const char *number : {"100", "200"}) {
        CLContactPhoneNumber each = phone(number);
        base.saveDetail(&each);
    }
    CLContactPhoneNumber edited = base.phoneNumbers().at(1);
    edited.setNumber("201");
    CLContactPhoneNumber added = phone("300");
    CLContactPhoneNumber addedAgain = added; // same key: replaces the one just added
    addedAgain.setNumber("301");
    CLContactDetail url(QStringLiteral("Url"));
    // The list mixes the cases: an edit of a stored number, a new number, a second save under the
    // new number's key, and one link given twice. With the two fixed details the result is 2 + 3 +
    // 1 = 6 details.
    const QList<CLContactDetail> details {edited, added, addedAgain, url, url};

    CLContact oneByOne = base;
    // Iterates by value because saveDetail() needs a detail it may modify.
    for (CLContactDetail detail : details)
        oneByOne.saveDetail(&detail);
    CLContact atOnce = base;
    atOnce.saveDetails(details);
    ASSERT_EQ(atOnce.details().size(), oneByOne.details().size());
    for (int i = 0; i < atOnce.details().size(); ++i) {
        SCOPED_TRACE(i);
        // Comparing keys as well as values shows that the bulk save keeps the same order and
        // identities, which detail equality would not reveal.
        EXPECT_EQ(atOnce.details().at(i).key(), oneByOne.details().at(i).key());
        EXPECT_TRUE(atOnce.details().at(i) == oneByOne.details().at(i));
    }
    EXPECT_EQ(atOnce.phoneNumbers().size(), 3);
    EXPECT_EQ(atOnce.phoneNumbers().at(1).number(), QStringLiteral("201"));
    EXPECT_EQ(atOnce.phoneNumbers().at(2).number(), QStringLiteral("301"));
    EXPECT_EQ(base.phoneNumbers().at(1).number(), QStringLiteral("200")); // copies detach
}

namespace {

// The least processor time of three saves of count fresh links into one contact.
double secondsToSaveLinks(int count)
{
    QList<CLContactDetail> links;
    for (int i = 0; i < count; ++i) {
        CLContactDetail url(QStringLiteral("Url"));
        // Every link needs its own key, or a later one would replace an earlier one and the list
        // would not grow to count.
        url.resetKey();
        links << url;
    }
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        // A new contact for each run, so that every run appends; a second save into the same
        // contact would only replace.
        CLContact contact;
        const ThreadCpuStopwatch stopwatch;
        contact.saveDetails(links);
        // The shortest run is the one least disturbed by other load. The time is read before the
        // size check, which therefore stays out of the measurement.
        best = std::min(best, stopwatch.seconds());
        EXPECT_EQ(contact.details(QStringLiteral("Url")).size(), count);
    }
    return best;
}

} // namespace

TEST(CLContactTest, SavingManyDetailsTakesTimeInProportionToTheirNumber)
{
    // One number shared by thousands of contacts gives the found contact one
    // link per other contact; one by one, each save scanned the links before it.
    // Sixteen times the links: about 16 times the time when linear, 256 times
    // when each save scans the ones before it. The wide gap keeps cache and
    // allocator effects of the larger list (and a busy machine) from deciding.
    const double small = secondsToSaveLinks(2000);
    const double large = secondsToSaveLinks(32000);
    // The factor 64 lies midway in ratio between 16 and 256, four times away from each. The floor
    // guards against a tiny first time: if 2,000 links took 0.00002 s, the bound would still be 64
    // * 0.0001 = 0.0064 s.
    EXPECT_LT(large, 64 * std::max(small, 1e-4)) << small << " s for 2,000, " << large << " s for 32,000";
}
