// Requests a peer may send that the common path never sees, against a registered
// line: sipp (or, for bytes sipp cannot write, a plain UDP socket) sends one request
// to zorv and checks the answer.

#include "CallScenario.h"
#include "SipCoordinator.h"
#include "SippPeer.h"
#include "ZorvCallRecorder.h"
#include "ZorvRecorder.h"
#include "zorv_p.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

using namespace callscenario;

namespace {

// Written without a port, because the port is known only once zorv runs. oneRequest adds it, but
// only to a URI equal to this string.
const char kTarget[] = "sip:alice@127.0.0.1";

// An SDP offer without sipp keywords, so that its length is known here (sipp sends
// every line with CRLF).
const char *const kSdpLines[] = {"v=0", "o=bob 1 1 IN IP4 127.0.0.1", "s=-", "c=IN IP4 127.0.0.1", "t=0 0",
    "m=audio 6000 RTP/AVP 0", "a=rtpmap:0 PCMU/8000", "a=sendrecv"};

// The body as a sipp scenario holds it. The six blanks only indent it within the XML: sipp drops
// them when it sends a line, so sdpLength does not count them.
std::string sdpBody()
{
    std::string body;
    for (const char *line : kSdpLines)
        body += std::string("      ") + line + "\n";
    return body;
}

// Counts each line as it goes over the wire, plus 2 for the CRLF that sipp puts in place of the
// newline: "v=0" gives 5, and the eight lines together 107 + 16 = 123. It must stay in step with
// sdpBody.
size_t sdpLength()
{
    size_t length = 0;
    for (const char *line : kSdpLines)
        length += std::string(line).size() + 2;
    return length;
}

// The tests fill this by position and leave out trailing fields, so the order of the fields
// matters: a new one belongs at the end, with a default.
struct Request
{
    const char *name;
    std::string method;
    std::string uri = kTarget;
    std::string from = "<sip:bob@127.0.0.1>";
    std::string headers; // each line "Name: value\n"
    // Text of its own, not worked out from body, so that a case can announce a length that its
    // body does not have.
    std::string contentLength = "0"; // as sent
    std::string body;
    int expected = 200;
    std::string checks; // regular expression the answer must match, or empty
    // It needs expected = 486, since exchange ends the call itself and the scenario then waits for
    // that answer after a 180.
    bool rings = false; // an INVITE that rings; the test then turns it away (486)
    std::u16string shown; // the ringing event's address
    std::u16string number; // ExtractNumberFromUri of the call's remote text
};

// One request to zorv at port and the answer expected (an INVITE is acknowledged).
std::string oneRequest(int port, const Request &r)
{
    const std::string target = r.uri == kTarget ? r.uri + ":" + std::to_string(port) : r.uri;
    // A Contact among the headers replaces sipp's own.
    const std::string contact
        = r.headers.compare(0, 8, "Contact:") == 0 || r.headers.find("\nContact:") != std::string::npos
        ? std::string()
        : "      Contact: <sip:bob@[local_ip]:[local_port]>\n";
    // Indents the extra headers like the rest of the message. Each one must end in a newline: the
    // loop moves on by stepping past it, and the last one makes start equal to the size.
    std::string headers;
    for (size_t start = 0; start < r.headers.size();) {
        size_t end = r.headers.find('\n', start);
        headers += "      " + r.headers.substr(start, end - start) + "\n";
        start = end + 1;
    }
    // The Content-Length is the case's own text, not sipp's [len] keyword, which would always
    // agree with the body. The To carries no tag, so each of these requests arrives outside a
    // dialog.
    std::string text = R"(<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="one request">
  <send retrans="500"><![CDATA[
      )" + r.method
        + " " + target + R"( SIP/2.0
      Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
      From: )"
        + r.from + R"(;tag=[pid]SIPpTag00[call_number]
      To: <sip:alice@127.0.0.1>
      Call-ID: [call_id]
      CSeq: 1 )"
        + r.method + "\n" + contact + "      Max-Forwards: 70\n" + headers + "      Content-Length: " + r.contentLength
        + "\n\n" + r.body + R"(  ]]></send>
  <recv response="100" optional="true"/>
)";
    // Unlike the 100 above, this one is not optional: sipp fails if the final answer comes without
    // ringing first.
    if (r.rings)
        text += "  <recv response=\"180\"/>\n";
    text += "  <recv response=\"" + std::to_string(r.expected) + "\">";
    // With check_it, an answer that has the right status but does not match the expression fails
    // the scenario too.
    if (!r.checks.empty())
        text += "<action><ereg regexp=\"" + r.checks
            + "\" search_in=\"msg\" check_it=\"true\" assign_to=\"checked\"/></action>";
    text += "</recv>\n";
    // The INVITE cases all expect a refusal, and the ACK to a refusal belongs to the INVITE's own
    // transaction. Hence [last_Via:], which repeats the branch from the answer, where [branch]
    // would make a new one. Without the ACK zorv would go on repeating its answer.
    if (r.method == "INVITE")
        text += "  <send><![CDATA[\n      ACK " + target
            + " SIP/2.0\n      [last_Via:]\n      [last_From:]\n      [last_To:]\n      [last_Call-ID:]\n"
              "      CSeq: 1 ACK\n      Max-Forwards: 70\n      Content-Length: 0\n  ]]></send>\n";
    // sipp rejects a scenario with a variable that is set and never used, so the result of the
    // check is named here once more.
    if (!r.checks.empty())
        text += "  <Reference variables=\"checked\"/>\n";
    return text + "</scenario>\n";
}

