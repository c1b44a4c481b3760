#pragma once

#include "ContactRepository.h"
#include "LDAPConfig.h"

class Communicator;

// A company directory: LDAP server settings, a search and a refresh policy,
// with the attribute table of its repository part.
// No lock: filled while the operator profile is read, read afterwards.
class LDAPContactRepository : public LDAPConfig, public ContactRepository
{
public:
    // Copies the server settings; cache off, refresh every 60 minutes, filter
    // "ObjectClass=*", no base DN, update attribute or filter, no search limit.
    LDAPContactRepository(const LDAPConfig &config, Communicator *communicator);
    ~LDAPContactRepository() override;

    // A server address on top of the repository's own test.
    bool isValid() const override;

    Communicator *getCommunicator() const { return m_communicator; }

    bool isCacheEnabled() const { return m_cacheEnabled; }
    void setCacheEnabled(bool enabled) { m_cacheEnabled = enabled; }
    int getUpdateInterval() const { return m_updateInterval; }
    void setUpdateInterval(int minutes) { m_updateInterval = minutes; }
    const CLString &getSearchFilter() const { return m_searchFilter; }
    void setSearchFilter(const CLString &filter) { m_searchFilter = filter; }
    const CLString &getBaseDn() const { return m_baseDn; }
    void setBaseDn(const CLString &baseDn) { m_baseDn = baseDn; }
    const CLString &getUpdateAttribute() const { return m_updateAttribute; }
    void setUpdateAttribute(const CLString &attribute) { m_updateAttribute = attribute; }
    const CLString &getUpdateFilter() const { return m_updateFilter; }
    void setUpdateFilter(const CLString &filter) { m_updateFilter = filter; }
    int getSearchLimit() const { return m_searchLimit; }
    void setSearchLimit(int limit) { m_searchLimit = limit; }

private:
    Communicator *m_communicator;
    bool m_cacheEnabled = false;
    int m_updateInterval = 60;
    CLString m_searchFilter;
    CLString m_baseDn;
    CLString m_updateAttribute;
    CLString m_updateFilter;
    int m_searchLimit = 0;
};
