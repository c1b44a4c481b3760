#pragma once

// A "DI-DI" account on loopback peers, with the shipped profile: the account's
// login is its SIP identity, and the operator's remote settings (served by the
// test over HTTPS) carry the call server's connection, the queue feature codes
// and the outbound proxy of the line. The installation only points the
// profile's remote-settings address at the test's server and trusts its CA.

#include "Communicator.h"
#include "ConfigurationManager.h"
#include "ConfigurationProperties.h"

#include <QByteArray>
#include <QString>

namespace didiline {

// The SIP identity and password of the account, and the call-server agent.
const char16_t kLogin[] = u"390212345";
const char16_t kPassword[] = u"sip-pw";
const char kAgent[] = "390212345";
const char kAgentPassword[] = "agent-pw";
// The queues the call server lists for the agent.
const char kSalesQueue[] = "390212300001";
const char kSupportQueue[] = "390212300002";

// The pickup code dialled for a queued call: "*88" and the call's reference.
const char kPickupFormat[] = "*88%1";

// The settings document the operator serves: the call server on ocpHost:ocpPort
// (over TLS when asked), the line's outbound proxy at 127.0.0.1:sipPort.
inline QByteArray remoteSettings(const QByteArray &ocpHost, int ocpPort, bool tls, int sipPort)
{
    // Built by pieces: the feature codes hold place markers of their own.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<settings>\n"
           "  <sip-connection><outbound-proxy>127.0.0.1:"
        + QByteArray::number(sipPort)
        + "</outbound-proxy></sip-connection>\n"
          "  <calls><facs><queue-pickup>"
        + QByteArray(kPickupFormat)
        + "</queue-pickup><queue-park>*89%1</queue-park></facs></calls>\n"
          "  <ocp-connection host=\""
        + ocpHost + "\" port=\"" + QByteArray::number(ocpPort) + "\"" + (tls ? " encryption=\"TLS\"" : "")
        + "><SessionConfig><KeepAliveInterval>20000</KeepAliveInterval><MaxIdleTime>0</MaxIdleTime>"
          "</SessionConfig></ocp-connection>\n</settings>\n";
}

// The profile's remote settings at remoteSettingsUrl (its "di-di/settings.xml"
// below it), trusting caFile; the operator's name servers are not asked.
inline void configure(Communicator *communicator, const QString &remoteSettingsUrl, const QString &caFile)
{
    ConfigurationManager *configuration = communicator->GetConfigurationManager();
    configuration->SetIntValue(CM_PROP_DNS_METHOD, 5, false);
    configuration->SetStringValue(CM_PROP_NETWORK_CURL_CAINFO, CLString(caFile), false);
    configuration->SetStringValue(CM_PROP_REMOTE_SETTINGS_URL, CLString(remoteSettingsUrl), false);
}

} // namespace didiline