// Each test gets a freshly initialized zorv with one line, registered over UDP at a sipp registrar
// that lives as long as the test. A second sipp or a plain socket then plays the peer and sends
// straight to zorv's own port, not through the registrar.
class ZorvUnusualRequestsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both recorders are shared by all the tests, so what an earlier test left must go before
        // the callbacks can fire again.
        ZorvRecorder::reset();
        ZorvCallRecorder::reset();
        zorv_softphone_callbacks callbacks = ZorvRecorder::callbacks();
        ZorvCallRecorder::install(callbacks, false);
        ASSERT_EQ(initialize(&callbacks), ZORV_SUCCESS);
        // Calls ring and end here without any audio hardware; the null device lets the test run on
        // a machine that has none.
        ASSERT_EQ(pjsua_set_null_snd_dev(), PJ_SUCCESS);
        ASSERT_TRUE(network.startServer(1));
        // The registrar has to be running by now, because its port becomes part of the address.
        // The digits are ASCII, so widening them one by one is enough.
        std::u16string uri = u"alice@127.0.0.1:";
        for (char c : std::to_string(network.port()))
            uri += char16_t(c);
        ASSERT_EQ(zorv_register(u"alice", uri.c_str(), u"secret", u"lumadesk.test", u"", 0, 0, 0, u"PCMU", 0, nullptr,
                      0, nullptr, nullptr),
            ZORV_SUCCESS);
        // No test may send before this event, or it would meet a line that is not registered yet.
        // TearDown counts on it as the first of two.
        ASSERT_TRUE(ZorvRecorder::waitForConnectionEvents(1, 8000)) << network.diagnostics();
        ASSERT_EQ(ZorvRecorder::connectionEvents().back().state, DEVICE_CONNECTED);
    }

    void TearDown() override
    {
        // The un-REGISTER needs the registrar to answer it, so network is waited for last. The
        // count of 2 is the event from SetUp plus this one. If unregister fails there is no second
        // event to wait for.
        if (unregister() == ZORV_SUCCESS)
            ZorvRecorder::waitForConnectionEvents(2, 8000);
        disconnect();
        EXPECT_EQ(zorv_wait_for_teardown(5000), ZORV_SUCCESS);
        network.wait(10000);
    }

    // Asks pjsua for the port instead of fixing one. The result is 0 when there is no transport to
    // ask about, and callers do not check for it.
    static int zorvPort()
    {
        pjsua_transport_info info;
        if (pjsua_transport_get_info(zorv_internal::state().transportId, &info) != PJ_SUCCESS)
            return 0;
        return info.local_name.port;
    }

    // Sends r and checks the answer; a ringing call is checked and turned away.
    void exchange(const Request &r)
    {
        // Only the call recorder is emptied, so that states().front() below belongs to this
        // request. ZorvRecorder must keep its connection event, which TearDown counts.
        ZorvCallRecorder::reset();
        SippPeer peer(oneRequest(zorvPort(), r));
        ASSERT_TRUE(peer.startClient(zorvPort(), 1, 15));
        // sipp runs on its own meanwhile and has received the 180 or is about to. A failed ASSERT
        // here leaves only exchange, so the calling loop still goes on to its next case.
        if (r.rings) {
            ASSERT_TRUE(ZorvCallRecorder::waitForState([](const CallStateEvent &e) { return e.state == RINGING; }))
                << peer.diagnostics();
            CallStateEvent ringing = ZorvCallRecorder::states().front();
            EXPECT_EQ(ringing.address, r.shown);
            // get_call_context hands over a context that the test has to give back with
            // free_call_context, so everything read from it is read before that.
            zorv_call_context *context = nullptr;
            ASSERT_EQ(get_call_context(ringing.line, &context), ZORV_SUCCESS);
            CLString number(context->remoteInfo);
            // Replaces the text in number with the number found in it, which is why remoteInfo
            // itself is printed if the comparison fails.
            ExtractNumberFromUri(number);
            EXPECT_EQ(number, CLString(r.number.c_str())) << CLString(context->remoteInfo).toQString().toStdString();
            free_call_context(context);
            // This brings about the 486 that the scenario is waiting for; without it peer.wait
            // below would run into its limit.
            EXPECT_EQ(end_call(ringing.line), ZORV_SUCCESS);
        }
        // sipp's exit status carries the whole verdict on the answer: status code, expression and
        // order. The zorv log is added because sipp's output shows only the peer's side.
        if (peer.wait(20000) != 0) {
            std::string log;
            for (const std::u16string &line : ZorvRecorder::logs())
                log += CLString(line.c_str()).toQString().toStdString() + "\n";
            ADD_FAILURE() << peer.diagnostics() << "\nzorv log:\n" << log;
        }
    }

    SippPeer network {networkScenario("")};
};

