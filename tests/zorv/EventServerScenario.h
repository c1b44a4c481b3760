#pragma once

#include <string>

// A sipp scenario for an application server that is also the registrar: the
// REGISTER call (answered without challenge, then the un-REGISTER) branches off at
// the start, every other call runs `subscription`, which starts with the
// SUBSCRIBE. Helpers below write the common messages; the subscription's From and To
// are kept in $subfrom / $subto and its Contact in $contact.
inline std::string eventServerScenario(const std::string &subscription, const std::string &references)
{
    return R"(<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="event server">
  <recv request="REGISTER" optional="true" next="register"/>
)" + subscription
        + R"(
  <nop next="end"/>
  <label id="register"/>
  <send><![CDATA[
      SIP/2.0 200 OK
      [last_Via:]
      [last_From:]
      [last_To:];tag=[pid]SIPpTag[call_number]
      [last_Call-ID:]
      [last_CSeq:]
      [last_Contact:];expires=300
      Expires: 300
      Content-Length: 0
  ]]></send>
  <recv request="REGISTER"/>
  <send><![CDATA[
      SIP/2.0 200 OK
      [last_Via:]
      [last_From:]
      [last_To:];tag=[pid]SIPpTag[call_number]
      [last_Call-ID:]
      [last_CSeq:]
      Expires: 0
      Content-Length: 0
  ]]></send>
  <label id="end"/>
)" + (references.empty() ? std::string() : "  <Reference variables=\"" + references + "\"/>\n")
        + "</scenario>\n";
}

// Receives a SUBSCRIBE; each regexp must match the whole message (checked).
inline std::string recvSubscribe(const std::string &checks, bool first = false)
{
    std::string actions = checks;
    if (first) {
        actions += R"(
      <ereg regexp=".*" search_in="hdr" header="From:" assign_to="subfrom"/>
      <ereg regexp=".*" search_in="hdr" header="To:" assign_to="subto"/>
      <ereg regexp="sip:[^>;]*" search_in="hdr" header="Contact:" assign_to="contact"/>)";
    }
    return "  <recv request=\"SUBSCRIBE\"><action>" + actions + "\n  </action></recv>\n";
}

inline std::string check(const std::string &name, const std::string &regexp)
{
    return "\n      <ereg regexp=\"" + regexp + "\" search_in=\"msg\" check_it=\"true\" assign_to=\"" + name + "\"/>";
}

// The answer to the first SUBSCRIBE of a dialog gives the To tag; refreshes carry it.
inline std::string answerSubscribe(int code = 200, int expires = 150, bool first = false)
{
    return R"(  <send><![CDATA[
      SIP/2.0 )"
        + std::to_string(code) + (code == 200 ? " OK" : " Not Found") + R"(
      [last_Via:]
      [last_From:]
      [last_To:])"
        + std::string(first ? ";tag=[pid]SIPpTag[call_number]" : "") + R"(
      [last_Call-ID:]
      [last_CSeq:]
      Contact: <sip:as@[local_ip]:[local_port]>
      Expires: )"
        + std::to_string(expires) + R"(
      Content-Length: 0
  ]]></send>
)";
}

// A NOTIFY in the subscription's dialog; contentType empty for none.
inline std::string sendNotify(int cseq, const std::string &event, const std::string &subscriptionState,
    const std::string &contentType, const std::string &body, const std::string &extraHeaders = "")
{
    std::string text = R"(  <send><![CDATA[
      NOTIFY [$contact] SIP/2.0
      Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
      From: [$subto];tag=[pid]SIPpTag[call_number]
      To: [$subfrom]
      [last_Call-ID:]
      CSeq: )"
        + std::to_string(cseq) + R"( NOTIFY
      Contact: <sip:as@[local_ip]:[local_port]>
      Max-Forwards: 70
      Event: )"
        + event + R"(
      Subscription-State: )"
        + subscriptionState + "\n";
    text += extraHeaders;
    if (!contentType.empty())
        text += "      Content-Type: " + contentType + "\n";
    text += "      Content-Length: [len]\n\n" + body + "\n  ]]></send>\n";
    return text;
}

inline std::string recvResponse(int code, const std::string &checks = "")
{
    if (checks.empty())
        return "  <recv response=\"" + std::to_string(code) + "\"/>\n";
    return "  <recv response=\"" + std::to_string(code) + "\"><action>" + checks + "\n  </action></recv>\n";
}
