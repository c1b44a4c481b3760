/*
 * Starts a directory repository from a copy of the server settings and makes a server address part
 * of its validity test.
 */
#include "LDAPContactRepository.h"

LDAPContactRepository::LDAPContactRepository(const LDAPConfig &config, Communicator *communicator)
    : LDAPConfig(config)
    , m_communicator(communicator)
    , m_searchFilter(u"ObjectClass=*")
{ }

LDAPContactRepository::~LDAPContactRepository() = default;

bool LDAPContactRepository::isValid() const
{
    return !getServerAddress().isEmpty() && ContactRepository::isValid();
}