// What a UDP datagram sent to zorv got back: the status codes of its answers, until
// one with `until` or the time is up.
std::vector<int> sendDatagram(int port, const std::string &datagram, int until, int milliseconds = 5000)
{
    std::vector<int> codes;
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    // An empty list equals none of the expected ones, so a failed socket shows up as a failed
    // test.
    if (fd < 0)
        return codes;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    // The socket gets a port of its own with this first send. The answers find it only if the
    // datagram's Via has rport, since the port written in the Via is another.
    sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr *>(&address), sizeof address);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd readable {fd, POLLIN, 0};
        // Waiting in steps of 100 ms lets the loop look at the deadline again, which it can
        // overrun by no more than about one step.
        if (poll(&readable, 1, 100) <= 0)
            continue;
        char buffer[65536];
        ssize_t length = recv(fd, buffer, sizeof buffer, 0);
        // Takes status lines only, so a request from zorv is passed over. In "SIP/2.0 180 Ringing"
        // the code starts at offset 8, and atoi stops at the blank after it.
        if (length > 12 && std::string(buffer, 8) == "SIP/2.0 ") {
            codes.push_back(std::atoi(buffer + 8));
            // Stopping at once keeps a repeated final answer out of the list. Codes that came
            // before it, such as 100, stay in, and the callers compare the whole list.
            if (codes.back() == until)
                break;
        }
    }
    close(fd);
    return codes;
}

} // namespace

