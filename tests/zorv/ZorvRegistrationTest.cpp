// Registration against sipp acting as the registrar on 127.0.0.1.

#include "HeldRegistrar.h"
#include "PjprojectTsanSuppressions.h"
#include "RegistrarScenario.h"
#include "SippPeer.h"
#include "ZorvRecorder.h"
#include "zorv_p.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

// A registrar that rejects every answer with a fresh challenge, as a server does when
// the password is wrong; a REGISTER after the second challenge is unexpected and
// fails the run.
const char kRejectingRegistrar[] = R"(<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="rejecting registrar">
  <recv request="REGISTER" />
  <send><![CDATA[
      SIP/2.0 401 Unauthorized
      [last_Via:]
      [last_From:]
      [last_To:];tag=[pid]SIPpTag[call_number]
      [last_Call-ID:]
      [last_CSeq:]
      WWW-Authenticate: Digest realm="lumadesk.test", nonce="[pid]first", qop="auth"
      Content-Length: 0
  ]]></send>
  <recv request="REGISTER" />
  <send><![CDATA[
      SIP/2.0 401 Unauthorized
      [last_Via:]
      [last_From:]
      [last_To:];tag=[pid]SIPpTag[call_number]
      [last_Call-ID:]
      [last_CSeq:]
      WWW-Authenticate: Digest realm="lumadesk.test", nonce="[pid]second", qop="auth"
      Content-Length: 0
  ]]></send>
  <pause milliseconds="1500"/>
</scenario>
)";

// Gives each test an empty recorder and a freshly initialized stack, and waits at the end until
// that stack is gone. Without the wait, the next test's initialize could still meet the old stack
// and be refused.
class ZorvRegistrationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Cleared before initialize, so whatever the stack reports while starting is kept for this
        // test.
        ZorvRecorder::reset();
        zorv_softphone_callbacks callbacks = ZorvRecorder::callbacks();
        ASSERT_EQ(initialize(&callbacks), ZORV_SUCCESS);
    }

    void TearDown() override
    {
        // A registered stack finishes its teardown on its own thread.
        disconnect();
        EXPECT_EQ(zorv_wait_for_teardown(5000), ZORV_SUCCESS);
    }

    static int registerWith(const SippPeer &registrar, const char16_t *password, const std::string &uriParameters = "")
    {
        return registerWith(registrar.port(), password, uriParameters);
    }

    static int registerWith(int registrarPort, const char16_t *password, const std::string &uriParameters = "")
    {
        std::string uri = "alice@127.0.0.1:" + std::to_string(registrarPort) + uriParameters;
        // Widening character by character is correct only because the URI is plain ASCII.
        std::u16string sipUri(uri.begin(), uri.end());
        return zorv_register(u"alice", sipUri.c_str(), password, u"lumadesk.test", u"", 0, 0, 0, u"PCMU PCMA", 0,
            nullptr, 0, nullptr, nullptr);
    }

    static int connectionEventCount(int state)
    {
        int count = 0;
        for (const ConnectionEvent &event : ZorvRecorder::connectionEvents())
            count += event.state == state;
        return count;
    }
};

