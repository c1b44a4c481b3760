/*
 * Turns an XML configuration file into entries of the same map that names the file. The map first
 * decides whether a plain or a deciphering file object is opened; the parser then finds the
 * connection element, takes its attributes and walks its children. Failures up to the host and
 * port checks return false before anything is inserted, while later ones leave a partly filled map
 * and still return true.
 */
#include "OcpConfigFile.h"

#include "AesEncryptedFile.h"
#include "OcpLog.h"
#include "OcpLogTag.h"

#include <QFile>
#include <QXmlStreamReader>

#include <memory>

namespace ocp {

namespace {

constexpr int kKeyBytes = 16;

// Compares the local name only, so a namespace prefix in the file makes no difference.
bool isNamed(const QXmlStreamReader &reader, const char *name)
{
    return reader.name().compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

// A key text that gives the cipher its 16 bytes: Latin-1 only, at least 16 of them.
bool isUsableKey(const QString &key)
{
    if (key.size() < kKeyBytes)
        return false;
    // Only the first 16 characters are examined; longer keys pass whatever follows. Each must fit
    // into one byte, so a character such as U+20AC makes the key unusable.
    for (int i = 0; i < kKeyBytes; ++i) {
        if (key.at(i).unicode() > 0xff)
            return false;
    }
    return true;
}

std::unique_ptr<QFile> openFile(const QMap<QString, QString> &params)
{
    const QString path = params.value(QStringLiteral("configFile"));
    // A missing or different encryption value selects the plain file, and the key is then not
    // looked at.
    if (params.value(QStringLiteral("configFileEncryption")).compare(QLatin1String("AES"), Qt::CaseInsensitive) != 0)
        return std::make_unique<QFile>(path);
    const QString key = params.value(QStringLiteral("configFileEncryptionKey"));
    if (key.isEmpty()) {
        error(sessionLogTag(), "Missing encryption key");
        return nullptr;
    }
    if (!isUsableKey(key)) {
        error(sessionLogTag(), "Invalid encryption key: 16 Latin-1 characters are needed");
        return nullptr;
    }
    return std::make_unique<AesEncryptedFile>(path, key);
}

void readSessionConfig(QXmlStreamReader &reader, QMap<QString, QString> &params)
{
    // Each branch consumes its element up to the end tag, so the next read finds a sibling and the
    // loop stops at the end of SessionConfig. Values are stored as raw text without a number
    // check, and a repeated element overwrites the earlier one.
    while (reader.readNextStartElement()) {
        if (isNamed(reader, "KeepAliveInterval"))
            params.insert(QStringLiteral("/ocp/SessionConfig/KeepAliveInterval"), reader.readElementText());
        else if (isNamed(reader, "MaxIdleTime"))
            params.insert(QStringLiteral("/ocp/SessionConfig/MaxIdleTime"), reader.readElementText());
        else if (isNamed(reader, "MaxReconnectionTime"))
            params.insert(QStringLiteral("/ocp/SessionConfig/MaxReconnectionTime"), reader.readElementText());
        else
            reader.skipCurrentElement();
    }
}

} // namespace

bool loadConfigFile(QMap<QString, QString> &params)
{
    // Declared before the XML reader, which only borrows the device; the file therefore outlives
    // it.
    std::unique_ptr<QFile> file = openFile(params);
    if (!file)
        return false;
    if (!file->open(QIODevice::ReadOnly | QIODevice::Text)) {
        error(sessionLogTag(), "Configuration file not found '%s'", qUtf8Printable(file->fileName()));
        return false;
    }

    QXmlStreamReader reader(file.get());
    if (!reader.readNextStartElement()) {
        error(sessionLogTag(), "Invalid configuration file: empty file???");
        return false;
    }
    // Two layouts are accepted: a "settings" root with an "ocp-connection" child, or an "ocp" root
    // that carries the attributes itself. Either way the reader ends up standing on the element
    // that has host and port.
    if (isNamed(reader, "settings")) {
        bool found = false;
        while (!found && reader.readNextStartElement()) {
            // The matching element is not skipped, since its attributes and children are still to
            // be read.
            if (isNamed(reader, "ocp-connection"))
                found = true;
            else
                reader.skipCurrentElement();
        }
        if (!found) {
            reader.raiseError(QStringLiteral("Configuration element 'ocp-connection' not found"));
            error(sessionLogTag(), "Invalid configuration cache: 'ocp-connection' element not found");
            return false;
        }
    } else if (!isNamed(reader, "ocp")) {
        reader.raiseError(QStringLiteral("Configuration root element is not 'settings'"));
        error(sessionLogTag(), "Invalid configuration file: root element is not 'settings'");
        return false;
    }

    // Copied while the reader still stands on the start tag; the child loop below moves it on.
    const QXmlStreamAttributes attributes = reader.attributes();
    // Only presence is tested, so host="" passes and is stored as an empty string.
    if (!attributes.hasAttribute(QStringLiteral("host"))) {
        reader.raiseError(QStringLiteral("'host' attribute not found"));
        error(sessionLogTag(), "Invalid configuration file: 'host' attribute not found");
        return false;
    }
    if (!attributes.hasAttribute(QStringLiteral("port"))) {
        reader.raiseError(QStringLiteral("'port' attribute not found"));
        error(sessionLogTag(), "Invalid configuration file: 'port' attribute not found");
        return false;
    }
    params.insert(QStringLiteral("/ocp/@host"), attributes.value(QStringLiteral("host")).toString());
    params.insert(QStringLiteral("/ocp/@port"), attributes.value(QStringLiteral("port")).toString());
    // Without an "encryption" attribute this inserts an empty string, so the key exists after
    // every successful load.
    params.insert(QStringLiteral("/ocp/@encryption"), attributes.value(QStringLiteral("encryption")).toString());

    // Errors from here on are not reported: what was read stays in the map.
    while (reader.readNextStartElement()) {
        if (isNamed(reader, "SessionConfig"))
            readSessionConfig(reader, params);
        else if (isNamed(reader, "MessagesCompression"))
            params.insert(QStringLiteral("/ocp/MessagesCompression"), reader.readElementText());
        else
            reader.skipCurrentElement();
    }
    return true;
}

} // namespace ocp
