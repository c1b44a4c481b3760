#include "Communicator.h"
#include "ServiceId.h"

#include "AsyncTask.h"
#include "AsyncTaskRunner.h"
#include "CommunicatorCLStatusCategory.h"
#include "LogCapture.h"
#include "PoolBlocker.h"
#include "QueuedPoster.h"
#include "ScriptedServices.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::vector<int> kListOrder = {kLoggerServiceId, kStorageServiceId, kSettingsServiceId, kConfigurationServiceId,
    kOperatorServiceId, kAutoUpdateServiceId, kConnectivityServiceId, kLoginServiceId, kSessionServiceId,
    kErrorLogServiceId, kHistoryServiceId, kLyncPluginServiceId, kContactRepositoriesServiceId, kAddressBookServiceId,
    kCallsServiceId, kAudioDevicesServiceId, kShortMessagesServiceId, kPresenceServiceId};

std::vector<std::string> Strings(const std::vector<int> &ids)
{
    std::vector<std::string> out;
    for (int id : ids)
        out.push_back(std::to_string(id));
    return out;
}

std::vector<int> Reversed(std::vector<int> ids)
{
    return std::vector<int>(ids.rbegin(), ids.rend());
}

// The ids of the list up to and including last (none for -1).
std::vector<int> ListUpTo(int last)
{
    std::vector<int> out;
    for (int id : kListOrder) {
        if (last == -1)
            break;
        out.push_back(id);
        if (id == last)
            break;
    }
    return out;
}

// The ids of the list before id.
std::vector<int> ListBefore(int id)
{
    std::vector<int> out = ListUpTo(id);
    out.pop_back();
    return out;
}

// "result <id> sync 0" for each id.
std::vector<std::string> SyncSuccesses(const std::vector<int> &ids)
{
    std::vector<std::string> out;
    for (int id : ids)
        out.push_back("result " + std::to_string(id) + " sync 0");
    return out;
}

std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> out;
    for (const auto &part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

class CommunicatorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestApplication();
        sequencePool.setMaxThreadCount(1);
    }

    void TearDown() override
    {
        // A test that failed half-way may leave blocked calls behind.
        factory->OpenGate();
        // The poster goes last: a sequence may post until the Communicator is gone.
        recorder.reset();
        communicator.reset();
        poster.reset();
    }

    // A Communicator over the scripted services, initialised, with events
    // carried to this thread's event loop unless told otherwise.
    void Build(bool queuedEvents = true, ServiceFactory *serviceFactory = nullptr)
    {
        communicator.reset(new Communicator(&argc, argv, CLString(u"Kestrane Lumadesk"), CLString(u"2.0.1"),
            serviceFactory ? serviceFactory : factory.get(), &sequencePool));
        factory->communicator = communicator.get();
        ASSERT_TRUE(communicator->Initialize().isSuccess());
        if (queuedEvents)
            poster.reset(new QueuedPoster(communicator->GetEventDispatcher()));
        recorder.reset(new EventRecorder(communicator->GetEventDispatcher()));
    }

    int State() const { return communicator->GetState().state; }

    // Runs the event loop until the last event is that state change.
    bool WaitForStateEvent(int state)
    {
        const std::string prefix = "state " + std::to_string(state) + "/";
        return RunEventsUntil([&] {
            const std::vector<std::string> events = recorder->Events();
            return !events.empty() && events.back().rfind(prefix, 0) == 0;
        });
    }

    bool WaitForCall(const std::string &call)
    {
        return RunEventsUntil([&] {
            for (const std::string &entry : factory->Calls(""))
                if (entry == call)
                    return true;
            return false;
        });
    }

    // Lets queued events arrive, for checks that nothing more happens.
    void Settle()
    {
        RunEventsUntil([] { return false; }, 100);
    }

    bool SignIn() { return communicator->StartRegistration(CLString(u"alice"), CLString(u"secret")); }

    int argc = 1;
    char program[9] = "lumadesk";
    char *argv[2] = {program, nullptr};
    std::unique_ptr<ScriptedFactory> factory {new ScriptedFactory};
    // The sequences run here, as on the Communicator's own pool, so that a test can hold them.
    QThreadPool sequencePool;
    std::unique_ptr<Communicator> communicator;
    std::unique_ptr<QueuedPoster> poster;
    std::unique_ptr<EventRecorder> recorder;
};

} // namespace

