/*
 * Measures a path in encoded bytes and, when it is too long for a socket address, opens its folder
 * and names the file through that descriptor instead.
 */
#include "SocketPathAlias.h"

#include <QFile>

#include <fcntl.h>
#include <sys/un.h>
#include <unistd.h>

int SocketPathAlias::maxPathBytes()
{
    return int(sizeof(sockaddr_un::sun_path)) - 1;
}

SocketPathAlias::SocketPathAlias(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    if (encoded.isEmpty() || encoded.size() <= maxPathBytes()) {
        m_alias = path;
        return;
    }
    const int slash = encoded.lastIndexOf('/');
    if (slash < 0)
        return;
    const QByteArray folder = slash == 0 ? QByteArrayLiteral("/") : encoded.left(slash);
    const QByteArray name = encoded.mid(slash + 1);
    // O_PATH: the folder need not be readable, only reachable, as for a bind by path.
    m_folder = open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (m_folder < 0)
        return;
    // With descriptor 7 and file "a.sock" this is "/proc/self/fd/7/a.sock", 22 bytes however deep
    // the folder lies.
    const QByteArray alias = "/proc/self/fd/" + QByteArray::number(m_folder) + '/' + name;
    if (name.isEmpty() || alias.size() > maxPathBytes()) {
        close(m_folder);
        // Back to -1 so that the destructor does not close the number again, when it may belong to
        // another file.
        m_folder = -1;
        return;
    }
    m_alias = QFile::decodeName(alias);
}

SocketPathAlias::~SocketPathAlias()
{
    if (m_folder >= 0)
        close(m_folder);
}
