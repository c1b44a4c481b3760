#pragma once

#include <QString>

// A name under which a local socket's path fits the system's socket address
// (107 bytes on Linux): the path itself when it fits, otherwise the same file
// reached through a descriptor of its folder, "/proc/self/fd/<n>/<file name>".
// A deep home or build folder would otherwise leave the socket unreachable.
// The descriptor stays open while the object lives: bind, connect and remove
// the socket through the alias only while it does.
//
// Threads: any; one object per thread.
class SocketPathAlias
{
public:
    explicit SocketPathAlias(const QString &path);
    ~SocketPathAlias();
    SocketPathAlias(const SocketPathAlias &) = delete;
    SocketPathAlias &operator=(const SocketPathAlias &) = delete;

    // The name to bind or connect with; empty when the path is empty or its
    // folder cannot be opened.
    const QString &path() const { return m_alias; }

    // The longest path a socket address takes, in bytes.
    static int maxPathBytes();

private:
    int m_folder = -1;
    QString m_alias;
};
