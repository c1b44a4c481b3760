/*
 * Checks how a byte stream is cut into frames of type, length and value, and how TlvSocket carries
 * such frames over TCP and TLS. TlvReassembler is tested alone with chunks cut at awkward places.
 * TlvSocket then talks to an OcpPeer on the loopback address, and its signals fill the lists of
 * states and frames that the tests compare. The socket tests run on the event loop turned by
 * OcpPeer::waitUntil(), so a result has to be waited for before it is checked.
 */
#include "TlvSocket.h"
#include "TlvReassembler.h"

#include "OcpPeer.h"
#include "TestCertificateAuthority.h"
#include "TlsRelay.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QStringList>

using ocp::TlvReassembler;
using ocp::TlvSocket;

namespace {

// Takes int values so that headers can be written as plain numbers; each is cut down to one byte.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int value : values)
        out.append(char(value));
    return out;
}

QString describe(const ocp::AbstractTlv &frame)
{
    return QStringLiteral("%1:%2").arg(frame.type()).arg(QString::fromLatin1(frame.bytes()));
}

// The reader of the byte stream, fed chunk by chunk: what each chunk completes.
TEST(TlvReassembler, CutsTheStreamIntoFrames)
{
    // The header is four bytes, a big-endian type and a big-endian length, and the length counts
    // the header too. "hello" therefore becomes 0 2 0 9 and its five letters, nine bytes in all.
    const QByteArray hello = TlvReassembler::encode(2, "hello");
    const QByteArray bye = TlvReassembler::encode(3, "bye");
    struct Case
    {
        const char *name;
        QList<QByteArray> chunks; // an empty chunk resets the reader, as a new connection does
        QStringList expected; // frames completed after each chunk, "|" between chunks
    };
    // A length of 4 is an empty frame, which is passed over without being handed out. Length 0x0A
    // leaves 10 - 4 = 6 bytes of value, and type bytes 1 and 2 make 256 + 2 = 258. Once a length
    // below 4 has been read, later chunks stay "broken" until a reset.
    const Case cases[] = {
        {"whole frame", {hello}, {"2:hello"}},
        {"header split after two bytes", {hello.left(2), hello.mid(2)}, {"", "2:hello"}},
        {"value split", {hello.left(6), hello.mid(6, 2), hello.mid(8)}, {"", "", "2:hello"}},
        {"two frames in one segment", {hello + bye}, {"2:hello|3:bye"}},
        {"empty frame then one more", {bytes({0, 7, 0, 4}) + bye}, {"3:bye"}},
        {"big-endian fields", {bytes({0, 2, 0, 0x0A}) + QByteArray("abcdef")}, {"2:abcdef"}},
        {"type above 255", {bytes({1, 2, 0, 5, 'x'})}, {"258:x"}},
        {"length below the header breaks the stream", {bytes({0, 2, 0, 3}) + hello, bye}, {"broken", "broken"}},
        {"length 0 breaks the stream", {bytes({0, 2, 0, 0}) + hello}, {"broken"}},
        {"reset drops a partial frame", {hello.left(7), QByteArray(), bye}, {"", "", "3:bye"}},
        {"reset mends a broken stream", {bytes({0, 2, 0, 1}), QByteArray(), hello}, {"broken", "", "2:hello"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TlvReassembler reader;
        QStringList got;
        for (const QByteArray &chunk : c.chunks) {
            if (chunk.isEmpty())
                reader.reset();
            else
                reader.append(chunk);
            QStringList frames;
            // One chunk can complete several frames, so next() is called until it has nothing more
            // to give.
            while (std::optional<ocp::AbstractTlv> frame = reader.next()) {
                // A zero byte follows the value just past its length, so it can also be read as a
                // C string.
                EXPECT_EQ(frame->value()[frame->length()], '\0');
                frames << describe(*frame);
            }
            // "broken" takes the place of the frames, so a chunk that breaks the stream shows no
            // frame list.
            got << (reader.isBroken() ? QStringLiteral("broken") : frames.join(QLatin1Char('|')));
        }
        EXPECT_EQ(got, c.expected);
    }
}

TEST(TlvReassembler, RefusesValuesThatDoNotFitTheLengthField)
{
    // The length field ends at 65535, and 4 of those bytes are the header, so 65531 is the longest
    // value. One byte more gives an empty array.
    EXPECT_EQ(TlvReassembler::encode(2, QByteArray(65531, 'a')).size(), 65535);
    EXPECT_TRUE(TlvReassembler::encode(2, QByteArray(65532, 'a')).isEmpty());
}

class TlvSocketTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(peer.listen());
        QObject::connect(&socket, &TlvSocket::stateChanged, [this](TlvSocket::State state) { states << state; });
        // Takes frames until none is left, so one signal may stand for several frames.
        QObject::connect(&socket, &TlvSocket::readyRead, [this]() {
            while (std::unique_ptr<ocp::AbstractTlv> frame = socket.takeTlv())
                frames << describe(*frame);
        });
    }
    bool connectAndWait(quint16 port)
    {
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        // The client can be connected before the peer has accepted, so both sides are waited for.
        // Otherwise a test could send before the peer has a connection.
        return OcpPeer::waitUntil(
            [this]() { return socket.state() == TlvSocket::STATE_CONNECTED && peer.connected(); });
    }

    // QCoreApplication keeps a reference to argc, so argc comes first. The application in turn has
    // to exist before the peer and the socket and outlive them, which this order of members
    // ensures.
    int argc = 0;
    QCoreApplication app {argc, nullptr};
    OcpPeer peer;
    TlvSocket socket;
    QList<int> states;
    QStringList frames;
};

