#pragma once

#include "CLBoolean.h"
#include "CLInteger.h"
#include "CLObject.h"
#include "CLString.h"

// The server settings of one LDAP directory. The password (possibly the
// template "${PASSWORD}") is never logged.
// No lock: one thread at a time.
class LDAPConfig : public CLObject
{
public:
    // Empty address, port 389, no bind account, plain LDAP, local configuration.
    LDAPConfig();
    LDAPConfig(const LDAPConfig &other);
    LDAPConfig &operator=(const LDAPConfig &other);
    ~LDAPConfig() override;

    // Address, port, user, password and secure; where the settings came from is not compared.
    bool equals(const CLObject *other) const override;
    int32_t hashCode() const override;

    const CLString &getServerAddress() const { return m_serverAddress; }
    void setServerAddress(const CLString &address) { m_serverAddress = address; }
    const CLInteger &getPort() const { return m_port; }
    void setPort(const CLInteger &port) { m_port = port; }
    const CLString &getUser() const { return m_user; }
    void setUser(const CLString &user) { m_user = user; }
    const CLString &getPassword() const { return m_password; }
    void setPassword(const CLString &password) { m_password = password; }
    const CLBoolean &isSecure() const { return m_secure; }
    void setSecure(const CLBoolean &secure) { m_secure = secure; }
    // False when the signed-in account supplies the server settings.
    const CLBoolean &isLocalConfig() const { return m_localConfig; }
    void setLocalConfig(const CLBoolean &localConfig) { m_localConfig = localConfig; }

private:
    CLString m_serverAddress;
    CLInteger m_port;
    CLString m_user;
    CLString m_password;
    CLBoolean m_secure;
    CLBoolean m_localConfig;
};
