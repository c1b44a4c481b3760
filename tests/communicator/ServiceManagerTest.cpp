/*
 * Checks how ServiceManager creates, sets up, finds, orders and deletes services, and how service
 * results and status codes are carried and worded. Tests that need to watch the manager pass it a
 * RecordingFactory, whose services write each create, setup, init and delete into the factory's
 * one journal; Entries then pulls out one kind of call, to be compared with ids turned into text
 * by Strings. Since deletions are written to that journal too, a factory must be declared before
 * the manager and read after the manager's block has ended. The other tests use a manager without
 * a factory, or build services and events directly.
 */
#include "ServiceManager.h"

#include "CommunicatorCLStatusCategory.h"
#include "CommunicatorService.h"
#include "LogCapture.h"
#include "Service.h"
#include "ServiceFactory.h"
#include "ServiceResultEvent.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>
#include <vector>

namespace {

// The expected order of all 18 services. Creation, setup and GetServicesAfter are compared with it
// as it stands, deletion and GetServicesBefore with its reverse, so a change in the manager's
// table has to be repeated here.
const std::vector<int> kListOrder = {kLoggerServiceId, kStorageServiceId, kSettingsServiceId, kConfigurationServiceId,
    kOperatorServiceId, kAutoUpdateServiceId, kConnectivityServiceId, kLoginServiceId, kSessionServiceId,
    kErrorLogServiceId, kHistoryServiceId, kLyncPluginServiceId, kContactRepositoriesServiceId, kAddressBookServiceId,
    kCallsServiceId, kAudioDevicesServiceId, kShortMessagesServiceId, kPresenceServiceId};

// Copies the ids out of the manager's list type, in list order, so that gtest can compare them
// with a vector and print both on a mismatch.
std::vector<int> Ids(const CLList<CLInteger> &list)
{
    std::vector<int> ids;
    for (CLInteger *id : list)
        ids.push_back(id->intValue());
    return ids;
}

std::string Text(const CLString &text)
{
    return text.toQString().toStdString();
}

// A service whose setup answers as told and which notes its setup and its end.
class RecordingService : public CommunicatorService
{
public:
    // The journal is borrowed and must outlive the service, because the destructor still writes to
    // it. The -1 handed to the base is the state that GetServiceState reports until one is set.
    RecordingService(int id, ServiceManager *manager, std::vector<std::string> *journal, CLStatusCode setup, bool init)
        : CommunicatorService(id, manager, -1)
        , m_journal(journal)
        , m_setup(setup)
        , m_init(init)
    { }
    ~RecordingService() override { m_journal->push_back("delete " + std::to_string(GetServiceId())); }

    CLStatusCode Setup() override
    {
        m_journal->push_back("setup " + std::to_string(GetServiceId()));
        return m_setup;
    }
    bool Init() override
    {
        // Noted before answering, so a test can tell an Init that was called and refused from one
        // that was never called.
        m_journal->push_back("init " + std::to_string(GetServiceId()));
        return m_init;
    }
    CLStatusCode Start() override { return CLStatusCode(); }
    CLStatusCode Stop() override { return CLStatusCode(); }

private:
    std::vector<std::string> *m_journal;
    CLStatusCode m_setup;
    bool m_init;
};

// Builds RecordingServices; one chosen id may set up badly or not be built at all.
class RecordingFactory : public ServiceFactory
{
public:
    // The call is noted before the refusal is decided, so a refused id leaves a "create" entry but
    // no "setup" or "delete" entry. The result is written on both paths.
    Service *CreateService(int id, ServiceManager *manager, CLStatusCode *result) override
    {
        journal.push_back("create " + std::to_string(id));
        if (id == refusedId) {
            *result = CLStatusCode(SC_NO_MEMORY);
            return nullptr;
        }
        // Only the chosen id gets the special answers; the others set up with success, so a
        // failure in Initialize can be traced to that one service.
        const bool special = id == specialId;
        *result = CLStatusCode();
        return new (std::nothrow) RecordingService(
            id, manager, &journal, special ? specialSetup : CLStatusCode(), special ? specialInit : true);
    }