TEST_F(TlvSocketTest, ReadsFramesAndWritesThemWhole)
{
    peer.silent = true;
    ASSERT_TRUE(connectAndWait(peer.port()));
    EXPECT_EQ(states, (QList<int> {TlvSocket::STATE_CONNECTING, TlvSocket::STATE_CONNECTED}));
    peer.sendRaw(TlvReassembler::encode(2, "one") + TlvReassembler::encode(5, "two"));
    ASSERT_TRUE(OcpPeer::waitUntil([this]() { return frames.size() == 2; }));
    EXPECT_EQ(frames, (QStringList {"2:one", "5:two"}));

    // The result counts the value without its header. The next write is too long for the length
    // field and returns -1, and the single request at the peer shows that nothing of it was sent.
    EXPECT_EQ(socket.writeTlv(2, QByteArray("<x/>")), 4);
    EXPECT_EQ(socket.writeTlv(2, QByteArray(70000, 'a')), -1);
    ASSERT_TRUE(OcpPeer::waitUntil([this]() { return peer.requests().size() == 1; }));
    EXPECT_EQ(peer.requests().first().document, QByteArray("<x/>"));

    // Connecting again while connected aborts the old connection and says so.
    EXPECT_FALSE(socket.connectToHost(QStringLiteral("127.0.0.1"), peer.port()));
    ASSERT_TRUE(OcpPeer::waitUntil(
        [this]() { return peer.connections() == 2 && socket.state() == TlvSocket::STATE_CONNECTED; }));
    states.clear();
    EXPECT_TRUE(socket.disconnectFromHost());
    ASSERT_TRUE(OcpPeer::waitUntil([this]() { return socket.state() == TlvSocket::STATE_DISCONNECTED; }));
    // With no connection left the call returns false and reports no state, so the list below holds
    // a single entry.
    EXPECT_FALSE(socket.disconnectFromHost());
    EXPECT_EQ(states, QList<int> {TlvSocket::STATE_DISCONNECTED});
}

TEST_F(TlvSocketTest, BadLengthClosesTheConnectionAndANewOneStartsClean)
{
    peer.silent = true;
    ASSERT_TRUE(connectAndWait(peer.port()));
    // The middle frame claims a length of 2, less than its own header. The frame before it is
    // still delivered; the one after it is lost with the connection.
    peer.sendRaw(TlvReassembler::encode(2, "kept") + bytes({0, 2, 0, 2}) + TlvReassembler::encode(2, "lost"));
    ASSERT_TRUE(OcpPeer::waitUntil([this]() { return socket.state() == TlvSocket::STATE_DISCONNECTED; }));
    EXPECT_EQ(frames, QStringList {"2:kept"});
    EXPECT_EQ(socket.errorString(), QStringLiteral("Bad TLV length"));

    // Half a frame, then the connection is lost: the next connection reads from a clean start.
    ASSERT_TRUE(connectAndWait(peer.port()));
    // Eight bytes are the header and four of the eleven bytes of the value.
    peer.sendRaw(TlvReassembler::encode(2, "cut in half").left(8));
    // The condition is never met, so this just turns the event loop for 100 ms and lets the
    // partial frame arrive before the drop.
    OcpPeer::waitUntil([]() { return false; }, 100);
    peer.dropConnection();
    ASSERT_TRUE(OcpPeer::waitUntil([this]() { return socket.state() == TlvSocket::STATE_DISCONNECTED; }));
    ASSERT_TRUE(connectAndWait(peer.port()));
    peer.sendRaw(TlvReassembler::encode(2, "fresh"));
    // Two frames, because "2:kept" from the first connection is still in the list.
    ASSERT_TRUE(OcpPeer::waitUntil([this]() { return frames.size() == 2; }));
    EXPECT_EQ(frames.last(), QStringLiteral("2:fresh"));
}

