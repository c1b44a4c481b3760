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
    if (spec.startsWith(u'~') && spec.length() >= 2) {
        CLList<CLString> parts;
        spec.getSubstring(2, spec.length() - 2).split(parts, spec.charAt(1));
        const int count = parts.count();
        if (count == 2) {
            attribute->name = *parts.get(0);
            attribute->alias = *parts.get(1);
        } else if (count == 3) {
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
    if (find(attribute->name)) {
        kTag.error(u"addAttribute", CLString::format(u"Cannot add attribute ('%S' already exists)!", spec));
        delete attribute;
        return false;
    }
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
    if (!attribute)
        return false;
    out = *attribute;
    return true;
}

int ContactAttributeManager::getAttributeType(const CLString &name) const
{
    const ContactAttribute *attribute = find(name);
    return attribute ? attribute->type : ContactAttribute::TypeNotFound;
}

bool ContactAttributeManager::addPhoneCapability(const CLString &name, int code)
{
    if (getAttributeType(name) != ContactAttribute::TypePhone) {
        kTag.warning(u"ContactAttributeManager::addPhoneCapability",
            CLString::format(u"Unable to set %S Phone capability!", name));
        return false;
    }
    if (isPhoneCapable(name, code))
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

bool ContactAttributeManager::isPhoneCapable(const CLString &name, int code) const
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
