#pragma once

// A sipp caller towards the line that the tests' zorv registered, and the ways
// it ends its call.

#include "CallScenario.h"

#include <string>

// How a caller towards the line ends its call.
enum class CallerEnd {
    Answered, // waits for 200, stays a moment, hangs up
    AnsweredUntilDtmf, // waits for 200, hangs up once the line sends it a digit (SIP INFO)
    Cancelled, // hangs up while it rings, once the line sends it "182 Queued" (SignalCaller)
    Refused486, // waits for the line to turn it away with 486
    EndedByLine, // answered, then hung up by the line
};

// A caller INVITE towards zorv with the given From and extra header lines
// (each "      Name: value\n").
inline std::string Caller(int zorvPort, const std::string &from, const std::string &headers, CallerEnd end)
{
    const std::string target = "sip:alice@127.0.0.1:" + std::to_string(zorvPort);
    const std::string fromLine = "      From: " + from + ";tag=[pid]SIPpTag00[call_number]\n";
    const std::string dialog = fromLine + "      To: <" + target
        + ">[peer_tag_param]\n      Call-ID: [call_id]\n      Max-Forwards: 70\n      Content-Length: 0\n";
    const std::string newBranch = "      Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]\n";
    std::string text = callscenario::callerInvite(target, from, headers);
    switch (end) {
    case CallerEnd::Answered:
        text
            += "  <recv response=\"180\" optional=\"true\"/>\n  <recv response=\"200\"/>\n  <send><![CDATA[\n      ACK "
            + target + " SIP/2.0\n" + newBranch + dialog + "      CSeq: 1 ACK\n  ]]></send>\n"
            + "  <pause milliseconds=\"1200\"/>\n  <send retrans=\"500\"><![CDATA[\n      BYE " + target + " SIP/2.0\n"
            + newBranch + dialog + "      CSeq: 2 BYE\n  ]]></send>\n  <recv response=\"200\"/>\n";
        break;
    case CallerEnd::AnsweredUntilDtmf:
        text
            += "  <recv response=\"180\" optional=\"true\"/>\n  <recv response=\"200\"/>\n  <send><![CDATA[\n      ACK "
            + target + " SIP/2.0\n" + newBranch + dialog + "      CSeq: 1 ACK\n  ]]></send>\n"
            + "  <recv request=\"INFO\"/>\n  <send><![CDATA[\n      SIP/2.0 200 OK\n      [last_Via:]\n"
              "      [last_From:]\n      [last_To:]\n      [last_Call-ID:]\n      [last_CSeq:]\n"
              "      Content-Length: 0\n  ]]></send>\n"
            + "  <send retrans=\"500\"><![CDATA[\n      BYE " + target + " SIP/2.0\n" + newBranch + dialog
            + "      CSeq: 2 BYE\n  ]]></send>\n  <recv response=\"200\"/>\n";
        break;
    case CallerEnd::Cancelled:
        text += "  <recv response=\"180\"/>\n  <recv response=\"182\"/>\n  <send><![CDATA[\n      CANCEL " + target
            + " SIP/2.0\n      [last_Via:]\n" + fromLine + "      To: <" + target
            + ">\n      Call-ID: [call_id]\n      CSeq: 1 CANCEL\n      Max-Forwards: 70\n      Content-Length: 0\n"
            + "  ]]></send>\n  <recv response=\"200\"/>\n  <recv response=\"487\"/>\n  <send><![CDATA[\n      ACK "
            + target + " SIP/2.0\n      [last_Via:]\n" + dialog + "      CSeq: 1 ACK\n  ]]></send>\n";
        break;
    case CallerEnd::EndedByLine:
        text
            += "  <recv response=\"180\" optional=\"true\"/>\n  <recv response=\"200\"/>\n  <send><![CDATA[\n      ACK "
            + target + " SIP/2.0\n" + newBranch + dialog + "      CSeq: 1 ACK\n  ]]></send>\n"
            + "  <recv request=\"BYE\"/>\n  <send><![CDATA[\n      SIP/2.0 200 OK\n      [last_Via:]\n      "
              "[last_From:]\n"
            + "      [last_To:]\n      [last_Call-ID:]\n      [last_CSeq:]\n      Content-Length: 0\n  ]]></send>\n";
        break;
    case CallerEnd::Refused486:
        text += "  <recv response=\"180\"/>\n  <recv response=\"486\"/>\n  <send><![CDATA[\n      ACK " + target
            + " SIP/2.0\n      [last_Via:]\n" + dialog + "      CSeq: 1 ACK\n  ]]></send>\n";
        break;
    }
    return text + "</scenario>\n";
}