TEST_F(CommunicatorTest, AllServicesAnsweringAtOnceReportStartingEighteenResultsAndStarted)
{
    // The built-in table (the core's own services, stand-ins for the rest) and the scripted
    // services alike. In the built-in table the call history answers after its first load.
    for (bool builtIn : {true, false}) {
        SCOPED_TRACE(builtIn ? "built-in services" : "scripted services");
        TearDown();
        if (builtIn) {
            communicator.reset(new Communicator(&argc, argv, CLString(u"Kestrane Lumadesk"), CLString(u"2.0.1")));
            ASSERT_TRUE(communicator->Initialize().isSuccess());
            poster.reset(new QueuedPoster(communicator->GetEventDispatcher()));
            recorder.reset(new EventRecorder(communicator->GetEventDispatcher()));
        } else {
            Build();
        }

        ASSERT_TRUE(SignIn());
        ASSERT_TRUE(WaitForStateEvent(Communicator::COMMUNICATOR_STARTED));
        std::vector<std::string> results = SyncSuccesses(kListOrder);
        if (builtIn)
            std::replace(
                results.begin(), results.end(), std::string("result 11 sync 0"), std::string("result 11 async 0"));
        EXPECT_EQ(recorder->Events(), Concat({{"state 1/0"}, results, {"state 2/0"}}));
        EXPECT_EQ(State(), Communicator::COMMUNICATOR_STARTED);
        EXPECT_TRUE(communicator->GetResult().isSuccess());
    }
    EXPECT_EQ(factory->Calls("start "), Strings(kListOrder));
    EXPECT_TRUE(factory->Calls("stop ").empty());
}

TEST_F(CommunicatorTest, SignOutStopsInReverseOrderAndSignInWorksAgain)
{
    Build();
    ASSERT_TRUE(SignIn());
    ASSERT_TRUE(WaitForStateEvent(Communicator::COMMUNICATOR_STARTED));

    ASSERT_TRUE(communicator->StopRegistration());
    ASSERT_TRUE(WaitForStateEvent(Communicator::COMMUNICATOR_STOPPED));
    EXPECT_EQ(factory->Calls("stop "), Strings(Reversed(kListOrder)));
    const std::vector<std::string> events = recorder->Events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(events.end() - 2, events.end()),
        (std::vector<std::string> {"state 3/0", "state 0/0"}));

    ASSERT_TRUE(SignIn());
    ASSERT_TRUE(WaitForStateEvent(Communicator::COMMUNICATOR_STARTED));
    EXPECT_EQ(factory->Calls("start ").size(), 2 * kListOrder.size());
}

