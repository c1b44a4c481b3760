/*
 * Holds a repository's name and key attribute; setName accepts even an empty name, which isValid
 * then reports as unusable.
 */
#include "ContactRepository.h"

ContactRepository::ContactRepository() = default;

ContactRepository::~ContactRepository() = default;

bool ContactRepository::isValid() const
{
    return !m_name.isEmpty() && attributeCount() > 0;
}

bool ContactRepository::setName(const CLString &name)
{
    m_name = name;
    return true;
}

void ContactRepository::setKeyAttribute(const CLString &keyAttribute)
{
    if (!keyAttribute.isEmpty())
        m_keyAttribute = keyAttribute;
}
