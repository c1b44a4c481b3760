// The coordinator: its life cycle, its adapters and fallbacks, and the helpers.

#include "SipCoordinator.h"
#include "PjprojectTsanSuppressions.h"
#include "RegistrarScenario.h"
#include "SippPeer.h"
#include "zorv_p.h"

#include <gtest/gtest.h>

#include <pjlib-util/md5.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace {

// Drives the coordinator singleton and zorv's callback table the way the SIP stack would, and
// checks the text helpers against tables of expected results. Three fake listeners stand in for
// the application: one computes real digest answers, one records connection states, and one blocks
// inside its callback so that a test can act while the call runs. The coordinator and zorv are
// shared by the whole process, so a test that starts them stops them at its end; otherwise the
// next test would find them already up. Listeners are handed over as plain pointers and live on
// the test's own stack.
std::string md5Hex(const std::string &text)
{
    pj_md5_context context;
    pj_md5_init(&context);
    pj_md5_update(&context, reinterpret_cast<const pj_uint8_t *>(text.data()), static_cast<unsigned>(text.size()));
    pj_uint8_t digest[16];
    pj_md5_final(&context, digest);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (pj_uint8_t byte : digest) {
        // The high half goes first: byte 0x3f gives "3" then "f". Sixteen bytes become 32
        // lowercase digits, the text form that digest authentication hashes again.
        out += hex[byte >> 4];
        out += hex[byte & 15];
    }
    return out;
}

// Turns each UTF-16 unit into one char, which keeps ASCII only: a unit above 0xff loses its high
// byte.
std::string narrow(const CLString &text)
{
    return std::string(text.toUnicode(), text.toUnicode() + text.length());
}

// Answers challenges for alice / secret the way the sign-in service does.
class PasswordDigest : public DigestResponseCalculator
{
public:
    // Computes the digest form used with a qop: MD5(HA1:nonce:nc:cnonce:qop:HA2). The parts are
    // hashed as text, so nc must arrive with its leading zeros. The password is fixed and the user
    // name is not checked.
    bool CalculateDigestResponse(CLString &response, const CLString &username, const CLString &nonce,
        const CLString &nc, const CLString &cnonce, const CLString &qop, const CLString &uri, const CLString &realm,
        const CLString &method) override
    {
        ++calls;
        std::string ha1 = md5Hex(narrow(username) + ":" + narrow(realm) + ":secret");
        std::string ha2 = md5Hex(narrow(method) + ":" + narrow(uri));
        std::string digest = md5Hex(
            ha1 + ":" + narrow(nonce) + ":" + narrow(nc) + ":" + narrow(cnonce) + ":" + narrow(qop) + ":" + ha2);
        response = CLString(digest.c_str(), CLString::EncodingUtf8);
        return true;
    }
    // Atomic because the stack may ask from its own thread while the test reads the count.
    std::atomic<int> calls {0};
};

// Collects the reported states in order, guarded by a mutex so that callbacks and the waiting test
// may run on different threads.
class RecordingConnection : public Connection::StateCallback
{
public:
    void OnConnectionState(int state, int lastStatus, int) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_states.push_back({state, lastStatus});
        }
        // Notifying after the lock is dropped lets a woken waiter take the mutex at once. No
        // wake-up is lost, since the state was added under the lock.
        m_changed.notify_all();
    }
    // Waits for the total recorded so far, not for new states: one that arrived before the call
    // counts. Returns false when the time runs out.
    bool waitFor(size_t count, int milliseconds)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(
            lock, std::chrono::milliseconds(milliseconds), [&] { return m_states.size() >= count; });
    }
    // Returns a copy, so the caller can index it while further states arrive.
    std::vector<std::pair<int, int>> states()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_states;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::pair<int, int>> m_states;
};

// A digest calculator and a dialog-info listener whose calls hold until released;
// a call first runs what the test puts in inside.
class HeldListener : public DigestResponseCalculator, public DialogInfo::DialogInfoCallback
{
public:
    bool CalculateDigestResponse(CLString &, const CLString &, const CLString &, const CLString &, const CLString &,
        const CLString &, const CLString &, const CLString &, const CLString &) override
    {
        hold();
        return false;
    }
    void OnDialogInfo(int, bool, void *) override { hold(); }

