#pragma once

#include <string>

// sipp scenarios of a registrar as the session service meets it.
namespace SessionScenarios {

inline std::string answerHeaders()
{
    return R"(
      [last_Via:]
      [last_From:]
      [last_To:];tag=[pid]SIPpTag[call_number]
      [last_Call-ID:]
      [last_CSeq:]
)";
}

// The first REGISTER gets a challenge.
inline std::string challenge()
{
    return R"(
  <recv request="REGISTER" />
  <send><![CDATA[
      SIP/2.0 401 Unauthorized)"
        + answerHeaders() + R"(      WWW-Authenticate: Digest realm="lumadesk.test", nonce="[pid]first", qop="auth"
      Content-Length: 0
  ]]></send>)";
}

// Challenges once, checks the answer for user and password, grants 60 seconds
// after answerDelayMs, then accepts the un-REGISTER.
inline std::string registrar(const std::string &user, const std::string &password, int answerDelayMs = 0)
{
    return R"(<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="registrar">)"
        + challenge() + R"(
  <recv request="REGISTER">
    <action><verifyauth assign_to="authvalid" username=")"
        + user + R"(" password=")" + password + R"("/></action>
  </recv>
  <nop hide="true" test="authvalid" next="accepted"/>
  <recv request="NEVER" timeout="10"/>
  <label id="accepted"/>
  <pause milliseconds=")"
        + std::to_string(answerDelayMs) + R"("/>
  <send><![CDATA[
      SIP/2.0 200 OK)"
        + answerHeaders() + R"(      [last_Contact:];expires=60
      Expires: 60
      Content-Length: 0
  ]]></send>
  <recv request="REGISTER">
    <action><ereg regexp="Expires: 0|expires=0" search_in="msg" check_it="true" assign_to="unregister"/></action>
  </recv>
  <send><![CDATA[
      SIP/2.0 200 OK)"
        + answerHeaders() + R"(      Expires: 0
      Content-Length: 0
  ]]></send>
  <Reference variables="unregister"/>
</scenario>
)";
}

// Challenges once and grants a short registration whose refresh it then refuses
// with 503, as a proxy going out of service does.
inline std::string failingOnRefresh(int grantedSeconds)
{
    return R"(<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="failing on refresh">)"
        + challenge() + R"(
  <recv request="REGISTER" />
  <send><![CDATA[
      SIP/2.0 200 OK)"
        + answerHeaders() + R"(      [last_Contact:];expires=)" + std::to_string(grantedSeconds) + R"(
      Expires: )"
        + std::to_string(grantedSeconds) + R"(
      Content-Length: 0
  ]]></send>
  <recv request="REGISTER" />
  <send><![CDATA[
      SIP/2.0 503 Service Unavailable)"
        + answerHeaders() + R"(      Content-Length: 0
  ]]></send>
</scenario>
)";
}

// Answers one REGISTER (everyTime: each REGISTER, as often as it comes) with
// a final failure such as 403 or 503.
inline std::string refusing(int status, const char *reason, bool everyTime = false)
{
    return std::string(R"(<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="refusing">)")
        + (everyTime ? R"(
  <label id="again"/>)"
                     : "")
        + R"(
  <recv request="REGISTER" />
  <send><![CDATA[
      SIP/2.0 )"
        + std::to_string(status) + " " + reason + answerHeaders() + R"(      Content-Length: 0
  ]]></send>)"
        + (everyTime ? R"(
  <nop hide="true" next="again"/>)"
                     : "")
        + R"(
</scenario>
)";
}

// Refuses every answer to its challenge, as a registrar does with a wrong password.
inline std::string rechallenging()
{
    const std::string challenge = R"(
  <recv request="REGISTER" />
  <send><![CDATA[
      SIP/2.0 401 Unauthorized)"
        + answerHeaders()
        + R"(      WWW-Authenticate: Digest realm="lumadesk.test", nonce="[pid]n[call_number]", qop="auth"
      Content-Length: 0
  ]]></send>)";
    return R"(<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="rechallenging">)"
        + challenge + challenge + R"(
</scenario>
)";
}

// Answers every REGISTER of a line with 200 at once, as often as it comes
// (registrations, refreshes and un-REGISTERs alike), for as long as it runs;
// with challenging, only one that carries credentials (whichever), and each
// other one with a challenge.
inline std::string lenientRegistrar(bool challenging = false)
{
    const std::string challenge = challenging ? R"(
  <nop hide="true" test="authorized" next="granted"/>
  <send><![CDATA[
      SIP/2.0 401 Unauthorized)"
            + answerHeaders()
            + R"(      WWW-Authenticate: Digest realm="lumadesk.test", nonce="[pid]n[call_number]", qop="auth"
      Content-Length: 0
  ]]></send>
  <nop hide="true" next="again"/>
  <label id="granted"/>)"
                                              : "";
    return R"(<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="lenient registrar">
  <label id="again"/>
  <recv request="REGISTER">)"
        + std::string(challenging ? R"(
    <action><ereg regexp="Authorization: Digest" search_in="msg" check_it="false" assign_to="authorized"/></action>)"
                                  : "")
        + R"(
  </recv>)"
        + challenge + R"(
  <send><![CDATA[
      SIP/2.0 200 OK)"
        + answerHeaders() + R"(      [last_Contact:]
      [last_Expires:]
      Content-Length: 0
  ]]></send>
  <nop hide="true" next="again"/>
</scenario>
)";
}

} // namespace SessionScenarios
