#pragma once

#include "CLHashMap.h"
#include "CLList.h"
#include "ContactAttribute.h"

// The attribute table of a contact repository and the capabilities of its
// phone attributes. Names are unique and compared exactly.
//
// No lock: filled while the operator profile is read, read afterwards.
class ContactAttributeManager
{
public:
    enum PhoneCapability {
        CapabilitySms = 0,
        CapabilityPresence = 1,
        CapabilityVoicemail = 2,
    };

    ContactAttributeManager();
    ContactAttributeManager(const ContactAttributeManager &) = delete;
    ContactAttributeManager &operator=(const ContactAttributeManager &) = delete;
    ~ContactAttributeManager();

    // spec: a name (also the alias), or "~", a separator and 2 to 4 parts:
    // name and alias; name, pattern and replacement; or all four. False for any
    // other number of parts and for a name already in the table.
    bool addAttribute(const CLString &spec, int type);
    // Copies the row of that name; false (with a trace) when there is none.
    bool getAttribute(const CLString &name, ContactAttribute &out) const;
    // The row's type, TypeNotFound (with a trace) when there is none.
    int getAttributeType(const CLString &name) const;
    int attributeCount() const { return m_attributes.count(); }
    const CLList<ContactAttribute> &attributes() const { return m_attributes; }

    // True when the code was added; false when the attribute is not of phone
    // type (with a warning) or already has the code.
    bool addPhoneCapability(const CLString &name, int code);
    // Drops the code; an attribute left without codes loses its list.
    void removePhoneCapability(const CLString &name, int code);
    // The capability queries warn when the attribute is not of phone type.
    bool isPhoneCapable(const CLString &name, int code) const;
    // Appends the attribute's codes to out; true when it has any.
    bool getPhoneCapabilities(const CLString &name, CLList<int> &out) const;

private:
    const ContactAttribute *find(const CLString &name) const;
    bool isPhone(const CLString &name, const char16_t *operation, const char16_t *warning) const;
    bool hasCapability(const CLString &name, int code) const;

    CLList<ContactAttribute> m_attributes;
    CLHashMap<CLList<int>> m_phoneCapabilities;
};
