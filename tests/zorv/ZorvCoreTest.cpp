// zorv's life cycle, logging and the unsolicited message-waiting module.

#include "InitializedZorvTest.h"
#include "PjprojectTsanSuppressions.h"
#include "SippPeer.h"
#include "ZorvRecorder.h"
#include "zorv_p.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

using ZorvCoreTest = InitializedZorvTest;

TEST_F(ZorvCoreTest, InitializeTwiceGivesAlreadyInitializedAndWorksAgainAfterDisconnect)
{
    // The fixture has already brought the softphone up when the body starts, so this second call
    // must be refused and must leave the running instance alone: the disconnect that follows still
    // succeeds.
    EXPECT_EQ(initialize(&callbacks), ZORV_ERR_ALREADY_INITIALIZED);
    ASSERT_EQ(disconnect(), ZORV_SUCCESS);
    EXPECT_EQ(disconnect(), ZORV_ERR_NOT_INITIALIZED);
    EXPECT_EQ(zorv_set_log_level(3), ZORV_ERR_NOT_INITIALIZED);
    // The calls refused while the softphone was down must not spoil a later start in the same
    // process.
    ASSERT_EQ(initialize(&callbacks), ZORV_SUCCESS);
    EXPECT_TRUE(ZorvRecorder::logged(u"initialize: softphone initialized"));
}

