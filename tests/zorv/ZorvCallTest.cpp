// Calls against sipp on 127.0.0.1: sipp registers the line and takes the calls zorv
// places, or calls zorv itself. The stack runs on its null sound device.

#include "CallScenario.h"
#include "DtmfToneDetector.h"
#include "FakeAudioDevices.h"
#include "MessageLine.h"
#include "PjprojectTsanSuppressions.h"
#include "RegisteredLine.h"
#include "RtpSink.h"
#include "SipCoordinator.h"
#include "SippPeer.h"
#include "ZorvCallRecorder.h"
#include "ZorvRecorder.h"
#include "zorv_audio.h"
#include "zorv_p.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace callscenario;

namespace {

// Turns each byte into one UTF-16 unit, which is right for the ASCII text the tests build from
// URIs, digits and ports. A letter outside ASCII would come out as one unit per UTF-8 byte.
// Whoever keeps the c_str() pointer must keep the string as well, since a temporary ends with its
// statement.
std::u16string wide(const std::string &text)
{
    return std::u16string(text.begin(), text.end());
}

// One stack life per test: SetUp starts it, TearDown ends it, and the two recorders collect what
// the callbacks report in between. A test that loops over cases resets the call recorder in each
// round, so that a wait or a count is not met by an event of the round before. The usual order is
// network up, register, call, hang up, wait for DISCONNECTED, unregister, and then read sipp's
// message log.
class ZorvCallTest : public ::testing::Test
{
protected:
    void SetUp() override { start(true); }

    // Starts a fresh stack life. The flag goes to the call recorder's install and decides whether
    // an answer-mode callback is among those handed to initialize. The assertions leave this
    // function alone, not its caller; in SetUp googletest then skips the test body but still runs
    // TearDown.
    void start(bool withAnswerMode)
    {
        // Both recorders are emptied before initialize, so whatever the new stack reports from its
        // first moment on belongs to this life and nothing of an earlier one is left.
        ZorvRecorder::reset();
        ZorvCallRecorder::reset();
        zorv_softphone_callbacks callbacks = ZorvRecorder::callbacks();
        ZorvCallRecorder::install(callbacks, withAnswerMode);
        ASSERT_EQ(initialize(&callbacks), ZORV_SUCCESS);
        // Has to follow initialize, because pjsua must be up to take the setting. The null device
        // stands in for hardware and still clocks the audio, so RTP flows on a machine without a
        // sound card.
        ASSERT_EQ(pjsua_set_null_snd_dev(), PJ_SUCCESS);
    }

    // disconnect starts the teardown and the wait gives it up to 5 s to finish, so the next test
    // does not initialize a stack that is still going down. The result of disconnect is not
    // checked: one test has already disconnected by itself when this runs. Another test calls this
    // in its middle to swap the callbacks.
    void TearDown() override
    {
        disconnect();
        EXPECT_EQ(zorv_wait_for_teardown(5000), ZORV_SUCCESS);
    }

    // Registers the line at the network; its calls without a domain go there too.
    void registerAt(const SippPeer &network, int dtmfMask = 0) { registerLineAt(network, dtmfMask); }

    void unregisterFrom(SippPeer &network) { unregisterLineFrom(network); }

    // Places a call to user at the network and waits for the state; the call's line.
    static int call(const SippPeer &network, const std::string &user, void *tag, int waitFor = CONNECTED)
    {
        // The port is written into the URI, so the INVITE goes to this sipp instance whatever port
        // it listens on.
        std::u16string uri = wide("sip:" + user + "@127.0.0.1:" + std::to_string(network.port()));
        EXPECT_EQ(make_standard_call(uri.c_str(), tag), ZORV_SUCCESS);
        // The line is not known yet, so the call is recognised by its tag, the pointer that comes
        // back as userData in each event. These are EXPECTs because a function that returns a
        // value cannot use ASSERT: after a timeout the code goes on to lineOf, and the caller's
        // check of the line decides whether the test continues.
        EXPECT_TRUE(ZorvCallRecorder::waitForState([=](const CallStateEvent &e) {
            return e.userData == tag && e.state == waitFor;
        })) << network.diagnostics();
        return ZorvCallRecorder::lineOf(tag);
    }

    // The local SIP port, asked from pjsua by the transport id of the current stack life; 0 when
    // pjsua cannot tell. The sipp callers need it as their destination, so it can be asked for
    // only after the stack has started.
    static int zorvPort()
    {
        pjsua_transport_info info;
        if (pjsua_transport_get_info(zorv_internal::state().transportId, &info) != PJ_SUCCESS)
            return 0;
        return info.local_name.port;
    }

    // Sound from fake devices in place of the null device: a microphone that hears a
    // steady tone and a speaker. They outlive the stack, which TearDown ends.
    void useFakeSoundDevices()
    {
        // The names must match those selected at the end, speaker first and microphone second in
        // that call. The microphone has its 1 in the first number and the speaker in the second,
        // so neither serves for the other direction.
        fakeDevices = std::make_unique<FakeAudioDevices>(
            std::vector<FakeAudioDevices::Device> {{"Fake Microphone", 1, 0}, {"Fake Speaker", 0, 1}});
        // The lock is handed over before the devices are installed and selected, so it is in place
        // by the time they run.
        fakeDevices->setDeliveryLock(&zorv_internal::state().apiLock);
        ASSERT_TRUE(fakeDevices->install());
        ASSERT_EQ(zorv_set_speaker_and_micro_devices(u"Fake Speaker", u"Fake Microphone"), ZORV_SUCCESS);
    }

    // A member and not a local of the test, because googletest destroys the fixture after
    // TearDown: a local would be gone while the stack still had the devices open. Empty in the
    // tests that stay on the null device.
    std::unique_ptr<FakeAudioDevices> fakeDevices;

    // Registers with the DTMF mask and calls bob, whose answer sends the call's audio
    // to sink; the line once the first packets arrived, or -1. Digits in band or as
    // events go fewer than 32 at once.
    int callSendingAudioTo(SippPeer &network, RtpSink &sink, int dtmfMask)
    {
        // The caller has already put this port into the answer's SDP, so a sink without a port
        // would leave the audio with nowhere to go.
        EXPECT_NE(sink.port(), 0);
        EXPECT_TRUE(network.startServer(2));
        registerAt(network, dtmfMask);
        // A fatal assertion inside the registration returns from that helper alone. Asking
        // HasFatalFailure here keeps the test from placing a call on an account that did not
        // register.
        int line = HasFatalFailure() ? -1 : call(network, "bob", &callTag);
        if (line < 0)
            return -1;
        // One digit more than the limit for these two ways of sending. The refusal comes before
        // anything is sent, so the packets counted afterwards belong to the caller's own dial. The
        // INFO test sends 32 digits with mask 4 and has them accepted.
        EXPECT_EQ(dial(line, std::u16string(32, u'1').c_str()), ZORV_ERR_INVALID_PARAMS);
        // Ten packets show that the stream really runs; the digit tests take the number of packets
        // seen so far as their starting point.
        EXPECT_TRUE(sink.receiveUntil([](const std::vector<RtpSink::Packet> &p) { return p.size() >= 10; }, 5000));
        return line;
    }
    // A member, so that its address stays valid as the call's user data after callSendingAudioTo
    // has returned. The rounds of a loop share it, which works because the call recorder is reset
    // between them and lineOf then finds the new call.
    int callTag = 0;

    // Starts the network (registrar and bob's flow), registers there and calls bob; the
    // line once connected, or -1.
    int registerAndCallBob(SippPeer &network, int *tag)
    {
        EXPECT_TRUE(network.startServer(2));
        registerAt(network);
        // Skips the call when the registration failed fatally; the -1 then stops the test at its
        // own check of the line.
        return HasFatalFailure() ? -1 : call(network, "bob", tag);
    }

    static CallStateEvent lastStateOf(int line)
    {
        // Starts zeroed and is overwritten by each match, so the last recorded event of the line
        // wins. A line without events gives the zeroed event, with an empty address and status 0.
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
    // The newline in front and " sip:" behind tie the match to a request line: the method's name
    // in a CSeq or Allow header does not count. A request to another URI scheme would not be found
    // either.
    while ((at = log.find("\n" + method + " sip:", at)) != std::string::npos) {
        // sipp draws a dashed line between messages, which ends the request's text. The last
        // message may have none after it and then runs to the end of the log. The match begins at
        // the newline, hence the +1 for the start and the -1 in the length.
        size_t end = log.find("-----------", at);
        requests.push_back(log.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1));
        // Steps over the newline and the method, 7 characters for INVITE; without it the next find
        // would return the same request for ever.
        at += method.size() + 1;
    }
    return requests;
}

// The value of a message's first header of that name (sipp's log of it).
std::string headerValue(const std::string &message, const std::string &name)
{
    // The newline keeps "To" from matching the end of "Refer-To", and the colon keeps it from
    // matching a longer name. The name must be spelled as in the message, as compact forms are not
    // looked up.
    const std::string head = "\n" + name + ": ";
    size_t at = message.find(head);
    if (at == std::string::npos)
        return std::string();
    at += head.size();
    // The value ends at the first CR or LF. When neither follows, the length becomes very large
    // and substr cuts it at the end of the message.
    return message.substr(at, message.find_first_of("\r\n", at) - at);
}

// A parameter of a header's value, after the URI.
std::string headerParameter(const std::string &message, const std::string &name, const std::string &parameter)
{
    const std::string value = headerValue(message, name);
    // The search starts at the last '>', so a parameter inside the brackets belongs to the URI and
    // is passed over: in "<sip:x;user=phone>;tag=abc", tag is found and user is not. Without
    // brackets the whole value is searched.
    size_t at = value.find(";" + parameter + "=", value.rfind('>') == std::string::npos ? 0 : value.rfind('>'));
    if (at == std::string::npos)
        return std::string();
    // Steps over the semicolon, the name and the equals sign, 5 characters for ";tag=". The value
    // then runs to the next semicolon or to the end.
    at += parameter.size() + 2;
    return value.substr(at, value.find(';', at) - at);
}

// The payload types an SDP media line offers: 0, 8 and 101 for "m=audio 4000 RTP/AVP 0 8 101".
std::vector<std::string> payloadTypes(const std::string &mediaLine)
{
    std::istringstream words(mediaLine);
    const std::vector<std::string> all {std::istream_iterator<std::string>(words), {}};
    // Drops the first three words: the media type, the port and the transport. With three words or
    // fewer the list is empty, so a message without a media line shows up as a count of 0 and not
    // as a crash.
    return all.size() > 3 ? std::vector<std::string>(all.begin() + 3, all.end()) : std::vector<std::string>();
}

// The telephone-event payload type of the SDP whose audio goes to mediaPort; 0 when none.
int eventPayloadType(const std::string &log, int mediaPort)
{
    // The port picks one SDP out of the whole log, and the blank after it keeps 4000 from matching
    // 40001. Each following step passes npos on when the step before found nothing, so the result
    // is tested once at the end.
    size_t media = log.find("m=audio " + std::to_string(mediaPort) + " ");
    size_t event = media == std::string::npos ? media : log.find(" telephone-event/", media);
    // Searching backwards from the codec's name finds the rtpmap attribute that the name belongs
    // to.
    size_t map = event == std::string::npos ? event : log.rfind("a=rtpmap:", event);
    // An rtpmap found before the media line belongs to some other description and counts as none.
    if (map == std::string::npos || map < media)
        return 0;
    // Skips the 9 characters of "a=rtpmap:"; atoi stops at the blank, so "a=rtpmap:101
    // telephone-event/8000" gives 101.
    return std::atoi(log.c_str() + map + 9);
}

// The local ports of this process's internet sockets that a program it starts
// would inherit (no close-on-exec), and how many internet sockets it holds.
std::vector<int> inetSocketsPassedOnExec(int &inetSockets)
{
    std::vector<int> ports;
    inetSockets = 0;
    std::error_code error;
    // With the error code the iterator does not throw. If the directory cannot be read the loop
    // does not run and inetSockets stays 0, which the test catches with its minimum count.
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code ignored;
        // A socket's entry links to "socket:" and an inode number. A descriptor may be closed
        // between the listing and this read; the link then reads as empty and the entry is
        // skipped.
        if (std::filesystem::read_symlink(entry.path(), ignored).string().rfind("socket:", 0) != 0)
            continue;
        const int fd = std::atoi(entry.path().filename().c_str());
        sockaddr_storage address {};
        socklen_t length = sizeof address;
        // Leaves out Unix sockets and the like; sockaddr_storage is large enough for both internet
        // families.
        if (getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0
            || (address.ss_family != AF_INET && address.ss_family != AF_INET6))
            continue;
        ++inetSockets;
        // Without FD_CLOEXEC the descriptor survives exec in a child process. Reading the port
        // through sockaddr_in serves IPv6 as well, because the port lies at the same offset in
        // both structures.
        if (!(fcntl(fd, F_GETFD) & FD_CLOEXEC))
            ports.push_back(ntohs(reinterpret_cast<sockaddr_in &>(address).sin_port));
    }
    return ports;
}

} // namespace

