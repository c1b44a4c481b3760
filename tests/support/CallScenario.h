#pragma once

// sipp scenarios for the call tests. The "network" is one sipp server on 127.0.0.1:
// it registers the line (the REGISTER dialog, un-REGISTER included, is one of its
// calls) and takes every call zorv places, each running the callee flow given.

#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>

namespace callscenario {

// A response to the last request; newTag puts sipp's tag on an initial INVITE's To.
inline std::string reply(const std::string &status, bool newTag, const std::string &headers = "",
    const std::string &body = "", const std::string &contentType = "application/sdp", const std::string &next = "")
{
    std::string text = "\n  <send" + (next.empty() ? std::string() : " next=\"" + next + "\"") + R"(><![CDATA[
      SIP/2.0 )"
        + status + R"(
      [last_Via:]
      [last_From:]
      [last_To:])"
        + (newTag ? ";tag=[pid]SIPpTag01[call_number]" : "") + R"(
      [last_Call-ID:]
      [last_CSeq:]
      Contact: <sip:bob@[local_ip]:[local_port]>
)" + headers;
    if (body.empty())
        text += "      Content-Length: 0\n";
    else
        text += "      Content-Type: " + contentType + "\n      Content-Length: [len]\n\n" + body;
    return text + "  ]]></send>\n";
}

// Where the callee's audio goes and in what: sipp's own media port by default, or a
// port on 127.0.0.1 the test listens on itself; codecs the payload types offered
// (0 PCMU, 8 PCMA); events the telephone-event payload type (0: none).
struct Media
{
    int port = 0;
    std::string codecs = "0";
    int events = 101;
};

inline std::string sdp(const std::string &direction, int version, const Media &media = {})
{
    const std::string events = std::to_string(media.events);
    std::string text = "      v=0\n      o=bob 1 " + std::to_string(version) + " IN IP4 [local_ip]\n      s=-\n"
        + (media.port ? "      c=IN IP4 127.0.0.1\n" : "      c=IN IP4 [media_ip]\n") + "      t=0 0\n"
        + "      m=audio " + (media.port ? std::to_string(media.port) : std::string("[media_port]")) + " RTP/AVP "
        + media.codecs + (media.events ? " " + events : std::string()) + "\n";
    std::istringstream codecs(media.codecs);
    for (std::string codec; codecs >> codec;)
        text += "      a=rtpmap:" + codec + (codec == "8" ? " PCMA/8000\n" : " PCMU/8000\n");
    if (media.events)
        text += "      a=rtpmap:" + events + " telephone-event/8000\n      a=fmtp:" + events + " 0-15\n";
    return text + "      a=" + direction + "\n";
}

// A request inside the dialog of the call zorv placed (sipp being the callee).
inline std::string request(const std::string &method, int cseq, const std::string &headers = "",
    const std::string &body = "", const std::string &contentType = "")
{
    std::string text = R"(
  <send><![CDATA[
      )" + method
        + R"( [$contact] SIP/2.0
      Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
      From:[$to];tag=[pid]SIPpTag01[call_number]
      To:[$from]
      Call-ID: [call_id]
      CSeq: )"
        + std::to_string(cseq) + " " + method + R"(
      Contact: <sip:bob@[local_ip]:[local_port]>
      Max-Forwards: 70
)" + headers;
    if (body.empty())
        text += "      Content-Length: 0\n";
    else
        text += "      Content-Type: " + contentType + "\n      Content-Length: [len]\n\n      " + body + "\n";
    return text + "  ]]></send>\n";
}

// Receives a message and checks the regular expression on it (a failed check fails
// the sipp call); variable names the check for the Reference list.
inline std::string receive(const std::string &what, const std::string &regexp = "", const std::string &variable = "")
{
    if (regexp.empty())
        return "  <recv " + what + "/>\n";
    return "  <recv " + what + "><action><ereg regexp=\"" + regexp
        + "\" search_in=\"msg\" check_it=\"true\" assign_to=\"" + variable + "\"/></action></recv>\n";
}