TEST_F(CommunicatorTest, FailedStartStopsTheFailingServiceAndThoseBeforeItInReverse)
{
    struct Case
    {
        const char *name;
        int failingId;
        Answer answer;
        bool plain;
        CLStatusCode failure; // the result the service answers or posts
        int serviceState; // the packed state it leaves
        int errorCode; // the Communicator error expected
        CLStatusCode result; // GetResult expected
    } cases[] = {
        {"pending login refused", kLoginServiceId, Answer::Pending, false, CLStatusCode(SC_UNKNOWN),
            kCredentialsRefusedState, kCredentialsRefusedError, MakeCommunicatorStatus(kCredentialsRefusedError)},
        {"pending login times out", kLoginServiceId, Answer::Pending, false, CLStatusCode(SC_TIMED_OUT), 0x0102, -1,
            CLStatusCode(SC_TIMED_OUT)},
        {"session fails at once", kSessionServiceId, Answer::Failure, false, CLStatusCode(SC_UNKNOWN), -1, -1,
            MakeCommunicatorStatus(-1)},
        {"operator fails at once", kOperatorServiceId, Answer::Failure, true, CLStatusCode(SC_NOT_FOUND), 0, -8,
            CLStatusCode(SC_NOT_FOUND)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        factory.reset(new ScriptedFactory);
        factory->scripts[c.failingId] = Script {c.answer, Answer::Success, c.failure, c.plain};
        Build();

        ASSERT_TRUE(SignIn());
        if (c.answer == Answer::Pending) {
            ASSERT_TRUE(WaitForCall("start " + std::to_string(c.failingId)));
            Settle();
            EXPECT_EQ(State(), Communicator::COMMUNICATOR_STARTING);
            factory->service(c.failingId)->Finish(c.failure, c.serviceState);
        }
        ASSERT_TRUE(WaitForStateEvent(Communicator::COMMUNICATOR_STOPPED));

        const std::vector<int> before = ListBefore(c.failingId);
        EXPECT_EQ(factory->Calls("start "), Strings(ListUpTo(c.failingId)));
        // The failing service may have done part of its start: it is stopped
        // too, after its failure was recorded (the record keeps its state).
        EXPECT_EQ(factory->Calls("stop "), Strings(Reversed(ListUpTo(c.failingId))));

        const std::string failingResult = "result " + std::to_string(c.failingId)
            + (c.answer == Answer::Pending ? " async " : " sync ") + std::to_string(c.failure.code());
        EXPECT_EQ(recorder->Events(),
            Concat(
                {{"state 1/0"}, SyncSuccesses(before), {failingResult}, {"state 0/" + std::to_string(c.errorCode)}}));

        const Communicator::StateRecord record = communicator->GetState();
        EXPECT_EQ(record.state, Communicator::COMMUNICATOR_STOPPED);
        EXPECT_EQ(record.failedServiceId, c.failingId);
        EXPECT_EQ(record.failedServiceState, c.plain ? 0 : c.serviceState);
        EXPECT_EQ(record.errorCode, c.errorCode);
        EXPECT_EQ(communicator->GetResult(), c.result);

        for (const JournalEntry &entry : factory->Journal()) {
            if (entry.what.rfind("stop ", 0) != 0)
                continue;
            SCOPED_TRACE(entry.what);
            // The services are stopped while the start counts as aborted...
            EXPECT_EQ(entry.stateSeen, Communicator::COMMUNICATOR_START_ABORT);
            // ...on the pool, also after a pending result the GUI thread
            // dispatched: no service's Stop holds the window.
            EXPECT_FALSE(entry.onMainThread);
        }
    }
}

TEST_F(CommunicatorTest, AbortWhileAStartIsPendingStopsEveryServiceOnceAndDropsTheLateResult)
{
    factory->scripts[kLoginServiceId] = Script {Answer::Pending};
    factory->scripts[kOperatorServiceId] = Script {Answer::Success, Answer::Pending};
    Build();

    ASSERT_TRUE(SignIn());
    ASSERT_TRUE(WaitForCall("start 7"));
    Settle();
    ASSERT_EQ(State(), Communicator::COMMUNICATOR_STARTING);

    ASSERT_TRUE(communicator->StopRegistration());
    ASSERT_TRUE(WaitForCall("stop 3"));
    Settle();
    EXPECT_EQ(State(), Communicator::COMMUNICATOR_STOPPING);

    // The aborted start's late answer neither starts a second stop pass nor
    // continues the start.
    factory->service(kLoginServiceId)->Finish(CLStatusCode());
    Settle();
    EXPECT_EQ(State(), Communicator::COMMUNICATOR_STOPPING);
    EXPECT_EQ(factory->Calls("stop ").back(), "3");

    factory->service(kOperatorServiceId)->Finish(CLStatusCode());
    ASSERT_TRUE(WaitForStateEvent(Communicator::COMMUNICATOR_STOPPED));
    EXPECT_EQ(factory->Calls("stop "), Strings(Reversed(kListOrder)));
    EXPECT_EQ(factory->Calls("start "), Strings(ListUpTo(kLoginServiceId)));
    EXPECT_TRUE(communicator->GetResult().isSuccess());
    EXPECT_EQ(communicator->GetState().errorCode, 0);

    // Answers that nobody waits for any more are dropped.
    factory->service(kLoginServiceId)->Finish(CLStatusCode(SC_TIMED_OUT));
    Settle();
    EXPECT_EQ(State(), Communicator::COMMUNICATOR_STOPPED);
    EXPECT_EQ(factory->Calls("stop ").size(), kListOrder.size());

    const std::vector<std::string> events = recorder->Events();
    EXPECT_EQ(std::count(events.begin(), events.end(), std::string("state 3/0")), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), std::string("state 0/0")), 1);
}

