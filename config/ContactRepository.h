#pragma once

#include "CLString.h"
#include "ContactAttributeManager.h"

// A named source of contacts with its attribute table.
// No lock: filled while the operator profile is read, read afterwards.
class ContactRepository : public ContactAttributeManager
{
public:
    ContactRepository();
    virtual ~ContactRepository();

    // A usable repository has a name and at least one attribute.
    virtual bool isValid() const;

    const CLString *getName() const { return &m_name; }
    bool setName(const CLString &name);
    const CLString &getKeyAttribute() const { return m_keyAttribute; }
    // An empty value leaves the key attribute as it is.
    void setKeyAttribute(const CLString &keyAttribute);

private:
    CLString m_name;
    CLString m_keyAttribute;
};
