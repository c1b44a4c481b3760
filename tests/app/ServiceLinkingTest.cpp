#include "Service.h"
#include "ServiceManager.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>

#include <cxxabi.h>
#include <stdlib.h>

#include <memory>
#include <typeinfo>

namespace {

// The class of each entry of the service table, by id.
const char *const kServiceClasses[] = {
    "StorageManager",
    "SettingsManager",
    "ConfigurationManager",
    "OperatorManager",
    "LoggerManager",
    "AutoUpdateManager",
    "ConnectivityManager",
    "LoginManager",
    "SessionManager",
    "ContactRepositoryManager",
    "ContactManager",
    "HistoryManager",
    "AudioDevicesManager",
    "CallsManager",
    "ErrorLogManager",
    "MessagingManager",
    "PresenceManager",
    "LyncLoginManager",
};

// Whether a subsystem folder of the sources declares the class (tests and build trees aside).
bool classExists(const QString &name)
{
    const QDir sources(QStringLiteral(LUMADESK_SOURCE_DIR));
    for (const QString &folder : sources.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (folder == QLatin1String("tests") || folder == QLatin1String("build") || folder == QLatin1String("bench"))
            continue;
        if (QFile::exists(sources.filePath(folder + QLatin1Char('/') + name + QStringLiteral(".h"))))
            return true;
        // A feature folder inside a subsystem (calls/messaging).
        const QDir subsystem(sources.filePath(folder));
        for (const QString &feature : subsystem.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (QFile::exists(subsystem.filePath(feature + QLatin1Char('/') + name + QStringLiteral(".h"))))
                return true;
        }
    }
    return false;
}

std::string className(const Service &service)
{
    int status = 0;
    std::unique_ptr<char, decltype(&free)> name(
        abi::__cxa_demangle(typeid(service).name(), nullptr, nullptr, &status), &free);
    return status == 0 && name ? name.get() : typeid(service).name();
}

} // namespace

// This program links the application library as the shipped program does: every
// service whose class exists must be built from that class, not from the
// placeholder that stands in for services not part of the program.
TEST(ServiceLinkingTest, EveryServiceWhoseClassExistsIsBuiltFromItsClass)
{
    static_assert(sizeof kServiceClasses / sizeof kServiceClasses[0] == 18, "one class per service id");
    char program[] = "lumadesk";
    char *argv[] = {program, nullptr};
    int argc = 1;
    ServiceManager manager(&argc, argv);

    int checked = 0;
    for (int id = 0; id < 18; ++id) {
        const QString name = QString::fromLatin1(kServiceClasses[id]);
        if (!classExists(name))
            continue;
        SCOPED_TRACE(kServiceClasses[id]);
        CLStatusCode result;
        std::unique_ptr<Service> service(manager.CreateService(id, &result));
        ASSERT_NE(service, nullptr);
        EXPECT_EQ(className(*service), kServiceClasses[id]) << "service " << id << " is a placeholder";
        ++checked;
    }
    EXPECT_GE(checked, 7) << "the core's and the configuration's services exist";
}