    // The bound turns a callback that never comes into a failed expectation instead of a hung
    // test.
    bool waitEntered()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_entered; });
    }
    // The flag is never reset, so a release before the call lets that call pass straight through.
    void release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

    std::function<void()> inside;
    // Set as the last step of a held call. If a slot was cleared while this is still false, its
    // owner could delete the listener during the call.
    std::atomic<bool> returned {false};

private:
    void hold()
    {
        // Runs before the mutex is taken, so the test's code may call back into the coordinator
        // without this lock held.
        if (inside)
            inside();
        std::unique_lock<std::mutex> lock(m_mutex);
        m_entered = true;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_released; });
        returned = true;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_entered = false;
    bool m_released = false;
};

TEST(SipCoordinatorTest, CreatesOneInstanceAndRemovesIt)
{
    CLStatusCode status(SC_UNKNOWN);
    // Asking without creating is no error: the result is null, yet the status is success.
    EXPECT_EQ(SipCoordinator::Initialize(false, &status), nullptr);
    EXPECT_TRUE(status.isSuccess());

    SipCoordinator *coordinator = SipCoordinator::Initialize(true, &status);
    ASSERT_NE(coordinator, nullptr);
    EXPECT_TRUE(status.isSuccess());
    // A second create request hands back the existing instance but reports an invalid argument, so
    // the pointer alone does not tell whether it was created now.
    EXPECT_EQ(SipCoordinator::Initialize(true, &status), coordinator);
    EXPECT_EQ(status, CLStatusCode(SC_INVALID_ARGUMENT));
    EXPECT_EQ(SipCoordinator::Initialize(false, nullptr), coordinator);

    EXPECT_TRUE(SipCoordinator::DeleteInstance());
    EXPECT_EQ(SipCoordinator::Initialize(false, nullptr), nullptr);
    EXPECT_TRUE(SipCoordinator::DeleteInstance()) << "nothing to delete";
    EXPECT_EQ(initialize(&SipCoordinator::SoftphoneCallbacks()), ZORV_SUCCESS) << "zorv was disconnected";
    disconnect();
}

TEST(SipCoordinatorTest, FailsWhenZorvIsAlreadyUp)
{
    // zorv is started directly, without a coordinator, so the test must also disconnect it itself.
    ASSERT_EQ(initialize(&SipCoordinator::SoftphoneCallbacks()), ZORV_SUCCESS);
    CLStatusCode status;
    EXPECT_EQ(SipCoordinator::Initialize(true, &status), nullptr);
    EXPECT_EQ(status, CLStatusCode(SC_UNKNOWN));
    disconnect();
}

TEST(SipCoordinatorTest, AdaptersFallBackWithoutListeners)
{
    const zorv_softphone_callbacks &table = SipCoordinator::SoftphoneCallbacks();
    EXPECT_EQ(table.queue_feature_events, 0);
    // No coordinator exists yet, so the adapters have nobody to ask and must answer by themselves.
    EXPECT_EQ(table.eval_answermode_cb(0, u"token"), 1) << "let the call ring";
    char16_t out[ZORV_DIGEST_CAPACITY];
    EXPECT_FALSE(
        table.digest_response(out, ZORV_DIGEST_CAPACITY, u"u", u"n", u"1", u"c", u"auth", u"sip:x", u"r", u"REGISTER"));
    table.on_connection_state(DEVICE_CONNECTED, 200, 0); // logged and dropped

    SipCoordinator *coordinator = SipCoordinator::Initialize(true, nullptr);
    ASSERT_NE(coordinator, nullptr);
    PasswordDigest digest;
    SipCoordinator::SetDigestResponseCalculator(&digest);
    EXPECT_EQ(SipCoordinator::GetDigestResponseCalculator(), &digest);
    ASSERT_TRUE(table.digest_response(
        out, ZORV_DIGEST_CAPACITY, u"alice", u"n", u"00000001", u"c", u"auth", u"sip:x", u"r", u"REGISTER"));
    EXPECT_EQ(std::char_traits<char16_t>::length(out), 32u);
    // The 32 digits would fit, but the terminator needs a 33rd unit. The adapter refuses rather
    // than cutting the answer short.
    EXPECT_FALSE(
        table.digest_response(out, 32, u"alice", u"n", u"00000001", u"c", u"auth", u"sip:x", u"r", u"REGISTER"))
        << "no room for the terminator";
    // The slot holds the address of a local object, so it is emptied while that object still
    // lives.
    SipCoordinator::SetDigestResponseCalculator(nullptr);
    EXPECT_TRUE(SipCoordinator::DeleteInstance());
}

