/*
 * Keeps a contact's details in one ordered list inside shared data, with the preferred detail of
 * each action stored as a key, not as a copy. clearDetails, which the constructor calls, puts the
 * display name at index 0 and the type at index 1; displayName and setType use these positions
 * without a check, so removeDetail refuses to touch them. Saving goes by type name and key, while
 * the preference methods first look for a detail with equal content. The two free functions at the
 * end build on preferredDetail to give phone numbers.
 */
#include "CLContact.h"

#include "CLContactDisplayInfo.h"

#include <QHash>
#include <QPair>

class CLContactData : public QSharedData
{
public:
    virtual ~CLContactData() = default;

    CLContactId id;
    QList<CLContactDetail> details;
    // Action to detail key. An entry may outlive its detail; readers then treat the action as
    // having no preference.
    QMap<QString, int> preferred;
};

namespace {

void reportStatus(CLStatusCode *status, int code)
{
    if (status)
        *status = CLStatusCode(code);
}

// Compares content, since equality of details leaves the key out: a separately built detail with
// the same type and values matches.
int indexOfEqual(const QList<CLContactDetail> &details, const CLContactDetail &detail)
{
    for (int i = 0; i < details.size(); ++i) {
        if (details.at(i) == detail)
            return i;
    }
    return -1;
}

// Compares identity: a copy of a detail keeps its key, so it is found even after its values were
// changed.
int indexOfKey(const QList<CLContactDetail> &details, int key)
{
    for (int i = 0; i < details.size(); ++i) {
        if (details.at(i).key() == key)
            return i;
    }
    return -1;
}

CLContactDetail typeDetail(int type)
{
    CLContactDetail detail(ContactDetailTypeName::Type);
    detail.setValue(TYPE_ID, type);
    return detail;
}

// The metatypes travel through queued signals and QVariant under these names.
[[maybe_unused]] const int kMetaTypes[] = {
    qRegisterMetaType<CLContact>("CLContact"),
    qRegisterMetaType<CLContactPhoneNumber>("CLContactPhoneNumber"),
    qRegisterMetaType<CLContactPhonesList>("CLContactPhonesList"),
};

} // namespace

CLContact::CLContact()
    : d(new CLContactData)
{
    clearDetails();
}

// Defaulted here and not in the header, because QSharedDataPointer needs the complete
// CLContactData to copy and destroy it.
CLContact::CLContact(const CLContact &other) = default;
CLContact &CLContact::operator=(const CLContact &other) = default;
CLContact::~CLContact() = default;

CLContactId CLContact::id() const
{
    return d->id;
}

void CLContact::setId(const CLContactId &id)
{
    d->id = id;
}

CLContactDetail CLContact::detail(const QString &typeName) const
{
    if (typeName.isEmpty())
        return d->details.at(0);
    for (const CLContactDetail &each : d->details) {
        if (each.typeName() == typeName)
            return each;
    }
    return CLContactDetail();
}

QList<CLContactDetail> CLContact::details(const QString &typeName) const
{
    if (typeName.isEmpty())
        return d->details;
    QList<CLContactDetail> found;
    for (const CLContactDetail &each : d->details) {
        if (each.typeName() == typeName)
            found.append(each);
    }
    return found;
}

QString CLContact::value(const CLContactDetailKey &key) const
{
    return detail(key.type()->name()).value(key);
}

QVariant CLContact::variantValue(const CLContactDetailKey &key) const
{
    // When no detail has the key's type, detail() gives an empty one and the result is an invalid
    // variant.
    return detail(key.type()->name()).variantValue(key);
}

QString CLContact::displayName() const
{
    return d->details.at(0).value(DISPLAY_NAME);
}

int CLContact::type() const
{
    // A type detail without a TYPE_ID reads as 0, the same as a cleared contact.
    return detail(QLatin1String(ContactDetailTypeName::Type)).variantValue(TYPE_ID).toInt();
}

void CLContact::setType(int type)
{
    // Replaces the whole detail, so it gets a new key and other values saved in the old one are
    // gone.
    d->details[1] = typeDetail(type);
}

bool CLContact::isEmpty() const
{
    // Counts details as well as the name: a contact without a name but with one phone number has
    // three details and is not empty.
    return d->details.size() <= 2 && displayName().isEmpty();
}

void CLContact::clearDetails()
{
    d->details.clear();
    CLContactDisplayInfo displayInfo;
    displayInfo.setValue(DISPLAY_NAME, QString(QLatin1String("")));
    // The order of these two appends sets the fixed indexes 0 and 1.
    d->details.append(displayInfo);
    d->details.append(typeDetail(0));
}

bool CLContact::saveDetail(CLContactDetail *detail, CLStatusCode *status)
{
    if (!detail) {
        reportStatus(status, SC_INVALID_ARGUMENT);
        return false;
    }
    reportStatus(status, 0);
    // Reading d in a non-const method detaches first, so this reference and the write below reach
    // the same unshared list.
    const QList<CLContactDetail> &current = d->details;
    for (int i = 0; i < current.size(); ++i) {
        // Both type and key must match. A copy taken from the contact and then edited replaces its
        // original in place; a newly built detail has a new key and is appended.
        if (current.at(i).typeName() == detail->typeName() && current.at(i).key() == detail->key()) {
            d->details[i] = *detail;
            return true;
        }
    }
    d->details.append(*detail);
    return true;
}