TEST_F(CommunicatorTest, StopDuringARunningStartStopsWhatStartedAndNothingTwice)
{
    // The start is held inside one service's Start when the user signs out.
    for (int blockedId : {kLoggerServiceId, kConfigurationServiceId, kPresenceServiceId}) {
        SCOPED_TRACE(blockedId);
        TearDown();
        factory.reset(new ScriptedFactory);
        factory->scripts[blockedId] = Script {Answer::Block};
        Build();

        ASSERT_TRUE(SignIn());
        ASSERT_TRUE(factory->WaitForEntry("start " + std::to_string(blockedId)));
        EXPECT_TRUE(communicator->StopRegistration());
        EXPECT_EQ(State(), Communicator::COMMUNICATOR_START_ABORT);
        EXPECT_FALSE(communicator->StopRegistration());
        EXPECT_FALSE(SignIn());

        factory->OpenGate();
        ASSERT_TRUE(WaitForStateEvent(Communicator::COMMUNICATOR_STOPPED));

        // Every service that started is stopped once, the one that was
        // starting included, and only after its Start returned.
        const std::vector<int> started = ListUpTo(blockedId);
        EXPECT_EQ(factory->Calls("start "), Strings(started));
        EXPECT_EQ(factory->Calls("stop "), Strings(Reversed(started)));
        std::vector<std::string> order;
        for (const JournalEntry &entry : factory->Journal())
            order.push_back(entry.what);
        const std::string returned = "return start " + std::to_string(blockedId);
        const std::string stopped = "stop " + std::to_string(blockedId);
        EXPECT_LT(std::find(order.begin(), order.end(), returned), std::find(order.begin(), order.end(), stopped));

        EXPECT_EQ(recorder->Events(), Concat({{"state 1/0"}, SyncSuccesses(started), {"state 0/-1"}}));
        EXPECT_EQ(communicator->GetResult(), CLStatusCode(SC_ABORTED));
        EXPECT_EQ(communicator->GetState().failedServiceId, blockedId);
    }
}

// Signs out from the line that tells that the start ended: it is written on the
// sequence's thread as the started state is taken, the last moment a sign-out can
// come before the start is over.
class SignOutWhenStarted : public LogCapture
{
public:
    explicit SignOutWhenStarted(Communicator *communicator)
        : LogCapture(Deferred)
        , m_communicator(communicator)
    {
        startCapturing();
    }
    ~SignOutWhenStarted() override { stopCapturing(); }

    void info(const CLString &tag, const CLString &operation, const CLString &message) override
    {
        if (message.toQString().contains(QStringLiteral("STATE_STARTED")) && !signedOut.exchange(true))
            accepted = m_communicator->StopRegistration();
        LogCapture::info(tag, operation, message);
    }

    std::atomic<bool> signedOut {false};
    std::atomic<bool> accepted {false};

private:
    Communicator *m_communicator;
};

TEST_F(CommunicatorTest, ASignOutAcceptedAsTheStartEndsStopsEveryService)
{
    Build();
    SignOutWhenStarted signOut(communicator.get());
    ASSERT_TRUE(SignIn());
    ASSERT_TRUE(WaitForStateEvent(Communicator::COMMUNICATOR_STOPPED)) << "still in state " << State();
    EXPECT_TRUE(signOut.signedOut);
    EXPECT_TRUE(signOut.accepted);
    EXPECT_EQ(factory->Calls("stop "), Strings(Reversed(kListOrder)));
}