TEST_F(ZorvRegistrationTest, AnswersTheChallengeRefreshesAtHalfTimeAndUnregisters)
{
    SippPeer registrar(registrarScenario(true, 0));
    ASSERT_TRUE(registrar.startServer());
    // Set before registering so that the first REGISTER already uses it. 14 seconds keeps the two
    // refresh rules apart (7 against 9) and is short enough to sit through a refresh.
    zorv_set_registration_timeout(14, true);

    ASSERT_EQ(registerWith(registrar, u"secret"), ZORV_SUCCESS);
    ASSERT_TRUE(ZorvRecorder::waitForConnectionEvents(1, 10000)) << registrar.diagnostics();
    EXPECT_EQ(ZorvRecorder::connectionEvents()[0].state, DEVICE_CONNECTED);
    EXPECT_EQ(ZorvRecorder::connectionEvents()[0].lastStatus, 200);

    // Half of the granted 14 seconds, not 14 - 5.
    pjsua_acc_info account;
    ASSERT_EQ(pjsua_acc_get_info(pjsua_acc_get_default(), &account), PJ_SUCCESS);
    // A refresh due after 14 - 5 = 9 seconds would break the upper bound. The lower bound allows
    // for up to two seconds passing between the answer and this query.
    EXPECT_LE(account.expires, 7u);
    EXPECT_GE(account.expires, 5u);
    EXPECT_EQ(zorv_register(u"alice", u"alice@127.0.0.1", u"secret", u"lumadesk.test", u"", 0, 0, 0, u"PCMU", 0,
                  nullptr, 0, nullptr, nullptr),
        ZORV_ERR_ALREADY_REGISTERED);

    // The refresh goes out after seven seconds and posts nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(8000));
    // Eight seconds is past the refresh at seven and well before the next one, so a refresh that
    // posted an event would make the count 2.
    EXPECT_EQ(ZorvRecorder::connectionEvents().size(), 1u);

    ASSERT_EQ(unregister(), ZORV_SUCCESS);
    // unregister returns before the registrar has answered; the DISCONNECTED event marks the
    // answer, and only after it are the account and its transport expected to be gone.
    ASSERT_TRUE(ZorvRecorder::waitForConnectionEvents(2, 10000)) << registrar.diagnostics();
    EXPECT_EQ(ZorvRecorder::connectionEvents()[1].state, DEVICE_DISCONNECTED);
    EXPECT_EQ(ZorvRecorder::connectionEvents()[1].lastStatus, 200);
    EXPECT_EQ(registrar.wait(10000), 0) << registrar.diagnostics();
    EXPECT_EQ(unregister(), ZORV_ERR_NOT_REGISTERED);
    EXPECT_EQ(zorv_internal::state().transportId.load(), PJSUA_INVALID_ID);
    EXPECT_EQ(pjsua_acc_get_count(), 0u);
}

// A registration asked for while the first REGISTER still waits for its answer is
// refused, as one asked for once registered is: the registrar meets one line.
TEST_F(ZorvRegistrationTest, ASecondRegistrationWhileTheFirstIsPendingIsRefused)
{
    HeldRegistrar registrar;
    ASSERT_TRUE(registrar.start());
    // Held before the first REGISTER goes out, so no answer can slip through before the second
    // attempt.
    registrar.hold();
    ASSERT_EQ(registerWith(registrar.port(), u"secret"), ZORV_SUCCESS);
    // Once the registrar holds the request, the first registration is certainly pending, and the
    // next call cannot pass merely by being early.
    ASSERT_TRUE(registrar.waitForHeld(1, 10000)) << registrar.diagnostics();
    EXPECT_EQ(registerWith(registrar.port(), u"secret"), ZORV_ERR_ALREADY_REGISTERED);
    // The refusal reaches the caller as a return value alone, and the pending registration has
    // nothing to report yet.
    EXPECT_TRUE(ZorvRecorder::connectionEvents().empty());

    registrar.release();
    ASSERT_TRUE(ZorvRecorder::waitForConnectionEvents(1, 10000)) << registrar.diagnostics();
    EXPECT_EQ(ZorvRecorder::connectionEvents()[0].state, DEVICE_CONNECTED);
    // One contact here and one registration in the final count show that the refused call never
    // reached the registrar.
    EXPECT_EQ(registrar.contacts(), 1);
    ASSERT_EQ(unregister(), ZORV_SUCCESS);
    ASSERT_TRUE(ZorvRecorder::waitForConnectionEvents(2, 10000)) << registrar.diagnostics();
    EXPECT_TRUE(registrar.waitForContacts(0, 10000)) << registrar.diagnostics();
    EXPECT_EQ(registrar.registrations(), 1) << registrar.diagnostics();
    EXPECT_EQ(pjsua_acc_get_count(), 0u);
}

