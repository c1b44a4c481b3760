#pragma once

#include <QMap>
#include <QString>

namespace ocp {

class OcpSessionBackend;

// The connection of a call-server session as the factory reads it from the
// parameter map. Timer values of -1 keep the session's defaults.
struct CallServerParameters
{
    QString hostId; // "hostId", default "GUID"
    QString host; // "/ocp/@host"
    quint16 port = 1024; // "/ocp/@port"
    bool tls = false; // "/ocp/@encryption" is exactly "TLS"
    int keepAliveInterval = -1; // milliseconds
    int maxIdleTime = -1;
    int maxReconnectionTime = -1;
    int messagesCompression = 0; // "/ocp/MessagesCompression"
    bool resolveHost = false; // "resolveHost" is "true": the program's resolver finds the address
};

// Builds the call server's backend from its parameters; the session owns it.
using CallServerBackendCreator = OcpSessionBackend *(*)(const CallServerParameters &parameters);

// Replaces the call server's backend (tests); null restores the built-in
// AluOcpSession. Call on the main thread before sessions are made.
void setCallServerBackendCreator(CallServerBackendCreator creator);

// The parameters the factory reads from a map (with the connection keys in it).
CallServerParameters readCallServerParameters(const QMap<QString, QString> &params);

} // namespace ocp