TEST(SipCoordinatorTest, RegistersWithTheExternalDigestAndReportsTheConnection)
{
    SipCoordinator *coordinator = SipCoordinator::Initialize(true, nullptr);
    ASSERT_NE(coordinator, nullptr);
    PasswordDigest digest;
    RecordingConnection connection;
    // Both listeners are in place before registering, so neither the challenge nor the first state
    // can be missed.
    SipCoordinator::SetDigestResponseCalculator(&digest);
    coordinator->SetConnectionStateCallback(&connection);

    SippPeer registrar(registrarScenario(false, 0));
    ASSERT_TRUE(registrar.startServer());
    std::string uri = "alice@127.0.0.1:" + std::to_string(registrar.port());
    std::u16string sipUri(uri.begin(), uri.end());
    ASSERT_EQ(zorv_register(u"alice", sipUri.c_str(), nullptr, u"lumadesk.test", u"", 0, 0, 0, u"PCMA", 0, nullptr, 0,
                  nullptr, nullptr),
        ZORV_SUCCESS);
    ASSERT_TRUE(connection.waitFor(1, 10000)) << registrar.diagnostics();
    EXPECT_EQ(connection.states()[0], std::make_pair(int(DEVICE_CONNECTED), 200));
    // One challenge, one answer: a higher count would mean the digest was asked for again.
    EXPECT_EQ(digest.calls, 1);

    // Removing the coordinator while registered unregisters and returns once the
    // stack is gone.
    EXPECT_TRUE(SipCoordinator::DeleteInstance());
    // With a zero timeout this succeeds only if the teardown is already complete.
    EXPECT_EQ(zorv_wait_for_teardown(0), ZORV_SUCCESS) << "nothing left to wait for";
    EXPECT_EQ(registrar.wait(10000), 0) << registrar.diagnostics();
}