TEST_F(ZorvCallTest, HoldAndResumeGoOutAsReinvitesAndRepeatedOnesAreRefused)
{
    SippPeer network(networkScenario(answeringCallee()));
    // Two flows: the registration and bob's call. Tests with two calls ask for three, and those
    // where sipp places the call ask for one, because the caller is a sipp of its own.
    ASSERT_TRUE(network.startServer(2));
    registerAt(network);
    int tag = 0;
    int line = call(network, "bob", &tag);
    ASSERT_GE(line, 0);
    CallStateEvent connected = lastStateOf(line);
    // The callback reports the user part alone, although a full URI with host and port was
    // dialled.
    EXPECT_EQ(connected.address, u"bob");
    EXPECT_EQ(connected.isIncoming, 0);

    // Refused locally. If it sent anything, the count of INVITEs at the end would be 4 and not 3.
    EXPECT_EQ(resume_call(line), ZORV_ERR_LINE_ALREADY_CONNECTED);
    ASSERT_EQ(hold_call(line), ZORV_SUCCESS);
    ASSERT_TRUE(ZorvCallRecorder::waitForState(line, HOLD)) << network.diagnostics();
    EXPECT_EQ(hold_call(line), ZORV_ERR_LINE_ALREADY_HELD);
    ASSERT_EQ(resume_call(line), ZORV_SUCCESS);
    // CONNECTED was already reported when the call was answered, so waiting for the state alone
    // would return at once. The second report is the one the resume causes.
    ASSERT_TRUE(ZorvCallRecorder::waitForStateCount(line, CONNECTED, 2)) << network.diagnostics();

    ASSERT_EQ(end_call(line), ZORV_SUCCESS);
    ASSERT_TRUE(ZorvCallRecorder::waitForState(line, DISCONNECTED));
    unregisterFrom(network);
    std::vector<std::string> invites = receivedRequests(network.messages(), "INVITE");
    // The call itself, the hold and the resume. The log is read after the unregistration, when the
    // exchange with the network is over.
    ASSERT_EQ(invites.size(), 3u) << network.messages();
    EXPECT_NE(invites[1].find("a=sendonly"), std::string::npos);
    EXPECT_NE(invites[2].find("a=sendrecv"), std::string::npos);
    // The later offers keep the event number the answer agreed (not the stack's own).
    EXPECT_NE(invites[0].find("a=rtpmap:120 telephone-event/8000"), std::string::npos) << invites[0];
    for (size_t i = 1; i < invites.size(); ++i) {
        EXPECT_NE(invites[i].find("a=rtpmap:101 telephone-event/8000"), std::string::npos) << invites[i];
        EXPECT_NE(invites[i].find("a=fmtp:101 0-16"), std::string::npos) << invites[i];
        // The offer's own list, not the whole message: its CSeq, tags and ports hold any number.
        const std::vector<std::string> offered = payloadTypes(messageLine(invites[i], "m=audio "));
        EXPECT_EQ(std::count(offered.begin(), offered.end(), "101"), 1) << invites[i];
        EXPECT_EQ(std::count(offered.begin(), offered.end(), "120"), 0) << invites[i];
    }
}

TEST_F(ZorvCallTest, RingsBackUntilAnsweredAndAnswersOptionsAndInfoInsideTheCall)
{
    // The far end's script. The second of silence after the 180 gives the test time to look at the
    // ringback tone. Once the call is up the far end sends OPTIONS, an INFO that is taken, an INFO
    // with plain text that gets 400, and the BYE. Its CSeq runs from 10 to 13, since the numbers
    // must rise within a dialog.
    std::string flow = std::string(kFirstInvite) + reply("180 Ringing", true) + "  <pause milliseconds=\"1000\"/>\n"
        + reply("200 OK", true, "", sdp("sendrecv", 1)) + receive("request=\"ACK\"") + request("OPTIONS", 10)
        + receiveChecked("response=\"200\"",
            {{"Allow: PRACK, INVITE, ACK, BYE, CANCEL, UPDATE, NOTIFY, REFER, OPTIONS", "allow"},
                {"Accept: application/sdp, application/dtmf-relay, message/sipfrag;version=2.0", "accept"},
                {"Supported: replaces, 100rel, timer, norefersub", "supported"}, {"Allow-Events: refer", "events"},
                {"User-Agent: KestraneLumadesk/2.0.0", "agent"}, {"m=audio [0-9]+ RTP/AVP 0 8", "media"}})
        + request("INFO", 11, "", "Signal=5\n      Duration=160", "application/dtmf-relay")
        + receive("response=\"200\"") + request("INFO", 12, "", "hello", "text/plain") + receive("response=\"400\"")
        + request("BYE", 13) + receive("response=\"200\"");
    SippPeer network(networkScenario(flow));
    ASSERT_TRUE(network.startServer(2));
    registerAt(network);

    int tag = 0;
    // Returns while the phone still rings, because the checks on the tone have to run before the
    // answer arrives.
    int line = call(network, "bob", &tag, CONNECTING);
    ASSERT_GE(line, 0);
    // A timeout of 0 asks whether the event is already there: DIALING must have been reported by
    // the time CONNECTING is.
    EXPECT_TRUE(ZorvCallRecorder::waitForState(line, DIALING, 0));
    EXPECT_EQ(lastStateOf(line).lastStatus, 180);
    // 400 Hz from the 180 without SDP until the answer.
    EXPECT_TRUE(zorv_internal::lineTonePlaying(line, zorv_internal::RingbackTone));
    ASSERT_TRUE(ZorvCallRecorder::waitForState(line, CONNECTED)) << network.diagnostics();
    // The tone must have stopped by the time CONNECTED is reported, or it would be heard over the
    // call.
    EXPECT_FALSE(zorv_internal::lineTonePlaying(line, zorv_internal::RingbackTone));

    // Nothing hangs up here; the last request of the script, the far end's BYE, ends the call.
    ASSERT_TRUE(ZorvCallRecorder::waitForState(line, DISCONNECTED)) << network.diagnostics();
    unregisterFrom(network);
}

TEST_F(ZorvCallTest, RefusedReinviteReportsTheStateBeforeAndTheNextTryWorks)
{
    const std::string holdAccepted = receiveChecked("request=\"INVITE\"", {{"a=sendonly", "held"}})
        + reply("200 OK", false, "", sdp("recvonly", 2)) + receive("request=\"ACK\"");
    const std::string resumeAccepted = receiveChecked("request=\"INVITE\"", {{"a=sendrecv", "resumed"}})
        + reply("200 OK", false, "", sdp("sendrecv", 3)) + receive("request=\"ACK\"");
    // The stack's own re-INVITE, sent to settle on one codec when the answer named two,
    // is no hold: its refusal must not turn the call's hold around.
    enum Request { Hold, Resume, CodecChoice };
    // One refused request per case. The status is the number in the refusal's text, given once
    // more so that it can be compared with lastStatus.
    struct Case
    {
        Request request;
        const char *refusal;
        int status;
    } cases[] = {
        // A 491 is tried once more first (the test below).
        {Hold, "488 Not Acceptable Here", 488},
        {Hold, "500 Server Internal Error", 500},
        {Resume, "488 Not Acceptable Here", 488},
        {CodecChoice, "488 Not Acceptable Here", 488},
        {CodecChoice, "491 Request Pending", 491},
    };
    for (const Case &c : cases) {
        static const char *const kNames[] = {"hold", "resume", "codec choice"};
        SCOPED_TRACE(c.refusal + std::string(" to the ") + kNames[c.request]);
        ZorvCallRecorder::reset();
        // A hold is told by a=sendonly. A resume and the choice of a codec both offer a=sendrecv,
        // so the place in the flow tells them apart.
        const std::string refused
            = receiveChecked("request=\"INVITE\"", {{c.request == Hold ? "a=sendonly" : "a=sendrecv", "refused"}})
            + reply(c.refusal, false) + receive("request=\"ACK\"");
        // A resume can be refused only after a hold was taken, so its flow is hold, refused
        // resume, accepted resume. In the other cases the refusal comes first and an accepted hold
        // follows.
        const std::string afterAnswer
            = c.request == Resume ? holdAccepted + refused + resumeAccepted : refused + holdAccepted;
        Media answered;
        // Payload types 0 and 8 together leave the codec open, which makes the stack send its own
        // re-INVITE. The other cases keep the default and get no such request.
        if (c.request == CodecChoice)
            answered.codecs = "0 8";
        std::string flow = std::string(kFirstInvite) + reply("200 OK", true, "", sdp("sendrecv", 1, answered))
            + receive("request=\"ACK\"") + afterAnswer + receive("request=\"BYE\"") + reply("200 OK", false);
        SippPeer network(networkScenario(flow));
        int tag = 0;
        const int line = registerAndCallBob(network, &tag);
        ASSERT_GE(line, 0);
        if (c.request == Resume) {
            ASSERT_EQ(hold_call(line), ZORV_SUCCESS);
            ASSERT_TRUE(ZorvCallRecorder::waitForState(line, HOLD)) << network.diagnostics();
        }

        // The refused request leaves the call where it was, and says so with the status.
        const int before = c.request == Resume ? HOLD : CONNECTED;
        // For the codec choice there is no call to make: the stack sends that re-INVITE by itself
        // once the call is answered.
        if (c.request != CodecChoice) {
            ASSERT_EQ(c.request == Resume ? resume_call(line) : hold_call(line), ZORV_SUCCESS);
        }
        ASSERT_TRUE(ZorvCallRecorder::waitForState([&](const CallStateEvent &e) {
            return e.line == line && e.lastStatus == c.status;
        })) << network.diagnostics();
        // Looks at all events that carry the status and not just the one that ended the wait, so
        // that a second report with a wrong state shows up too.
        for (const CallStateEvent &e : ZorvCallRecorder::states()) {
            if (e.line == line && e.lastStatus == c.status) {
                EXPECT_EQ(e.state, before);
            }
        }
        // The hold or resume (again) goes out and is taken.
        const int after = c.request == Resume ? CONNECTED : HOLD;
        // Counted before the request, because after a refused resume CONNECTED is already on
        // record from the answer. One more than this count can only come from the second try.
        const size_t reported = ZorvCallRecorder::count(line, after);
        ASSERT_EQ(c.request == Resume ? resume_call(line) : hold_call(line), ZORV_SUCCESS);
        ASSERT_TRUE(ZorvCallRecorder::waitForStateCount(line, after, reported + 1)) << network.diagnostics();
        EXPECT_EQ(lastStateOf(line).state, after);
        ASSERT_EQ(end_call(line), ZORV_SUCCESS);
        ASSERT_TRUE(ZorvCallRecorder::waitForState(line, DISCONNECTED));
        unregisterFrom(network);
    }
}