void CLContact::saveDetails(const QList<CLContactDetail> &details)
{
    // The first detail of each type and key, as saveDetail finds it.
    QHash<QPair<QString, int>, int> firstOf;
    QList<CLContactDetail> &current = d->details;
    // Walked backwards: a later insert of the same type and key wins, so the first one stays.
    for (int i = current.size() - 1; i >= 0; --i)
        firstOf.insert(qMakePair(current.at(i).typeName(), current.at(i).key()), i);
    for (const CLContactDetail &detail : details) {
        const QPair<QString, int> id(detail.typeName(), detail.key());
        const auto found = firstOf.constFind(id);
        if (found != firstOf.constEnd()) {
            // With details of keys 1, 2 and 7 in the list, a detail of key 7 and the same type
            // overwrites index 2.
            current[found.value()] = detail;
        } else {
            // The index is noted before the append, when size() is still the place the detail will
            // take. A later detail in the input with the same type and key then replaces this one,
            // as repeated saveDetail calls would.
            firstOf.insert(id, current.size());
            current.append(detail);
        }
    }
}

bool CLContact::removeDetail(CLContactDetail *detail, CLStatusCode *status)
{
    if (!detail) {
        reportStatus(status, SC_INVALID_ARGUMENT);
        return false;
    }
    // The key gives the position to remove; the checks below can still refuse, and the list is
    // changed only after all of them.
    const int index = indexOfKey(d->details, detail->key());
    if (index < 0) {
        reportStatus(status, SC_NOT_FOUND);
        return false;
    }
    // The two fixed details hold the display name and the type.
    if ((detail->accessConstraints() & CLContactDetail::Irremovable) || index < 2) {
        reportStatus(status, SC_INVALID_OPERATION);
        return false;
    }
    // A detail whose values were changed since it was read no longer equals the stored one and is
    // reported as not found, unless another stored detail has the same content.
    if (indexOfEqual(d->details, *detail) < 0) {
        reportStatus(status, SC_NOT_FOUND);
        return false;
    }
    d->details.removeAt(index);
    reportStatus(status, 0);
    return true;
}

bool CLContact::setPreferredDetail(const CLContactDetail &detail, const QString &action, CLStatusCode *status)
{
    if (action.isEmpty()) {
        reportStatus(status, SC_INVALID_ARGUMENT);
        return false;
    }
    if (indexOfEqual(d->details, detail) < 0) {
        reportStatus(status, SC_NOT_FOUND);
        return false;
    }
    // Replaces an earlier preference for the action. One detail may be preferred for several
    // actions.
    d->preferred.insert(action, detail.key());
    reportStatus(status, 0);
    return true;
}

CLContactDetail CLContact::preferredDetail(const QString &action, CLStatusCode *status) const
{
    if (action.isEmpty()) {
        reportStatus(status, SC_INVALID_ARGUMENT);
        return CLContactDetail();
    }
    auto found = d->preferred.constFind(action);
    // Gives -1 both when the action has no preference and when the preferred detail has since been
    // removed.
    const int index = found == d->preferred.constEnd() ? -1 : indexOfKey(d->details, found.value());
    if (index < 0) {
        reportStatus(status, SC_NOT_FOUND);
        return CLContactDetail();
    }
    reportStatus(status, 0);
    return d->details.at(index);
}

QMap<QString, CLContactDetail> CLContact::preferredDetails() const
{
    QMap<QString, CLContactDetail> found;
    for (auto it = d->preferred.constBegin(); it != d->preferred.constEnd(); ++it) {
        const int index = indexOfKey(d->details, it.value());
        // Actions whose detail is gone are left out of the result, not given an empty detail.
        if (index >= 0)
            found.insert(it.key(), d->details.at(index));
    }
    return found;
}

bool CLContact::isPreferredDetail(const CLContactDetail &detail, const QString &action, CLStatusCode *status) const
{
    const int index = indexOfEqual(d->details, detail);
    if (index < 0) {
        reportStatus(status, SC_INVALID_ARGUMENT);
        return false;
    }
    const int key = d->details.at(index).key();
    bool preferred = false;
    if (!action.isEmpty()) {
        auto found = d->preferred.constFind(action);
        preferred = found != d->preferred.constEnd() && found.value() == key;
    } else {
        // Without an action, being preferred for at least one action is enough.
        for (int each : d->preferred)
            preferred = preferred || each == key;
    }
    reportStatus(status, preferred ? 0 : SC_NOT_FOUND);
    return preferred;
}

bool CLContact::operator==(const CLContact &other) const
{
    // Copies that still share their data are equal without comparing the lists.
    if (d == other.d)
        return true;
    return d->id == other.d->id && d->details == other.d->details;
}

namespace {

CLContactPhoneNumber preferredNumber(const CLContact &contact, const char *action)
{
    CLStatusCode status;
    const CLContactDetail preferred = contact.preferredDetail(QLatin1String(action), &status);
    // An action may prefer a detail of another type; that gives an empty number too.
    if (!status.isSuccess() || preferred.typeName() != QLatin1String(ContactDetailTypeName::PhoneNumber))
        return CLContactPhoneNumber();
    return CLContactPhoneNumber(preferred);
}

} // namespace

CLContactPhoneNumber preferredVoiceNumber(const CLContact &contact)
{
    return preferredNumber(contact, "voiceCall");
}

CLContactPhoneNumber preferredExtensionNumber(const CLContact &contact)
{
    return preferredNumber(contact, "voiceExtension");
}