// Their owners delete these two listeners once their slot is cleared: clearing
// waits for a call the stack's thread made before, but not for the call it is
// made from.
TEST(SipCoordinatorTest, ClearingTheDigestOrDialogInfoSlotWaitsForItsRunningCall)
{
    SipCoordinator *coordinator = SipCoordinator::Initialize(true, nullptr);
    ASSERT_NE(coordinator, nullptr);
    const zorv_softphone_callbacks &table = SipCoordinator::SoftphoneCallbacks();
    // Each row pairs a way to fill or clear a slot with a call through the table that reaches it,
    // so both slots pass the same checks.
    const struct
    {
        const char *name;
        std::function<void(HeldListener *)> set;
        std::function<void()> call;
    } slots[] = {
        {"digest", [](HeldListener *listener) { SipCoordinator::SetDigestResponseCalculator(listener); },
            [&] {
                char16_t out[ZORV_DIGEST_CAPACITY];
                table.digest_response(
                    out, ZORV_DIGEST_CAPACITY, u"alice", u"n", u"1", u"c", u"auth", u"sip:x", u"r", u"REGISTER");
            }},
        {"dialog info", [&](HeldListener *listener) { coordinator->SetDialogInfoCallback(listener); },
            [&] { table.on_blf_state_cb(1, 0, 5, nullptr); }},
    };
    for (const auto &slot : slots) {
        SCOPED_TRACE(slot.name);
        HeldListener listener;
        slot.set(&listener);
        std::thread stack(slot.call);
        // Kept for later instead of asserted here: leaving the test with the thread still joinable
        // would end the whole process.
        const bool entered = listener.waitEntered();
        // Clearing is expected to block, so it runs on another thread and reads the flag the
        // moment it gets through.
        auto cleared = std::async(std::launch::async, [&] {
            slot.set(nullptr);
            return listener.returned.load();
        });
        EXPECT_TRUE(entered);
        // The timeout is the wanted result: the held call keeps the clearing waiting.
        EXPECT_EQ(cleared.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
        listener.release();
        EXPECT_TRUE(cleared.get()) << "cleared while its call ran";
        stack.join();

        HeldListener clearing;
        clearing.inside = [&] { slot.set(nullptr); };
        // Released in advance, so the call below does not block in the listener. It runs on this
        // thread and clears its own slot; if clearing waited for it, the test would hang here.
        clearing.release();
        slot.set(&clearing);
        slot.call();
        EXPECT_TRUE(clearing.returned);
    }
    EXPECT_TRUE(SipCoordinator::DeleteInstance());
}

TEST(ZorvErrorToStringTest, GivesTheTextOfEachCode)
{
    EXPECT_EQ(std::u16string(ZorvErrorToString(0)), u"ZORV_SUCCESS - Success");
    EXPECT_EQ(std::u16string(ZorvErrorToString(18)),
        u"ZORV_ERR_TOO_MANY_OBJECTS - Tried to add an object to a list already at maximum capacity");
    // 19 and -1 lie just outside the codes checked above, and get the general text instead of a
    // null pointer.
    EXPECT_EQ(std::u16string(ZorvErrorToString(19)), u"Unexpected error");
    EXPECT_EQ(std::u16string(ZorvErrorToString(-1)), u"Unexpected error");
}

TEST(SipAddressHelpers, ExtractNormalizeCompleteAndEnsure)
{
    struct Case
    {
        const char *name;
        // A plain function pointer is enough because the lambdas below capture nothing; each fixes
        // the helper and its options.
        void (*apply)(CLString &);
        const char16_t *input;
        const char16_t *expected;
    };
    // With country code 34, "0034567" trades its 00 for a plus, "0567" trades its zero for +34
    // when the first flag is set, and "567" gains +34 when the second is. "34567" gains just the
    // plus, so the code is not doubled. Quoted display names are skipped even when they contain
    // something that looks like an address.
    const Case cases[] = {
        {"number from a full address", [](CLString &s) { ExtractNumberFromUri(s); },
            u"\"Bob\" <sip:1234@pbx.example.com;tag=abc>", u"1234"},
        {"plain number", [](CLString &s) { ExtractNumberFromUri(s); }, u"5551234", u"5551234"},
        {"tel address", [](CLString &s) { ExtractNumberFromUri(s); }, u"<tel:+34911;phone-context=x>", u"+34911"},
        {"empty", [](CLString &s) { ExtractNumberFromUri(s); }, u"", u""},
        {"address inside the display name", [](CLString &s) { ExtractNumberFromUri(s); },
            u"\"<tel:+18005551234;\" <sip:x@y>", u"x"},
        {"escaped quote before a bracket", [](CLString &s) { ExtractNumberFromUri(s); },
            u"\"a \\\" <sip:1@h> \\\"\" <sip:2@h>", u"2"},
        {"markup in the display name", [](CLString &s) { ExtractNumberFromUri(s); },
            u"\"<img src=x><a href=y>Click</a>\" <tel:+351215550201>", u"+351215550201"},
        {"00 prefix", [](CLString &s) { NormalizeToE164(s, u"34", false, false); }, u"0034567", u"+34567"},
        {"national zero", [](CLString &s) { NormalizeToE164(s, u"34", true, false); }, u"0567", u"+34567"},
        {"country code added", [](CLString &s) { NormalizeToE164(s, u"34", false, true); }, u"567", u"+34567"},
        {"country code present", [](CLString &s) { NormalizeToE164(s, u"34", false, true); }, u"34567", u"+34567"},
        {"already international", [](CLString &s) { NormalizeToE164(s, u"34", true, true); }, u"+34567", u"+34567"},
        {"not a number", [](CLString &s) { NormalizeToE164(s, u"34", true, true); }, u"12a4", u"12a4"},
        {"trimmed, left alone", [](CLString &s) { NormalizeToE164(s, u"34", false, false); }, u" \t567\r\n", u"567"},
        {"domain completed", [](CLString &s) { CompleteSipAddress(s, u"example.com"); }, u"<sip:1234;user=phone>",
            u"1234@example.com"},
        {"host kept", [](CLString &s) { CompleteSipAddress(s, u"example.com"); }, u"bob@pbx.example.com",
            u"bob@pbx.example.com"},
        {"scheme ensured", [](CLString &s) { EnsureSipScheme(s); }, u"<bob@example.com>", u"sip:bob@example.com"},
        {"scheme kept", [](CLString &s) { EnsureSipScheme(s); }, u"sip:bob@example.com", u"sip:bob@example.com"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The helpers edit their argument in place, so each case works on its own copy.
        CLString text(c.input);
        c.apply(text);
        EXPECT_EQ(std::u16string(text.toUnicode()), std::u16string(c.expected));
    }
}

} // namespace
