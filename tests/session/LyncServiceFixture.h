#pragma once

#include "LyncLoginManager.h"

#include "ConfigurationFixture.h"

// A Communicator with the in-memory configuration store whose Lync service
// (17) looks for its plug-in in the given folder; the other entries do nothing.
class LyncServiceFixture : public ConfigurationFixture
{
public:
    static constexpr int kLyncServiceId = 17;

    explicit LyncServiceFixture(const QString &pluginFolder)
        : m_pluginFolder(pluginFolder)
    { }

    Service *CreateService(int id, ServiceManager *manager, CLStatusCode *result) override
    {
        if (id != kLyncServiceId)
            return ConfigurationFixture::CreateService(id, manager, result);
        *result = CLStatusCode();
        return new LyncLoginManager(manager->GetCommunicator(), m_pluginFolder);
    }

    LyncLoginManager *lync() const { return communicator->GetLyncLoginManager(); }

private:
    QString m_pluginFolder;
};
