/*
 * Maps the key and value rows of one cached directory entry to contact details in a single pass.
 * Name and organisation are gathered over several rows and saved once after the loop, while
 * phones, e-mails, notes and ratings are saved as they come. Phones may also claim the preferences
 * for voice call, voice extension and busy lamp during the pass. Whatever the order of rows, the
 * end of fillContact then picks a voice call number if no phone has claimed it.
 */
#include "LdapContactFiller.h"

#include "CLContact.h"
#include "CLContactEmail.h"
#include "CLContactName.h"
#include "CLContactOrganization.h"
#include "CLContactPhoneNumber.h"
#include "ContactAttributeManager.h"

namespace {

const QString kVoiceCall = QStringLiteral("voiceCall");
const QString kVoiceExtension = QStringLiteral("voiceExtension");
const QString kBusyLamp = QStringLiteral("busyLamp");

enum PhoneType {
    TypeOther = 0,
    TypeFixed = 1,
    TypeMobile = 2,
    TypeFax = 3,
    TypeAssistant = 4,
    TypeTerminalFixed = 33,
    TypeTerminalMobile = 34,
    TypeTerminalPc = 37,
};

// The contact reports a missing preference through the status, so the returned detail is not
// needed.
bool hasPreference(const CLContact &contact, const QString &action)
{
    CLStatusCode status;
    contact.preferredDetail(action, &status);
    return status.isSuccess();
}

// Saves the phone and returns it, so that the caller can name that same detail in
// setPreferredDetail. The short flag and the capabilities are left unset, not written as false or
// 0, when they do not apply.
CLContactPhoneNumber addPhone(CLContact &contact, const QString &number, int type, bool isShort, int capabilities)
{
    CLContactPhoneNumber phone;
    phone.setNumber(number);
    phone.setType(type, QString());
    if (isShort)
        phone.setValue(PHONE_SHORT_FLAG, true);
    if (capabilities)
        phone.setValue(PHONE_CAPABILITIES, capabilities);
    contact.saveDetail(&phone);
    return phone;
}

void addTerminalPhone(CLContact &contact, const LdapContactFiller::Row &row, const ContactAttributeManager *attributes)
{
    // The last two letters are the terminal type that LdapCacheWriter appended, as in
    // "cfTerminalShortNumberFX". Keys with another ending add no phone.
    const QString ending = row.key.right(2);
    int type;
    if (ending == QLatin1String("FX"))
        type = TypeTerminalFixed;
    else if (ending == QLatin1String("MB"))
        type = TypeTerminalMobile;
    else if (ending == QLatin1String("PC"))
        type = TypeTerminalPc;
    else
        return;
    const bool isShort = row.key.startsWith(QLatin1String("cfTerminalShortNumber"));
    const bool presence
        = attributes && attributes->isPhoneCapable(CLString(row.key), ContactAttributeManager::CapabilityPresence);
    // A public number starts from 2 and a short one from 0, and presence adds 1: a
    // presence-capable public key gives 3, a short one without presence 0.
    const int capabilities = (isShort ? 0 : 2) + (presence ? 1 : 0);
    const CLContactPhoneNumber phone = addPhone(contact, row.value, type, isShort, capabilities);
    // A PC short number takes both voice preferences only while no extension is set, so it does
    // not displace a vruFixed or vruMobile short code read earlier.
    if (isShort && type == TypeTerminalPc && !hasPreference(contact, kVoiceExtension)) {
        contact.setPreferredDetail(phone, kVoiceExtension);
        contact.setPreferredDetail(phone, kVoiceCall);
    }
    // The first presence-capable terminal in row order becomes the busy lamp.
    if (presence && !hasPreference(contact, kBusyLamp))
        contact.setPreferredDetail(phone, kBusyLamp);
}

} // namespace

