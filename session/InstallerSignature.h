#pragma once

#include <QByteArray>
#include <QString>

// The detached signature that vouches for a downloaded installer: an Ed25519
// signature over the whole file, made with the publisher's private key and
// checked against the public key built into the program (or one a caller
// pins). A file that does not carry a valid signature is never started.
class InstallerSignature
{
public:
    // The 32 raw bytes of the public key the build trusts (LUMADESK_UPDATE_PUBLIC_KEY).
    static QByteArray builtInPublicKey();

    // True only when signature is a valid Ed25519 signature of the file's
    // bytes under publicKey (32 raw bytes). The file is read through a private
    // mapping opened without following a final symbolic link; a link, a
    // folder, an empty or unreadable file, a malformed key or signature all
    // give false.
    static bool verifyFile(const QString &path, const QByteArray &signature, const QByteArray &publicKey);
    // The same for the file open on fd (left open), which a caller goes on using.
    static bool verifyDescriptor(int fd, const QByteArray &signature, const QByteArray &publicKey);
};