TEST_F(TlvSocketTest, AReaderThatEndsTheConnectionHearsNoFurtherFrame)
{
    peer.silent = true;
    for (const bool graceful : {true, false}) {
        SCOPED_TRACE(graceful ? "disconnected" : "aborted");
        frames.clear();
        ASSERT_TRUE(connectAndWait(peer.port()));
        // Connected after the fixture's own slot, so it runs second: the frame is taken first,
        // then the connection ends. The fixture's slot takes until nothing is left, so the second
        // frame must not be on offer yet during the first signal.
        QMetaObject::Connection closer = QObject::connect(&socket, &TlvSocket::readyRead, [this, graceful]() {
            if (graceful)
                socket.disconnectFromHost();
            else
                socket.abort();
        });
        peer.sendRaw(TlvReassembler::encode(2, "last") + TlvReassembler::encode(2, "after the end"));
        ASSERT_TRUE(OcpPeer::waitUntil([this]() { return socket.state() == TlvSocket::STATE_DISCONNECTED; }));
        // Without this the second round would run the first round's slot as well.
        QObject::disconnect(closer);
        EXPECT_EQ(frames, QStringList {"2:last"});
        EXPECT_FALSE(socket.takeTlv());
    }
}

// The end of a session is written just before its owner goes: a close at
// once, or the socket deleted at once, still sends it.
TEST_F(TlvSocketTest, LastFrameLeavesBeforeTheConnectionGoes)
{
    peer.silent = true;
    for (const bool deleteAtOnce : {false, true}) {
        SCOPED_TRACE(deleteAtOnce ? "deleted" : "disconnected");
        auto *leaving = new TlvSocket;
        leaving->connectToHost(QStringLiteral("127.0.0.1"), peer.port());
        // The peer keeps the requests of both rounds, so the new one is counted from here.
        const int before = peer.requests().size();
        ASSERT_TRUE(OcpPeer::waitUntil([&]() { return leaving->state() == TlvSocket::STATE_CONNECTED; }));
        ASSERT_EQ(leaving->writeTlv(2, QByteArray("<end/>")), 6);
        if (!deleteAtOnce)
            leaving->disconnectFromHost();
        // No event loop runs between the write and this delete, so the frame has to leave while
        // the socket is being destroyed.
        delete leaving;
        ASSERT_TRUE(OcpPeer::waitUntil([&]() { return peer.requests().size() == before + 1; }, 2000));
        EXPECT_EQ(peer.requests().last().document, QByteArray("<end/>"));
    }
}

TEST_F(TlvSocketTest, TlsChecksTheServerCertificateAgainstTheHostName)
{
    peer.silent = true;
    TestCertificateAuthority authority;
    TestCertificateAuthority stranger("Someone Else CA");
    const TestCertificateAuthority::Issued issued = authority.issue("localhost", {"localhost"});
    TlsRelay relay({issued.certificatePem, issued.keyPem}, peer.port());
    ASSERT_TRUE(relay.start());
    const QSslConfiguration original = QSslConfiguration::defaultConfiguration();
    struct Case
    {
        const char *name;
        const TestCertificateAuthority &trusted;
        const char *host;
        bool connects;
    };
    const Case cases[] = {
        {"trusted CA and matching name", authority, "localhost", true},
        {"another CA", stranger, "localhost", false},
        {"name not in the certificate", authority, "127.0.0.1", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QSslConfiguration configuration = original;
        configuration.setCaCertificates(
            QSslCertificate::fromData(QByteArray::fromStdString(c.trusted.certificatePem()), QSsl::Pem));
        // New SSL sockets take their CA list from the default configuration, so it is set before
        // the socket is made. It belongs to the whole process, hence the restore at the end.
        QSslConfiguration::setDefaultConfiguration(configuration);
        TlvSocket tls;
        tls.setTls(true);
        QList<int> seen;
        QObject::connect(&tls, &TlvSocket::stateChanged, [&seen](TlvSocket::State state) { seen << state; });
        tls.connectToHost(QString::fromLatin1(c.host), quint16(relay.port()));
        // The first state is the attempt and the second its outcome, so entry 1 tells whether the
        // handshake was accepted.
        ASSERT_TRUE(OcpPeer::waitUntil([&seen]() { return seen.size() >= 2; }));
        EXPECT_EQ(seen.at(1), c.connects ? TlvSocket::STATE_CONNECTED : TlvSocket::STATE_DISCONNECTED);
        if (c.connects) {
            tls.writeTlv(2, QByteArray("<over-tls/>"));
            ASSERT_TRUE(OcpPeer::waitUntil([this]() { return !peer.requests().isEmpty(); }));
            EXPECT_EQ(peer.requests().last().document, QByteArray("<over-tls/>"));
        }
    }
    QSslConfiguration::setDefaultConfiguration(original);
}

} // namespace
