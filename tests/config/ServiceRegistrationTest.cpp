/*
 * Checks that the configuration and operator services can be created by id from the service table
 * and are found again through the Communicator. The first test goes through ServiceManager with a
 * command line of its own and uses the failure of Setup() to show that the options arrived. The
 * second compares what the Communicator's accessors answer with and without an operator service.
 */
#include "ConfigurationManager.h"
#include "OperatorManager.h"
#include "ServiceId.h"
#include "ServiceManager.h"

#include "ConfigurationFixture.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <memory>

// Linked into the program, the two services take their entries of the
// service table, the operator service with the command-line options.
TEST(ServiceRegistrationTest, TheServiceTableBuildsTheStoreAndTheOperatorService)
{
    // Kept in writable arrays because argv takes char pointers, which string literals do not
    // convert to. They are declared before the manager and so outlive it.
    char program[] = "lumadesk";
    char configOption[] = "-config";
    char path[] = "/nonexistent/operators.cfg";
    char opCoOption[] = "-opCo";
    char opCo[] = "KS-UK";
    char *argv[] = {program, configOption, path, opCoOption, opCo, nullptr};
    // Counts the five arguments without the closing null pointer.
    int argc = 5;
    ServiceManager manager(&argc, argv);

    // Starts as a failure, so that success below must have been written by CreateService.
    CLStatusCode result(SC_BUSY);
    std::unique_ptr<Service> store(manager.CreateService(kConfigurationServiceId, &result));
    EXPECT_TRUE(result.isSuccess());
    ASSERT_NE(dynamic_cast<ConfigurationManager *>(store.get()), nullptr);
    EXPECT_EQ(store->GetDisplayName(), CLString(u"Configuration"));

    result = CLStatusCode(SC_BUSY);
    std::unique_ptr<Service> operators(manager.CreateService(kOperatorServiceId, &result));
    EXPECT_TRUE(result.isSuccess());
    ASSERT_NE(dynamic_cast<OperatorManager *>(operators.get()), nullptr);
    EXPECT_EQ(operators->GetDisplayName(), CLString(u"Operator"));

    LogCapture log(LoggerInterface::LEVEL_TRACE);
    // Creation succeeds without the file; its absence shows up only here, and the logged path
    // proves that -config reached the service.
    EXPECT_FALSE(operators->Setup().isSuccess());
    EXPECT_TRUE(log.contains("ERROR | OperatorManager | OperatorManager::Setup | Configuration file does not exist! "
                             "File name is: /nonexistent/operators.cfg"));
}

// The Communicator names the two services whatever their setup answered, and
// answers null for a service of another class under their ids.
TEST(ServiceRegistrationTest, TheCommunicatorNamesTheConfigurationAndOperatorServices)
{
    for (bool withOperatorService : {true, false}) {
        SCOPED_TRACE(withOperatorService);
        ConfigurationFixture fixture({}, withOperatorService);
        // The result is left unchecked, since the accessors have to answer even if setup fails.
        fixture.Initialize();
        const Communicator &communicator = *fixture.communicator;
        ASSERT_NE(communicator.GetConfigurationManager(), nullptr);
        EXPECT_EQ(communicator.GetConfigurationManager(), communicator.GetService(kConfigurationServiceId));
        EXPECT_EQ(communicator.GetOperatorManager(),
            withOperatorService ? communicator.GetService(kOperatorServiceId) : nullptr);
    }
}