// The pause before a hold change goes out again, as the log tells it; -1 when none was logged.
int loggedRetryPauseMs()
{
    const std::u16string marker = u"sent again in ";
    // The first matching line wins, so a test that runs several rounds has to reset ZorvRecorder
    // in each, or it would read the pause of the round before.
    for (const std::u16string &line : ZorvRecorder::logs()) {
        const size_t at = line.find(marker);
        // atoi reads the digits right after the marker and stops at whatever follows them: "2350
        // ms" gives 2350.
        if (at != std::u16string::npos)
            return std::atoi(std::string(line.begin() + at + marker.size(), line.end()).c_str());
    }
    return -1;
}

// The hold change went out again after the logged pause, which lies between low and
// high ms in steps of 10 ms, and no sooner than that after it was first sent.
void expectRetryPause(int low, int high, std::chrono::steady_clock::time_point sent)
{
    // Taken before the log is searched. It also holds the round trips of both requests, so it can
    // be longer than the pause; being shorter would mean that the request went out early.
    const auto waited
        = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent).count();
    const int pause = loggedRetryPauseMs();
    // A pause that was not logged comes back as -1 and fails here even where low is 0.
    EXPECT_GE(pause, low);
    EXPECT_LE(pause, high);
    EXPECT_EQ(pause % 10, 0);
    EXPECT_GE(waited, pause);
}

TEST_F(ZorvCallTest, HoldThatMeetsARequestOfTheFarEndGoesOutOnceMoreAfterARandomPause)
{
    // This side placed the call and owns its Call-ID: 2.1 to 4 s in steps of 10 ms. A
    // second 491 is the refusal, reported with the state the call stayed in.
    const std::string held = receiveChecked("request=\"INVITE\"", {{"a=sendonly", "held"}});
    const std::string resumed = receiveChecked("request=\"INVITE\"", {{"a=sendrecv", "resumed"}});
    // The ACK belongs to the refusal: sipp has to take it before it waits for the request to come
    // again.
    const std::string pending = reply("491 Request Pending", false) + receive("request=\"ACK\"");
    struct Case
    {
        const char *name;
        bool resume;
        bool retryTaken;
    } cases[] = {
        {"hold, retry taken", false, true},
        {"hold, retry refused", false, false},
        {"resume, retry taken", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The log has to be emptied as well as the events, because expectRetryPause reads the
        // first pause it finds in it.
        ZorvRecorder::reset();
        ZorvCallRecorder::reset();
        const std::string &change = c.resume ? resumed : held;
        const std::string answer = c.resume ? sdp("sendrecv", 4) : sdp("recvonly", 4);
        std::string flow
            = std::string(kFirstInvite) + reply("200 OK", true, "", sdp("sendrecv", 1)) + receive("request=\"ACK\"");
        if (c.resume)
            flow += held + reply("200 OK", false, "", sdp("recvonly", 2)) + receive("request=\"ACK\"");
        // The same change is expected twice, the first time answered 491. In the refused case the
        // second is answered 491 too, and the BYE comes next, so a third attempt would break the
        // flow.
        flow += change + pending + change
            + (c.retryTaken ? reply("200 OK", false, "", answer) + receive("request=\"ACK\"") : pending)
            + receive("request=\"BYE\"") + reply("200 OK", false);
        SippPeer network(networkScenario(flow));
        int tag = 0;
        const int line = registerAndCallBob(network, &tag);
        ASSERT_GE(line, 0);
        if (c.resume) {
            ASSERT_EQ(hold_call(line), ZORV_SUCCESS);
            ASSERT_TRUE(ZorvCallRecorder::waitForState(line, HOLD)) << network.diagnostics();
        }
        const int before = c.resume ? HOLD : CONNECTED;
        const int wanted = c.resume ? CONNECTED : HOLD;
        // Marks where the events of this request begin; those of the call's set-up and of a first
        // hold lie before it.
        const size_t reports = ZorvCallRecorder::states().size();
        const size_t reached = ZorvCallRecorder::count(line, wanted);

        // Taken before the request goes out, so the measured time cannot come out shorter than the
        // real pause.
        const auto sent = std::chrono::steady_clock::now();
        ASSERT_EQ(c.resume ? resume_call(line) : hold_call(line), ZORV_SUCCESS);
        // Bounded by the longest pause and a margin for a loaded machine.
        if (c.retryTaken) {
            ASSERT_TRUE(ZorvCallRecorder::waitForStateCount(line, wanted, reached + 1, 10000)) << network.diagnostics();
        } else {
            ASSERT_TRUE(ZorvCallRecorder::waitForState(
                [&](const CallStateEvent &e) { return e.line == line && e.lastStatus == 491; }, 10000))
                << network.diagnostics();
        }
        expectRetryPause(2100, 4000, sent);
        // Nothing was reported in between: no refusal of the first attempt.
        const std::vector<CallStateEvent> states = ZorvCallRecorder::states();
        ASSERT_GT(states.size(), reports);
        // With the retry taken, each event of the line must be the wanted state. With it refused,
        // each must be the old state with 491. The first 491 is therefore kept from the user in
        // both cases.
        for (size_t i = reports; i < states.size(); ++i) {
            if (states[i].line != line)
                continue;
            if (c.retryTaken) {
                EXPECT_EQ(states[i].state, wanted);
            } else {
                EXPECT_EQ(states[i].state, before);
                EXPECT_EQ(states[i].lastStatus, 491);
            }
        }
        if (!c.retryTaken) {
            // The stack's record is as before: the next change is the same request again.
            pjsua_call_info info;
            ASSERT_EQ(pjsua_call_get_info(line, &info), PJ_SUCCESS);
            EXPECT_TRUE(
                c.resume ? zorv_internal::mediaHeld(info.media_status) : zorv_internal::mediaUp(info.media_status));
        }
        ASSERT_EQ(end_call(line), ZORV_SUCCESS);
        ASSERT_TRUE(ZorvCallRecorder::waitForState(line, DISCONNECTED));
        unregisterFrom(network);
    }
}

TEST_F(ZorvCallTest, HoldOfACallTheFarEndPlacedGoesOutAgainWithinTwoSeconds)
{
    // The far end owns the Call-ID: 0 to 2 s in steps of 10 ms.
    SippPeer network(networkScenario(""));
    // sipp runs twice here: this one is the registrar alone, and the caller below is a client with
    // a script of its own.
    ASSERT_TRUE(network.startServer(1));
    registerAt(network);
    const std::string held = receiveChecked("request=\"INVITE\"", {{"a=sendonly", "held"}});
    // The ready-made caller script is cut at its 300 ms pause, which drops its own ending. The two
    // holds and the BYE take its place, with a new closing tag. The Reference element names the
    // checked variable as used, because sipp does not accept a variable that is assigned and not
    // read.
    std::string flow = callscenario::caller(zorvPort(), "<sip:bob@127.0.0.1>", "", 200);
    flow = flow.substr(0, flow.find("  <pause milliseconds=\"300\"/>")) + held + reply("491 Request Pending", false)
        + receive("request=\"ACK\"") + held + reply("200 OK", false, "", sdp("recvonly", 2))
        + receive("request=\"ACK\"") + receive("request=\"BYE\"") + reply("200 OK", false)
        + "  <Reference variables=\"held\"/>\n</scenario>\n";
    SippPeer caller(flow);
    ASSERT_TRUE(caller.startClient(zorvPort()));
    ASSERT_TRUE(ZorvCallRecorder::waitForState([](const CallStateEvent &e) { return e.state == RINGING; }))
        << caller.diagnostics();
    // The recorder was emptied when the stack started and nothing else calls, so the first event
    // is this call's.
    const int line = ZorvCallRecorder::states().front().line;
    ASSERT_EQ(answer(line), ZORV_SUCCESS);
    ASSERT_TRUE(ZorvCallRecorder::waitForState(line, CONNECTED)) << caller.diagnostics();

    const auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(hold_call(line), ZORV_SUCCESS);
    ASSERT_TRUE(ZorvCallRecorder::waitForState(line, HOLD, 10000)) << caller.diagnostics();
    expectRetryPause(0, 2000, sent);
    ASSERT_EQ(end_call(line), ZORV_SUCCESS);
    // sipp exits with 0 when its script ran to the end, so this also confirms that both holds
    // matched a=sendonly.
    EXPECT_EQ(caller.wait(10000), 0) << caller.diagnostics();
    unregisterFrom(network);
}

// The far end's side of a hold that crosses its own: it holds back its answer to ours
// and sends its own hold, which must get 491; then it takes ours and sends its own
// again (answered inactive: both hold) and an OPTIONS, whose answer tells the test
// that the hold before it is over; it answers our resume as the one still holding
// and takes the hang-up. Its requests copy the dialog from our hold, so the flow
// serves whichever side placed the call.
std::string crossingHolds()
{
    // A new branch opens a new transaction. The ACK to a 491 belongs to the refused INVITE's
    // transaction and repeats its Via, while the ACK to a 200 is a transaction of its own and gets
    // a new branch.
    const std::string newVia = "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]";
    // The far end counts its CSeq apart from ours; its numbers here are above any the
    // stack starts from (below 32768), so an answer that compared the two would show.
    const auto farEnd = [](const std::string &method, int cseq, const std::string &via, const std::string &body) {
        // Builds a request from the far end's side, so From and To are those of our hold the other
        // way round, and the target is our Contact. An ACK gets no retrans, since no response
        // would ever stop the repeats.
        return "  <send" + std::string(method == "ACK" ? "" : " retrans=\"500\"") + "><![CDATA[\n      " + method
            + " [$holdContact] SIP/2.0\n      " + via
            + "\n      From:[$holdTo]\n      To:[$holdFrom]\n      Call-ID: [call_id]\n      CSeq: "
            + std::to_string(cseq) + " " + method
            + "\n      Contact: <sip:bob@[local_ip]:[local_port]>\n      Max-Forwards: 70\n"
            + (body.empty() ? "      Content-Length: 0\n"
                            : "      Content-Type: application/sdp\n      Content-Length: [len]\n\n" + body)
            + "  ]]></send>\n";
    };
    // Our hold is read and its headers are put aside instead of answered. The 200 for it goes out
    // after another exchange, when the last message sipp received is no longer the hold, so Via,
    // From, To and CSeq have to come from these variables.
    return R"(  <recv request="INVITE"><action>
    <ereg regexp="a=sendonly" search_in="body" check_it="true" assign_to="held"/>
    <ereg regexp=".*" search_in="hdr" header="Via:" assign_to="holdVia"/>
    <ereg regexp=".*" search_in="hdr" header="From:" assign_to="holdFrom"/>
    <ereg regexp=".*" search_in="hdr" header="To:" assign_to="holdTo"/>
    <ereg regexp=".*" search_in="hdr" header="CSeq:" assign_to="holdCSeq"/>
    <ereg regexp="sip:[^>]*" search_in="hdr" header="Contact:" assign_to="holdContact"/>
  </action></recv>
)" + farEnd("INVITE", 40000, newVia, sdp("sendonly", 2))
        + "  <recv response=\"100\" optional=\"true\"/>\n  <recv response=\"491\"/>\n"
        + farEnd("ACK", 40000, "[last_Via:]", "") + R"(  <send><![CDATA[
      SIP/2.0 200 OK
      Via:[$holdVia]
      From:[$holdFrom]
      To:[$holdTo]
      Call-ID: [call_id]
      CSeq:[$holdCSeq]
      Contact: <sip:bob@[local_ip]:[local_port]>
      Content-Type: application/sdp
      Content-Length: [len]

)" + sdp("recvonly", 3)
        + "  ]]></send>\n" + receive("request=\"ACK\"") + farEnd("INVITE", 40001, newVia, sdp("sendonly", 4))
        + "  <recv response=\"100\" optional=\"true\"/>\n" + receive("response=\"200\"", "a=inactive", "inactive")
        + farEnd("ACK", 40001, newVia, "") + farEnd("OPTIONS", 40002, newVia, "") + receive("response=\"200\"")
        + receiveChecked("request=\"INVITE\"", {{"a=sendrecv", "resumed"}})
        + reply("200 OK", false, "", sdp("sendonly", 5)) + receive("request=\"ACK\"") + receive("request=\"BYE\"")
        + reply("200 OK", false);
}