TEST_F(ZorvCoreTest, CutsLogMessagesAt254Characters)
{
    // The message starts with "register: ", which is 10 characters, so with 300 more for the user
    // it comes to at least 310 and has to be cut to 254.
    std::u16string longUser(300, u'u');
    zorv_register(
        longUser.c_str(), nullptr, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, 0, nullptr, 0, nullptr, nullptr);
    // Without this flag the loop would also pass when no such line was logged at all.
    bool found = false;
    for (const std::u16string &line : ZorvRecorder::logs()) {
        if (line.rfind(u"register: uuu", 0) == 0) {
            EXPECT_EQ(line.size(), 254u);
            found = true;
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(ZorvCoreTest, LogLevelAboveFourIsReportedAndBecomesFour)
{
    // A level out of range is no failure for the caller: the call succeeds, logs a line and stores
    // 4 in place of 9.
    EXPECT_EQ(zorv_set_log_level(9), ZORV_SUCCESS);
    EXPECT_TRUE(ZorvRecorder::logged(u"zorv_set_log_level: unknown log level given"));
    int level = 0;
    ASSERT_EQ(zorv_get_log_level(&level), ZORV_SUCCESS);
    EXPECT_EQ(level, 4);
    EXPECT_EQ(zorv_get_log_level(nullptr), ZORV_ERR_INVALID_PARAMS);

    // Level 1 lets errors through only.
    ASSERT_EQ(zorv_set_log_level(1), ZORV_SUCCESS);
    // Choosing a known codec must add no line at level 1, so the count stays as it is, while the
    // unknown codec further down is an error and still gets logged.
    size_t before = ZorvRecorder::logs().size();
    set_codecs(u"PCMU");
    EXPECT_EQ(ZorvRecorder::logs().size(), before);
    set_codecs(u"NOSUCHCODEC");
    EXPECT_TRUE(ZorvRecorder::logged(u"set_codecs: unable to set codec priority"));
}

TEST_F(ZorvCoreTest, WritesTheStackLogToTheGivenFileUntilItIsCleared)
{
    // The process id keeps test processes that run side by side out of each other's folder.
    std::filesystem::path folder = std::filesystem::temp_directory_path() / ("zorv-log-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::string path = (folder / "stack.log").string();
    // The blanks around the path have to be trimmed by the call, since the file is opened below
    // under the bare path. Widening character by character holds for an ASCII path.
    std::u16string widePath = u"  " + std::u16string(path.begin(), path.end()) + u" ";

    ASSERT_EQ(zorv_set_log_file(widePath.c_str(), 5), ZORV_SUCCESS);
    // Level 4 lies within the 5 given for the file, so this line is let through.
    PJ_LOG(4, ("ZorvCoreTest", "a line for the file"));
    ASSERT_EQ(zorv_set_log_file(nullptr, 0), ZORV_SUCCESS);
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("a line for the file"), std::string::npos);

    // A path of 261 characters is refused as a bad parameter instead of being cut.
    std::u16string tooLong(261, u'x');
    EXPECT_EQ(zorv_set_log_file(tooLong.c_str(), 4), ZORV_ERR_INVALID_PARAMS);
    std::filesystem::remove_all(folder);
}

// Two out-of-dialog NOTIFYs: message-summary in mixed case, answered 200; then another
// package, which the message-summary module leaves alone: only the last-resort answer
// (481, no subscription) comes back, and nothing more is delivered.
const char kNotifier[] = R"(<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="notifier">
  <send><![CDATA[
      NOTIFY sip:zorv@[remote_ip]:[remote_port] SIP/2.0
      Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
      From: <sip:voicemail@[local_ip]:[local_port]>;tag=[pid]mwi[call_number]
      To: <sip:zorv@[remote_ip]:[remote_port]>
      Call-ID: [call_id]
      CSeq: 1 NOTIFY
      Max-Forwards: 70
      Event: Message-Summary
      Content-Type: application/simple-message-summary
      Content-Length: [len]

      Messages-Waiting: yes
      Voice-Message: 2/8 (0/2)
  ]]></send>
  <recv response="200"/>
  <send><![CDATA[
      NOTIFY sip:zorv@[remote_ip]:[remote_port] SIP/2.0
      Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
      From: <sip:voicemail@[local_ip]:[local_port]>;tag=[pid]mwi[call_number]
      To: <sip:zorv@[remote_ip]:[remote_port]>
      Call-ID: [call_id]
      CSeq: 2 NOTIFY
      Max-Forwards: 70
      Event: presence
      Content-Length: 0
  ]]></send>
  <recv response="481"/>
  <pause milliseconds="1000"/>
</scenario>
)";

TEST_F(ZorvCoreTest, AnswersAndDeliversOnlyMessageSummaryNotifies)
{
    pjsua_transport_config config;
    pjsua_transport_config_default(&config);
    // The port is picked here and not left to the stack, because sipp needs it as its destination.
    config.port = static_cast<unsigned>(SippPeer::freeUdpPort());
    pjsua_transport_id transport = PJSUA_INVALID_ID;
    ASSERT_EQ(pjsua_transport_create(PJSIP_TRANSPORT_UDP, &config, &transport), PJ_SUCCESS);

    SippPeer notifier(kNotifier);
    ASSERT_TRUE(notifier.startClient(static_cast<int>(config.port)));
    // Exit code 0 means that sipp got the 200 and then the 481. Once it has ended, both NOTIFYs
    // have been answered, so a presence NOTIFY delivered by mistake would show up as a second body
    // in the count below.
    EXPECT_EQ(notifier.wait(15000), 0) << notifier.diagnostics();
    ASSERT_TRUE(ZorvRecorder::waitForMwi(1, 1000));
    std::vector<std::u16string> bodies = ZorvRecorder::mwiBodies();
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_NE(bodies[0].find(u"Voice-Message: 2/8 (0/2)"), std::u16string::npos);
}

// With no registration and no call nothing is owed to the network: the stack
// goes at once instead of waiting for answers that no one owes, or for threads
// that sleep.
TEST(ZorvQuit, WithNothingOwedTheStackGoesAtOnce)
{
    // The second round shows that a stack started after a teardown goes just as quickly.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ZorvRecorder::reset();
        zorv_softphone_callbacks callbacks = ZorvRecorder::callbacks();
        ASSERT_EQ(initialize(&callbacks), ZORV_SUCCESS);
        // A media thread of its own would sleep half a second at a time while no
        // call is up, and the destruction would wait for it.
        EXPECT_EQ(pjmedia_endpt_get_thread_count(pjsua_get_pjmedia_endpt()), 0u);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(disconnect(), ZORV_SUCCESS);
        const auto took
            = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        // One half-second sleep would still fit under this limit, so it is the thread count
        // checked above that rules out such a thread.
        EXPECT_LT(took.count(), 1000);
    }
}

// A plain TEST without the fixture, which would have initialized the softphone before the body.
TEST(ZorvBeforeInitialize, AnswersNotInitialized)
{
    EXPECT_EQ(disconnect(), ZORV_ERR_NOT_INITIALIZED);
    int value = 0;
    EXPECT_EQ(zorv_get_log_level(&value), ZORV_ERR_NOT_INITIALIZED);
    EXPECT_EQ(zorv_set_callback_context(3), ZORV_ERR_NOT_INITIALIZED);
    EXPECT_EQ(zorv_set_log_file(u"/tmp/zorv.log", 4), ZORV_ERR_NOT_INITIALIZED);
    EXPECT_EQ(zorv_set_log_file(nullptr, 4), ZORV_SUCCESS) << "no file set: nothing to clear";
    char buffer[64];
    // Here the missing start is reported as a bare -1.
    EXPECT_EQ(normalize_zorv_uri(buffer, sizeof buffer, u"1234"), -1);
}

} // namespace
