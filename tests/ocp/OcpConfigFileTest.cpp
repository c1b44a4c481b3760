/*
 * Drives ocp::loadConfigFile with real files on disk and checks both the parameter map it fills in
 * and the lines it logs. A test writes its content, plain or enciphered, into the fixture's
 * temporary folder, passes the path with any method and key in the map, then reads the results
 * back from that same map. Log lines reach the tests through a sink registered for the fixture's
 * lifetime, so a test that counts lines has to clear it between loads.
 */
#include "OcpConfigFile.h"
#include "AesCipher.h"
#include "LogMsgCallback.h"
#include "OcpLog.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Sixteen Latin-1 characters give exactly the 128 bits that the cipher below is told to read.
const QString Key = QStringLiteral("0123456789abcdef");

// Keeps the module's lines while it lives.
struct LineSink : ocp::LogMsgCallback
{
    // The object registers its own address, so it must stay in place until the destructor
    // unregisters it; a copy would not be registered.
    LineSink() { ocp::registerLogMsgCallback(this); }
    ~LineSink() override { ocp::unregisterLogMsgCallback(this); }
    void log(int, const QString &line) override { lines << line; }
    QStringList lines;
};

// Enciphered as the operator provisions the file: AES-128-CBC, zero IV, blanks up to whole blocks.
QByteArray Enciphered(QByteArray plain, const QString &key)
{
    // The outer remainder keeps whole-block input unchanged: 20 bytes get 12 blanks, while 32
    // bytes get 0 rather than 16.
    plain.append(QByteArray((16 - plain.size() % 16) % 16, ' '));
    // Characters past the sixteenth are dropped. A shorter key must not be passed, as the cipher
    // would read beyond these bytes.
    const QByteArray keyBytes = key.toLatin1().left(16);
    AesCipher cipher(reinterpret_cast<const uint8_t *>(keyBytes.constData()), 128);
    QByteArray out(plain.size(), '\0');
    cipher.encryptBlocks(reinterpret_cast<const uint8_t *>(plain.constData()), reinterpret_cast<uint8_t *>(out.data()),
        plain.size() / 16);
    return out;
}

// The root is upper-case here, while the parameters are expected under "/ocp/", so the load must
// not depend on the root's case.
const QByteArray Standalone = "<?xml version=\"1.0\"?>\n"
                              "<OCP host=\"ocp.example\" port=\"2048\" encryption=\"TLS\">"
                              "<SessionConfig><KeepAliveInterval>15000</KeepAliveInterval><MaxIdleTime>0</MaxIdleTime>"
                              "<Other>x</Other></SessionConfig><MessagesCompression>3</MessagesCompression></OCP>\n";

} // namespace