TEST_F(ZorvRegistrationTest, WrongPasswordEndsAfterOneRetryAndTheNextRegistrationCountsAgain)
{
    {
        SippPeer registrar(kRejectingRegistrar);
        ASSERT_TRUE(registrar.startServer());
        ASSERT_EQ(registerWith(registrar, u"wrong"), ZORV_SUCCESS);
        ASSERT_TRUE(ZorvRecorder::waitForConnectionEvents(1, 10000)) << registrar.diagnostics();
        // The script's closing pause keeps sipp listening for 1.5 seconds after the second 401, so
        // a third REGISTER would arrive in time to fail this wait.
        EXPECT_EQ(registrar.wait(10000), 0) << registrar.diagnostics();
    }
    std::vector<ConnectionEvent> events = ZorvRecorder::connectionEvents();
    // One event for the whole exchange: the first challenge is answered silently and only the
    // final failure is reported.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].state, DEVICE_DISCONNECTED);
    // The status is the stack's own error for refused credentials, not the 401 of the answer.
    EXPECT_EQ(events[0].lastStatus, PJSIP_EFAILEDCREDENTIAL);
    EXPECT_EQ(zorv_internal::state().transportId.load(), PJSUA_INVALID_ID);

    // The next registration gets its one authenticated attempt again.
    SippPeer registrar(registrarScenario(false, 0));
    ASSERT_TRUE(registrar.startServer());
    ASSERT_EQ(registerWith(registrar, u"secret"), ZORV_SUCCESS);
    // The recorder was not reset, so the failure above is still event 0 and this registration's
    // outcome is event 1.
    ASSERT_TRUE(ZorvRecorder::waitForConnectionEvents(2, 10000)) << registrar.diagnostics();
    EXPECT_EQ(ZorvRecorder::connectionEvents()[1].state, DEVICE_CONNECTED);
    ASSERT_EQ(unregister(), ZORV_SUCCESS);
    EXPECT_EQ(registrar.wait(10000), 0) << registrar.diagnostics();
}

TEST_F(ZorvRegistrationTest, DisconnectWhileRegisteredDestroysTheStackOnlyAfterTheUnregisterIsAnswered)
{
    // The second argument is the time in milliseconds by which the un-REGISTER's answer is held
    // back.
    SippPeer registrar(registrarScenario(false, 800));
    ASSERT_TRUE(registrar.startServer());
    ASSERT_EQ(registerWith(registrar, u"secret"), ZORV_SUCCESS);
    ASSERT_TRUE(ZorvRecorder::waitForConnectionEvents(1, 10000)) << registrar.diagnostics();

    // disconnect returns while the un-REGISTER is still unanswered; zorv_wait_for_teardown is what
    // waits for the end.
    ASSERT_EQ(disconnect(), ZORV_SUCCESS);
    // The registrar holds its answer back: the stack is still there.
    zorv_softphone_callbacks callbacks = ZorvRecorder::callbacks();
    EXPECT_EQ(initialize(&callbacks), ZORV_ERR_ALREADY_INITIALIZED);

    auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(zorv_wait_for_teardown(5000), ZORV_SUCCESS);
    // The clock starts only after disconnect and the refused initialize, which already used up
    // part of the 800 ms, so the bound is a lower 500.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500)) << "waited for the answer";
    // A completed teardown leaves zorv ready to start again, and TearDown then has a stack to take
    // down.
    EXPECT_EQ(initialize(&callbacks), ZORV_SUCCESS);
    EXPECT_EQ(registrar.wait(10000), 0) << registrar.diagnostics();
}

TEST_F(ZorvRegistrationTest, WaitingForTheTeardownGivesUpAnUnansweredUnregister)
{
    EXPECT_EQ(zorv_wait_for_teardown(0), ZORV_ERR_ALREADY_INITIALIZED) << "up, and nothing to wait for";
    SippPeer registrar(registrarScenario(false, 6000));
    ASSERT_TRUE(registrar.startServer());
    ASSERT_EQ(registerWith(registrar, u"secret"), ZORV_SUCCESS);
    ASSERT_TRUE(ZorvRecorder::waitForConnectionEvents(1, 10000)) << registrar.diagnostics();

    ASSERT_EQ(disconnect(), ZORV_SUCCESS);
    auto started = std::chrono::steady_clock::now();
    // The 300 ms run out long before the answer is due. The stack is then destroyed without it,
    // and the result is still ZORV_SUCCESS because the stack is down.
    EXPECT_EQ(zorv_wait_for_teardown(300), ZORV_SUCCESS);
    // 4500 ms lies between the 300 ms wait and the 6 s answer, which leaves the destruction itself
    // ample time on a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(4500)) << "not the 6 s answer";
    EXPECT_TRUE(ZorvRecorder::logged(u"zorv_wait_for_teardown: no answer to the unregister, tearing down now"));
    // Once the stack is down, even a wait of zero succeeds, unlike the same call at the top of the
    // test with the stack up.
    EXPECT_EQ(zorv_wait_for_teardown(0), ZORV_SUCCESS) << "down";
    zorv_softphone_callbacks callbacks = ZorvRecorder::callbacks();
    EXPECT_EQ(initialize(&callbacks), ZORV_SUCCESS);
    // The one event is the CONNECTED from the start.
    EXPECT_EQ(ZorvRecorder::connectionEvents().size(), 1u) << "no state follows a given-up unregister";
    // The result is not checked, since the line left without waiting for this peer's answer.
    registrar.wait(10000);
}

