/*
 * Tests how CallsManager picks, starts and stops its back-end, inside a real Communicator whose
 * other services are stubs built by Factory. A test sets the login name and the operator profile
 * on those stubs, calls Start, looks at what GetCallsOperations returns, and in most cases calls
 * Stop. The static BackEndRecord carries the wanted start result to the fake back-end and brings
 * its observations back. SetUp registers the fake's creator, and the last test removes it to
 * exercise the built-in choice.
 */
#include "CallsManager.h"
#include "CallsManagerCategory.h"
#include "Communicator.h"
#include "LoginNameSource.h"
#include "LoginOperations.h"
#include "MockCallsService.h"
#include "OperatorQuery.h"
#include "ServiceFactory.h"
#include "ServiceId.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Each lifecycle call answers a default status, which counts as success here, so the Communicator
// can initialize without real work.
class NoService : public CommunicatorService
{
public:
    NoService(int id, ServiceManager *manager)
        : CommunicatorService(id, manager, -1)
    { }
    CLStatusCode Setup() override { return CLStatusCode(); }
    CLStatusCode Start() override { return CLStatusCode(); }
    CLStatusCode Stop() override { return CLStatusCode(); }
};

class Login : public NoService, public LoginOperations, public LoginNameSource
{
public:
    explicit Login(ServiceManager *manager)
        : NoService(kLoginServiceId, manager)
    { }
    // Accepts every login and ignores the password. The tests here write name directly instead.
    bool SetCredentials(const CLString &login, const CLString &) override
    {
        name = login;
        return true;
    }
    CLString GetLoginName() const override { return name; }
    CLString name;
};

class Operators : public NoService, public OperatorQuery
{
public:
    explicit Operators(ServiceManager *manager)
        : NoService(kOperatorServiceId, manager)
    { }
    bool IsCurrentOpCo(int index) const override { return index == current; }
    // Public so that a test can switch the profile between two Starts of the same manager.
    int current = 0;
};

// Keeps plain pointers to the two stubs that tests steer. They are null until the Communicator
// asks for those services, and the factory never deletes them.
class Factory : public ServiceFactory
{
public:
    Service *CreateService(int id, ServiceManager *manager, CLStatusCode *result) override
    {
        *result = CLStatusCode();
        switch (id) {
        case kOperatorServiceId:
            return operators = new Operators(manager);
        case kLoginServiceId:
            return login = new Login(manager);
        case kCallsServiceId:
            return new CallsManager(manager);
        default:
            return new NoService(id, manager);
        }
    }
    Operators *operators = nullptr;
    Login *login = nullptr;
};

// A SIP back-end stand-in: a service whose Start answers what the test says.
struct BackEndRecord
{
    // These are static because CallsManager creates the fake through a plain function, leaving the
    // test no instance to set up, and because the counts must outlive the fake.
    static CLStatusCode startResult;
    static bool callServer;
    static int alive;
    static int stops;
};
CLStatusCode BackEndRecord::startResult;
bool BackEndRecord::callServer = false;
int BackEndRecord::alive = 0;
int BackEndRecord::stops = 0;

class FakeSipBackEnd : public NoService, public MockCallsService
{
public:
    explicit FakeSipBackEnd(ServiceManager *manager)
        : NoService(kCallsServiceId, manager)
        , MockCallsService(nullptr)
    {
        ++BackEndRecord::alive;
    }
    ~FakeSipBackEnd() override { --BackEndRecord::alive; }
    CLStatusCode Start() override { return BackEndRecord::startResult; }
    CLStatusCode Stop() override
    {
        ++BackEndRecord::stops;
        // Differs from the default status, so a test can tell the back-end's own stop result from
        // a plain success.
        return CLStatusCode(SC_PENDING);
    }
};

CallsManager::SipBackEnd CreateFake(bool callServer, ServiceManager *manager)
{
    BackEndRecord::callServer = callServer;
    auto *backEnd = new FakeSipBackEnd(manager);
    // One object fills both members, so each call raises alive by one only.
    return CallsManager::SipBackEnd {backEnd, backEnd};
}

class CallsManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_communicator.reset(
            new Communicator(&m_argc, m_argv, CLString(u"Kestrane Lumadesk"), CLString(u"2.0.1"), &m_factory));
        ASSERT_TRUE(m_communicator->Initialize().isSuccess());
        m_calls = m_communicator->GetService<CallsManager>(kCallsServiceId);
        ASSERT_NE(m_calls, nullptr);
        // Statics carry over between tests. alive is not reset, since TearDown requires it to have
        // returned to 0.
        BackEndRecord::startResult = CLStatusCode();
        BackEndRecord::stops = 0;
        CallsManager::RegisterSipBackEnd(&CreateFake);
    }
    void TearDown() override
    {
        // Goes first: a test may end with its back-end still running, and destroying the
        // Communicator must bring alive back to 0 before the check below.
        m_communicator.reset();
        CallsManager::RegisterSipBackEnd(nullptr);
        EXPECT_EQ(BackEndRecord::alive, 0);
    }

    // Eight characters plus the terminating null.
    char m_program[9] = "lumadesk";
    char *m_argv[2] = {m_program, nullptr};
    int m_argc = 1;
    // Declared before m_communicator, which receives its address, so it is destroyed after it.
    Factory m_factory;
    std::unique_ptr<Communicator> m_communicator;
    CallsManager *m_calls = nullptr;
};

} // namespace

TEST_F(CallsManagerTest, ChoosesTheBackEndByAccountAndProfile)
{
    // The first two rows share profile 3: PLINK gets the mock and alice the call server, so the
    // login outranks the profile.
    struct Case
    {
        const char16_t *login;
        int opCo;
        bool mock;
        bool callServer;
    } cases[] = {
        {u"PLINK", 3, true, false},
        {u"alice", 3, false, true},
        {u"alice", 1, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.opCo);
        m_factory.login->name = CLString(c.login);
        m_factory.operators->current = c.opCo;
        // Preset to the opposite of the expected value, so the check passes only if CreateFake
        // really wrote it. For alice with profile 3 it starts false and must become true.
        BackEndRecord::callServer = !c.callServer;
        ASSERT_TRUE(m_calls->Start().isSuccess());
        CallsOperations *operations = m_communicator->GetCallsOperations();
        ASSERT_NE(operations, nullptr);
        // operations is not null here, so a failed cast means that another implementation is
        // running.
        EXPECT_EQ(dynamic_cast<FakeSipBackEnd *>(operations) == nullptr, c.mock);
        if (!c.mock) {
            EXPECT_EQ(BackEndRecord::callServer, c.callServer);
        }
        // The back-end's own stop result comes back; the back-end is gone either way.
        EXPECT_EQ(m_calls->Stop(), c.mock ? CLStatusCode() : CLStatusCode(SC_PENDING));
        EXPECT_EQ(m_communicator->GetCallsOperations(), nullptr);
        EXPECT_EQ(BackEndRecord::alive, 0);
    }
}

TEST_F(CallsManagerTest, BackEndThatFailsToStartIsDestroyedAndItsCodeReturned)
{
    m_factory.login->name = CLString(u"alice");
    m_factory.operators->current = 3;
    BackEndRecord::startResult = MakeCallsManagerStatus(-1);
    EXPECT_EQ(m_calls->Start(), MakeCallsManagerStatus(-1));
    EXPECT_EQ(m_communicator->GetCallsOperations(), nullptr);
    // Checked before Stop, which shows that the failed Start itself destroyed the back-end.
    EXPECT_EQ(BackEndRecord::alive, 0);
    EXPECT_EQ(m_calls->Stop(), CLStatusCode()) << "nothing runs: success";
    EXPECT_EQ(BackEndRecord::stops, 0);

    // A warning code is a success: the back-end runs.
    BackEndRecord::startResult = MakeCallsManagerStatus(1);
    EXPECT_EQ(m_calls->Start(), MakeCallsManagerStatus(1));
    EXPECT_NE(m_communicator->GetCallsOperations(), nullptr);
}

// Without configuration the SIP back-end refuses to start for want of
// feature-code codecs: its code shows which back-end the profile got.
TEST_F(CallsManagerTest, BuiltInChoiceRunsTheCallServerBackEndForItsProfileAndTheKsOneForTheOthers)
{
    // Undoes the registration made by SetUp, so Start falls back to the built-in back-ends.
    CallsManager::RegisterSipBackEnd(nullptr);
    m_factory.login->name = CLString(u"alice");
    for (int opCo : {0, 1, 2, 3}) {
        SCOPED_TRACE(opCo);
        m_factory.operators->current = opCo;
        // Here the KS back-end refuses the feature-code codecs (-3) and the call
        // server's back-end finds no call-server configuration (-1).
        EXPECT_EQ(m_calls->Start(), MakeCallsManagerStatus(opCo == 3 ? -1 : -3));
        EXPECT_EQ(m_communicator->GetCallsOperations(), nullptr);
        EXPECT_TRUE(m_calls->Stop().isSuccess());
    }
}
