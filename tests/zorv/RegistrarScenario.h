/*
 * Builds the sipp scenario text for one registration: challenge, checked answer, an optional
 * refresh and the un-REGISTER, whose reply is delayed by the given milliseconds.
 */
#pragma once

#include <string>

// A registrar that challenges once and checks the answer (alice / secret), grants 14
// seconds, may take refreshes, and accepts the un-REGISTER.
inline std::string registrarScenario(bool expectRefresh, int unregisterAnswerDelayMs)
{
    // Headers shared by the answers; the leading line break ends the status line, and the trailing
    // one lets the next header follow directly.
    std::string response = R"(
      [last_Via:]
      [last_From:]
      [last_To:];tag=[pid]SIPpTag[call_number]
      [last_Call-ID:]
      [last_CSeq:]
)";
    // Empty without a refresh, so the next REGISTER must then carry an expiry of 0.
    std::string refresh = expectRefresh ? R"(
  <recv request="REGISTER" timeout="9000">
    <action><ereg regexp="Expires: 14" search_in="msg" check_it="true" assign_to="refresh"/></action>
  </recv>
  <send><![CDATA[
      SIP/2.0 200 OK)"
            + response + R"(      [last_Contact:];expires=14
      Expires: 14
      Content-Length: 0
  ]]></send>)"
                                        : "";
    // A valid answer jumps to accepted. A wrong one falls through to a wait for a request that
    // does not come, and the 10 ms timeout fails the call. The Reference line names the variables
    // that are assigned but not read, which sipp would otherwise reject.
    return R"(<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="registrar">
  <recv request="REGISTER" />
  <send><![CDATA[
      SIP/2.0 401 Unauthorized)"
        + response + R"(      WWW-Authenticate: Digest realm="lumadesk.test", nonce="[pid]first", qop="auth"
      Content-Length: 0
  ]]></send>
  <recv request="REGISTER">
    <action><verifyauth assign_to="authvalid" username="alice" password="secret"/></action>
  </recv>
  <nop hide="true" test="authvalid" next="accepted"/>
  <recv request="NEVER" timeout="10"/>
  <label id="accepted"/>
  <send><![CDATA[
      SIP/2.0 200 OK)"
        + response + R"(      [last_Contact:];expires=14
      Expires: 14
      Content-Length: 0
  ]]></send>)"
        + refresh + R"(
  <recv request="REGISTER">
    <action><ereg regexp="Expires: 0|expires=0" search_in="msg" check_it="true" assign_to="unregister"/></action>
  </recv>
  <pause milliseconds=")"
        + std::to_string(unregisterAnswerDelayMs) + R"("/>
  <send><![CDATA[
      SIP/2.0 200 OK)"
        + response + R"(      Expires: 0
      Content-Length: 0
  ]]></send>
  <Reference variables=")"
        + std::string(expectRefresh ? "refresh,unregister" : "unregister") +
        R"("/>
</scenario>
)";
}
