// Calls against sipp on 127.0.0.1: sipp registers the line and takes the calls zorv
// places, or calls zorv itself. The stack runs on its null sound device.

#include "CallScenario.h"
#include "PjprojectTsanSuppressions.h"
#include "SippPeer.h"
#include "ZorvCallRecorder.h"
#include "ZorvRecorder.h"
#include "zorv_p.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace callscenario;

namespace {

std::u16string wide(const std::string &text)
{
    return std::u16string(text.begin(), text.end());
}

class ZorvCallTest : public ::testing::Test
{
protected:
    void SetUp() override { start(true); }

    void start(bool withAnswerMode)
    {
        ZorvRecorder::reset();
        ZorvCallRecorder::reset();
        zorv_softphone_callbacks callbacks = ZorvRecorder::callbacks();
        ZorvCallRecorder::install(callbacks, withAnswerMode);
        ASSERT_EQ(initialize(&callbacks), ZORV_SUCCESS);
        ASSERT_EQ(pjsua_set_null_snd_dev(), PJ_SUCCESS);
    }

    void TearDown() override
    {
        disconnect();
        EXPECT_EQ(zorv_wait_for_teardown(5000), ZORV_SUCCESS);
    }

    // Registers the line at the network; its calls without a domain go there too.
    void registerAt(const SippPeer &network, int dtmfMask = 0)
    {
        size_t before = ZorvRecorder::connectionEvents().size();
        std::u16string uri = wide("alice@127.0.0.1:" + std::to_string(network.port()));
        ASSERT_EQ(zorv_register(u"alice", uri.c_str(), u"secret", u"lumadesk.test", u"", 0, dtmfMask, 0, u"PCMU PCMA",
                      0, nullptr, 0, nullptr, nullptr),
            ZORV_SUCCESS);
        ASSERT_TRUE(ZorvRecorder::waitForConnectionEvents(before + 1, 8000)) << network.diagnostics();
        ASSERT_EQ(ZorvRecorder::connectionEvents().back().state, DEVICE_CONNECTED);
    }

    void unregisterFrom(SippPeer &network)
    {
        size_t before = ZorvRecorder::connectionEvents().size();
        ASSERT_EQ(unregister(), ZORV_SUCCESS);
        ASSERT_TRUE(ZorvRecorder::waitForConnectionEvents(before + 1, 8000));
        EXPECT_EQ(network.wait(10000), 0) << network.diagnostics();
    }

    // Places a call to user at the network and waits for the state; the call's line.
    static int call(const SippPeer &network, const std::string &user, void *tag, int waitFor = CONNECTED)
    {
        std::u16string uri = wide("sip:" + user + "@127.0.0.1:" + std::to_string(network.port()));
        EXPECT_EQ(make_standard_call(uri.c_str(), tag), ZORV_SUCCESS);
        EXPECT_TRUE(ZorvCallRecorder::waitForState([=](const CallStateEvent &e) {
            return e.userData == tag && e.state == waitFor;
        })) << network.diagnostics();
        return ZorvCallRecorder::lineOf(tag);
    }

    static int zorvPort()
    {
        pjsua_transport_info info;
        if (pjsua_transport_get_info(zorv_internal::state().transportId, &info) != PJ_SUCCESS)
            return 0;
        return info.local_name.port;
    }

    static CallStateEvent lastStateOf(int line)
    {
        CallStateEvent last {};
        for (const CallStateEvent &e : ZorvCallRecorder::states()) {
            if (e.line == line)
                last = e;
        }
        return last;
    }
};

// The received requests of one method in sipp's message log, in order.
std::vector<std::string> receivedRequests(const std::string &log, const std::string &method)
{
    std::vector<std::string> requests;
    size_t at = 0;
    while ((at = log.find("\n" + method + " sip:", at)) != std::string::npos) {
        size_t end = log.find("-----------", at);
        requests.push_back(log.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1));
        at += method.size() + 1;
    }
    return requests;
}

} // namespace

TEST_F(ZorvCallTest, HoldAndResumeGoOutAsReinvitesAndRepeatedOnesAreRefused)
{
    SippPeer network(networkScenario(answeringCallee()));
    ASSERT_TRUE(network.startServer(2));
    registerAt(network);
    int tag = 0;
    int line = call(network, "bob", &tag);
    ASSERT_GE(line, 0);
    CallStateEvent connected = lastStateOf(line);
    EXPECT_EQ(connected.address, u"bob");
    EXPECT_EQ(connected.isIncoming, 0);

    EXPECT_EQ(resume_call(line), ZORV_ERR_LINE_ALREADY_CONNECTED);
    ASSERT_EQ(hold_call(line), ZORV_SUCCESS);
    ASSERT_TRUE(ZorvCallRecorder::waitForState(line, HOLD)) << network.diagnostics();
    EXPECT_EQ(hold_call(line), ZORV_ERR_LINE_ALREADY_HELD);
    ASSERT_EQ(resume_call(line), ZORV_SUCCESS);
    ASSERT_TRUE(ZorvCallRecorder::waitForStateCount(line, CONNECTED, 2)) << network.diagnostics();

    ASSERT_EQ(end_call(line), ZORV_SUCCESS);
    ASSERT_TRUE(ZorvCallRecorder::waitForState(line, DISCONNECTED));
    unregisterFrom(network);
    std::vector<std::string> invites = receivedRequests(network.messages(), "INVITE");
    ASSERT_EQ(invites.size(), 3u) << network.messages();
    EXPECT_NE(invites[1].find("a=sendonly"), std::string::npos);
    EXPECT_NE(invites[2].find("a=sendrecv"), std::string::npos);
}
