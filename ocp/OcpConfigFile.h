#pragma once

#include <QMap>
#include <QString>

namespace ocp {

// Reads the OCP configuration file named by params["configFile"] and writes
// what it finds into params: "/ocp/@host", "/ocp/@port", "/ocp/@encryption"
// and, when present, "/ocp/SessionConfig/KeepAliveInterval", ".../MaxIdleTime",
// ".../MaxReconnectionTime" and "/ocp/MessagesCompression". With
// "configFileEncryption" "AES" (any letter case) the file is deciphered with
// params["configFileEncryptionKey"], which then must hold at least 16 Latin-1
// characters; a missing or unusable key is a failure, never a plain read.
// True when host and port were read. Failures log one error line.
bool loadConfigFile(QMap<QString, QString> &params);

} // namespace ocp
