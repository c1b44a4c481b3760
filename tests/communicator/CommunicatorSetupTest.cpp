/*
 * Checks what a Communicator does short of a successful sign-in: its names, the console log
 * option, its folders, its state as a Qt value, refused sign-ins and service lookup. Each test
 * that needs a Communicator builds a CommandLine first and passes it to MakeCommunicator. Services
 * exist after Initialize, so tests that look them up or need the stopped state call it before
 * going on. The logger is one shared instance, and tests that change it put it back at the end.
 */
#include "Communicator.h"

#include "AsyncTaskRunner.h"
#include "CommunicatorService.h"
#include "ConsoleLogger.h"
#include "ErrorLogManager.h"
#include "HistoryManager.h"
#include "LogCapture.h"
#include "Logger.h"
#include "LoggerManager.h"
#include "LoginOperations.h"
#include "ScopedEnvironment.h"
#include "ServiceFactory.h"
#include "SettingsManager.h"
#include "StorageManager.h"

#include <QDir>
#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Gives UTF-8 in a standard string, which gtest prints readably when a comparison fails.
std::string Text(const CLString &text)
{
    return text.toQString().toStdString();
}

// argv of a command line, kept alive with its strings.
struct CommandLine
{
    // The pointers refer to this object's own strings, so neither the vector nor a string may
    // change afterwards, and a copy would still point into the original. For {"-write-log", "1"}
    // argc is 3 and pointers has four entries.
    explicit CommandLine(std::vector<std::string> arguments)
        : strings(std::move(arguments))
    {
        // Stands in the program name's place, argv[0]. It goes in before the pointers are taken,
        // because an insert may move the strings.
        strings.insert(strings.begin(), "lumadesk");
        for (std::string &argument : strings)
            pointers.push_back(&argument[0]);
        // argv ends with a null pointer that argc does not count.
        pointers.push_back(nullptr);
        argc = static_cast<int>(strings.size());
    }

    std::vector<std::string> strings;
    std::vector<char *> pointers;
    int argc;
};

// The Communicator is given the address of argc and the argument pointers, so line, and a factory
// if there is one, must be declared before the result and outlive it. Without a factory the
// built-in services are used.
std::unique_ptr<Communicator> MakeCommunicator(CommandLine &line, ServiceFactory *factory = nullptr)
{
    return std::unique_ptr<Communicator>(new Communicator(
        &line.argc, line.pointers.data(), CLString(u"Kestrane Lumadesk"), CLString(u"2.0.1"), factory));
}

// A factory whose storage service cannot be set up.
class FailingSetupFactory : public ServiceFactory
{
public:
    // Creation reports success for each id and Setup fails for storage alone, so the error that
    // Initialize returns can be traced to one service's setup.
    class BrokenService : public CommunicatorService
    {
    public:
        BrokenService(int id, ServiceManager *manager)
            : CommunicatorService(id, manager, -1)
        { }
        CLStatusCode Setup() override
        {
            return GetServiceId() == kStorageServiceId ? CLStatusCode(SC_NOT_FOUND) : CLStatusCode();
        }
        CLStatusCode Start() override { return CLStatusCode(); }
        CLStatusCode Stop() override { return CLStatusCode(); }
    };

    Service *CreateService(int id, ServiceManager *manager, CLStatusCode *result) override
    {
        *result = CLStatusCode();
        return new (std::nothrow) BrokenService(id, manager);
    }
};

} // namespace

TEST(CommunicatorSetupTest, NamesVersionAndUserAgent)
{
    CommandLine line({});
    auto communicator = MakeCommunicator(line);
    EXPECT_EQ(Text(communicator->GetApplicationName()), "Kestrane Lumadesk");
    EXPECT_EQ(Text(communicator->GetApplicationVersion()), "2.0.1");
    // The space in the application name is dropped, which leaves a single product token before the
    // slash.
    EXPECT_EQ(Text(communicator->GetUserAgent()), "KestraneLumadesk/2.0.1");
    EXPECT_EQ(Text(communicator->GetAsyncTaskRunner()->GetThreadName()), "TR_Communicator");
    EXPECT_NE(communicator->GetEventDispatcher(), nullptr);
}