void LdapContactFiller::fillContact(
    const QVector<Row> &rows, CLContact &contact, const ContactAttributeManager *attributes)
{
    CLContactName name;
    bool hasName = false;
    CLContactOrganization organization;
    bool hasOrganization = false;
    for (const Row &row : rows) {
        const QString &key = row.key;
        // Both keys write the same field, so the later row wins when an entry has "cn" as well as
        // "givenName". The shared organisation fields below behave alike.
        if (key == QLatin1String("givenName") || key == QLatin1String("cn")) {
            name.setValue(NAME_FIRST, row.value);
            hasName = true;
        } else if (key == QLatin1String("sn")) {
            name.setValue(NAME_LAST, row.value);
            hasName = true;
        } else if (key == QLatin1String("rating")) {
            CLContactDetail rating(ContactDetailTypeName::Rating);
            // Text that is not a whole number gives a rating of 0.
            rating.setValue(RATING_VALUE, row.value.toInt());
            contact.saveDetail(&rating);
        } else if (key == QLatin1String("mail")) {
            CLContactEmail email;
            email.setValue(EMAIL_ADDRESS, row.value);
            contact.saveDetail(&email);
        } else if (key == QLatin1String("department") || key == QLatin1String("organization")) {
            organization.setValue(ORGANIZATION_DEPARTMENT, row.value);
            hasOrganization = true;
        } else if (key == QLatin1String("company") || key == QLatin1String("l")) {
            organization.setValue(ORGANIZATION_LOCATION, row.value);
            hasOrganization = true;
        } else if (key == QLatin1String("title")) {
            organization.setValue(ORGANIZATION_TITLE, row.value);
            hasOrganization = true;
        } else if (key == QLatin1String("assistantname")) {
            organization.setValue(ORGANIZATION_ASSISTANT_NAME, row.value);
            hasOrganization = true;
        } else if (key.startsWith(QLatin1String("vruFixed"))) {
            const bool isShort = key == QLatin1String("vruFixedShortCode");
            const CLContactPhoneNumber phone
                = addPhone(contact, row.value, TypeTerminalFixed, isShort, isShort ? 0 : 3);
            // Set without asking for an existing preference, so the fixed short code takes
            // precedence over a mobile or PC one wherever its row stands.
            if (isShort) {
                contact.setPreferredDetail(phone, kVoiceExtension);
                contact.setPreferredDetail(phone, kVoiceCall);
            }
        } else if (key.startsWith(QLatin1String("vruMobile"))) {
            const bool isShort = key == QLatin1String("vruMobileShortCode");
            const CLContactPhoneNumber phone
                = addPhone(contact, row.value, TypeTerminalMobile, isShort, isShort ? 0 : 7);
            // Claims the extension only. The voice call is left to another row or to the choice at
            // the end.
            if (isShort && !hasPreference(contact, kVoiceExtension))
                contact.setPreferredDetail(phone, kVoiceExtension);
        } else if (key.startsWith(QLatin1String("cfTerminal"))) {
            addTerminalPhone(contact, row, attributes);
        } else if (key == QLatin1String("faxTelephoneNumber")) {
            addPhone(contact, row.value, TypeFax, false, 0);
        } else if (key == QLatin1String("mobileTelephoneNumber") || key == QLatin1String("mobile")) {
            addPhone(contact, row.value, TypeMobile, false, 4);
        } else if (key == QLatin1String("fixedTelephoneNumber")) {
            addPhone(contact, row.value, TypeFixed, false, 0);
        } else if (key == QLatin1String("otherTelephoneNumber")) {
            addPhone(contact, row.value, TypeOther, false, 0);
        } else if (key == QLatin1String("assistantextensionnumber")) {
            addPhone(contact, row.value, TypeAssistant, true, 0);
        } else if (key == QLatin1String("note")) {
            CLContactDetail note(ContactDetailTypeName::Note);
            note.setValue(NOTE_TEXT, row.value);
            contact.saveDetail(&note);
        }
    }
    // Saved only when a row supplied a part, so that an entry without these keys gets no empty
    // name or organisation.
    if (hasName)
        contact.saveDetail(&name);
    if (hasOrganization)
        contact.saveDetail(&organization);

    // The voice call goes to a number chosen in the loop, else to the busy lamp's phone, else to
    // the first phone. A contact without phones gets no preference.
    if (hasPreference(contact, kVoiceCall))
        return;
    CLStatusCode status;
    const CLContactDetail busyLamp = contact.preferredDetail(kBusyLamp, &status);
    if (status.isSuccess()) {
        contact.setPreferredDetail(busyLamp, kVoiceCall);
        return;
    }
    const CLContactPhonesList phones = contact.phoneNumbers();
    if (!phones.isEmpty())
        contact.setPreferredDetail(phones.first(), kVoiceCall);
}
