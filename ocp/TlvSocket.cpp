/*
 * Sends and receives TLV frames over a plain or TLS socket and reports the connection's state.
 * Incoming bytes pass from the socket through the reassembler into m_queue, and readyRead is
 * emitted once per queued frame so that a reader can fetch it with takeTlv. Starting or ending a
 * connection goes through resetStream, whose counter tells a running receive loop that its stream
 * is over. Directly connected handlers may call back into this object, so m_state is updated
 * before each stateChanged signal.
 */
#include "TlvSocket.h"

#include "OcpLog.h"
#include "OcpLogTag.h"

#include <QMutexLocker>
#include <QSslSocket>

namespace ocp {

namespace {

const OcpLogTag &tag()
{
    static const OcpLogTag socketTag("TlvSocket");
    return socketTag;
}

constexpr qint64 kReadBufferSize = 65536;

} // namespace

TlvSocket::TlvSocket(QObject *parent)
    : QObject(parent)
    , m_socket(new QSslSocket(this))
{
    // Qt stops reading from the network once this much is waiting. checkForTlv therefore takes
    // everything each time and leaves partial frames to the reassembler.
    m_socket->setReadBufferSize(kReadBufferSize);
    connect(m_socket, &QSslSocket::readyRead, this, &TlvSocket::checkForTlv);
    // With TLS this signal only means that the TCP link is up. STATE_CONNECTED then waits for
    // encrypted, so owners do not start sending before the handshake is done.
    connect(m_socket, &QSslSocket::connected, this, [this]() {
        if (!m_tls)
            onSocketConnected();
    });
    connect(m_socket, &QSslSocket::encrypted, this, &TlvSocket::onSocketConnected);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &TlvSocket::onSocketError);
    connect(m_socket, &QSslSocket::disconnected, this, &TlvSocket::onSocketDisconnected);
}

TlvSocket::~TlvSocket()
{
    // Comes first because flushing or deleting the socket can emit signals, and those must not run
    // slots of an object being destroyed.
    m_socket->disconnect(this);
    // The last frames (an end of session) must not die in the socket's buffer.
    if (m_socket->state() == QAbstractSocket::ConnectedState || m_socket->state() == QAbstractSocket::ClosingState)
        m_socket->flush();
    resetStream();
    // The socket is also a child of this object; Qt removes a deleted child from its parent, so it
    // is not deleted a second time.
    delete m_socket;
}

const char *TlvSocket::stateName(int state)
{
    switch (state) {
    case STATE_DISCONNECTED:
        return "DISCONNECTED";
    case STATE_CONNECTING:
        return "CONNECTING";
    case STATE_CONNECTED:
        return "CONNECTED";
    case STATE_CLOSING:
        return "CLOSING";
    default:
        return "-";
    }
}

void TlvSocket::setState(State state)
{
    m_state = state;
    emit stateChanged(state);
}

// Ends the current stream. The raised counter stops a checkForTlv loop that is still on the stack,
// and frames nobody took are deleted because the queue owns them. The lock guards the queue alone,
// not the counter or the reassembler.
void TlvSocket::resetStream()
{
    ++m_connection;
    m_reassembler.reset();
    QMutexLocker lock(&m_queueLock);
    qDeleteAll(m_queue);
    m_queue.clear();
}

