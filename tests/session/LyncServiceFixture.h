#pragma once

#include "LyncLoginManager.h"
#include "ServiceId.h"

#include "ConfigurationFixture.h"

// A Communicator with the in-memory configuration store whose Lync service
// (kLyncPluginServiceId) looks for its plug-in in the given folder; the other entries do nothing.
class LyncServiceFixture : public ConfigurationFixture
{
public:
    explicit LyncServiceFixture(const QString &pluginFolder)
        : m_pluginFolder(pluginFolder)
    { }

    Service *CreateService(int id, ServiceManager *manager, CLStatusCode *result) override
    {
        if (id != kLyncPluginServiceId)
            return ConfigurationFixture::CreateService(id, manager, result);
        *result = CLStatusCode();
        return new LyncLoginManager(manager->GetCommunicator(), m_pluginFolder);
    }

    LyncLoginManager *lync() const { return communicator->GetLyncLoginManager(); }

private:
    QString m_pluginFolder;
};