// The registrar of a death test's child; it goes with the child's static objects.
std::unique_ptr<SippPeer> g_childRegistrar;

// Registers, disconnects, waits for the teardown and exits at once: exit runs the
// static destructors, so a stack thread still running would touch freed state.
[[noreturn]] void registerDisconnectWaitAndExit(int answerDelayMs)
{
    ZorvRecorder::reset();
    zorv_softphone_callbacks callbacks = ZorvRecorder::callbacks();
    // Held by a global because std::exit does not unwind the stack: a local pointer's destructor
    // would never run and the registrar would not be cleaned up.
    g_childRegistrar = std::make_unique<SippPeer>(registrarScenario(false, answerDelayMs));
    // The failure paths use _Exit, which runs no static destructors, and each step has its own
    // code (2, 3 or 4), so the parent's report shows how far the child came.
    if (!g_childRegistrar->startServer() || initialize(&callbacks) != ZORV_SUCCESS)
        std::_Exit(2);
    std::string uri = "alice@127.0.0.1:" + std::to_string(g_childRegistrar->port());
    std::u16string sipUri(uri.begin(), uri.end());
    if (zorv_register(u"alice", sipUri.c_str(), u"secret", u"lumadesk.test", u"", 0, 0, 0, u"PCMU", 0, nullptr, 0,
            nullptr, nullptr)
            != ZORV_SUCCESS
        // Generous: the child starts the whole stack afresh (sound probing included),
        // which takes seconds under the race checker on a busy machine.
        || !ZorvRecorder::waitForConnectionEvents(1, 30000))
        std::_Exit(3);
    // Without this wait, exit could begin while the stack's own thread is still finishing the
    // teardown.
    if (disconnect() != ZORV_SUCCESS || zorv_wait_for_teardown(5000) != ZORV_SUCCESS)
        std::_Exit(4);
    std::exit(0);
}

// Uses no fixture, so the parent starts no stack for this test; the child brings up its own.
TEST(ZorvTeardownDeathTest, ProcessExitsCleanlyRightAfterTheWait)
{
    // In this style the child runs the test binary afresh up to the tested statement, instead of
    // continuing from a fork of a process that may have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The registrar answers the un-REGISTER at once, or holds the answer back.
    for (int answerDelayMs : {0, 2000}) {
        SCOPED_TRACE(answerDelayMs);
        // Both delays are shorter than the child's 5 second wait, so the held answer is still
        // waited for. Exit code 0 also requires the static destructors to get through without a
        // crash.
        EXPECT_EXIT(registerDisconnectWaitAndExit(answerDelayMs), ::testing::ExitedWithCode(0), "");
    }
}

TEST_F(ZorvRegistrationTest, RegisterThatCannotBeSentFailsAndLeavesNothingBehind)
{
    SippPeer registrar(registrarScenario(false, 0));
    ASSERT_TRUE(registrar.startServer());
    // More tries than the stack has transports: none may be left over.
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        // The unknown transport name makes the sending itself fail, so the error comes back from
        // the call and no event follows.
        ASSERT_EQ(registerWith(registrar, u"secret", ";transport=xyz"), ZORV_ERR_SENDING_REQ);
        EXPECT_EQ(pjsua_acc_get_count(), 0u);
        pjsua_transport_id transports[8];
        // Goes in as the room in the array and comes back as the number found, so it must be set
        // again on each pass.
        unsigned transportCount = 8;
        ASSERT_EQ(pjsua_enum_transports(transports, &transportCount), PJ_SUCCESS);
        EXPECT_EQ(transportCount, 0u);
    }
    // The caller has already learned of each failure from the return value; an event as well would
    // report it twice.
    EXPECT_TRUE(ZorvRecorder::connectionEvents().empty());
    EXPECT_TRUE(ZorvRecorder::logged(u"register: unable to send register request"));

    // The same stack and the same registrar still work, so the ten failures neither used up the
    // transports nor reached the script, which is still at its first REGISTER.
    ASSERT_EQ(registerWith(registrar, u"secret"), ZORV_SUCCESS);
    ASSERT_TRUE(ZorvRecorder::waitForConnectionEvents(1, 10000)) << registrar.diagnostics();
    EXPECT_EQ(ZorvRecorder::connectionEvents()[0].state, DEVICE_CONNECTED);
    ASSERT_EQ(unregister(), ZORV_SUCCESS);
    EXPECT_EQ(registrar.wait(10000), 0) << registrar.diagnostics();
}