// Receives a message and checks every (regexp, variable) pair on it.
inline std::string receiveChecked(
    const std::string &what, std::initializer_list<std::pair<std::string, std::string>> checks)
{
    std::string text = "  <recv " + what + "><action>\n";
    for (const auto &check : checks)
        text += "    <ereg regexp=\"" + check.first + "\" search_in=\"msg\" check_it=\"true\" assign_to=\""
            + check.second + "\"/>\n";
    return text + "  </action></recv>\n";
}

const char kFirstInvite[] = R"(  <recv request="INVITE"><action>
    <ereg regexp=".*" search_in="hdr" header="From:" assign_to="from"/>
    <ereg regexp=".*" search_in="hdr" header="To:" assign_to="to"/>
    <ereg regexp="sip:[^>]*" search_in="hdr" header="Contact:" assign_to="contact"/>
  </action></recv>
)";

// A callee that answers at once and then, until the BYE, answers re-INVITEs (hold
// offers with recvonly), INFO with 200 and REFER with 202 and "Refer-Sub: false".
// A callee of the user holdRefusedBy answers hold offers with 488 instead.
inline std::string answeringCallee(
    const std::string &beforeAnswer = "", const Media &media = {}, const std::string &holdRefusedBy = "")
{
    std::string first = kFirstInvite;
    std::string refusal;
    if (!holdRefusedBy.empty()) {
        const std::string end = "  </action></recv>\n";
        first.insert(first.find(end),
            "    <ereg regexp=\"sip:" + holdRefusedBy
                + "@\" search_in=\"hdr\" header=\"To:\" assign_to=\"refuser\"/>\n");
        refusal = "  <nop hide=\"true\" test=\"refuser\" next=\"refusal\"/>\n";
    }
    return first + beforeAnswer + reply("200 OK", true, "", sdp("sendrecv", 1, media)) + receive("request=\"ACK\"")
        + R"(  <label id="loop"/>
  <recv request="INVITE" optional="true" next="reinvite"><action>
    <ereg regexp="a=sendonly" search_in="body" assign_to="held"/>
  </action></recv>
  <recv request="INFO" optional="true" next="info"/>
  <recv request="REFER" optional="true" next="refer"/>
  <recv request="BYE"/>
)" + reply("200 OK", false)
        + R"(  <nop hide="true" next="callend"/>
  <label id="reinvite"/>
  <nop hide="true" test="held" next="heldanswer"/>
)" + reply("200 OK", false, "", sdp("sendrecv", 2, media))
        + receive("request=\"ACK\"") + R"(  <nop hide="true" next="loop"/>
  <label id="heldanswer"/>
)" + refusal
        + reply("200 OK", false, "", sdp("recvonly", 3, media)) + receive("request=\"ACK\"")
        + R"(  <nop hide="true" next="loop"/>
  <label id="refusal"/>
)" + reply("488 Not Acceptable Here", false)
        + receive("request=\"ACK\"") + R"(  <nop hide="true" next="loop"/>
  <label id="info"/>
)" + reply("200 OK", false, "", "", "", "loop")
        + R"(  <label id="refer"/>
)" + reply("202 Accepted", false, "      Refer-Sub: false\n", "", "", "loop")
        + R"(  <label id="callend"/>
)";
}

// Every variable the flow assigns, for sipp's Reference list (sipp refuses a
// variable assigned and never used).
inline std::string assignedVariables(const std::string &flow)
{
    std::string names;
    const std::string marker = "assign_to=\"";
    for (size_t at = flow.find(marker); at != std::string::npos; at = flow.find(marker, at + 1)) {
        size_t start = at + marker.size();
        std::string name = flow.substr(start, flow.find('"', start) - start);
        if (("," + names + ",").find("," + name + ",") == std::string::npos)
            names += (names.empty() ? "" : ",") + name;
    }
    return names;
}

