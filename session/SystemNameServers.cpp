/*
 * Scans the resolver configuration line by line, appending the IPv4 name servers it finds until
 * the limit is reached.
 */
#include "SystemNameServers.h"

#include "NetworkHelpers.h"

#include <QFile>

bool SystemNameServers::Read(CLStringList &out, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    int found = 0;
    // resolv.conf is a few lines; a longer file is not one.
    constexpr qint64 kMaxLineLength = 1024;
    for (int line = 0; found < kMaxServers && line < 1000 && !file.atEnd(); ++line) {
        // simplified() trims the newline and folds tabs and repeated blanks into one space, so the
        // address is field 1 however the line is spaced.
        const QList<QByteArray> fields = file.readLine(kMaxLineLength).simplified().split(' ');
        if (fields.size() < 2 || fields.at(0) != "nameserver")
            continue;
        const CLString address(QString::fromLatin1(fields.at(1)));
        if (!isIPv4Address(address))
            continue;
        out.append(address);
        ++found;
    }
    return found > 0;
}