TEST_F(ZorvCallTest, ReinviteOfTheFarEndThatCrossesOurHoldIsAnsweredRequestPending)
{
    for (const bool farEndCalls : {true, false}) {
        SCOPED_TRACE(farEndCalls ? "a call the far end placed" : "a call this side placed");
        ZorvRecorder::reset();
        ZorvCallRecorder::reset();
        const std::string crossing = crossingHolds();
        // Bob's flow is needed when this side places the call; otherwise the network has the
        // registration alone and the crossing part is played by the caller below.
        SippPeer network(networkScenario(farEndCalls ? std::string()
                                                     : kFirstInvite + reply("200 OK", true, "", sdp("sendrecv", 1))
                    + receive("request=\"ACK\"") + crossing));
        std::unique_ptr<SippPeer> callingFarEnd;
        // Points at the sipp that plays the far end in this round, so the checks below print the
        // diagnostics of the right one.
        SippPeer *farEnd = &network;
        int line = -1;
        int tag = 0;
        if (farEndCalls) {
            ASSERT_TRUE(network.startServer(1));
            registerAt(network);
            std::string flow = caller(zorvPort(), "<sip:bob@127.0.0.1>", "", 200);
            // As in the test above, the caller's own ending is cut off. The crossing script
            // assigns many variables, so their names are collected from its text and not listed by
            // hand.
            flow = flow.substr(0, flow.find("  <pause milliseconds=\"300\"/>")) + crossing + "  <Reference variables=\""
                + assignedVariables(crossing) + "\"/>\n</scenario>\n";
            callingFarEnd = std::make_unique<SippPeer>(flow);
            farEnd = callingFarEnd.get();
            ASSERT_TRUE(farEnd->startClient(zorvPort()));
            ASSERT_TRUE(ZorvCallRecorder::waitForState([](const CallStateEvent &e) { return e.state == RINGING; }))
                << farEnd->diagnostics();
            line = ZorvCallRecorder::states().front().line;
            ASSERT_EQ(answer(line), ZORV_SUCCESS);
            ASSERT_TRUE(ZorvCallRecorder::waitForState(line, CONNECTED)) << farEnd->diagnostics();
        } else {
            line = registerAndCallBob(network, &tag);
            ASSERT_GE(line, 0);
        }

        ASSERT_EQ(hold_call(line), ZORV_SUCCESS);
        // Held once our hold is taken, and again once the far end's own one is answered.
        ASSERT_TRUE(ZorvCallRecorder::waitForStateCount(line, HOLD, 2)) << farEnd->diagnostics();
        // The far end's OPTIONS comes after its second hold is done. Resuming any earlier could
        // cross that hold and be refused, which is not what this test is about.
        ASSERT_TRUE(ZorvRecorder::waitForLog(u"received options in a call dialog", 8000)) << farEnd->diagnostics();
        // Our hold was neither refused nor sent again.
        EXPECT_EQ(ZorvCallRecorder::count(line, CONNECTED), 1u);
        EXPECT_FALSE(ZorvRecorder::logged(u"sent again in "));
        ASSERT_EQ(resume_call(line), ZORV_SUCCESS);
        ASSERT_TRUE(ZorvCallRecorder::waitForStateCount(line, CONNECTED, 2)) << farEnd->diagnostics();
        ASSERT_EQ(end_call(line), ZORV_SUCCESS);
        ASSERT_TRUE(ZorvCallRecorder::waitForState(line, DISCONNECTED));
        // The calling sipp has its own exit code to check. In the other round the far end is the
        // network itself.
        if (callingFarEnd) {
            EXPECT_EQ(callingFarEnd->wait(10000), 0) << callingFarEnd->diagnostics();
        }
        unregisterFrom(network);
    }
}

TEST_F(ZorvCallTest, HoldWaitingToGoOutAgainIsDroppedByAResumeTheCallsEndOrTheTeardown)
{
    const std::string held = receiveChecked("request=\"INVITE\"", {{"a=sendonly", "held"}});
    const std::string pending = reply("491 Request Pending", false) + receive("request=\"ACK\"");
    enum Drop { Resume, HangUp, Teardown };
    static const char *const kNames[] = {
        "resumed during the pause", "hung up during the pause", "stack torn down and started again during the pause"};
    for (Drop drop : {Resume, HangUp, Teardown}) {
        SCOPED_TRACE(kNames[drop]);
        ZorvRecorder::reset();
        ZorvCallRecorder::reset();
        // Nothing but the BYE may follow the refused hold.
        std::string flow = std::string(kFirstInvite) + reply("200 OK", true, "", sdp("sendrecv", 1))
            + receive("request=\"ACK\"") + held + pending + receive("request=\"BYE\"") + reply("200 OK", false);
        SippPeer network(networkScenario(flow));
        int tag = 0;
        const int line = registerAndCallBob(network, &tag);
        ASSERT_GE(line, 0);
        // The number of CONNECTED reports before the hold, so that the one which the resume adds
        // can be told from the one for the answer.
        const size_t connected = ZorvCallRecorder::count(line, CONNECTED);
        ASSERT_EQ(hold_call(line), ZORV_SUCCESS);
        // The pause is logged once the 491 has been handled, so from here on the hold is known to
        // be waiting.
        ASSERT_TRUE(ZorvRecorder::waitForLog(u"sent again in ", 8000)) << network.diagnostics();
        // The logged pause and a 300 ms margin, counted from now: 2500 ms gives a moment 2800 ms
        // ahead. It is worked out here because the teardown round empties the log further down.
        const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(loggedRetryPauseMs() + 300);
        if (drop == Resume) {
            // Takes the waiting hold back: the call is reported as it stayed.
            ASSERT_EQ(resume_call(line), ZORV_SUCCESS);
            ASSERT_TRUE(ZorvCallRecorder::waitForStateCount(line, CONNECTED, connected + 1)) << network.diagnostics();
            // The first resume took the waiting hold back, so the call counts as connected and
            // there is nothing left to resume.
            EXPECT_EQ(resume_call(line), ZORV_ERR_LINE_ALREADY_CONNECTED);
        }
        if (drop == Teardown) {
            // The next stack life, with a call on the same line, must not get the old retry.
            ASSERT_EQ(disconnect(), ZORV_SUCCESS);
            ASSERT_EQ(zorv_wait_for_teardown(5000), ZORV_SUCCESS);
            EXPECT_EQ(network.wait(10000), 0) << network.diagnostics();
            ZorvRecorder::reset();
            start(true);
        } else {
            ASSERT_EQ(end_call(line), ZORV_SUCCESS);
            ASSERT_TRUE(ZorvCallRecorder::waitForState(line, DISCONNECTED));
        }
        // Past the moment the hold was due, nothing went out again.
        std::this_thread::sleep_until(due);
        EXPECT_FALSE(ZorvRecorder::logged(u"hold_call: sending the hold call request again on line"));
        EXPECT_EQ(ZorvCallRecorder::count(line, HOLD), 0u);
        // In the teardown round the registration ended with the old stack, and the new one has not
        // registered.
        if (drop != Teardown)
            unregisterFrom(network);
    }
}