TEST_F(ZorvUnusualRequestsTest, LargeMessagesAndBodiesAreReadToTheirContentLength)
{
    const std::string sdpLengthText = std::to_string(sdpLength());
    const std::string sdpHeaders = "Content-Type: application/sdp\n";
    // The lengths are counted by hand: "Messages-Waiting: yes" is 21 characters plus CRLF, so 23.
    // The short body announces 223 bytes and brings 123. In the last case 123 is the true length
    // of the SDP, so the two odd lines lie beyond it and the call must ring.
    Request cases[] = {
        // Everything after the first 4,000 bytes used to be lost: Call-ID and CSeq
        // come after the From, Event and Content-Type after the padding.
        {"an 8 KB header", "OPTIONS", kTarget, "\"" + std::string(8000, 'p') + "\" <sip:bob@127.0.0.1>"},
        {"an event NOTIFY past 4 KB", "NOTIFY", kTarget, "<sip:bob@127.0.0.1>",
            "X-Padding: " + std::string(4500, 'p')
                + "\nEvent: message-summary\nContent-Type: application/simple-message-summary\n",
            "23", "      Messages-Waiting: yes\n"},
        {"a body 100 bytes short of its Content-Length", "INVITE", kTarget, "<sip:bob@127.0.0.1>", sdpHeaders,
            std::to_string(sdpLength() + 100), sdpBody(), 400},
        {"bytes after the body", "INVITE", kTarget, "\"Bob\" <sip:bob@127.0.0.1>", sdpHeaders, sdpLengthText,
            sdpBody() + "      this line is no SDP\n      =neither\n", 486, "", true, u"Bob", u"bob"},
    };
    for (const Request &c : cases) {
        // Every failure inside exchange then names the case, since the line number alone is the
        // same for all of them.
        SCOPED_TRACE(c.name);
        exchange(c);
    }
}

TEST_F(ZorvUnusualRequestsTest, RequestsWithForeignSchemesAreRefused)
{
    const std::string sdpHeaders = "Content-Type: application/sdp\n";
    const std::string length = std::to_string(sdpLength());
    // The scheme of the Request-URI has a status of its own, 416; a Contact with a scheme that
    // cannot be called back gets 400, as the next two cases show.
    Request unknownScheme {"unknown Request-URI scheme", "INVITE", "nobody:alice@127.0.0.1", "<sip:bob@127.0.0.1>",
        sdpHeaders, length, sdpBody(), 416};
    // The Contact in the headers makes oneRequest leave out sipp's own. The expression checks that
    // the From comes back with %22 still escaped; its dots stand for the angle brackets, as a raw
    // "<" is not allowed in an XML attribute.
    Request mailtoContact {"mailto Contact", "INVITE", kTarget, "<sip:bob@127.0.0.1;x-odd=%22>",
        "Contact: <mailto:bob@example.com>\n" + sdpHeaders, length, sdpBody(), 400,
        "From: .sip:bob@127.0.0.1;x-odd=%22."};
    Request telContact {"tel Contact with parameters", "INVITE", kTarget, "<sip:bob@127.0.0.1>",
        "Contact: <tel:+351210000009;isub=1411;x-odd=%22>\n" + sdpHeaders, length, sdpBody(), 400};
    for (const Request &c : {unknownScheme, mailtoContact, telContact}) {
        SCOPED_TRACE(c.name);
        exchange(c);
    }
}