    // Shared by all services of this factory, which keep a pointer to it; that is why the factory
    // has to live longer than the manager that deletes them.
    std::vector<std::string> journal;
    // With -1, which is no service's id, nothing is refused and nothing is special until a test
    // picks an id.
    int refusedId = -1;
    int specialId = -1;
    CLStatusCode specialSetup;
    bool specialInit = true;
};

std::vector<std::string> Entries(const std::vector<std::string> &journal, const std::string &prefix)
{
    std::vector<std::string> out;
    for (const std::string &entry : journal) {
        // Searching backwards from position 0 can match only at the very start, which makes this a
        // prefix test: "create 3" with the prefix "create " gives "3".
        if (entry.rfind(prefix, 0) == 0)
            out.push_back(entry.substr(prefix.size()));
    }
    return out;
}

std::vector<std::string> Strings(const std::vector<int> &ids)
{
    std::vector<std::string> out;
    for (int id : ids)
        out.push_back(std::to_string(id));
    return out;
}

// Stands in for the Communicator: the manager only keeps the pointer.
Communicator *FakeCommunicator()
{
    // Being static, it gives the same address on each call, which the repeated Initialize and the
    // GetCommunicator comparison rely on. It is no Communicator, so the pointer may be passed on
    // and compared but not used to reach a member.
    static char storage;
    return reinterpret_cast<Communicator *>(&storage);
}

} // namespace