TEST_F(ZorvCallTest, AcceptedSessionTimerThisSideRefreshesIsRequiredWhenTheRequestSupportsIt)
{
    // The far end's re-INVITE asks this side to refresh; the 200 takes the interval and
    // says so. Require: timer goes only to a far end that supports timers.
    struct Case
    {
        const char *name;
        std::string headers;
        bool required;
    } cases[] = {
        {"supported", "Session-Expires: 1800;refresher=uas\n      Supported: replaces, timer\n", true},
        {"compact forms", "x: 1800;refresher=uas\n      k: timer\n", true},
        {"not supported", "Session-Expires: 1800;refresher=uas\n", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZorvCallRecorder::reset();
        // check_it fails the script when the pattern is absent, check_it_inverse when it is
        // present. One expression thus covers both the required and the forbidden Require header.
        const std::string requireCheck = c.required ? "check_it=\"true\"" : "check_it_inverse=\"true\"";
        std::string flow = std::string(kFirstInvite) + reply("200 OK", true, "", sdp("sendrecv", 1))
            + receive("request=\"ACK\"")
            + request("INVITE", 10, "      " + c.headers, sdp("sendrecv", 2).substr(6), "application/sdp")
            + "  <recv response=\"200\"><action>\n"
              "    <ereg regexp=\"Session-Expires: *1800;refresher=uas\" search_in=\"msg\" check_it=\"true\" "
              "assign_to=\"expires\"/>\n"
              "    <ereg regexp=\"Require:[^\\r\\n]*timer\" search_in=\"msg\" "
            + requireCheck + " assign_to=\"required\"/>\n  </action></recv>\n" + request("ACK", 10) + request("BYE", 11)
            + receive("response=\"200\"");
        SippPeer network(networkScenario(flow));
        int tag = 0;
        const int line = registerAndCallBob(network, &tag);
        ASSERT_GE(line, 0);
        // The far end hangs up with its BYE. It is sent after the checks on the 200, so a failed
        // check shows here as a call that does not end.
        ASSERT_TRUE(ZorvCallRecorder::waitForState(line, DISCONNECTED)) << network.diagnostics();
        unregisterFrom(network);
    }
}

TEST_F(ZorvCallTest, DialledNumbersBecomeUrisAtTheAccountsDomainAndBusyPlaysTheBusyTone)
{
    SippPeer network(
        networkScenario(std::string(kFirstInvite) + reply("486 Busy Here", true) + receive("request=\"ACK\"")));
    const std::string domain = "@127.0.0.1:" + std::to_string(network.port());
    // Plain digits, with or without a plus, get user=phone. A number with star and hash gets the
    // hash written as %23 and no user=phone, and it carries the Centrex-Service header. A full URI
    // stays as it is, and one without a scheme gets "sip:" in front. The last case uses codec set
    // 1.
    struct Case
    {
        std::u16string dialled;
        int codecSet;
        std::string requestLine;
        bool centrexService;
    } cases[] = {
        {u"5551234", 0, "INVITE sip:5551234" + domain + ";user=phone SIP/2.0", false},
        {u"+4930123", 0, "INVITE sip:+4930123" + domain + ";user=phone SIP/2.0", false},
        {u"*72#5551234", 0, "INVITE sip:*72%235551234" + domain + " SIP/2.0", true},
        {wide("sip:bob" + domain), 0, "INVITE sip:bob" + domain + " SIP/2.0", false},
        {wide("5557777" + domain + ";user=phone"), 0, "INVITE sip:5557777" + domain + ";user=phone SIP/2.0", false},
        {u"*8", 1, "INVITE sip:*8" + domain + " SIP/2.0", false},
    };
    // One flow for the registration and one per case, 7 in all, so a new row is counted without a
    // change here.
    ASSERT_TRUE(network.startServer(1 + static_cast<int>(std::size(cases))));
    registerAt(network);
    ASSERT_EQ(set_fac_codecs(u"PCMA"), ZORV_SUCCESS);

    // One tag per call, told apart by its address; the values are not used.
    int tags[std::size(cases)] = {};
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(make_call(cases[i].dialled.c_str(), &tags[i], cases[i].codecSet), ZORV_SUCCESS);
        // The next number is dialled only after this call has ended. That keeps the INVITEs in
        // sipp's log in the order of the cases, which the comparison below relies on.
        ASSERT_TRUE(ZorvCallRecorder::waitForState([&](const CallStateEvent &e) {
            return e.userData == &tags[i] && e.state == DISCONNECTED;
        })) << network.diagnostics();
        // Checked right after the first call, while its busy tone is still playing.
        if (i == 0) {
            EXPECT_EQ(lastStateOf(ZorvCallRecorder::lineOf(&tags[0])).lastStatus, 486);
            EXPECT_TRUE(zorv_internal::lineTonePlaying(ZorvCallRecorder::lineOf(&tags[0]), zorv_internal::BusyTone));
        }
    }
    unregisterFrom(network);

    std::vector<std::string> invites = receivedRequests(network.messages(), "INVITE");
    ASSERT_EQ(invites.size(), std::size(cases)) << network.messages();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(invites[i]);
        EXPECT_EQ(invites[i].substr(0, invites[i].find_first_of("\r\n")), cases[i].requestLine);
        EXPECT_EQ(invites[i].find("Centrex-Service: ResultTracking;expires=30") != std::string::npos,
            cases[i].centrexService);
        // Normal calls offer "PCMU PCMA"; the FAC set has PCMA alone.
        bool fac = cases[i].codecSet == 1;
        // The blank after the codecs means that another payload type follows, the one for
        // telephone events, which both sets offer.
        EXPECT_NE(invites[i].find(fac ? "RTP/AVP 8 " : "RTP/AVP 0 8 "), std::string::npos);
        EXPECT_EQ(invites[i].find("PCMU/8000") != std::string::npos, !fac);
    }
}

TEST_F(ZorvCallTest, CallArgumentsAreCheckedBeforeAnythingIsSent)
{
    std::u16string tooLong(256, u'1');
    // With "sip:" in front these 251 digits make 255 characters, and that is refused as well.
    std::u16string noRoomForScheme(251, u'1');
    EXPECT_EQ(make_standard_call(nullptr, nullptr), ZORV_ERR_INVALID_PARAMS);
    EXPECT_EQ(make_standard_call(u"", nullptr), ZORV_ERR_INVALID_PARAMS);
    EXPECT_EQ(make_standard_call(tooLong.c_str(), nullptr), ZORV_ERR_INVALID_PARAMS);
    EXPECT_EQ(make_standard_call(noRoomForScheme.c_str(), nullptr), ZORV_ERR_INVALID_PARAMS);
    EXPECT_EQ(make_fac_call(u"*8", nullptr), ZORV_ERR_NOT_REGISTERED);
    // Lines: -1 and 5 are argument errors, 0 to 4 without a call "no such call".
    for (int line : {-1, 5}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(answer(line), ZORV_ERR_INVALID_PARAMS);
        EXPECT_EQ(end_call(line), ZORV_ERR_INVALID_PARAMS);
        EXPECT_EQ(hold_call(line), ZORV_ERR_INVALID_PARAMS);
        EXPECT_EQ(dial(line, u"1"), ZORV_ERR_INVALID_PARAMS);
        EXPECT_EQ(transfer(0, line), ZORV_ERR_INVALID_PARAMS);
    }
    for (int line = 0; line <= 4; ++line) {
        SCOPED_TRACE(line);
        EXPECT_EQ(end_call(line), ZORV_ERR_BAD_LINE);
        zorv_call_context *context = nullptr;
        EXPECT_EQ(get_call_context(line, &context), ZORV_ERR_BAD_LINE);
    }
    EXPECT_TRUE(ZorvRecorder::logged(u"end_call: invalid call line"));
    EXPECT_EQ(dial(0, u""), ZORV_ERR_INVALID_PARAMS);
    EXPECT_EQ(dial(0, std::u16string(256, u'1').c_str()), ZORV_ERR_INVALID_PARAMS);
    EXPECT_EQ(unattended_transfer(0, nullptr), ZORV_ERR_INVALID_PARAMS);
    EXPECT_EQ(unattended_transfer(0, tooLong.c_str()), ZORV_ERR_INVALID_PARAMS);
    // One past the highest mode; the test of incoming calls uses 0 to 3.
    EXPECT_EQ(set_incoming_call_response(4), ZORV_ERR_INVALID_PARAMS);
    EXPECT_EQ(set_muhg_trigger_header(std::u16string(65, u'X').c_str()), ZORV_ERR_INVALID_PARAMS);
    // A pair that shows the order of checks: 2 is no valid value and is refused as such, while 1
    // is valid and gets as far as the absent registration.
    EXPECT_EQ(set_srtp(2), ZORV_ERR_INVALID_PARAMS);
    EXPECT_EQ(set_srtp(1), ZORV_ERR_NOT_REGISTERED);
    EXPECT_EQ(start_conference(), ZORV_ERR_NOT_REGISTERED);
    EXPECT_EQ(free_call_context(nullptr), ZORV_ERR_INVALID_PARAMS);

    disconnect();
    EXPECT_EQ(answer(5), ZORV_ERR_INVALID_PARAMS);
    EXPECT_EQ(answer(0), ZORV_ERR_NOT_INITIALIZED);
    EXPECT_EQ(make_standard_call(u"100", nullptr), ZORV_ERR_NOT_INITIALIZED);
    EXPECT_EQ(set_incoming_call_response(1), ZORV_ERR_NOT_INITIALIZED);
}