// The network: registrar (no challenge) and callee (none for an empty flow).
inline std::string networkScenario(const std::string &calleeFlow)
{
    return R"(<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="network">
)"
        + (calleeFlow.empty() ? std::string("  <recv request=\"REGISTER\"/>\n")
                              : "  <recv request=\"REGISTER\" optional=\"true\" next=\"register\"/>\n" + calleeFlow
                    + "  <nop hide=\"true\" next=\"done\"/>\n  <label id=\"register\"/>\n")
        + R"(
  <send><![CDATA[
      SIP/2.0 200 OK
      [last_Via:]
      [last_From:]
      [last_To:];tag=[pid]SIPpTag01[call_number]
      [last_Call-ID:]
      [last_CSeq:]
      [last_Contact:];expires=3600
      Expires: 3600
      Content-Length: 0
  ]]></send>
  <recv request="REGISTER"/>
  <send><![CDATA[
      SIP/2.0 200 OK
      [last_Via:]
      [last_From:]
      [last_To:]
      [last_Call-ID:]
      [last_CSeq:]
      Expires: 0
      Content-Length: 0
  ]]></send>
  <label id="done"/>
)"
        + (assignedVariables(calleeFlow).empty()
                ? std::string()
                : "  <Reference variables=\"" + assignedVariables(calleeFlow) + "\"/>\n")
        + R"(</scenario>
)";
}

// The opening of a caller's scenario: its INVITE towards target with From and
// extra header lines (each "      Name: value\n"), offering media's codecs, and
// the optional 100.
inline std::string callerInvite(
    const std::string &target, const std::string &from, const std::string &headers, const Media &media = {})
{
    return R"(<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="caller">
  <send retrans="500"><![CDATA[
      INVITE )"
        + target + R"( SIP/2.0
      Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
      From: )"
        + from + R"(;tag=[pid]SIPpTag00[call_number]
      To: <)"
        + target + R"(>
      Call-ID: [call_id]
      CSeq: 1 INVITE
      Contact: <sip:bob@[local_ip]:[local_port]>
      Max-Forwards: 70
)" + headers
        + R"(      Content-Type: application/sdp
      Content-Length: [len]

)" + sdp("sendrecv", 1, media)
        + R"(  ]]></send>
  <recv response="100" optional="true"/>
)";
}

// A caller towards zorv at zorvPort: INVITE with extra headers and From, offering
// media's codecs, then the final answer `expected`; after a 200 it acknowledges
// and hangs up after a moment.
inline std::string caller(
    int zorvPort, const std::string &from, const std::string &headers, int expected, const Media &media = {})
{
    std::string target = "sip:alice@127.0.0.1:" + std::to_string(zorvPort);
    std::string text = callerInvite(target, from, headers, media) + R"(  <recv response="180" optional="true"/>
  <recv response=")"
        + std::to_string(expected) + R"("/>
  <send><![CDATA[
      ACK )"
        + target + " SIP/2.0\n";
    // After the INVITE's answer: its dialog, as the ACK and the BYE carry it.
    std::string dialog = "      From: " + from + ";tag=[pid]SIPpTag00[call_number]\n      To: <" + target
        + ">[peer_tag_param]\n      Call-ID: [call_id]\n      Max-Forwards: 70\n      Content-Length: 0\n";
    std::string newBranch = "      Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]\n";
    if (expected != 200)
        return text + "      [last_Via:]\n" + dialog + "      CSeq: 1 ACK\n  ]]></send>\n</scenario>\n";
    return text + newBranch + dialog + "      CSeq: 1 ACK\n  ]]></send>\n  <pause milliseconds=\"300\"/>\n"
        + "  <send retrans=\"500\"><![CDATA[\n      BYE " + target + " SIP/2.0\n" + newBranch + dialog
        + "      CSeq: 2 BYE\n  ]]></send>\n  <recv response=\"200\"/>\n</scenario>\n";
}

} // namespace callscenario
