/*
 * Holds, copies and compares the server settings of one directory. Equality and hash cover the
 * same five fields and both leave out the local-config flag, so configs that differ only in that
 * flag are equal and hash alike.
 */
#include "LDAPConfig.h"

LDAPConfig::LDAPConfig()
    : m_port(389)
    , m_secure(false)
    , m_localConfig(true)
{ }

LDAPConfig::LDAPConfig(const LDAPConfig &other) = default;

LDAPConfig &LDAPConfig::operator=(const LDAPConfig &other)
{
    m_serverAddress = other.m_serverAddress;
    m_port = other.m_port;
    m_user = other.m_user;
    m_password = other.m_password;
    m_secure = other.m_secure;
    m_localConfig = other.m_localConfig;
    return *this;
}

LDAPConfig::~LDAPConfig() = default;

bool LDAPConfig::equals(const CLObject *other) const
{
    // The cast gives null for a null pointer or an object of another type, and the result is then
    // false.
    auto *config = dynamic_cast<const LDAPConfig *>(other);
    return config && m_serverAddress == config->m_serverAddress && m_port.intValue() == config->m_port.intValue()
        && m_user == config->m_user && m_password == config->m_password
        && m_secure.booleanValue() == config->m_secure.booleanValue();
}

int32_t LDAPConfig::hashCode() const
{
    // Added as unsigned because that wraps on overflow, while signed overflow is undefined.
    uint32_t sum = static_cast<uint32_t>(m_serverAddress.hashCode()) + static_cast<uint32_t>(m_port.hashCode())
        + static_cast<uint32_t>(m_user.hashCode()) + static_cast<uint32_t>(m_password.hashCode())
        + static_cast<uint32_t>(m_secure.hashCode());
    return static_cast<int32_t>(sum);
}
