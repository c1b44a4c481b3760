/*
 * Lets a ServiceManager that gets only program arguments, and no factory, create a service for
 * each of four ids. Every case checks the result's class, then its id and its display name.
 */
#include "ErrorLogManager.h"
#include "HistoryManager.h"
#include "ServiceManager.h"
#include "SettingsManager.h"
#include "StorageManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Linked into the program, the storage, settings, history and error log
// services take their entries of the service table.
TEST(StorageServicesRegistrationTest, TheServiceTableBuildsTheFourServices)
{
    char program[] = "lumadesk";
    char *argv[] = {program, nullptr};
    int argc = 1;
    ServiceManager manager(&argc, argv);
    struct Case
    {
        int id;
        const char16_t *name;
        std::function<bool(Service *)> isOwnClass;
    } cases[] = {
        {kStorageServiceId, u"Storage", [](Service *s) { return dynamic_cast<StorageManager *>(s) != nullptr; }},
        {kSettingsServiceId, u"Settings", [](Service *s) { return dynamic_cast<SettingsManager *>(s) != nullptr; }},
        {kHistoryServiceId, u"History", [](Service *s) { return dynamic_cast<HistoryManager *>(s) != nullptr; }},
        {kErrorLogServiceId, u"Error Log", [](Service *s) { return dynamic_cast<ErrorLogManager *>(s) != nullptr; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        // Preset to a code other than the default success, so a CreateService that leaves the
        // result alone does not pass for one that worked.
        CLStatusCode result(SC_BUSY);
        std::unique_ptr<Service> service(manager.CreateService(c.id, &result));
        EXPECT_TRUE(result.isSuccess());
        // A null service fails here too, as dynamic_cast keeps null, and ASSERT leaves the test
        // before the pointer is used below.
        ASSERT_TRUE(c.isOwnClass(service.get()));
        EXPECT_EQ(service->GetServiceId(), c.id);
        EXPECT_EQ(service->GetDisplayName(), CLString(c.name));
    }
}