// The result tells whether the socket was idle before, not whether the attempt worked: false means
// that an older connection was dropped for this one. Success or failure arrives later through
// stateChanged. The previous state must be read before setState overwrites it.
bool TlvSocket::connectToHost(const QString &host, quint16 port)
{
    const State previous = m_state;
    m_errorText.clear();
    m_closing = false;
    setState(STATE_CONNECTING);
    if (previous != STATE_DISCONNECTED) {
        // The old connection's loss is ours: no second report.
        m_socket->blockSignals(true);
        m_socket->abort();
        m_socket->blockSignals(false);
    }
    resetStream();
    if (m_tls)
        m_socket->connectToHostEncrypted(host, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    else
        m_socket->connectToHost(host, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    return previous == STATE_DISCONNECTED;
}

// False means there was nothing to end. True means either that a pending attempt was cancelled,
// with STATE_DISCONNECTED already reported, or that a graceful close has begun; in the latter case
// that state follows when the socket emits disconnected. m_closing stays set until the next
// connectToHost.
bool TlvSocket::disconnectFromHost()
{
    if (m_state != STATE_CONNECTING && m_state != STATE_CONNECTED)
        return false;
    // Frames read but not yet handed out, and any still to come, belong to a
    // connection its owner has ended.
    m_closing = true;
    resetStream();
    if (m_socket->state() == QAbstractSocket::UnconnectedState || m_socket->state() == QAbstractSocket::HostLookupState
        || m_socket->state() == QAbstractSocket::ConnectingState) {
        // Nothing to close gracefully yet: the attempt just ends.
        m_socket->blockSignals(true);
        m_socket->abort();
        m_socket->blockSignals(false);
        setState(STATE_DISCONNECTED);
        return true;
    }
    // Frames written just before are sent first, even when the socket goes at once.
    m_socket->flush();
    m_socket->disconnectFromHost();
    return true;
}

// Unlike disconnectFromHost, this drops unsent data. The socket's own signals are blocked so that
// the loss is reported once, by the setState at the end, when a listener can already connect
// again.
void TlvSocket::abort()
{
    if (m_state == STATE_DISCONNECTED)
        return;
    resetStream();
    m_socket->blockSignals(true);
    m_socket->abort();
    m_socket->blockSignals(false);
    setState(STATE_DISCONNECTED);
}

QString TlvSocket::errorString() const
{
    // The text set for a framing error wins, since the socket knows nothing of it; connectToHost
    // clears it.
    return m_errorText.isEmpty() ? m_socket->errorString() : m_errorText;
}

qint64 TlvSocket::writeTlv(quint16 type, quint16 length, const char *data)
{
    return writeTlv(type, QByteArray::fromRawData(data, length));
}

qint64 TlvSocket::writeTlv(quint16 type, const QByteArray &value)
{
    const QByteArray frame = TlvReassembler::encode(type, value);
    if (frame.isEmpty()) {
        error(tag(), "Refused to send a TLV value of %d bytes: at most %d fit in a frame", int(value.size()),
            TlvReassembler::MaxValueSize);
        return -1;
    }
    debug(
        tag(), "TX %d bytes TLV of type 0x%x:\n%s\n--end msg--", int(value.size()), unsigned(type), value.constData());
    const qint64 written = m_socket->write(frame);
    // Counts value bytes only: a 10-byte value makes a 14-byte frame, and 14 bytes written are
    // reported as 10. The lower bound of 0 keeps a write shorter than the header from looking like
    // the error result -1.
    return written < 0 ? -1 : qMax<qint64>(0, written - TlvReassembler::HeaderSize);
}

// Hands the oldest frame and its ownership to the caller, or null when the queue is empty.
std::unique_ptr<AbstractTlv> TlvSocket::takeTlv()
{
    QMutexLocker lock(&m_queueLock);
    return std::unique_ptr<AbstractTlv>(m_queue.isEmpty() ? nullptr : m_queue.takeFirst());
}

void TlvSocket::checkForTlv()
{
    const qint64 available = m_socket->bytesAvailable();
    debug(tag(), "RX %d bytes available", int(available));
    if (available <= 0)
        return;
    if (m_closing || m_state != STATE_CONNECTED) {
        m_socket->readAll(); // a closed connection is not read
        return;
    }
    m_reassembler.append(m_socket->readAll());
    const quint64 connection = m_connection;
    // A reader may reconnect or close while it handles a frame: the bytes of the
    // old connection then stay unread.
    while (connection == m_connection) {
        std::optional<AbstractTlv> frame = m_reassembler.next();
        if (!frame)
            break;
        debug(tag(), "Got TLV header: T=0x%x; L=%u", unsigned(frame->type()),
            unsigned(frame->length() + TlvReassembler::HeaderSize));
        {
            // The inner block releases the lock before the signal, because a handler that calls
            // takeTlv needs the same lock.
            QMutexLocker lock(&m_queueLock);
            m_queue.append(new AbstractTlv(*frame));
        }
        emit readyRead();
    }
    // Checked after the loop, so good frames ahead of the bad length are still delivered. If a
    // handler changed the connection, the reassembler already belongs to the new stream and must
    // not be judged here.
    if (connection == m_connection && m_reassembler.isBroken()) {
        error(tag(), "Bad TLV length %d: closing the connection", m_reassembler.badLength());
        // Set before abort, whose signal may lead a listener to ask for errorString.
        m_errorText = QStringLiteral("Bad TLV length");
        abort();
    }
}

void TlvSocket::onSocketConnected()
{
    // Small request and answer documents: waiting to fill a segment only adds delay.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    setState(STATE_CONNECTED);
}

void TlvSocket::onSocketDisconnected()
{
    // Keeps the loss from being reported again when onSocketError or abort has already done so.
    if (m_state != STATE_DISCONNECTED)
        setState(STATE_DISCONNECTED);
}

void TlvSocket::onSocketError(QAbstractSocket::SocketError socketError)
{
    if (socketError == QAbstractSocket::RemoteHostClosedError && m_state == STATE_DISCONNECTED)
        return;
    // Assigned without setState because the signal has to wait until the end. A listener may
    // reconnect from inside it, and an abort running after that would kill the new attempt.
    m_state = STATE_DISCONNECTED;
    error(tag(), "Socket error %d: %s", int(socketError), m_socket->errorString().toUtf8().constData());
    // A TLS failure leaves the socket open; it must not linger.
    if (m_socket->state() != QAbstractSocket::UnconnectedState) {
        m_socket->blockSignals(true);
        m_socket->abort();
        m_socket->blockSignals(false);
    }
    emit stateChanged(STATE_DISCONNECTED);
}

} // namespace ocp
