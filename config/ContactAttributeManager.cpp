/*
 * Turns attribute specs into rows with unique names and keeps lists of integer codes for phone
 * attributes. Rows sit in a list searched by name, codes in a map under the same name. The public
 * capability methods first check the row's type through isPhone, so an attribute must be added as
 * TypePhone before codes can be attached to it.
 */
#include "ContactAttributeManager.h"

#include "LogTag.h"

namespace {
const LogTag kTag(u"ContactAttributeManager");
} // namespace

ContactAttributeManager::ContactAttributeManager()
    : m_phoneCapabilities(16, 0.75f)
{ }

ContactAttributeManager::~ContactAttributeManager() = default;

const ContactAttribute *ContactAttributeManager::find(const CLString &name) const
{
    for (const ContactAttribute *attribute : m_attributes) {
        if (attribute->name == name)
            return attribute;
    }
    return nullptr;
}

bool ContactAttributeManager::addAttribute(const CLString &spec, int type)
{
    ContactAttribute *attribute = CLItemTraits<ContactAttribute>::create();
    if (!attribute)
        return false;
    attribute->type = type;
    // A lone "~" has no separator character and is taken as a plain name.
    if (spec.startsWith(u'~') && spec.length() >= 2) {
        CLList<CLString> parts;
        // The character after the tilde is the separator, so a spec can pick one its pattern does
        // not contain: "~|mail|email" splits "mail|email" at "|" into name mail and alias email.
        spec.getSubstring(2, spec.length() - 2).split(parts, spec.charAt(1));
        const int count = parts.count();
        if (count == 2) {
            attribute->name = *parts.get(0);
            attribute->alias = *parts.get(1);
        } else if (count == 3) {
            // Three parts leave no place for an alias, so the name doubles as one: "~|tel|^0|+49"
            // gives name and alias tel, pattern ^0 and replacement +49.
            attribute->name = *parts.get(0);
            attribute->alias = *parts.get(0);
            attribute->pattern = *parts.get(1);
            attribute->replacement = *parts.get(2);
        } else if (count == 4) {
            attribute->name = *parts.get(0);
            attribute->alias = *parts.get(1);
            attribute->pattern = *parts.get(2);
            attribute->replacement = *parts.get(3);
        } else {
            kTag.error(u"addAttribute", CLString::format(u"Cannot add attribute ('%S invalid)!", spec));
            delete attribute;
            return false;
        }
    } else {
        attribute->name = spec;
        attribute->alias = spec;
    }
    // Only the parsed name counts: "~|mail|email" is refused once a plain "mail" is there, while
    // two rows may share an alias.
    if (find(attribute->name)) {
        kTag.error(u"addAttribute", CLString::format(u"Cannot add attribute ('%S' already exists)!", spec));
        delete attribute;
        return false;
    }
    // The row belongs to this function until the list has taken it, hence the delete on the
    // failure paths.
    if (!m_attributes.add(attribute)) {
        delete attribute;
        return false;
    }
    kTag.trace(u"ContactAttributeManager::addAttribute",
        CLString::format(u"Attribute '%S' added to repository with type %d!", spec, type));
    return true;
}

bool ContactAttributeManager::getAttribute(const CLString &name, ContactAttribute &out) const
{
    const ContactAttribute *attribute = find(name);
    if (!attribute) {
        kTag.trace(u"ContactAttributeManager::getAttribute", CLString::format(u"Attribute '%S not found!", name));
        return false;
    }
    out = *attribute;
    return true;
}

int ContactAttributeManager::getAttributeType(const CLString &name) const
{
    const ContactAttribute *attribute = find(name);
    if (!attribute) {
        kTag.trace(u"ContactAttributeManager::getAttributeType",
            CLString::format(u"Attribute %S not found, returning type %d", name, ContactAttribute::TypeNotFound));
        return ContactAttribute::TypeNotFound;
    }
    return attribute->type;
}

// An unknown name yields TypeNotFound, which differs from TypePhone, so it is refused and warned
// about like an attribute of another type. warning is a format string that takes the name.
bool ContactAttributeManager::isPhone(const CLString &name, const char16_t *operation, const char16_t *warning) const
{
    if (getAttributeType(name) == ContactAttribute::TypePhone)
        return true;
    kTag.warning(CLString(operation), CLString::format(warning, name));
    return false;
}

bool ContactAttributeManager::hasCapability(const CLString &name, int code) const
{
    const CLList<int> *codes = m_phoneCapabilities.get(name);
    if (!codes)
        return false;
    for (const int *item : *codes) {
        if (*item == code)
            return true;
    }
    return false;
}

bool ContactAttributeManager::addPhoneCapability(const CLString &name, int code)
{
    if (!isPhone(name, u"ContactAttributeManager::addPhoneCapability", u"Unable to set %S Phone capability!"))
        return false;
    // Refusing duplicates keeps each code at most once in a list, which lets removePhoneCapability
    // stop at its first match.
    if (hasCapability(name, code))
        return false;
    CLList<int> *codes = m_phoneCapabilities.get(name);
    if (!codes) {
        codes = new CLList<int>; // the class allocator gives null, never throws
        if (!codes || !m_phoneCapabilities.put(name, codes)) {
            delete codes;
            return false;
        }
    }
    int *item = CLItemTraits<int>::create(code);
    if (!item || !codes->add(item)) {
        CLItemTraits<int>::destroy(item);
        return false;
    }
    return true;
}

void ContactAttributeManager::removePhoneCapability(const CLString &name, int code)
{
    if (!isPhone(name, u"ContactAttributeManager::removePhoneCapability", u"Unable to set %S Phone capability!"))
        return;
    CLList<int> *codes = m_phoneCapabilities.get(name);
    if (!codes)
        return;
    for (int i = 0; i < codes->count(); ++i) {
        if (*codes->get(i) == code) {
            codes->deleteAt(i);
            break;
        }
    }
    // With the list gone, getPhoneCapabilities returns false again for this name; codes must not
    // be used after this.
    if (codes->isEmpty())
        m_phoneCapabilities.removeAndDelete(name);
}

bool ContactAttributeManager::isPhoneCapable(const CLString &name, int code) const
{
    // isPhone comes first, so a wrong type is logged even when the name has no codes.
    return isPhone(name, u"ContactAttributeManager::isPhoneCapable", u"Attribute %S is not of Phone type!")
        && hasCapability(name, code);
}

bool ContactAttributeManager::getPhoneCapabilities(const CLString &name, CLList<int> &out) const
{
    if (!isPhone(name, u"ContactAttributeManager::getPhoneCapabilities", u"Attribute %S is not of Phone type!"))
        return false;
    const CLList<int> *codes = m_phoneCapabilities.get(name);
    if (!codes)
        return false;
    for (const int *item : *codes) {
        // out gets integers of its own, independent of the table's; if one cannot be added, those
        // already appended stay in out.
        int *copy = CLItemTraits<int>::create(*item);
        if (!copy || !out.add(copy)) {
            CLItemTraits<int>::destroy(copy);
            return false;
        }
    }
    return true;
}