// A registrar that answers each REGISTER at once: refused (403), or accepted with the
// un-REGISTER that follows.
std::string quickRegistrar(bool accepting)
{
    // Makes one receive-and-answer pair. The raw string is closed and reopened around the status
    // line and the Expires value, the two parts that differ between answers.
    auto step = [](const char *statusLine, const char *expires) {
        return std::string(R"(<recv request="REGISTER"/><send><![CDATA[
      )") + statusLine
            + R"(
      [last_Via:]
      [last_From:]
      [last_To:];tag=[pid]SIPpTag[call_number]
      [last_Call-ID:]
      [last_CSeq:]
      Expires: )"
            + expires + R"(
      Content-Length: 0
  ]]></send>)";
    };
    // An accepting run has two steps, a 200 granting 60 seconds and a 200 with Expires 0 for the
    // un-REGISTER. A refusing run ends with its single 403.
    const std::string steps
        = accepting ? step("SIP/2.0 200 OK", "60") + step("SIP/2.0 200 OK", "0") : step("SIP/2.0 403 Forbidden", "60");
    return R"(<?xml version="1.0" encoding="ISO-8859-1" ?><scenario name="quick registrar">)" + steps + "</scenario>";
}

TEST_F(ZorvRegistrationTest, QuickSignInCyclesDoNotRunOutOfSockets)
{
    // More cycles than the stack has I/O handles (64): every closed transport must
    // give its socket back, although its transactions would linger for seconds.
    constexpr int kCycles = 70;
    for (bool accepting : {false, true}) {
        SCOPED_TRACE(accepting ? "registered, then unregistered" : "refused");
        // The events are counted from zero for each variant, in step with the counter below.
        ZorvRecorder::reset();
        SippPeer registrar(quickRegistrar(accepting));
        // One run of the script per cycle; an accepting run covers the REGISTER and its
        // un-REGISTER together.
        ASSERT_TRUE(registrar.startServer(kCycles, 120));
        size_t events = 0;
        for (int cycle = 0; cycle < kCycles; ++cycle) {
            SCOPED_TRACE(cycle);
            ASSERT_EQ(registerWith(registrar, u"secret"), ZORV_SUCCESS);
            // The recorder counts since its reset, so the target grows with every event: one per
            // refused cycle, up to 70, and two per accepted cycle, up to 140.
            ASSERT_TRUE(ZorvRecorder::waitForConnectionEvents(++events, 10000)) << registrar.diagnostics();
            if (accepting) {
                ASSERT_EQ(ZorvRecorder::connectionEvents().back().state, DEVICE_CONNECTED);
                ASSERT_EQ(unregister(), ZORV_SUCCESS);
                ASSERT_TRUE(ZorvRecorder::waitForConnectionEvents(++events, 10000)) << registrar.diagnostics();
            }
            // Both variants must end disconnected before the next cycle, or its registration would
            // be refused as a second one.
            ASSERT_EQ(ZorvRecorder::connectionEvents().back().state, DEVICE_DISCONNECTED);
        }
        EXPECT_EQ(registrar.wait(20000), 0) << registrar.diagnostics();
    }
}