TEST(CommunicatorSetupTest, WriteLogOptionAddsTheConsoleSinkOnlyWhenFollowedByOne)
{
    // The option name matches in any case but needs its dash, and the argument right after it must
    // be "1". As the last argument it has no value, and the next pointer is the closing null.
    struct Case
    {
        const char *name;
        std::vector<std::string> arguments;
        bool console;
    } cases[] = {
        {"capitals and 1", {"-WRITE-LOG", "1"}, true},
        {"after other options", {"-opCo", "KS-UK", "-write-log", "1"}, true},
        {"followed by 0", {"-write-log", "0"}, false},
        {"as the last argument", {"-write-log"}, false},
        {"without its dash", {"write-log", "1"}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case with a fresh logger; a console sink left by the case before would make
        // this one look switched on.
        Logger::destroyInstance();
        CommandLine line(c.arguments);
        auto communicator = MakeCommunicator(line);
        // A second sink of the same name is refused when the first is there.
        EXPECT_EQ(Logger::instance()->addLogger(new ConsoleLogger()), !c.console);
    }
    Logger::destroyInstance();
}

TEST(CommunicatorSetupTest, FoldersAreMadeOnFirstUseAndKept)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // Set before the first folder call, since that is when the paths are worked out, and pointed
    // at a temporary directory so that the user's real folders stay untouched.
    ScopedEnvironment data("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    // On Linux a user-dirs.dirs file in the configuration folder can relocate Documents. An empty
    // folder here leaves the plain Documents under HOME.
    ScopedEnvironment config("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    ScopedEnvironment user("HOME", home.path().toUtf8());

    CommandLine line({});
    auto communicator = MakeCommunicator(line);
    const QString appData = communicator->GetAppDataDir().toQString();
    EXPECT_EQ(appData, home.path() + QStringLiteral("/data/Kestrane Lumadesk"));
    EXPECT_TRUE(QDir(appData).exists());
    const QString documents = communicator->GetDocumentsDir().toQString();
    EXPECT_EQ(documents, home.path() + QStringLiteral("/Documents"));
    EXPECT_TRUE(QDir(documents).exists());

    // Cached: a later change of the environment does not move them.
    ScopedEnvironment moved("XDG_DATA_HOME", (home.path() + QStringLiteral("/elsewhere")).toUtf8());
    EXPECT_EQ(communicator->GetAppDataDir().toQString(), appData);
}

TEST(CommunicatorSetupTest, StateTravelsAsARegisteredMetaType)
{
    // Registering a type again returns the id it already has, so this works whether or not a
    // Communicator registered it earlier.
    const int id = qRegisterMetaType<Communicator::State>("Communicator::State");
    EXPECT_EQ(QMetaType::type("Communicator::State"), id);
    const QVariant value = QVariant::fromValue(Communicator::COMMUNICATOR_START_ABORT);
    EXPECT_EQ(value.userType(), id);
    EXPECT_EQ(value.value<Communicator::State>(), Communicator::COMMUNICATOR_START_ABORT);
    // The numbers are pinned because they appear outside the enum, for instance in the log line
    // "No change in state: -1".
    EXPECT_EQ(static_cast<int>(Communicator::COMMUNICATOR_NOT_INITIALIZED), -1);
    EXPECT_EQ(static_cast<int>(Communicator::COMMUNICATOR_START_REQUESTED), 6);
}

TEST(CommunicatorSetupTest, SignInIsRefusedBeforeInitializeAndAfterAFailedOne)
{
    LogCapture log;
    // The refusal is checked through a TRACE line, so the level must be set before the calls. The
    // checks in this test are EXPECTs, which don't return early, so the level is put back at the
    // end even after a failure.
    Logger::instance()->setLevel(31);
    {
        CommandLine line({});
        auto communicator = MakeCommunicator(line);
        EXPECT_EQ(communicator->GetState().state, Communicator::COMMUNICATOR_NOT_INITIALIZED);
        EXPECT_FALSE(communicator->StartRegistration(CLString(u"alice"), CLString(u"secret")));
        EXPECT_FALSE(communicator->StopRegistration());
        EXPECT_EQ(communicator->GetState().state, Communicator::COMMUNICATOR_NOT_INITIALIZED);
    }
    EXPECT_TRUE(log.contains(
        QStringLiteral("TRACE | Communicator | Communicator::StartRegistration | No change in state: -1")));
    {
        CommandLine line({});
        // Declared before the Communicator so that it is destroyed after it.
        FailingSetupFactory factory;
        auto communicator = MakeCommunicator(line, &factory);
        // The status of the failing Setup comes back unchanged, and the state stays at -1, so
        // sign-in is refused just as before Initialize.
        EXPECT_EQ(communicator->Initialize(), CLStatusCode(SC_NOT_FOUND));
        EXPECT_EQ(communicator->GetState().state, Communicator::COMMUNICATOR_NOT_INITIALIZED);
        EXPECT_FALSE(communicator->StartRegistration(CLString(u"alice"), CLString(u"secret")));
    }
    Logger::instance()->setLevel(Logger::kDefaultLevelMask);
}

TEST(CommunicatorSetupTest, EmptyCredentialsAreRefusedAndTheStateStaysStopped)
{
    CommandLine line({});
    auto communicator = MakeCommunicator(line);
    // Without a successful Initialize the sign-ins below would be refused for that reason, and the
    // test would say nothing about credentials.
    ASSERT_TRUE(communicator->Initialize().isSuccess());
    ASSERT_EQ(communicator->GetState().state, Communicator::COMMUNICATOR_STOPPED);
    // One empty field is enough for a refusal. An accepted sign-in would leave the stopped state
    // at once.
    struct Case
    {
        const char16_t *login;
        const char16_t *password;
    } cases[] = {{u"", u"secret"}, {u"alice", u""}, {u"", u""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(Text(CLString(c.login)) + "/" + Text(CLString(c.password)));
        EXPECT_FALSE(communicator->StartRegistration(CLString(c.login), CLString(c.password)));
        EXPECT_EQ(communicator->GetState().state, Communicator::COMMUNICATOR_STOPPED);
    }
}

TEST(CommunicatorSetupTest, ServicesAreReachedByIdAndClass)
{
    CommandLine line({});
    auto communicator = MakeCommunicator(line);
    EXPECT_EQ(communicator->GetService(kLoginServiceId), nullptr);
    EXPECT_EQ(communicator->GetStorageManager(), nullptr);
    ASSERT_TRUE(communicator->Initialize().isSuccess());

    // The named accessors of the core's own services.
    const struct
    {
        // Literal ids pin the numbering, so a renumbered constant fails here. The accessors are
        // called as the table is built, which must come after Initialize.
        int id;
        Service *named;
    } named[] = {
        {0, communicator->GetStorageManager()},
        {1, communicator->GetSettingsManager()},
        {4, communicator->GetLoggerManager()},
        {11, communicator->GetHistoryManager()},
        {14, communicator->GetErrorLogManager()},
    };
    for (const auto &entry : named) {
        SCOPED_TRACE(entry.id);
        EXPECT_NE(entry.named, nullptr);
        EXPECT_EQ(entry.named, communicator->GetService(entry.id));
    }

    for (int id = 0; id < kServiceCount; ++id) {
        SCOPED_TRACE(id);
        Service *service = communicator->GetService(id);
        // An ASSERT, because the next line dereferences the pointer.
        ASSERT_NE(service, nullptr);
        EXPECT_EQ(service->GetServiceId(), id);
    }
    // The eighteen services have ids 0 to 17, so 18 is the first one past the end and must give
    // null.
    EXPECT_EQ(communicator->GetService(18), nullptr);
    ASSERT_NE(communicator->GetService<LoginOperations>(kLoginServiceId), nullptr);
    // The session service exists, but it is not a LoginOperations: the typed lookup answers null
    // for a wrong class instead of casting blindly.
    EXPECT_EQ(communicator->GetService<LoginOperations>(kSessionServiceId), nullptr);
    auto *login = communicator->GetService<CommunicatorService>(kLoginServiceId);
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(login->GetCommunicator(), communicator.get());
    // Read before any sign-in: the state a service starts with depends on the service, 0 for login
    // and -1 for the session.
    EXPECT_EQ(login->GetServiceState(), 0);
    EXPECT_EQ(communicator->GetService<CommunicatorService>(kSessionServiceId)->GetServiceState(), -1);
}
