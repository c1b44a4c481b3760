#pragma once

// A "KS-PT" account on loopback peers: the login platform's account answer,
// the settings that point a Communicator at that platform and at a sipp
// network on 127.0.0.1, and the network's flow for one placed call. The
// account's clip selection is the fixed terminal's identity, whose feature
// code "*32" makes a dialled "912345678" go out as "#32912345678*".

#include "CLContact.h"
#include "CLContactName.h"
#include "CLContactPhoneNumber.h"
#include "Communicator.h"
#include "ConfigurationManager.h"
#include "ConfigurationProperties.h"
#include "OperatorManager.h"

#include "CallScenario.h"

#include <QString>

#include <string>

namespace ksptline {

const char kAccount[] = "<LoginPCClientTO><SIPIdentity>351210000001</SIPIdentity><SIPPassword>sip-pw</SIPPassword>"
                        "<MonitoredQueues><PhoneNumber name=\"Sales\">351210000100</PhoneNumber>"
                        "<PhoneNumber name=\"Support\" mandatory=\"true\">351210000200</PhoneNumber>"
                        "</MonitoredQueues><UserTerminals><Terminal type=\"PC\">351210000001</Terminal>"
                        "<Terminal type=\"FX\" FAC=\"*32\">351210000002</Terminal></UserTerminals>"
                        "</LoginPCClientTO>";

// The number dialled and the user part of the INVITE's request URI it becomes.
const char16_t kDialled[] = u"912345678";
const char kInviteUser[] = "%2332912345678*";

// The contact the user calls: "Bruno Sousa", the dialled number as the preferred voice number.
inline CLContact calledContact()
{
    CLContact contact;
    CLContactName name;
    name.setValue(NAME_FIRST, QStringLiteral("Bruno"));
    name.setValue(NAME_LAST, QStringLiteral("Sousa"));
    contact.saveDetail(&name);
    CLContactPhoneNumber phone;
    phone.setNumber(QString::fromUtf16(kDialled));
    phone.setType(1, QString());
    contact.saveDetail(&phone);
    contact.setPreferredDetail(contact.phoneNumbers().first(), QStringLiteral("voiceCall"));
    return contact;
}

// Login at loginUrl (trusting caFile), the line at 127.0.0.1:proxyPort, PCMU only.
inline void configure(Communicator *communicator, const QString &loginUrl, const QString &caFile, int proxyPort)
{
    ConfigurationManager *configuration = communicator->GetConfigurationManager();
    configuration->SetIntValue(CM_PROP_DNS_METHOD, 5, false);
    configuration->SetStringValue(CM_PROP_NETWORK_CURL_CAINFO, CLString(caFile), false);
    configuration->SetStringValue(CM_PROP_CENTREX_WS_URL, CLString(loginUrl), false);
    configuration->SetStringValue(CM_PROP_CENTREX_OPCODE, CLString(u"PT01"), false);
    configuration->SetStringValue(CM_PROP_SIP_CONFIG_DOMAIN, CLString(u"lumadesk.test"), false);
    configuration->SetStringValue(CM_PROP_SIP_CONFIG_ROUTE, CLString(u"127.0.0.1"), false);
    configuration->SetIntValue(CM_PROP_SIP_CONFIG_PORT, proxyPort, false);
    configuration->SetStringValue(CM_PROP_SIP_FAC_CODECS, CLString(u"PCMU"), false);
    configuration->SetStringValue(CM_PROP_MISC_CLIP_SELECTION, CLString(u"FX"), false);
    CLList<CLString> codecs;
    codecs.add(new CLString(u"PCMU"));
    communicator->GetOperatorManager()->SetAudioCodecs(codecs);
}

// The shipped profile's other servers (remote settings, help, update check) at
// origin ("https://host:port"), the test's own server, and its directory at
// 127.0.0.1:directoryPort (a RefusingPort where the test runs none), instead of
// the profile's fixed ports that something else on the machine may hold.
inline void useOwnServers(Communicator *communicator, const QString &origin, int directoryPort)
{
    ConfigurationManager *configuration = communicator->GetConfigurationManager();
    configuration->SetStringValue(
        CM_PROP_REMOTE_SETTINGS_URL, CLString(origin + QStringLiteral("/remote-settings/")), false);
    configuration->SetStringValue(
        CM_PROP_OTHER_SETTINGS_HELP_LOCATION, CLString(origin + QStringLiteral("/help/pt/")), false);
    configuration->SetStringValue(
        CM_PROP_UPDATES_UPDATE_URL, CLString(origin + QStringLiteral("/updates/check")), false);
    configuration->SetStringValue(CM_PROP_LDAP_SERVER_ADDRESS, CLString(u"127.0.0.1"), false);
    configuration->SetIntValue(CM_PROP_LDAP_SERVER_PORT, directoryPort, false);
    configuration->SetBoolValue(CM_PROP_LDAP_SERVER_SECURE, false, false);
}

// A call answered at once after the request URI is checked for the formatted
// number, then ended by the line.
inline std::string answeredCall()
{
    using namespace callscenario;
    return R"(  <recv request="INVITE"><action>
    <ereg regexp=".*" search_in="hdr" header="From:" assign_to="from"/>
    <ereg regexp=".*" search_in="hdr" header="To:" assign_to="to"/>
    <ereg regexp="sip:[^>]*" search_in="hdr" header="Contact:" assign_to="contact"/>
    <ereg regexp="INVITE sip:(%23|#)32912345678\*@" search_in="msg" check_it="true" assign_to="anumber"/>
  </action></recv>
)" + reply("200 OK", true, "", sdp("sendrecv", 1))
        + receive("request=\"ACK\"") + receive("request=\"BYE\"") + reply("200 OK", false);
}

// A call refused at once (486).
inline std::string refusedCall()
{
    using namespace callscenario;
    return "  <recv request=\"INVITE\"/>\n" + reply("486 Busy Here", true) + receive("request=\"ACK\"");
}

// Every subscription is granted and ends with its un-SUBSCRIBE (or after a
// while); every call runs the call flow.
inline std::string networkFlow(const std::string &call = answeredCall())
{
    using namespace callscenario;
    return R"(  <recv request="SUBSCRIBE" optional="true" next="subscription"/>
)" + call
        + R"(  <nop hide="true" next="flowend"/>
  <label id="subscription"/>
)" + reply("200 OK", true, "      Expires: 150\n")
        + R"(  <recv request="SUBSCRIBE" timeout="30000" ontimeout="flowend"/>
)" + reply("200 OK", false, "      Expires: 0\n")
        + R"(  <label id="flowend"/>
)";
}

} // namespace ksptline