TEST_F(ZorvRegistrationTest, ChecksItsArgumentsBeforeTouchingTheStack)
{
    EXPECT_EQ(zorv_register(nullptr, u"alice@example.com", u"pw", u"realm", u"", 0, 0, 0, u"PCMU", 0, nullptr, 0,
                  nullptr, nullptr),
        ZORV_ERR_INVALID_PARAMS);
    // 65536 is one above the largest port number.
    EXPECT_EQ(zorv_register(u"alice", u"alice@example.com", u"pw", u"realm", u"proxy.example.com", 65536, 0, 0, u"PCMU",
                  0, nullptr, 0, nullptr, nullptr),
        ZORV_ERR_INVALID_PARAMS);
    // A null proxy is an error, while the empty string in the other calls means that there is
    // none.
    EXPECT_EQ(zorv_register(u"alice", u"alice@example.com", u"pw", u"realm", nullptr, 0, 0, 0, u"PCMU", 0, nullptr, 0,
                  nullptr, nullptr),
        ZORV_ERR_INVALID_PARAMS);
    EXPECT_EQ(zorv_register(
                  u"alice", u"alice@example.com", u"pw", u"", u"", 0, 0, 0, u"PCMU", 0, nullptr, 0, nullptr, nullptr),
        ZORV_ERR_INVALID_PARAMS)
        << "a given but empty realm";
    EXPECT_EQ(zorv_register(
                  u"alice", u"alice@example.com", u"pw", u"realm", u"", 0, 0, 0, u"", 0, nullptr, 0, nullptr, nullptr),
        ZORV_ERR_INVALID_PARAMS)
        << "an empty codec list";
    EXPECT_EQ(
        zorv_register(u"alice", u"alice@example.com", u"pw", u"realm", u"", 0, 0, 0, u"PCMU", 2, u"socks", 0, u"", u""),
        ZORV_ERR_INVALID_PARAMS)
        << "an unknown SOCKS mode";
    // Failed registrations leave no transport behind.
    EXPECT_EQ(zorv_internal::state().transportId.load(), PJSUA_INVALID_ID);
}

// Runs without the fixture, so no stack is up. The nulls would otherwise give
// ZORV_ERR_INVALID_PARAMS, so this fixes the order of the checks: the stack first, then the
// arguments.
TEST(ZorvRegistrationBeforeInitialize, AnswersNotInitializedEvenWithNullArguments)
{
    EXPECT_EQ(
        zorv_register(nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, 0, nullptr, 0, nullptr, nullptr),
        ZORV_ERR_NOT_INITIALIZED);
    EXPECT_EQ(unregister(), ZORV_ERR_NOT_INITIALIZED);
}

TEST(ZorvInstanceId, TakesAUuidOrNothingAndKeepsItAsTheStackSendsIt)
{
    // An accepted UUID keeps its letter case and is stored as "<urn:uuid:...>"; empty or null
    // clears the id. Braces, a missing digit, a wrong separator, a non-hex digit and trailing text
    // are each refused.
    const struct
    {
        const char16_t *uuid;
        int result;
        std::string kept;
    } cases[] = {
        {u"0f8fad5b-d9cb-469f-a165-70867728950e", ZORV_SUCCESS, "<urn:uuid:0f8fad5b-d9cb-469f-a165-70867728950e>"},
        {u"0F8FAD5B-D9CB-469F-A165-70867728950E", ZORV_SUCCESS, "<urn:uuid:0F8FAD5B-D9CB-469F-A165-70867728950E>"},
        {u"", ZORV_SUCCESS, ""},
        {nullptr, ZORV_SUCCESS, ""},
        {u"{0f8fad5b-d9cb-469f-a165-70867728950e}", ZORV_ERR_INVALID_PARAMS, "<unchanged>"},
        {u"0f8fad5b-d9cb-469f-a165-70867728950", ZORV_ERR_INVALID_PARAMS, "<unchanged>"},
        {u"0f8fad5bxd9cb-469f-a165-70867728950e", ZORV_ERR_INVALID_PARAMS, "<unchanged>"},
        {u"0f8fad5b-d9cb-469f-a165-70867728950g", ZORV_ERR_INVALID_PARAMS, "<unchanged>"},
        {u"0f8fad5b-d9cb-469f-a165-70867728950e\">;x", ZORV_ERR_INVALID_PARAMS, "<unchanged>"},
    };
    for (const auto &c : cases) {
        // The null case needs its own label, because neither length() nor the string constructor
        // may be given a null pointer.
        SCOPED_TRACE(c.uuid ? std::string(c.uuid, c.uuid + std::char_traits<char16_t>::length(c.uuid)) : "null");
        // Planted before each call: a refused value must leave it in place, and a clearing one
        // must remove it.
        zorv_internal::state().instanceId = "<unchanged>";
        EXPECT_EQ(zorv_set_instance_id(c.uuid), c.result);
        EXPECT_EQ(zorv_internal::state().instanceId, c.kept);
    }
    // The last case leaves the marker in the state, which outlives this test; clearing it keeps it
    // away from later registrations in the same process.
    zorv_set_instance_id(nullptr);
}