TEST_F(ZorvCallTest, IncomingCallsRingOrAreAnsweredOrRejectedAsTheModeAndHeadersSay)
{
    SippPeer network(networkScenario(""));
    ASSERT_TRUE(network.startServer(1));
    registerAt(network);
    // The blanks around the name must be cut off, or the header would not be recognised in the
    // first case below.
    ASSERT_EQ(set_muhg_trigger_header(u"  X-Muhg "), ZORV_SUCCESS);
    const std::string bob = "\"Bob\" <sip:bob@127.0.0.1>";
    enum Action { Nothing, Answer, Hangup, HangupUnregistered };
    // answerModeResult is what the answer-mode callback returns, finalStatus the response sipp
    // expects, and tokens the references the callback was given, empty when it was not asked.
    // X-In-Reply-To is preferred to In-Reply-To, and "<unknown>" stands in when a request for
    // automatic answer has neither. Mode 3 asks the callback without such a request and passes an
    // empty token.
    struct Case
    {
        const char *name;
        int mode;
        std::string from;
        std::string headers;
        int answerModeResult;
        Action action;
        int finalStatus;
        bool rings;
        std::u16string address;
        std::vector<std::u16string> tokens;
    } cases[] = {
        {"answered", 0, bob,
            "P-Asserted-Identity: <tel:+4930555>\nP-Asserted-Identity: <sip:+4930555@net.test>\nX-Muhg: group-7\n", 1,
            Answer, 200, true, u"Bob", {}},
        {"hung up while ringing", 0, bob, "", 1, Hangup, 486, true, u"Bob", {}},
        {"hung up unregistered", 0, bob, "", 1, HangupUnregistered, 410, true, u"Bob", {}},
        {"mode 1", 1, bob, "", 1, Nothing, 480, false, u"", {}},
        {"mode 2", 2, bob, "", 1, Nothing, 486, false, u"", {}},
        {"auto answer", 0, bob, "Priv-Answer-Mode: Auto\nIn-Reply-To: other\nX-In-Reply-To: ref-42\n", 2, Nothing, 200,
            false, u"", {u"ref-42"}},
        {"auto refused", 0, bob, "Priv-Answer-Mode: Auto;require\nIn-Reply-To: ref-7\n", 0, Nothing, 403, false, u"",
            {u"ref-7"}},
        {"auto without reference", 0, bob, "Priv-Answer-Mode: Auto\n", 2, Nothing, 200, false, u"", {u"<unknown>"}},
        {"mode 3 asks", 3, bob, "", 3, Nothing, 403, false, u"", {u""}},
        {"mode 0 does not ask", 0, bob, "", 3, Hangup, 486, true, u"Bob", {}},
        {"anonymous", 0, "\"ANONYMOUS\" <sip:anonymous@anonymous.invalid>", "", 1, Hangup, 486, true, u"", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZorvCallRecorder::reset(c.answerModeResult);
        ASSERT_EQ(set_incoming_call_response(c.mode), ZORV_SUCCESS);
        std::string headers;
        // Puts the script's indent before each header line. Each line in the table ends with a
        // newline, so find succeeds every time; an empty string skips the loop.
        for (size_t start = 0; start < c.headers.size();) {
            size_t end = c.headers.find('\n', start);
            headers += "      " + c.headers.substr(start, end - start) + "\n";
            start = end + 1;
        }
        // The namespace has to be written out, because the new variable is already in scope in its
        // own initializer and hides the function of the same name.
        SippPeer caller(callscenario::caller(zorvPort(), c.from, headers, c.finalStatus));
        ASSERT_TRUE(caller.startClient(zorvPort()));
        if (c.rings) {
            ASSERT_TRUE(ZorvCallRecorder::waitForState([](const CallStateEvent &e) { return e.state == RINGING; }))
                << caller.diagnostics();
            CallStateEvent ringing = ZorvCallRecorder::states().front();
            EXPECT_EQ(ringing.isIncoming, 1);
            EXPECT_EQ(ringing.address, c.address);
            // The answered case is the one that sends the trigger header, so the action doubles as
            // the expected value.
            EXPECT_EQ(ringing.hasMuhg, c.action == Answer);
            int line = ringing.line;
            if (c.action == Answer) {
                EXPECT_EQ(ringing.muhg, u"group-7");
                // Its address serves as user data set after the call arrived. It must come back
                // both in the context and in the next state event.
                int marker = 0;
                ASSERT_EQ(calls_set_user_data(line, &marker), ZORV_SUCCESS);
                zorv_call_context *context = nullptr;
                ASSERT_EQ(get_call_context(line, &context), ZORV_SUCCESS);
                EXPECT_NE(std::u16string(context->callId).find(u"@127.0.0.1"), std::u16string::npos);
                // The first case sends two asserted identities, a tel URI and then a sip URI; the
                // sip one is reported although it comes second.
                EXPECT_EQ(std::u16string(context->assertedIdentity), u"<sip:+4930555@net.test>");
                EXPECT_NE(std::u16string(context->remoteInfo).find(u"sip:bob@127.0.0.1"), std::u16string::npos);
                EXPECT_EQ(context->userData, &marker);
                // The context belongs to whoever asked for it and has to be given back.
                EXPECT_EQ(free_call_context(context), ZORV_SUCCESS);
                ASSERT_EQ(answer(line), ZORV_SUCCESS);
                ASSERT_TRUE(ZorvCallRecorder::waitForState(line, CONNECTED)) << caller.diagnostics();
                EXPECT_EQ(lastStateOf(line).userData, &marker);
            } else if (c.action == HangupUnregistered) {
                // Clears the flag just for the hang-up, which then rejects with 410 instead of
                // 486. It is set again at once, because the following cases and the unregistration
                // at the end rely on it.
                zorv_internal::state().registered = false;
                EXPECT_EQ(end_call(line), ZORV_SUCCESS);
                zorv_internal::state().registered = true;
            } else {
                EXPECT_EQ(end_call(line), ZORV_SUCCESS);
            }
        }
        // Waits for sipp to finish. In the answered case the test does not hang up, so the end of
        // the call comes from the caller's script.
        EXPECT_EQ(caller.wait(10000), 0) << caller.diagnostics();
        ASSERT_TRUE(ZorvCallRecorder::waitForState([](const CallStateEvent &e) { return e.state == DISCONNECTED; }));
        // A call that is answered or rejected by itself must not report RINGING first, or the user
        // would see a call that needs no action.
        EXPECT_EQ(ZorvCallRecorder::states().front().state == RINGING, c.rings);
        EXPECT_EQ(ZorvCallRecorder::answerModeTokens(), c.tokens);
    }
    unregisterFrom(network);
}

TEST_F(ZorvCallTest, AutomaticAnswerRequestWithoutAnAnswerModeCallbackIsRefused)
{
    // SetUp has already started a stack with the callback installed, so that one is ended before
    // another starts without it.
    TearDown();
    start(false);
    SippPeer network(networkScenario(""));
    ASSERT_TRUE(network.startServer(1));
    registerAt(network);
    SippPeer caller(callscenario::caller(zorvPort(), "<sip:bob@127.0.0.1>", "      Priv-Answer-Mode: Auto\n", 403));
    ASSERT_TRUE(caller.startClient(zorvPort()));
    EXPECT_EQ(caller.wait(10000), 0) << caller.diagnostics();
    unregisterFrom(network);
}

TEST_F(ZorvCallTest, BlindTransferSendsReferAndReportsTheTransferOrTheRefusal)
{
    // The brackets are written as XML entities because the pattern goes into an attribute of
    // sipp's script. The port differs from run to run and is matched by its digits.
    const std::string referTo = "Refer-To: &lt;sip:2000@127.0.0.1:[0-9]+;user=phone&gt;";
    // The body reports how the transfer went: a status line of 200 makes the second report final.
    // Before it the 202 alone gives 100, not final.
    const std::string notify
        = request("NOTIFY", 20, "      Event: refer\n      Subscription-State: terminated;reason=noresource\n",
              "SIP/2.0 200 OK", "message/sipfrag;version=2.0")
        + receive("response=\"200\"");
    // With Refer-Sub: false in the answer there is no subscription to wait for, so a final 200 is
    // reported at once. A refusal gives no transfer states and appears as a call state with its
    // status.
    struct Case
    {
        const char *name;
        bool suppressRefresh;
        std::string answer;
        std::vector<std::pair<int, int>> transferStates; // status, final
        int refusal;
    } cases[] = {
        {"subscription declined", false, reply("202 Accepted", false, "      Refer-Sub: false\n"), {{200, 1}}, 0},
        {"progress by NOTIFY", false, reply("202 Accepted", false) + notify, {{100, 0}, {200, 1}}, 0},
        {"refresh suppressed", true, reply("202 Accepted", false, "      Refer-Sub: false\n"), {{200, 1}}, 0},
        {"refused", false, reply("403 Forbidden", false), {}, 403},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZorvCallRecorder::reset();
        std::string referCheck = c.suppressRefresh
            ? receiveChecked("request=\"REFER\"", {{referTo, "referto"}, {"Refer-Sub: false", "refersub"}})
            : receiveChecked("request=\"REFER\"", {{referTo, "referto"}});
        SippPeer network(networkScenario(std::string(kFirstInvite) + reply("200 OK", true, "", sdp("sendrecv", 1))
            + receive("request=\"ACK\"") + referCheck + c.answer + receive("request=\"BYE\"")
            + reply("200 OK", false)));
        ASSERT_TRUE(network.startServer(2));
        registerAt(network);
        // The setting belongs to the stack and not to the call, so it is switched off again after
        // the checks for the cases that follow.
        set_suppress_xfer_refresh(c.suppressRefresh);
        int tag = 0;
        int line = call(network, "bob", &tag);
        ASSERT_GE(line, 0);
        ASSERT_EQ(unattended_transfer(line, u"2000"), ZORV_SUCCESS);
        if (c.refusal) {
            ASSERT_TRUE(ZorvCallRecorder::waitForState([&](const CallStateEvent &e) {
                // The refused transfer leaves the call up, so the event carries CONNECTED and just
                // the status tells of the failure.
                return e.line == line && e.state == CONNECTED && e.lastStatus == c.refusal;
            })) << network.diagnostics();
        } else {
            ASSERT_TRUE(ZorvCallRecorder::waitForTransfers(c.transferStates.size())) << network.diagnostics();
            std::vector<TransferStateEvent> states = ZorvCallRecorder::transfers();
            // The exact number matters: a surplus report would mean that the transfer ended twice
            // for the user.
            ASSERT_EQ(states.size(), c.transferStates.size());
            for (size_t i = 0; i < states.size(); ++i) {
                EXPECT_EQ(states[i].line, line);
                EXPECT_EQ(states[i].statusCode, c.transferStates[i].first);
                EXPECT_EQ(states[i].final, c.transferStates[i].second);
            }
        }
        set_suppress_xfer_refresh(false);
        // The transfer does not hang up by itself; the call stays with this side until it is ended
        // here.
        ASSERT_EQ(end_call(line), ZORV_SUCCESS);
        ASSERT_TRUE(ZorvCallRecorder::waitForState(line, DISCONNECTED));
        unregisterFrom(network);
    }
}

// Parameters after a bare URI would be the header's (RFC 3261 section 20): every URI in
// To, From, Contact and Refer-To goes in angle brackets, while the Request-URI stays
// the URI as dialled.
TEST_F(ZorvCallTest, HeaderUrisKeepTheirParametersInAngleBrackets)
{
    // Input first, expected headers after it. The identity is the account's address, dialled and
    // transferTarget go into the API calls as they stand, and the last four fields are what has to
    // be in the messages. The third case dials a URI that already has brackets: the Request-URI
    // loses them and the To header keeps them.
    struct Case
    {
        const char *name;
        // "@D" stands for "@" and the network's address, "@H" for its host alone (the
        // stack leaves the port out of To and From).
        std::string identity;
        std::string dialled;
        std::string transferTarget;
        std::string requestUri;
        std::string to;
        std::string from;
        std::string referTo;
    } cases[] = {
        {"without parameters", "alice@D", "sip:bob@D", "sip:carol@D", "sip:bob@D", "<sip:bob@H>", "<sip:alice@H>",
            "<sip:carol@D>"},
        {"numbers become phone numbers", "alice@D", "2000", "3000", "sip:2000@D;user=phone", "<sip:2000@H;user=phone>",
            "<sip:alice@H>", "<sip:3000@D;user=phone>"},
        {"parameters of the account and the target", "351210000009@D;user=phone", "<sip:+351210000010@D;user=phone>",
            "sip:carol@D;transport=udp", "sip:+351210000010@D;user=phone", "<sip:+351210000010@H;user=phone>",
            "<sip:351210000009@H;user=phone>", "<sip:carol@D;transport=udp>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZorvCallRecorder::reset();
        SippPeer network(networkScenario(std::string(kFirstInvite) + reply("200 OK", true, "", sdp("sendrecv", 1))
            + receive("request=\"ACK\"") + receive("request=\"REFER\"")
            + reply("202 Accepted", false, "      Refer-Sub: false\n") + receive("request=\"BYE\"")
            + reply("200 OK", false)));
        ASSERT_TRUE(network.startServer(2));
        const std::string address = "@127.0.0.1:" + std::to_string(network.port());
        // Fills in the address at run time, as the network's port is known only once it listens.
        // The search resumes one character further on; the inserted text contains neither
        // placeholder, so the loops end.
        auto at = [&](std::string text) {
            for (size_t d = text.find("@D"); d != std::string::npos; d = text.find("@D", d + 1))
                text.replace(d, 2, address);
            for (size_t h = text.find("@H"); h != std::string::npos; h = text.find("@H", h + 1))
                text.replace(h, 2, "@127.0.0.1");
            return text;
        };
        size_t before = ZorvRecorder::connectionEvents().size();
        // Registers directly and not through registerAt, because the identity, with its
        // parameters, is part of what is tested.
        ASSERT_EQ(zorv_register(u"alice", wide(at(c.identity)).c_str(), u"secret", u"lumadesk.test", u"", 0, 0, 0,
                      u"PCMU PCMA", 0, nullptr, 0, nullptr, nullptr),
            ZORV_SUCCESS);
        ASSERT_TRUE(ZorvRecorder::waitForConnectionEvents(before + 1, 8000)) << network.diagnostics();
        ASSERT_EQ(ZorvRecorder::connectionEvents().back().state, DEVICE_CONNECTED);
        int tag = 0;
        ASSERT_EQ(make_standard_call(wide(at(c.dialled)).c_str(), &tag), ZORV_SUCCESS);
        ASSERT_TRUE(ZorvCallRecorder::waitForState([&](const CallStateEvent &e) {
            return e.userData == &tag && e.state == CONNECTED;
        })) << network.diagnostics();
        const int line = ZorvCallRecorder::lineOf(&tag);
        ASSERT_EQ(unattended_transfer(line, wide(at(c.transferTarget)).c_str()), ZORV_SUCCESS);
        ASSERT_TRUE(ZorvCallRecorder::waitForTransfers(1)) << network.diagnostics();
        ASSERT_EQ(end_call(line), ZORV_SUCCESS);
        ASSERT_TRUE(ZorvCallRecorder::waitForState(line, DISCONNECTED));
        unregisterFrom(network);

        const std::string log = network.messages();
        std::vector<std::string> registers = receivedRequests(log, "REGISTER");
        std::vector<std::string> invites = receivedRequests(log, "INVITE");
        std::vector<std::string> refers = receivedRequests(log, "REFER");
        ASSERT_FALSE(registers.empty()) << log;
        ASSERT_EQ(invites.size(), 1u) << log;
        ASSERT_EQ(refers.size(), 1u) << log;
        EXPECT_EQ(invites[0].substr(0, invites[0].find_first_of("\r\n")), "INVITE " + at(c.requestUri) + " SIP/2.0");
        EXPECT_EQ(headerValue(invites[0], "To"), at(c.to));
        // The tag differs from call to call, so it is read from the message and added to the
        // expected value. That leaves the URI and its brackets as the part under test, and shows
        // that the tag stands outside them.
        EXPECT_EQ(headerValue(invites[0], "From"), at(c.from) + ";tag=" + headerParameter(invites[0], "From", "tag"));
        // In a REGISTER the To header names the account itself, so it is compared with the
        // expected From.
        EXPECT_EQ(headerValue(registers[0], "To"), at(c.from));
        EXPECT_EQ(headerValue(refers[0], "Refer-To"), at(c.referTo));
        for (const std::string &message : {registers[0], invites[0], refers[0]}) {
            const std::string contact = headerValue(message, "Contact");
            EXPECT_EQ(contact.compare(0, 5, "<sip:"), 0) << contact;
            EXPECT_NE(contact.find('>'), std::string::npos) << contact;
        }
    }
}

TEST_F(ZorvCallTest, AttendedTransferRefersTheFirstCallToTheSecondsDialog)
{
    SippPeer network(networkScenario(answeringCallee()));
    ASSERT_TRUE(network.startServer(3));
    registerAt(network);
    int first = 0;
    int second = 0;
    int firstLine = call(network, "carol", &first);
    int secondLine = call(network, "dave", &second);
    ASSERT_GE(firstLine, 0);
    ASSERT_GE(secondLine, 0);
    EXPECT_EQ(transfer(firstLine, 3), ZORV_ERR_BAD_LINE);
    EXPECT_TRUE(ZorvRecorder::logged(u"transfer: invalid call line"));

    ASSERT_EQ(transfer(firstLine, secondLine), ZORV_SUCCESS);
    ASSERT_TRUE(ZorvCallRecorder::waitForTransfers(1)) << network.diagnostics();
    EXPECT_EQ(ZorvCallRecorder::transfers()[0].statusCode, 200);
    EXPECT_EQ(ZorvCallRecorder::transfers()[0].final, 1);
    // The transfer is complete, but both calls are still up on this side and are ended one by one.
    ASSERT_EQ(end_call(firstLine), ZORV_SUCCESS);
    ASSERT_EQ(end_call(secondLine), ZORV_SUCCESS);
    ASSERT_TRUE(ZorvCallRecorder::waitForState(firstLine, DISCONNECTED));
    ASSERT_TRUE(ZorvCallRecorder::waitForState(secondLine, DISCONNECTED));
    unregisterFrom(network);

    std::vector<std::string> refers = receivedRequests(network.messages(), "REFER");
    ASSERT_EQ(refers.size(), 1u) << network.messages();
    const std::string referTo = headerValue(refers[0], "Refer-To");
    // rfind from position 0 asks whether the value begins with this text: the REFER on carol's
    // call points at dave. The Replaces part names the dialog that is to be taken over.
    EXPECT_EQ(referTo.rfind("<sip:dave@", 0), 0u) << refers[0];
    EXPECT_NE(referTo.find("?Replaces="), std::string::npos) << refers[0];
    EXPECT_EQ(referTo.find("Require=replaces"), std::string::npos) << refers[0];
}

TEST_F(ZorvCallTest, ConferenceJoinsHoldsAndSplitsItsMembers)
{
    SippPeer network(networkScenario(answeringCallee()));
    ASSERT_TRUE(network.startServer(3));
    registerAt(network);
    int first = 0;
    int second = 0;
    int a = call(network, "carol", &first);
    ASSERT_GE(a, 0);
    EXPECT_EQ(start_conference(), ZORV_ERR_NOT_ENOUGH_CALLS);
    EXPECT_EQ(can_start_conference(), ZORV_ERR_NOT_ENOUGH_CALLS);
    // Holding carol first gives the conference one held and one active call, so that both ways of
    // joining are exercised.
    ASSERT_EQ(hold_call(a), ZORV_SUCCESS);
    ASSERT_TRUE(ZorvCallRecorder::waitForState(a, HOLD)) << network.diagnostics();
    int b = call(network, "dave", &second);
    ASSERT_GE(b, 0);
    EXPECT_EQ(remove_from_conference(b), ZORV_ERR_BAD_LINE);

    EXPECT_EQ(can_start_conference(), ZORV_SUCCESS);
    ASSERT_EQ(start_conference(), ZORV_SUCCESS);
    // The active call joins at once, the held one when its resume is answered.
    ASSERT_TRUE(ZorvCallRecorder::waitForState(b, IN_CONFERENCE)) << network.diagnostics();
    ASSERT_TRUE(ZorvCallRecorder::waitForState(a, IN_CONFERENCE)) << network.diagnostics();
    // Both calls are in the conference already, so there is none left to start with.
    EXPECT_EQ(can_start_conference(), ZORV_ERR_UNKNOWN);

    // Holding one member holds the conference.
    ASSERT_EQ(hold_call(b), ZORV_SUCCESS);
    ASSERT_TRUE(ZorvCallRecorder::waitForState(a, HOLD_IN_CONFERENCE)) << network.diagnostics();
    ASSERT_TRUE(ZorvCallRecorder::waitForState(b, HOLD_IN_CONFERENCE)) << network.diagnostics();
    ASSERT_EQ(resume_call(b), ZORV_SUCCESS);
    // The first IN_CONFERENCE was the joining, the second is the resume. A plain wait would be met
    // by the first.
    ASSERT_TRUE(ZorvCallRecorder::waitForStateCount(a, IN_CONFERENCE, 2)) << network.diagnostics();
    ASSERT_TRUE(ZorvCallRecorder::waitForStateCount(b, IN_CONFERENCE, 2)) << network.diagnostics();

    // Taking one out makes it the active call and puts the last member on hold.
    ASSERT_EQ(remove_from_conference(a), ZORV_SUCCESS);
    // For carol the first CONNECTED came with her answer. Joining and resuming in the conference
    // are reported as IN_CONFERENCE and do not count here.
    ASSERT_TRUE(ZorvCallRecorder::waitForStateCount(a, CONNECTED, 2)) << network.diagnostics();
    ASSERT_TRUE(ZorvCallRecorder::waitForState(b, HOLD)) << network.diagnostics();
    EXPECT_EQ(remove_from_conference(a), ZORV_ERR_BAD_LINE);

    // Joined again; the end of one member ends the conference for the other.
    ASSERT_EQ(start_conference(), ZORV_SUCCESS);
    // For dave: joined, resumed after the hold, and now joined again, which makes three.
    ASSERT_TRUE(ZorvCallRecorder::waitForStateCount(b, IN_CONFERENCE, 3)) << network.diagnostics();
    ASSERT_EQ(end_call(b), ZORV_SUCCESS);
    ASSERT_TRUE(ZorvCallRecorder::waitForState(b, DISCONNECTED));
    ASSERT_TRUE(ZorvCallRecorder::waitForStateCount(a, CONNECTED, 3)) << network.diagnostics();
    // Looks into the line's record, since a mark left behind would make the next conference count
    // this call as a member.
    EXPECT_FALSE(zorv_internal::lineRecord(a).inConference);
    ASSERT_EQ(end_call(a), ZORV_SUCCESS);
    ASSERT_TRUE(ZorvCallRecorder::waitForState(a, DISCONNECTED));
    unregisterFrom(network);
}

TEST_F(ZorvCallTest, ConferenceMemberThatRefusesTheHoldStaysInTheConference)
{
    // Every callee takes re-INVITEs, except that carol refuses to be held.
    SippPeer network(networkScenario(answeringCallee("", {}, "carol")));
    ASSERT_TRUE(network.startServer(3));
    registerAt(network);
    int first = 0;
    int second = 0;
    int carol = call(network, "carol", &first);
    int dave = call(network, "dave", &second);
    ASSERT_GE(carol, 0);
    ASSERT_GE(dave, 0);
    ASSERT_EQ(start_conference(), ZORV_SUCCESS);
    ASSERT_TRUE(ZorvCallRecorder::waitForState(carol, IN_CONFERENCE)) << network.diagnostics();
    ASSERT_TRUE(ZorvCallRecorder::waitForState(dave, IN_CONFERENCE)) << network.diagnostics();

    // Holding dave holds the conference; carol's refusal keeps her in it, active.
    ASSERT_EQ(hold_call(dave), ZORV_SUCCESS);
    ASSERT_TRUE(ZorvCallRecorder::waitForState(dave, HOLD_IN_CONFERENCE)) << network.diagnostics();
    // Waits for the refusal itself; without it the two checks that follow could run before carol
    // had answered.
    ASSERT_TRUE(ZorvCallRecorder::waitForState([&](const CallStateEvent &e) {
        return e.line == carol && e.lastStatus == 488;
    })) << network.diagnostics();
    EXPECT_EQ(lastStateOf(carol).state, IN_CONFERENCE);
    EXPECT_EQ(ZorvCallRecorder::count(carol, HOLD_IN_CONFERENCE), 0u);
    // She was not held, so there is nothing to resume, even though the hold was asked for the
    // whole conference.
    EXPECT_EQ(resume_call(carol), ZORV_ERR_LINE_ALREADY_CONNECTED);

    ASSERT_EQ(end_call(carol), ZORV_SUCCESS);
    ASSERT_EQ(end_call(dave), ZORV_SUCCESS);
    ASSERT_TRUE(ZorvCallRecorder::waitForState(carol, DISCONNECTED));
    ASSERT_TRUE(ZorvCallRecorder::waitForState(dave, DISCONNECTED));
    unregisterFrom(network);
}

TEST_F(ZorvCallTest, DigitsGoOutAsInfoRequestsAndAreHeardLocally)
{
    // The 16 DTMF symbols twice over: as many digits as the other two ways of sending refuse.
    const std::u16string digits32 = u"0123456789*#ABCD0123456789*#ABCD";
    SippPeer network(networkScenario(answeringCallee()));
    ASSERT_TRUE(network.startServer(2));
    // Mask 4 selects INFO requests; the tests below use 2 for events and 1 for tones in the audio.
    registerAt(network, 4);
    int tag = 0;
    int line = call(network, "bob", &tag);
    ASSERT_GE(line, 0);
    ASSERT_EQ(dial(line, digits32.c_str()), ZORV_SUCCESS);
    EXPECT_TRUE(zorv_internal::lineTonePlaying(line, zorv_internal::DtmfTone));
    // Each INFO is answered before the hang-up's BYE is.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_EQ(end_call(line), ZORV_SUCCESS);
    ASSERT_TRUE(ZorvCallRecorder::waitForState(line, DISCONNECTED));
    unregisterFrom(network);
    std::vector<std::string> infos = receivedRequests(network.messages(), "INFO");
    ASSERT_EQ(infos.size(), 32u);
    // The position in the log is compared with the position in the string, so a lost, doubled or
    // swapped digit is noticed.
    for (size_t i = 0; i < infos.size(); ++i) {
        std::string body = std::string("Signal=") + static_cast<char>(digits32[i]) + "\r\nDuration=160";
        EXPECT_NE(infos[i].find("Content-Type: application/dtmf-relay"), std::string::npos);
        EXPECT_NE(infos[i].find(body), std::string::npos) << infos[i];
    }
}

TEST_F(ZorvCallTest, Rfc2833EventsCarryTheDigitsInOrderWithEndPacketsAndNoInfoGoesOut)
{
    const std::string digits = "0123456789*#ABCD";
    struct Case
    {
        const char *name;
        int events; // the far end's telephone-event payload type, 0 for none
        std::string sent;
        int result;
    } cases[] = {
        // zorv offers its own payload type; the one in the answer is the one to send with.
        {"events in the answer", 101, digits, ZORV_SUCCESS},
        {"no events in the answer", 0, "", ZORV_ERR_SENDING_REQ},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZorvCallRecorder::reset();
        RtpSink sink;
        SippPeer network(networkScenario(answeringCallee("", Media {sink.port(), "0", c.events})));
        int line = callSendingAudioTo(network, sink, 2);
        ASSERT_GE(line, 0);
        // Skips the packets that came before the digits, so that only events caused by this dial
        // are counted.
        const size_t before = sink.packets().size();
        EXPECT_EQ(dial(line, wide(digits).c_str()), c.result);
        // The local tone plays even when the far end takes no events and dial has reported an
        // error.
        EXPECT_TRUE(zorv_internal::lineTonePlaying(line, zorv_internal::DtmfTone));

        // Read until as many events as digits sent have ended (timestamps of non-audio
        // packets with the end bit), then a little longer for the repeated ends.
        auto ended = [&](const std::vector<RtpSink::Packet> &packets) {
            // The packets of one event share its timestamp, also when the end is repeated, so the
            // number of different timestamps is the number of ended digits. In the case without
            // events 0 are wanted and the wait is over at once.
            std::set<uint32_t> ends;
            for (size_t i = before; i < packets.size(); ++i) {
                const RtpSink::Packet &p = packets[i];
                // A telephone-event payload has 4 bytes, and the top bit of the second one marks
                // the end of the event.
                if (p.payloadType != 0 && p.payload.size() >= 4 && (p.payload[1] & 0x80))
                    ends.insert(p.timestamp);
            }
            return ends.size() >= c.sent.size();
        };
        EXPECT_TRUE(sink.receiveUntil(ended, 15000)) << sink.packets().size() << " packets";
        // The condition is never met, so this reads for the full 500 ms.
        sink.receiveUntil([](const std::vector<RtpSink::Packet> &) { return false; }, 500);
        ASSERT_EQ(end_call(line), ZORV_SUCCESS);
        ASSERT_TRUE(ZorvCallRecorder::waitForState(line, DISCONNECTED));
        unregisterFrom(network);
        EXPECT_TRUE(receivedRequests(network.messages(), "INFO").empty());

        // Looked up by the sink's port, which is in the answer, so it gives the answer's number
        // and not the one zorv offered.
        const int eventType = eventPayloadType(network.messages(), sink.port());
        EXPECT_EQ(eventType > 0, c.events != 0) << network.messages();
        if (eventType > 0) {
            std::vector<RtpSink::TelephoneEvent> events = sink.telephoneEvents(eventType);
            EXPECT_EQ(RtpSink::digits(events), c.sent);
            for (const RtpSink::TelephoneEvent &event : events) {
                SCOPED_TRACE(event.code);
                EXPECT_TRUE(event.markerOnFirst);
                EXPECT_TRUE(event.durationsGrow);
                // The end goes out more than once, so that one lost packet does not lose it.
                EXPECT_GE(event.endPackets, 2);
                // Durations count in units of the 8000 Hz clock: 40 ms make 320.
                EXPECT_GE(event.endDuration, 8000 * 40 / 1000);
            }
        }
        // Without an agreed event type eventType is 0, and then just PCMU packets may have
        // arrived.
        for (const RtpSink::Packet &packet : sink.packets())
            EXPECT_TRUE(packet.payloadType == 0 || packet.payloadType == eventType) << packet.payloadType;
    }
}

TEST_F(ZorvCallTest, InBandDigitsAreDualTonesInTheCallsAudio)
{
    // The microphone's steady tone goes into the call beside the digits.
    useFakeSoundDevices();
    // The 7 comes twice in a row to show that the gap between digits is long enough to hear two.
    const std::string digits = "1577#D";
    for (int codec : {0, 8}) {
        SCOPED_TRACE(codec == 0 ? "PCMU" : "PCMA");
        ZorvCallRecorder::reset();
        RtpSink sink;
        SippPeer network(networkScenario(answeringCallee("", Media {sink.port(), std::to_string(codec), 101})));
        int line = callSendingAudioTo(network, sink, 1);
        ASSERT_GE(line, 0);
        const size_t before = sink.packets().size();
        ASSERT_EQ(dial(line, wide(digits).c_str()), ZORV_SUCCESS);
        // 400 ms a digit, in 20 ms packets, and some to spare.
        const size_t wanted = before + digits.size() * 20 + 10;
        EXPECT_TRUE(
            sink.receiveUntil([=](const std::vector<RtpSink::Packet> &p) { return p.size() >= wanted; }, 15000));
        ASSERT_EQ(end_call(line), ZORV_SUCCESS);
        ASSERT_TRUE(ZorvCallRecorder::waitForState(line, DISCONNECTED));
        unregisterFrom(network);

        // The packets are decoded with the codec of this round and searched for tone pairs, just
        // as a far end would have to find them.
        std::vector<DtmfToneDetector::Tone> tones = DtmfToneDetector::tones(sink.g711Audio(codec));
        std::string heard;
        for (size_t i = 0; i < tones.size(); ++i) {
            heard += tones[i].digit;
            // 320 ms on and 80 ms off, to the detector's 20 ms step.
            EXPECT_NEAR(tones[i].milliseconds, 320, 20) << tones[i].digit;
            if (i + 1 < tones.size()) {
                EXPECT_NEAR(tones[i + 1].startMs - tones[i].startMs, 400, 20) << tones[i].digit;
            }
        }
        EXPECT_EQ(heard, digits);
        // No events and no INFO beside the tones.
        for (const RtpSink::Packet &packet : sink.packets())
            EXPECT_EQ(packet.payloadType, codec);
        EXPECT_TRUE(receivedRequests(network.messages(), "INFO").empty());
    }
}

TEST(SipCoordinatorCallsTest, IncomingCallWithoutACallListenerIsTurnedAway)
{
    // Starts the stack without a call listener, which the fixture cannot do; hence a plain TEST
    // that also has to end the stack itself.
    SipCoordinator *coordinator = SipCoordinator::Initialize(true, nullptr);
    ASSERT_NE(coordinator, nullptr);
    ASSERT_EQ(pjsua_set_null_snd_dev(), PJ_SUCCESS);
    SippPeer network(networkScenario(""));
    ASSERT_TRUE(network.startServer(1));
    std::u16string uri = wide("alice@127.0.0.1:" + std::to_string(network.port()));
    ASSERT_EQ(zorv_register(u"alice", uri.c_str(), u"secret", u"lumadesk.test", u"", 0, 0, 0, u"PCMU", 0, nullptr, 0,
                  nullptr, nullptr),
        ZORV_SUCCESS);
    // No recorder is attached, so the registered flag is polled, 200 times 20 ms or about 4 s at
    // most.
    for (int i = 0; i < 200 && !zorv_internal::state().registered; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(zorv_internal::state().registered) << network.diagnostics();
    pjsua_transport_info transport;
    ASSERT_EQ(pjsua_transport_get_info(zorv_internal::state().transportId, &transport), PJ_SUCCESS);

    SippPeer caller(callscenario::caller(transport.local_name.port, "<sip:bob@127.0.0.1>", "", 486));
    ASSERT_TRUE(caller.startClient(transport.local_name.port));
    EXPECT_EQ(caller.wait(10000), 0) << caller.diagnostics();
    // The stack goes first, and the network is awaited afterwards. Its exit code then shows that
    // the registrar's flow also ran to its end.
    EXPECT_TRUE(SipCoordinator::DeleteInstance());
    EXPECT_EQ(network.wait(10000), 0) << network.diagnostics();
}

// A call longer than the RTCP interval has sent its periodic reports from the media
// clock when the hang-up sends its BYE: each goes out whole, the BYE from the same
// source as the reports, and the two never share the packet buffer at once.
TEST_F(ZorvCallTest, AHangUpAfterPeriodicReportsSendsAWholeRtcpBye)
{
    RtpSink sink;
    SippPeer network(networkScenario(answeringCallee("", Media {sink.port(), "0", 101})));
    // Taken before the call is placed, so the 4 s below are counted from slightly before the
    // stream starts.
    const auto placed = std::chrono::steady_clock::now();
    int line = callSendingAudioTo(network, sink, 2);
    ASSERT_GE(line, 0);
    // Reports go out as the stream starts, the first periodic one 4.5 to 5.5 s later.
    auto periodic = [&](const std::vector<RtpSink::RtcpDatagram> &datagrams) {
        return !datagrams.empty() && datagrams.back().arrived - placed >= std::chrono::seconds(4);
    };
    ASSERT_TRUE(sink.receiveRtcpUntil(periodic, 9000));
    // Datagrams with a lower index arrived while the call was up and must not hold a BYE.
    const size_t reportsBeforeHangUp = sink.rtcp().size();
    ASSERT_EQ(end_call(line), ZORV_SUCCESS);
    ASSERT_TRUE(ZorvCallRecorder::waitForState(line, DISCONNECTED));
    auto carriesBye = [](const RtpSink::RtcpDatagram &datagram) {
        // Packet type 203 is the RTCP BYE. It travels behind a report in the same datagram, so the
        // whole list is searched and not just its first packet.
        return std::any_of(datagram.packets.begin(), datagram.packets.end(),
            [](const RtpSink::RtcpPacket &packet) { return packet.type == 203; });
    };
    auto hasBye = [&](const std::vector<RtpSink::RtcpDatagram> &datagrams) {
        return std::any_of(datagrams.begin(), datagrams.end(), carriesBye);
    };
    EXPECT_TRUE(sink.receiveRtcpUntil(hasBye, 3000));
    unregisterFrom(network);

    // The first report fixes the source that the later packets have to show; an empty first
    // datagram gives 0 here and fails in the loop.
    const uint32_t source = sink.rtcp().front().packets.empty() ? 0 : sink.rtcp().front().packets.front().ssrc;
    for (size_t i = 0; i < sink.rtcp().size(); ++i) {
        SCOPED_TRACE(i);
        const RtpSink::RtcpDatagram &datagram = sink.rtcp()[i];
        EXPECT_TRUE(datagram.whole);
        ASSERT_FALSE(datagram.packets.empty());
        // A compound packet starts with its sender or receiver report.
        EXPECT_TRUE(datagram.packets.front().type == 200 || datagram.packets.front().type == 201);
        for (const RtpSink::RtcpPacket &packet : datagram.packets)
            EXPECT_EQ(packet.ssrc, source) << packet.type;
        if (i < reportsBeforeHangUp) {
            EXPECT_FALSE(carriesBye(datagram)) << "a BYE while the call was up";
        }
    }
}

// What the user opens from here (a file manager, a mail client, the installer)
// may outlive the program: holding the stack's sockets, it kept the program's
// ports bound after a quit.
TEST_F(ZorvCallTest, TheStacksSocketsAreNotPassedToTheProgramsItStarts)
{
    SippPeer network(networkScenario(answeringCallee()));
    ASSERT_TRUE(network.startServer(2));
    registerAt(network);
    int tag = 0;
    const int line = call(network, "bob", &tag);
    ASSERT_GE(line, 0);
    int inetSockets = 0;
    // Looked at while the call is up, so that the media sockets are among those examined.
    const std::vector<int> passed = inetSocketsPassedOnExec(inetSockets);
    // Guards the next check: if the listing failed or found no sockets, the list of passed ports
    // would be empty too and would prove nothing.
    EXPECT_GE(inetSockets, 3) << "the SIP transport and the call's RTP and RTCP";
    EXPECT_TRUE(passed.empty()) << "passed on: " << ::testing::PrintToString(passed) << ", SIP port " << zorvPort();
    ASSERT_EQ(end_call(line), ZORV_SUCCESS);
    ASSERT_TRUE(ZorvCallRecorder::waitForState(line, DISCONNECTED));
    unregisterFrom(network);
}