TEST_F(ZorvUnusualRequestsTest, RequestsNobodyTakesGetAStatefulAnswer)
{
    // Each refusal must also tell the peer what would be accepted: the 489 in Allow-Events, the
    // two 405s in Allow.
    Request cases[] = {
        {"unknown event package", "NOTIFY", kTarget, "<sip:bob@127.0.0.1>",
            "Event: x-no-such-package\nSubscription-State: active\n", "0", "", 489, "Allow-Events: "},
        {"REFER outside a dialog", "REFER", kTarget, "<sip:bob@127.0.0.1>", "Refer-To: <sip:carol@127.0.0.1>\n", "0",
            "", 405, "Allow: [^\\r]*INVITE"},
        {"unknown method", "FROBNICATE", kTarget, "<sip:bob@127.0.0.1>", "", "0", "", 405, "Allow: [^\\r]*BYE"},
    };
    for (const Request &c : cases) {
        SCOPED_TRACE(c.name);
        exchange(c);
    }
}

TEST_F(ZorvUnusualRequestsTest, DisplayNamesAreReadApartFromTheAddress)
{
    const std::string length = std::to_string(sdpLength());
    const std::string headers = "Content-Type: application/sdp\n";
    const std::string longName(3000, 'n');
    Request cases[] = {
        {"a 3000-character display name", "INVITE", kTarget, "\"" + longName + "\" <sip:351210000002@127.0.0.1>",
            headers, length, sdpBody(), 486, "", true, std::u16string(longName.begin(), longName.end()),
            u"351210000002"},
        {"escaped characters", "INVITE", kTarget, R"("Bob \"the \\ builder\"" <sip:bob@127.0.0.1>)", headers, length,
            sdpBody(), 486, "", true, uR"(Bob "the \ builder")", u"bob"},
        {"an address inside the display name", "INVITE", kTarget, R"("<tel:+18005551234;" <sip:x@127.0.0.1>)", headers,
            length, sdpBody(), 486, "", true, u"<tel:+18005551234;", u"x"},
    };
    for (const Request &c : cases) {
        SCOPED_TRACE(c.name);
        exchange(c);
    }
}

// sipp cannot put a NUL byte in a message: the INVITE goes out of a plain socket.
TEST_F(ZorvUnusualRequestsTest, QuotedNulInTheAssertedIdentityStillRings)
{
    const int port = zorvPort();
    // Nothing converts line ends on this path, so the CRLFs are written out and sdp.size() is the
    // Content-Length as it stands.
    std::string sdp;
    for (const char *line : kSdpLines)
        sdp += std::string(line) + "\r\n";
    const std::string target = std::string(kTarget) + ":" + std::to_string(port);
    // The NUL is joined on as a std::string of length 1; inside a literal it would cut off the
    // text after it. The Via names port 9, where nobody listens for the test, and rport turns the
    // answers to the sending port.
    std::string invite = "INVITE " + target
        + " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:9;rport;branch=z9hG4bK-nul-1\r\n"
          "From: <sip:bob@127.0.0.1>;tag=nul-1\r\nTo: <"
        + target
        + ">\r\nCall-ID: nul-1@127.0.0.1\r\nCSeq: 1 INVITE\r\nContact: <sip:bob@127.0.0.1:9>\r\n"
          "Max-Forwards: 70\r\nP-Asserted-Identity: \"Bob"
        + std::string(1, '\0')
        + "Ali\" <sip:+351210000002@net.test>\r\nContent-Type: application/sdp\r\nContent-Length: "
        + std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
    // The answers come back to the socket (rport).
    std::vector<int> answers = sendDatagram(port, invite, 180);
    // Compares the whole list, so a refusal or a missing 100 fails as well.
    EXPECT_EQ(answers, (std::vector<int> {100, 180}));
    ASSERT_TRUE(ZorvCallRecorder::waitForState([](const CallStateEvent &e) { return e.state == RINGING; }, 5000));
    CallStateEvent ringing = ZorvCallRecorder::states().front();
    zorv_call_context *context = nullptr;
    ASSERT_EQ(get_call_context(ringing.line, &context), ZORV_SUCCESS);
    // The NUL is gone and the text on both sides of it is kept. Had it stayed, this string would
    // end after "Bob.
    EXPECT_EQ(std::u16string(context->assertedIdentity), u"\"BobAli\" <sip:+351210000002@net.test>");
    free_call_context(context);
    EXPECT_EQ(end_call(ringing.line), ZORV_SUCCESS);
}