TEST_F(CommunicatorTest, StopDuringAStartThatThenAnswersPendingStopsWithoutWaitingForItsResult)
{
    // The user signs out while the login service's Start runs; it then answers
    // that its result follows, and that result never comes.
    factory->scripts[kLoginServiceId] = Script {Answer::BlockThenPending};
    Build();

    ASSERT_TRUE(SignIn());
    ASSERT_TRUE(factory->WaitForEntry("start 7"));
    EXPECT_TRUE(communicator->StopRegistration());
    EXPECT_EQ(State(), Communicator::COMMUNICATOR_START_ABORT);
    factory->OpenGate();
    ASSERT_TRUE(WaitForStateEvent(Communicator::COMMUNICATOR_STOPPED));

    // The pending service is stopped too, after its Start returned.
    const std::vector<int> called = ListUpTo(kLoginServiceId);
    EXPECT_EQ(factory->Calls("start "), Strings(called));
    EXPECT_EQ(factory->Calls("stop "), Strings(Reversed(called)));
    std::vector<std::string> order;
    for (const JournalEntry &entry : factory->Journal())
        order.push_back(entry.what);
    EXPECT_LT(std::find(order.begin(), order.end(), "return start 7"), std::find(order.begin(), order.end(), "stop 7"));
    EXPECT_EQ(communicator->GetResult(), CLStatusCode(SC_ABORTED));

    // Signed out for good: a second sign-out has nothing to do and a new sign-in runs.
    EXPECT_TRUE(communicator->StopRegistration());
    ASSERT_TRUE(SignIn());
    ASSERT_TRUE(RunEventsUntil([&] { return factory->Calls("return start ").size() == 2; }));
    factory->service(kLoginServiceId)->Finish(CLStatusCode());
    ASSERT_TRUE(WaitForStateEvent(Communicator::COMMUNICATOR_STARTED));
    EXPECT_EQ(factory->Calls("start ").size(), called.size() + kListOrder.size());
}