// The lookup needs no manager and no service. Ids without a table entry, such as 25 and -3, come
// back as their decimal text rather than as an empty name.
TEST(ServiceManagerTest, ServicesAreNamedByTheTableAndUnknownIdsByTheirNumber)
{
    struct Case
    {
        int id;
        const char *name;
    } cases[] = {{kStorageServiceId, "Storage"}, {kLoggerServiceId, "Logger"}, {kAutoUpdateServiceId, "Auto Update"},
        {kAddressBookServiceId, "Address-Book"}, {kErrorLogServiceId, "Error Log"},
        {kPresenceServiceId, "Presence (RFC 4235)"}, {kLyncPluginServiceId, "Lync Plugin"}, {25, "25"}, {-3, "-3"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(Text(Service::TableDisplayName(c.id)), c.name);
    }

    // Declared before the service, so it is destroyed after it; the service's destructor still
    // adds "delete 25".
    std::vector<std::string> journal;
    RecordingService named(25, nullptr, &journal, CLStatusCode(), true);
    EXPECT_EQ(Text(named.GetDisplayName()), "25");
}

TEST(ServiceManagerTest, FactoryRefusesIdsOutsideTheTable)
{
    int argc = 1;
    char program[] = "lumadesk";
    char *argv[] = {program, nullptr};
    ServiceManager manager(&argc, argv);
    // 18 lies directly above the ids in use, -1 below them and 100 far outside.
    for (int id : {18, -1, 100}) {
        SCOPED_TRACE(id);
        CLStatusCode result;
        EXPECT_EQ(manager.CreateService(id, &result), nullptr);
        EXPECT_EQ(result, CLStatusCode(SC_NOT_FOUND));
    }
    // Starts as an error, so that the success expected below proves CreateService wrote the
    // result.
    CLStatusCode result(SC_BUG);
    Service *storage = manager.CreateService(kStorageServiceId, &result);
    ASSERT_NE(storage, nullptr);
    EXPECT_TRUE(result.isSuccess());
    EXPECT_EQ(Text(storage->GetDisplayName()), "Storage");
    // A service made by calling CreateService directly belongs to the caller; the manager deletes
    // those that Initialize made.
    delete storage;
}

// The manager is never initialized here: the neighbours come from the fixed order, not from
// services that exist. The given id itself is left out. GetServicesBefore lists the nearest
// neighbour first, so for connectivity it starts with auto update and ends with the logger. An id
// of -1 sets no bound, and gives the whole list in either direction.
TEST(ServiceManagerTest, NeighboursFollowTheListOrder)
{
    ServiceManager manager(nullptr, nullptr);
    struct Case
    {
        const char *name;
        bool after;
        int id;
        std::vector<int> expected;
    } cases[] = {
        {"after -1 is everything", true, -1, kListOrder},
        {"after the last is nothing", true, kPresenceServiceId, {}},
        {"after the session", true, kSessionServiceId,
            {kErrorLogServiceId, kHistoryServiceId, kLyncPluginServiceId, kContactRepositoriesServiceId,
                kAddressBookServiceId, kCallsServiceId, kAudioDevicesServiceId, kShortMessagesServiceId,
                kPresenceServiceId}},
        {"before the first is nothing", false, kLoggerServiceId, {}},
        {"before connectivity", false, kConnectivityServiceId,
            {kAutoUpdateServiceId, kOperatorServiceId, kConfigurationServiceId, kSettingsServiceId, kStorageServiceId,
                kLoggerServiceId}},
        {"before -1 is everything reversed", false, -1,
            {kPresenceServiceId, kShortMessagesServiceId, kAudioDevicesServiceId, kCallsServiceId,
                kAddressBookServiceId, kContactRepositoriesServiceId, kLyncPluginServiceId, kHistoryServiceId,
                kErrorLogServiceId, kSessionServiceId, kLoginServiceId, kConnectivityServiceId, kAutoUpdateServiceId,
                kOperatorServiceId, kConfigurationServiceId, kSettingsServiceId, kStorageServiceId, kLoggerServiceId}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CLList<CLInteger> ids;
        if (c.after)
            manager.GetServicesAfter(ids, c.id);
        else
            manager.GetServicesBefore(ids, c.id);
        EXPECT_EQ(Ids(ids), c.expected);
    }
}

// Option names match without regard to case, and an option takes the next argument whatever it
// looks like. In "-config -opCo KS-ES" the path becomes "-opCo", and KS-ES is then a plain
// argument, so the operator stays empty. An option with nothing after it also leaves its value
// empty.
TEST(ServiceManagerTest, CommandLineGivesOperatorAndConfigurationPath)
{
    struct Case
    {
        const char *name;
        std::vector<std::string> arguments;
        const char *operatorName;
        const char *configurationPath;
    } cases[] = {
        {"both", {"-opCo", "KS-UK", "-config", "/etc/lumadesk/operators.cfg"}, "KS-UK", "/etc/lumadesk/operators.cfg"},
        {"capitals", {"-OPCO", "KS-PT"}, "KS-PT", ""},
        {"option as last argument", {"-opCo"}, "", ""},
        {"value is taken even when it looks like an option", {"-config", "-opCo", "KS-ES"}, "", "-opCo"},
        {"plain arguments are passed over", {"Contacts=x", "-opCo", "DI-DI", "User=y"}, "DI-DI", ""},
        {"unknown options are passed over", {"-write-log", "1", "-config", "a b.cfg"}, "", "a b.cfg"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The first argument is the program's name, as in a real command line.
        std::vector<std::string> storage = {"lumadesk"};
        storage.insert(storage.end(), c.arguments.begin(), c.arguments.end());
        std::vector<char *> argv;
        // These pointers lead into the strings of storage, so storage must not grow or change from
        // here until the manager is done with argv.
        for (std::string &argument : storage)
            argv.push_back(&argument[0]);
        // argv ends with a null pointer that argc does not count: the "both" case has argc 5 and
        // six pointers.
        argv.push_back(nullptr);
        int argc = static_cast<int>(storage.size());
        ServiceManager manager(&argc, argv.data());
        EXPECT_EQ(Text(manager.GetOperatorName()), c.operatorName);
        EXPECT_EQ(Text(manager.GetConfigurationPath()), c.configurationPath);
    }
}

// Besides the order, this pins down that each service is created and set up exactly once, although
// Initialize is called three times.
TEST(ServiceManagerTest, InitializeCreatesAndSetsUpInListOrderAndDeletesInReverse)
{
    RecordingFactory factory;
    {
        // The manager lives in its own block so that its destructor has written the "delete"
        // entries before they are compared below.
        ServiceManager manager(nullptr, nullptr, &factory);
        // The refused call must neither create services nor spoil the next call: the "create"
        // entries below hold the list just once.
        EXPECT_EQ(manager.Initialize(nullptr), CLStatusCode(SC_INVALID_ARGUMENT));
        ASSERT_TRUE(manager.Initialize(FakeCommunicator()).isSuccess());
        EXPECT_EQ(manager.GetCommunicator(), FakeCommunicator());

        // A second call with the same communicator changes nothing.
        const size_t entries = factory.journal.size();
        EXPECT_TRUE(manager.Initialize(FakeCommunicator()).isSuccess());
        EXPECT_EQ(factory.journal.size(), entries);

        for (int id : kListOrder) {
            Service *service = manager.GetService(id);
            ASSERT_NE(service, nullptr);
            EXPECT_EQ(service->GetServiceId(), id);
        }
        EXPECT_EQ(manager.GetService(18), nullptr);
        // GetService returns the plain base type; the links to manager and communicator exist only
        // on a CommunicatorService.
        auto *service = dynamic_cast<CommunicatorService *>(manager.GetService(kLoginServiceId));
        ASSERT_NE(service, nullptr);
        EXPECT_EQ(service->GetServiceManager(), &manager);
        EXPECT_EQ(service->GetCommunicator(), FakeCommunicator());
    }
    EXPECT_EQ(Entries(factory.journal, "create "), Strings(kListOrder));
    EXPECT_EQ(Entries(factory.journal, "setup "), Strings(kListOrder));
    std::vector<int> reversed(kListOrder.rbegin(), kListOrder.rend());
    EXPECT_EQ(Entries(factory.journal, "delete "), Strings(reversed));
}

// PerformSetup asks Init only when Setup answers SC_NOT_IMPLEMENTED, and turns its true into
// success and its false into SC_UNKNOWN. The first two cases give Init the opposite answer to
// Setup, so a wrong use of Init would show in the result as well as in the journal.
TEST(ServiceManagerTest, SetupFallsBackToInitOnlyWhenSetupIsNotImplemented)
{
    struct Case
    {
        const char *name;
        CLStatusCode setup;
        bool init;
        CLStatusCode expected;
        bool initCalled;
    } cases[] = {
        {"setup succeeds", CLStatusCode(), false, CLStatusCode(), false},
        {"setup fails", CLStatusCode(SC_TIMED_OUT), true, CLStatusCode(SC_TIMED_OUT), false},
        {"init succeeds", CLStatusCode(SC_NOT_IMPLEMENTED), true, CLStatusCode(), true},
        {"init fails", CLStatusCode(SC_NOT_IMPLEMENTED), false, CLStatusCode(SC_UNKNOWN), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> journal;
        RecordingService service(kSessionServiceId, nullptr, &journal, c.setup, c.init);
        EXPECT_EQ(service.PerformSetup(), c.expected);
        EXPECT_EQ(Entries(journal, "init ").size(), c.initCalled ? 1u : 0u);
    }
}

// Creation is a complete pass before the first setup, so all 18 services exist although only nine
// were asked to set up. The failing service is among the nine, as its setup is noted before it
// answers.
TEST(ServiceManagerTest, FailedSetupStopsInitializeAndNamesTheService)
{
    LogCapture log;
    RecordingFactory factory;
    factory.specialId = kSessionServiceId;
    // Together with the refusing Init this makes PerformSetup end in SC_UNKNOWN, and that status,
    // not SC_NOT_IMPLEMENTED, is what Initialize returns and logs.
    factory.specialSetup = CLStatusCode(SC_NOT_IMPLEMENTED);
    factory.specialInit = false;
    {
        ServiceManager manager(nullptr, nullptr, &factory);
        EXPECT_EQ(manager.Initialize(FakeCommunicator()), CLStatusCode(SC_UNKNOWN));
    }
    // Every service was created; setup stopped at the session service.
    EXPECT_EQ(Entries(factory.journal, "create ").size(), kListOrder.size());
    EXPECT_EQ(Entries(factory.journal, "setup "),
        Strings({kLoggerServiceId, kStorageServiceId, kSettingsServiceId, kConfigurationServiceId, kOperatorServiceId,
            kAutoUpdateServiceId, kConnectivityServiceId, kLoginServiceId, kSessionServiceId}));
    EXPECT_TRUE(log.contains(QStringLiteral(
        "ERROR | ServiceManager | ServiceManager::Initialize | Failed to setup service 8 'Session': Unknown error "
        "(SC_UNKNOWN)")))
        << log.lines().join(QLatin1Char('\n')).toStdString();
}

// The operator service is fifth in the list. The four before it stay available through GetService
// until the manager goes, the ones after it are never attempted, and no service is set up.
TEST(ServiceManagerTest, FailedCreationStopsInitializeAndKeepsWhatWasCreated)
{
    LogCapture log;
    RecordingFactory factory;
    factory.refusedId = kOperatorServiceId;
    {
        ServiceManager manager(nullptr, nullptr, &factory);
        EXPECT_EQ(manager.Initialize(FakeCommunicator()), CLStatusCode(SC_NO_MEMORY));
        EXPECT_NE(manager.GetService(kConfigurationServiceId), nullptr);
        EXPECT_EQ(manager.GetService(kOperatorServiceId), nullptr);
        EXPECT_EQ(manager.GetService(kAutoUpdateServiceId), nullptr);
    }
    // Five attempts are noted here but only four deletions below, because the refused service
    // never existed.
    EXPECT_EQ(Entries(factory.journal, "create "),
        Strings(
            {kLoggerServiceId, kStorageServiceId, kSettingsServiceId, kConfigurationServiceId, kOperatorServiceId}));
    EXPECT_TRUE(Entries(factory.journal, "setup ").empty());
    EXPECT_EQ(Entries(factory.journal, "delete "),
        Strings({kConfigurationServiceId, kSettingsServiceId, kStorageServiceId, kLoggerServiceId}));
    EXPECT_TRUE(log.contains(QStringLiteral("ERROR | ServiceManager | ServiceManager::Initialize | Failed to create "
                                            "service with ID 3: Not enough memory (SC_NO_MEMORY)")));
}

// SetServiceState hands back the status it was given, which lets a service store its state and
// return its answer in one statement. The default MapStateToError knows no state: it returns false
// and leaves the code as it was.
TEST(ServiceManagerTest, ServicesStoreTheirStateAndAnswerInOneStep)
{
    std::vector<std::string> journal;
    RecordingService service(kLoginServiceId, nullptr, &journal, CLStatusCode(), true);
    EXPECT_EQ(service.GetServiceState(), -1);
    EXPECT_EQ(service.SetServiceState(CLStatusCode(SC_PENDING), 0x0203), CLStatusCode(SC_PENDING));
    EXPECT_EQ(service.GetServiceState(), 0x0203);
    int code = 42;
    EXPECT_FALSE(service.MapStateToError(0x0203, &code));
    EXPECT_EQ(code, 42);
    EXPECT_EQ(service.GetCommunicator(), nullptr);
}

TEST(ServiceManagerTest, ResultEventsTellWhoAnsweredAndHow)
{
    std::vector<std::string> journal;
    RecordingService service(kCallsServiceId, nullptr, &journal, CLStatusCode(), true);
    service.SetServiceState(CLStatusCode(), 0x0105);

    // Built from a service, the event takes the id and the packed state from it and counts as
    // asynchronous.
    ServiceResultEvent fromService(&service, CLStatusCode(SC_TIMED_OUT));
    EXPECT_EQ(fromService.GetType(), ServiceResultEvent::Type);
    EXPECT_EQ(fromService.GetServiceId(), kCallsServiceId);
    EXPECT_EQ(fromService.GetResult(), CLStatusCode(SC_TIMED_OUT));
    EXPECT_TRUE(fromService.IsAsync());
    EXPECT_EQ(fromService.GetServiceState(), 0x0105);

    ServiceResultEvent fromSequence(kConnectivityServiceId, MakeCommunicatorStatus(-5), false);
    // The cast makes this the path a listener takes, which receives only the base type and
    // rebuilds the result event from it; id, result and async flag must survive. No service was
    // involved, so the state is 0.
    const ServiceResultEvent received(static_cast<const CommunicatorEvent &>(fromSequence));
    EXPECT_EQ(received.GetServiceId(), kConnectivityServiceId);
    EXPECT_EQ(received.GetResult(), MakeCommunicatorStatus(-5));
    EXPECT_FALSE(received.IsAsync());
    EXPECT_EQ(received.GetServiceState(), 0);

    // Without a service the id is -1, and the success passed in is replaced by SC_BUG, so a
    // missing sender cannot pass for a good result.
    ServiceResultEvent empty(static_cast<CommunicatorService *>(nullptr), CLStatusCode());
    EXPECT_EQ(empty.GetServiceId(), -1);
    EXPECT_EQ(empty.GetResult(), CLStatusCode(SC_BUG));
    EXPECT_TRUE(empty.IsAsync());
    EXPECT_EQ(empty.GetServiceState(), 0);
}

// Of the service results only 1 and 2 have a meaning of their own; 0 and 3 both become SC_UNKNOWN.
// For communicator codes the sign decides: negative ones are failures, positive ones are warnings
// and count as success. A code without a text shows its number, and reads "Unknown error" even
// when it is positive, like 6.
TEST(ServiceManagerTest, ServiceResultsAndCommunicatorStatusesByCode)
{
    EXPECT_EQ(MakeServiceResult(1), CLStatusCode());
    EXPECT_EQ(MakeServiceResult(2), CLStatusCode(SC_PENDING));
    EXPECT_EQ(MakeServiceResult(0), CLStatusCode(SC_UNKNOWN));
    EXPECT_EQ(MakeServiceResult(3), CLStatusCode(SC_UNKNOWN));

    struct Case
    {
        int code;
        bool success;
        const char *message;
    } cases[] = {
        {-13, false, "LDAP server error (ERR_LDAP_SERVER_FAILED)"},
        {-8, false, "Service temporarily unavailable (ERR_SERVICE_UNAVAILABLE)"},
        {-5, false, "Wrong credentials (ERR_LOGIN_FAILED_CREDENTIALS)"},
        {-1, false, "Unknown error (ERR_UNKNOWN)"},
        {-42, false, "Unknown error (-42)"},
        {1, true, "Unknown warning (WARN_UNKNOWN)"},
        {5, true, "Update is available (WARN_UPDATE_AVAILABLE)"},
        {6, true, "Unknown error (6)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        const CLStatusCode status = MakeCommunicatorStatus(c.code);
        EXPECT_EQ(status.code(), c.code);
        EXPECT_EQ(QLatin1String(status.category()->name()), QLatin1String("CommunicatorLib"));
        EXPECT_EQ(status.isSuccess(), c.success);
        EXPECT_EQ(status.message().toStdString(), c.message);
    }
    // Zero gives the ordinary success status, while 5 stays distinct from a CLStatusCode made from
    // the same number.
    EXPECT_EQ(MakeCommunicatorStatus(0), CLStatusCode());
    EXPECT_NE(MakeCommunicatorStatus(5), CLStatusCode(5));
}