TEST_F(ZorvUnusualRequestsTest, RequestsForWhatTheLineLacksGetTheirOwnErrors)
{
    // The Unsupported header must leave out timer, which the line does support, and the
    // [[:space:]] makes sure that the list ends after x-two. The BYE and the INFO have no To tag,
    // so they match no dialog and get 481.
    Request cases[] = {
        {"an extension the line lacks", "OPTIONS", kTarget, "<sip:bob@127.0.0.1>", "Require: x-one, timer, x-two\n",
            "0", "", 420, "Unsupported: x-one, x-two[[:space:]]"},
        {"BYE outside a dialog", "BYE", kTarget, "<sip:bob@127.0.0.1>", "", "0", "", 481},
        {"INFO outside a dialog", "INFO", kTarget, "<sip:bob@127.0.0.1>", "", "0", "", 481},
    };
    for (const Request &c : cases) {
        SCOPED_TRACE(c.name);
        exchange(c);
    }
}

// A request the parser takes but that contradicts itself; sipp fills in CSeq and
// Content-Length itself, so these go out of a plain socket.
TEST_F(ZorvUnusualRequestsTest, SelfContradictingRequestsGetABadRequest)
{
    const int port = zorvPort();
    const std::string target = std::string(kTarget) + ":" + std::to_string(port);
    // The first case is the control: the same request without a contradiction gets 200, so each
    // other status is due to the one thing changed. "t" is the compact form of To and has to count
    // as a second one.
    struct Case
    {
        const char *name;
        std::string version;
        std::string cseqMethod;
        std::string extra; // a second copy of a header, before the usual ones
        int expected;
    } cases[] = {
        {"well formed", "SIP/2.0", "OPTIONS", "", 200},
        {"CSeq of another method", "SIP/2.0", "INVITE", "", 400},
        {"two From", "SIP/2.0", "OPTIONS", "From: \"Mallory\" <sip:mallory@127.0.0.1>;tag=m\r\n", 400},
        {"two To", "SIP/2.0", "OPTIONS", "t: <sip:carol@127.0.0.1>\r\n", 400},
        {"two Call-ID", "SIP/2.0", "OPTIONS", "Call-ID: another@127.0.0.1\r\n", 400},
        {"two CSeq", "SIP/2.0", "OPTIONS", "CSeq: 7 OPTIONS\r\n", 400},
        {"two Content-Length", "SIP/2.0", "OPTIONS", "Content-Length: 1\r\n", 400},
        {"another SIP version", "SIP/7.0", "OPTIONS", "", 505},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Goes into the branch, the tag and the Call-ID. With the same ones zorv could take a case
        // for a repeat of the one before and send the old answer again.
        const std::string id = std::to_string(++n);
        std::string request = "OPTIONS " + target + " " + c.version + "\r\n" + c.extra
            + "Via: SIP/2.0/UDP 127.0.0.1:9;rport;branch=z9hG4bK-odd-" + id + "\r\nFrom: <sip:bob@127.0.0.1>;tag=odd-"
            + id + "\r\nTo: <" + target + ">\r\nCall-ID: odd-" + id + "@127.0.0.1\r\nCSeq: 1 " + c.cseqMethod
            + "\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
        // Demands exactly one answer with this code. Any other code does not end the wait, so a
        // failing case takes the full 5 seconds.
        EXPECT_EQ(sendDatagram(port, request, c.expected), std::vector<int> {c.expected});
    }
}