TEST_F(CommunicatorTest, AFailureMetAfterTheSignOutEndsTheStartAsTheSignOut)
{
    // The user signs out while the login service's Start runs (its request
    // sent); how that Start then ends must not change what the sign-out does.
    const struct
    {
        const char *name;
        Answer start;
        bool abortPostsFailure; // the cancelled request reports before the Start returns
    } cases[] = {
        {"the abort is seen first", Answer::BlockThenPending, false},
        {"the cancelled request's failure comes as the start's result", Answer::BlockThenPending, true},
        {"the start answers a failure", Answer::BlockThenFailure, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        factory.reset(new ScriptedFactory);
        factory->scripts[kLoginServiceId] = Script {c.start, Answer::Success, CLStatusCode(SC_TIMED_OUT)};
        if (c.abortPostsFailure)
            factory->onAbort
                = [this] { factory->service(kLoginServiceId)->Finish(CLStatusCode(SC_TIMED_OUT), 0x0102); };
        // Events dispatched on the posting thread: the failure reaches the
        // Communicator inside the sign-out, while the Start still runs.
        Build(false);

        ASSERT_TRUE(SignIn());
        ASSERT_TRUE(factory->WaitForEntry("start 7"));
        ASSERT_TRUE(communicator->StopRegistration());
        EXPECT_EQ(recorder->Seen("result 7 async " + std::to_string(SC_TIMED_OUT)), c.abortPostsFailure);
        factory->OpenGate();
        ASSERT_TRUE(WaitForStateEvent(Communicator::COMMUNICATOR_STOPPED)) << "state " << State();

        // What was called is stopped, the login service included; the outcome is the sign-out's.
        const std::vector<int> called = ListUpTo(kLoginServiceId);
        EXPECT_EQ(factory->Calls("start "), Strings(called));
        EXPECT_EQ(factory->Calls("stop "), Strings(Reversed(called)));
        const Communicator::StateRecord record = communicator->GetState();
        EXPECT_EQ(record.state, Communicator::COMMUNICATOR_STOPPED);
        EXPECT_EQ(communicator->GetResult(), CLStatusCode(SC_ABORTED));
        EXPECT_EQ(record.failedServiceId, kConnectivityServiceId);
        EXPECT_EQ(record.errorCode, -1);
        EXPECT_EQ(recorder->Events().back(), "state 0/-1");
    }
}

TEST_F(CommunicatorTest, ASignOutDuringAnUpdateOfferStopsTheUpdateServiceWithThoseBeforeIt)
{
    // The start waits for the user's answer to an update offer; the sign-out
    // refuses the offer, whose result then ends the start.
    factory->scripts[kAutoUpdateServiceId] = Script {Answer::Pending};
    factory->scripts[kAutoUpdateServiceId].offersUpdate = true;
    Build();

    ASSERT_TRUE(SignIn());
    ASSERT_TRUE(WaitForCall("start 5"));
    Settle();
    ASSERT_TRUE(communicator->StopRegistration());
    ASSERT_TRUE(WaitForStateEvent(Communicator::COMMUNICATOR_STOPPED));
    EXPECT_EQ(factory->Calls("reject "), std::vector<std::string> {"5"});
    EXPECT_EQ(factory->Calls("stop "), Strings(Reversed(ListUpTo(kAutoUpdateServiceId))));
    EXPECT_NE(communicator->GetResult(), CLStatusCode(SC_UPDATE_REQUIRED));
}

TEST_F(CommunicatorTest, SignInAndSignOutAnswerByState)
{
    enum Setup { NotInitialized, Stopped, StartRequested, Starting, Started, StopRequested, Stopping, StartAborted };
    struct Case
    {
        const char *name;
        Setup setup;
        int state;
        bool startAnswer;
        int stateAfterStart;
        bool stopAnswer;
        int stateAfterStop;
        bool stopAbortsRequests; // the connectivity service's web requests are cut
    } cases[] = {
        {"not initialised", NotInitialized, -1, false, -1, false, -1, false},
        {"stopped", Stopped, 0, true, 6, true, 0, false},
        {"start requested", StartRequested, 6, true, 6, true, 0, false},
        {"starting", Starting, 1, true, 1, true, 5, true},
        {"started", Started, 2, true, 2, true, 5, true},
        {"stop requested", StopRequested, 5, false, 5, false, 5, false},
        {"stopping", Stopping, 3, false, 3, true, 3, false},
        {"start aborted", StartAborted, 4, false, 4, false, 4, false},
    };

    for (const Case &c : cases) {
        for (bool signIn : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (signIn ? ", sign in" : ", sign out"));
            TearDown();
            factory.reset(new ScriptedFactory);
            if (c.setup == Starting)
                factory->scripts[kLoginServiceId] = Script {Answer::Pending};
            if (c.setup == Stopping)
                factory->scripts[kOperatorServiceId] = Script {Answer::Success, Answer::Pending};
            if (c.setup == StartAborted)
                factory->scripts[kSessionServiceId] = Script {Answer::Failure, Answer::Success};
            if (c.setup == StartAborted)
                factory->scripts[kOperatorServiceId] = Script {Answer::Success, Answer::Pending};

            if (c.setup == NotInitialized) {
                communicator.reset(new Communicator(
                    &argc, argv, CLString(u"Kestrane Lumadesk"), CLString(u"2.0.1"), factory.get(), &sequencePool));
                recorder.reset(new EventRecorder(communicator->GetEventDispatcher()));
            } else {
                Build();
            }

            std::unique_ptr<PoolBlocker> blocker;
            switch (c.setup) {
            case StartRequested:
                blocker.reset(new PoolBlocker(&sequencePool));
                ASSERT_TRUE(SignIn());
                break;
            case Starting:
                ASSERT_TRUE(SignIn());
                ASSERT_TRUE(WaitForCall("start 7"));
                break;
            case Started:
            case StopRequested:
            case Stopping:
                ASSERT_TRUE(SignIn());
                ASSERT_TRUE(WaitForStateEvent(Communicator::COMMUNICATOR_STARTED));
                if (c.setup == StopRequested)
                    blocker.reset(new PoolBlocker(&sequencePool));
                if (c.setup != Started) {
                    ASSERT_TRUE(communicator->StopRegistration());
                }
                if (c.setup == Stopping) {
                    ASSERT_TRUE(WaitForCall("stop 3"));
                }
                break;
            case StartAborted:
                ASSERT_TRUE(SignIn());
                ASSERT_TRUE(WaitForCall("stop 3"));
                break;
            default:
                break;
            }
            Settle();
            ASSERT_EQ(State(), c.state);

            // Hold the pool, so that a queued sequence cannot move the state on.
            if (!blocker)
                blocker.reset(new PoolBlocker(&sequencePool));
            if (signIn) {
                EXPECT_EQ(SignIn(), c.startAnswer);
                EXPECT_EQ(State(), c.stateAfterStart);
            } else {
                const size_t abortsBefore = factory->Calls("abort ").size();
                EXPECT_EQ(communicator->StopRegistration(), c.stopAnswer);
                EXPECT_EQ(State(), c.stateAfterStop);
                const std::vector<std::string> aborts = factory->Calls("abort ");
                EXPECT_EQ(aborts.size() - abortsBefore, c.stopAbortsRequests ? 1u : 0u);
                if (c.stopAbortsRequests && !aborts.empty()) {
                    EXPECT_EQ(aborts.back(), "6");
                }
            }
            blocker.reset();
        }
    }
}