TEST(ZorvAccountUris, BuildsTheAddressRegistrarAndProxyAsTheStackGetsThem)
{
    struct Case
    {
        const char *name;
        const char16_t *sipUri;
        const char16_t *proxyHost;
        // 0 becomes 5060 in the TCP row, and 65535 leaves the port out of the proxy URI
        // altogether.
        unsigned proxyPort;
        // 1 gives TCP and 2 gives TLS; the other values used with a proxy here, 0 and 7, give UDP.
        int transport;
        int result;
        const char *id;
        const char *registrar;
        const char *proxy;
    };
    const Case cases[] = {
        {"scheme added", u"alice@example.com", u"", 0, 0, ZORV_SUCCESS, "<sip:alice@example.com>", "sip:example.com",
            ""},
        {"sips kept", u"sips:alice@example.com", u"", 0, 0, ZORV_SUCCESS, "<sips:alice@example.com>",
            "sips:example.com", ""},
        {"parameters stay the address's", u"351210000009@example.com;user=phone", u"", 0, 0, ZORV_SUCCESS,
            "<sip:351210000009@example.com;user=phone>", "sip:example.com;user=phone", ""},
        {"dotted proxy, default port, TCP", u"sip:alice@example.com", u"192.168.10.20", 0, 1, ZORV_SUCCESS,
            "<sip:alice@example.com>", "sip:example.com", "sip:192.168.10.20:5060;transport=TCP"},
        {"named proxy over TLS", u"alice@example.com", u"proxy.example.com", 5061, 2, ZORV_SUCCESS,
            "<sip:alice@example.com>", "sip:example.com", "sip:proxy.example.com:5061;transport=TLS"},
        {"proxy with scheme over UDP", u"alice@example.com", u"sip:proxy.example.com", 5070, 7, ZORV_SUCCESS,
            "<sip:alice@example.com>", "sip:example.com", "sip:proxy.example.com:5070;transport=UDP"},
        {"port 65535 left out", u"alice@example.com", u"proxy.example.com", 65535, 0, ZORV_SUCCESS,
            "<sip:alice@example.com>", "sip:example.com", "sip:proxy.example.com;transport=UDP"},
        {"three-letter proxy ignored", u"alice@example.com", u"abc", 5060, 1, ZORV_SUCCESS, "<sip:alice@example.com>",
            "sip:example.com", ""},
        {"no at sign", u"alice.example.com", u"", 0, 0, ZORV_ERR_INVALID_PARAMS, "", "", ""},
        {"one character domain", u"alice@e", u"", 0, 0, ZORV_ERR_INVALID_PARAMS, "", "", ""},
        {"shorter than seven", u"a@b.cd", u"", 0, 0, ZORV_ERR_INVALID_PARAMS, "", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // New strings for each row, so a result left from the row before cannot pass for this
        // one's.
        std::string id, registrar, proxy;
        ASSERT_EQ(
            zorv_internal::buildAccountUris(c.sipUri, c.proxyHost, c.proxyPort, c.transport, id, registrar, proxy),
            c.result);
        // A refused address promises nothing about the three outputs, so they are not compared.
        if (c.result != ZORV_SUCCESS)
            continue;
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(registrar, c.registrar);
        EXPECT_EQ(proxy, c.proxy);
    }

    // "alice@" is 6 characters and the domain 248, together 254; with "sip:" in front it would be
    // 258.
    std::u16string longUri = u"alice@" + std::u16string(248, u'x');
    std::string id, registrar, proxy;
    EXPECT_EQ(
        zorv_internal::buildAccountUris(longUri.c_str(), u"", 0, 0, id, registrar, proxy), ZORV_ERR_INVALID_PARAMS)
        << "254 characters leave no room for the scheme";
}

} // namespace