// In the early dialog of a ringing call: a second INVITE waits for the first one's
// answer, and a NOTIFY finds no subscription there.
TEST_F(ZorvUnusualRequestsTest, RequestsInTheEarlyDialogOfARingingCallAreAnswered)
{
    const std::string target = std::string(kTarget) + ":" + std::to_string(zorvPort());
    // [peer_tag_param] adds the To tag learned from the 180, and that tag is what places the later
    // requests in the early dialog. The first INVITE has no such tag yet and so writes its own
    // From and To.
    const std::string dialog = "      From: <sip:bob@127.0.0.1>;tag=[pid]SIPpTag00[call_number]\n      To: <" + target
        + ">[peer_tag_param]\n      Call-ID: [call_id]\n      Max-Forwards: 70\n";
    // [branch] gives each request a transaction of its own. The two ACKs use [last_Via:] instead,
    // because each belongs to the INVITE whose refusal has just come in.
    const std::string via = "      Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]\n";
    const std::string contact = "      Contact: <sip:bob@[local_ip]:[local_port]>\n";
    const std::string invite
        = "      Content-Type: application/sdp\n      Content-Length: [len]\n\n" + sdp("sendrecv", 1);
    // The order on the wire is INVITE 1, 180, INVITE 2, 500 with Retry-After, ACK 2, NOTIFY 3,
    // 481, and only then the 486 to INVITE 1 with its ACK 1. Each ACK repeats the CSeq number of
    // its INVITE, so the last one goes back to 1.
    std::string scenario = R"(<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="early dialog">
  <send retrans="500"><![CDATA[
      INVITE )"
        + target + " SIP/2.0\n" + via + "      From: <sip:bob@127.0.0.1>;tag=[pid]SIPpTag00[call_number]\n      To: <"
        + target + ">\n      Call-ID: [call_id]\n      Max-Forwards: 70\n      CSeq: 1 INVITE\n" + contact + invite
        + R"(  ]]></send>
  <recv response="100" optional="true"/>
  <recv response="180"/>
  <send retrans="500"><![CDATA[
      INVITE )"
        + target + " SIP/2.0\n" + via + dialog + "      CSeq: 2 INVITE\n" + contact + invite + "  ]]></send>\n"
        + receive("response=\"500\"", "Retry-After: [0-9]", "retry") + "  <send><![CDATA[\n      ACK " + target
        + " SIP/2.0\n      [last_Via:]\n" + dialog + "      CSeq: 2 ACK\n      Content-Length: 0\n  ]]></send>\n"
        + "  <send retrans=\"500\"><![CDATA[\n      NOTIFY " + target + " SIP/2.0\n" + via + dialog
        + "      CSeq: 3 NOTIFY\n" + contact
        + "      Event: refer\n      Subscription-State: active;expires=60\n"
          "      Content-Type: message/sipfrag\n      Content-Length: [len]\n\n      SIP/2.0 100 Trying\n  ]]></send>\n"
        + R"(  <recv response="481"/>
  <recv response="486"/>
  <send><![CDATA[
      ACK )"
        + target + " SIP/2.0\n      [last_Via:]\n" + dialog
        + "      CSeq: 1 ACK\n      Content-Length: 0\n  ]]></send>\n  <Reference variables=\"retry\"/>\n</scenario>\n";

    SippPeer peer(scenario);
    ASSERT_TRUE(peer.startClient(zorvPort(), 1, 20));
    ASSERT_TRUE(ZorvCallRecorder::waitForState([](const CallStateEvent &e) { return e.state == RINGING; }))
        << peer.diagnostics();
    // The test turns the call away once the NOTIFY is answered, which sipp waits for.
    EXPECT_TRUE(ZorvRecorder::waitForLog(u"NOTIFY in a dialog without subscriptions answered with 481", 10000))
        << peer.diagnostics();
    // The refused second INVITE must not have disturbed the first call: it is still there to be
    // ended, and this gives sipp the 486 it waits for last. Ended any earlier, the 486 could reach
    // sipp while it expects the 500 or the 481.
    EXPECT_EQ(end_call(ZorvCallRecorder::states().front().line), ZORV_SUCCESS);
    EXPECT_EQ(peer.wait(20000), 0) << peer.diagnostics();
}