TEST_F(CommunicatorTest, ResultPostedBeforeItsStartReturnedLetsTheStartGoOn)
{
    // Without a poster the service's own event is dispatched inside its Start,
    // on the pool thread that runs the start.
    factory->scripts[kLoginServiceId] = Script {Answer::Early};
    Build(false);

    ASSERT_TRUE(SignIn());
    ASSERT_TRUE(RunEventsUntil([&] { return recorder->Seen("state 2/0"); }));
    EXPECT_EQ(factory->Calls("start "), Strings(kListOrder));
    EXPECT_TRUE(recorder->Seen("result 7 async 0"));
    EXPECT_FALSE(recorder->Seen("result 7 sync 0"));
}

TEST_F(CommunicatorTest, ForcedQuitDuringAStartWaitsForTheRunningServiceAndStartsNoOther)
{
    factory->scripts[kConfigurationServiceId] = Script {Answer::Block};
    Build();
    ASSERT_TRUE(SignIn());
    ASSERT_TRUE(factory->WaitForEntry("start 2"));

    std::thread opener([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        factory->OpenGate();
    });
    recorder.reset();
    communicator.reset();
    opener.join();

    std::vector<std::string> order;
    for (const JournalEntry &entry : factory->Journal())
        order.push_back(entry.what);
    std::vector<std::string> expected = {"start 4", "start 0", "start 1", "start 2", "return start 2"};
    for (int id : Reversed(kListOrder))
        expected.push_back("delete " + std::to_string(id));
    EXPECT_EQ(order, expected);
}

namespace {

// Work that belongs to a service and waits at the factory's gate.
class GatedTask : public AsyncTask
{
public:
    explicit GatedTask(ScriptedFactory *factory)
        : m_factory(factory)
    { }
    bool Execute() override
    {
        m_factory->Note("execute", -9);
        m_factory->WaitAtGate();
        m_factory->Note("execute returns", -9);
        return true;
    }

private:
    ScriptedFactory *m_factory;
};

} // namespace

TEST_F(CommunicatorTest, ForcedQuitWaitsForARunningTaskBeforeTheServicesGo)
{
    Build();
    GatedTask task(factory.get());
    ASSERT_TRUE(communicator->GetAsyncTaskRunner()->Schedule(&task));
    ASSERT_TRUE(factory->WaitForEntry("execute"));

    std::thread opener([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        factory->OpenGate();
    });
    recorder.reset();
    communicator.reset();
    opener.join();

    std::vector<std::string> order;
    for (const JournalEntry &entry : factory->Journal())
        order.push_back(entry.what);
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ(order[0], "execute");
    EXPECT_EQ(order[1], "execute returns");
    EXPECT_EQ(order[2], "delete 16");
}