class OcpConfigFileTest : public ::testing::Test
{
protected:
    // Each call overwrites the same file, so a path returned earlier then leads to the newest
    // content. The file object closes on return, which flushes the bytes before the caller loads
    // them.
    QString Write(const QByteArray &content)
    {
        const QString path = m_folder.filePath(QStringLiteral("ocp-config.cfg"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        return path;
    }

    // Declared before the sink, so it is destroyed after it: the sink is unregistered first, then
    // the folder is removed.
    QTemporaryDir m_folder;
    LineSink m_sink;
};

TEST_F(OcpConfigFileTest, ReadsBothShapesPlainAndEnciphered)
{
    struct Case
    {
        const char *name;
        QByteArray stored;
        QString encryption;
        QString key;
    } cases[] = {
        {"plain", Standalone, QString(), QString()},
        {"enciphered, lower-case method name", Enciphered(Standalone, Key), QStringLiteral("aes"), Key},
        {"settings document, connection third",
            "<settings><a/><b><ocp-connection/></b><OCP-Connection host=\"ocp.example\" port=\"2048\" "
            "encryption=\"TLS\"><SessionConfig><KeepAliveInterval>15000</KeepAliveInterval><MaxIdleTime>0"
            "</MaxIdleTime></SessionConfig><MessagesCompression>3</MessagesCompression></OCP-Connection></settings>",
            QString(), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // MaxReconnectionTime is set beforehand and appears in none of the documents, so 777 must
        // survive the load.
        QMap<QString, QString> params {{"configFile", Write(c.stored)}, {"configFileEncryption", c.encryption},
            {"configFileEncryptionKey", c.key}, {"/ocp/SessionConfig/MaxReconnectionTime", "777"}};
        ASSERT_TRUE(ocp::loadConfigFile(params)) << m_sink.lines.join('\n').toStdString();
        EXPECT_EQ(params.value("/ocp/@host"), "ocp.example");
        EXPECT_EQ(params.value("/ocp/@port"), "2048");
        EXPECT_EQ(params.value("/ocp/@encryption"), "TLS");
        EXPECT_EQ(params.value("/ocp/SessionConfig/KeepAliveInterval"), "15000");
        EXPECT_EQ(params.value("/ocp/SessionConfig/MaxIdleTime"), "0");
        EXPECT_EQ(params.value("/ocp/SessionConfig/MaxReconnectionTime"), "777") << "absent from the file: kept";
        EXPECT_EQ(params.value("/ocp/MessagesCompression"), "3");
    }
}

TEST_F(OcpConfigFileTest, EveryFailureIsFalseWithOneErrorLine)
{
    const QByteArray noEncryption = "<ocp host=\"h\" port=\"1\"/>";
    struct Case
    {
        const char *name;
        QByteArray stored;
        QString encryption;
        QString key;
        const char *line;
    } cases[] = {
        {"missing key", Enciphered(Standalone, Key), "AES", "", "Missing encryption key"},
        {"key too short for the cipher", Enciphered(Standalone, Key), "AES", "0123456789",
            "Invalid encryption key: 16 Latin-1 characters are needed"},
        {"wrong key", Enciphered(Standalone, Key), "AES", "fedcba9876543210", nullptr},
        {"enciphered file read as plain", Enciphered(Standalone, Key), "", "", nullptr},
        {"empty file", "", "", "", "Invalid configuration file: empty file???"},
        {"truncated before the root", "<?xml version=\"1.0\"?>\n<oc", "", "",
            "Invalid configuration file: empty file???"},
        {"other root", "<config host=\"h\" port=\"1\"/>", "", "",
            "Invalid configuration file: root element is not 'settings'"},
        {"settings without connection", "<settings><ocp host=\"h\" port=\"1\"/></settings>", "", "",
            "Invalid configuration cache: 'ocp-connection' element not found"},
        {"no host", "<ocp port=\"1\"/>", "", "", "Invalid configuration file: 'host' attribute not found"},
        {"no port", "<ocp host=\"h\"/>", "", "", "Invalid configuration file: 'port' attribute not found"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The sink outlives the loop pass, so without this the second case would see two lines.
        m_sink.lines.clear();
        QMap<QString, QString> params {{"configFile", Write(c.stored)}, {"configFileEncryption", c.encryption},
            {"configFileEncryptionKey", c.key}};
        EXPECT_FALSE(ocp::loadConfigFile(params));
        // Stops the test here on a wrong count, since indexing an empty list below would be
        // invalid.
        ASSERT_EQ(m_sink.lines.size(), 1);
        if (c.line) {
            EXPECT_EQ(m_sink.lines[0], QStringLiteral("OcpSession  | ") + c.line);
        }
        // The "no port" case gives this its force: its host is valid, yet must not be left in the
        // map when the load fails.
        EXPECT_FALSE(params.contains("/ocp/@host"));
    }

    m_sink.lines.clear();
    QMap<QString, QString> missing {{"configFile", m_folder.filePath("absent.cfg")}};
    EXPECT_FALSE(ocp::loadConfigFile(missing));
    // Comparing whole lists checks the count and the text at once.
    EXPECT_EQ(m_sink.lines,
        QStringList("OcpSession  | Configuration file not found '" + m_folder.filePath("absent.cfg") + "'"));

    QMap<QString, QString> plainTcp {{"configFile", Write(noEncryption)}};
    ASSERT_TRUE(ocp::loadConfigFile(plainTcp));
    // value() also returns an empty string for an absent key, so contains() is needed to show that
    // the load stored an empty encryption.
    EXPECT_TRUE(plainTcp.contains("/ocp/@encryption"));
    EXPECT_TRUE(plainTcp.value("/ocp/@encryption").isEmpty());
}
