/*
 * Points the data and configuration folders at a given home through the environment, then builds
 * and initializes a Communicator that uses this same object as its service factory. The
 * constructor does all the work and keeps the outcome as a flag, so a caller checks ready() before
 * it uses configuration().
 */
#pragma once

#include "Communicator.h"
#include "ConfigurationManager.h"
#include "OperatorManager.h"
#include "ServiceFactory.h"
#include "ServiceManager.h"
#include "SettingsManager.h"
#include "StorageManager.h"

#include "../communicator/FakeCoreServices.h"
#include "ScopedEnvironment.h"

#include <QFile>
#include <QString>

#include <memory>

// The settings of a program's data folder, written before it starts or read
// after it ended, over the real storage, settings, configuration and operator
// services; the other services stand idle (no SIP stack is made).
class ProgramSettings : public ServiceFactory
{
public:
    // home: the program's (as ProgramProcess lays it out).
    explicit ProgramSettings(const QString &home)
        : m_data("XDG_DATA_HOME", QFile::encodeName(home + QStringLiteral("/.local/share")))
        , m_config("XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral("/.config")))
    {
        // Static, because the Communicator is given pointers to the count and the array: they stay
        // valid for as long as any instance lives. The count of 3 leaves out the closing nullptr.
        static int argc = 3;
        static char name[] = "lumadesk-settings";
        static char configOption[] = "-config";
        static char configPath[] = LUMADESK_OPERATORS_FILE;
        static char *argv[] = {name, configOption, configPath, nullptr};
        m_communicator.reset(new Communicator(&argc, argv, CLString(u"Kestrane Lumadesk"), CLString(u"2.0.1"), this));
        // The operator is chosen only after a successful Initialize(); a failure of either leaves
        // ready() false.
        m_ready = m_communicator->Initialize().isSuccess()
            && m_communicator->GetOperatorManager()->SetCurrentOperator(OperatorManager::OPCO_KS_PT);
    }

    bool ready() const { return m_ready; }
    ConfigurationManager *configuration() const { return m_communicator->GetConfigurationManager(); }

    Service *CreateService(int id, ServiceManager *manager, CLStatusCode *result) override
    {
        *result = CLStatusCode();
        switch (id) {
        case kStorageServiceId:
            return new StorageManager(manager->GetCommunicator());
        case kSettingsServiceId:
            return new SettingsManager(manager->GetCommunicator());
        case kConfigurationServiceId:
            return new ConfigurationManager(manager);
        case kOperatorServiceId:
            return new OperatorManager(manager, manager->GetConfigurationPath(), manager->GetOperatorName());
        default:
            return new FakeCoreServices::PlainService(id, manager);
        }
    }

private:
    // Declared before the communicator, so both variables are set before it exists and outlast it
    // on destruction.
    ScopedEnvironment m_data;
    ScopedEnvironment m_config;
    std::unique_ptr<Communicator> m_communicator;
    bool m_ready = false;
};
