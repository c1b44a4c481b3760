#pragma once

#include "AbstractTlv.h"
#include "TlvReassembler.h"

#include <QAbstractSocket>
#include <QList>
#include <QMutex>
#include <QObject>

#include <memory>

class QSslSocket;

namespace ocp {

// The call server's connection: one TCP (or TLS) stream of TLV frames. Frames
// are written whole; received bytes are cut into frames, queued and announced
// with readyRead(), one signal per frame. A length field below 4 breaks the
// stream: the connection is aborted. Every new connection starts with an empty
// queue and no partial frame, so a frame cut by a lost connection never
// misaligns the next one.
//
// Threads: lives on the session's thread; its signals reach the session
// through direct connections. The queue lock lets takeTlv run elsewhere.
class TlvSocket : public QObject
{
    Q_OBJECT

public:
    // The values follow QAbstractSocket::SocketState.
    enum State { STATE_DISCONNECTED = 0, STATE_CONNECTING = 2, STATE_CONNECTED = 3, STATE_CLOSING = 6 };
    Q_ENUM(State)

    explicit TlvSocket(QObject *parent = nullptr);
    ~TlvSocket() override;

    // With TLS the server's certificate must be valid for host (the name given
    // here) and chain to a trusted authority; a failed check is a socket error.
    void setTls(bool tls) { m_tls = tls; }
    bool tls() const { return m_tls; }

    // False (after aborting the old connection) when not disconnected before.
    bool connectToHost(const QString &host, quint16 port);
    // Graceful close; false and nothing emitted when not connecting or connected.
    // Both end the reading at once: frames received but not yet announced are
    // dropped, also when called by a reader of readyRead().
    bool disconnectFromHost();
    // Drops the connection at once, as a loss.
    void abort();

    State state() const { return m_state; }
    QString errorString() const;
    // The log name of a state ("-" for values not used).
    static const char *stateName(int state);

    // Writes one frame; the number of value bytes written, or -1 (also for a
    // value longer than 65531 bytes, which cannot be framed and is not sent).
    qint64 writeTlv(quint16 type, quint16 length, const char *data);
    qint64 writeTlv(quint16 type, const QByteArray &value);
    // The oldest received frame, or null.
    std::unique_ptr<AbstractTlv> takeTlv();

signals:
    void stateChanged(ocp::TlvSocket::State state);
    void readyRead();

private slots:
    void onSocketConnected();
    void onSocketDisconnected();
    void onSocketError(QAbstractSocket::SocketError socketError);
    void checkForTlv();

private:
    void setState(State state);
    void resetStream();

    QSslSocket *m_socket;
    bool m_tls = false;
    State m_state = STATE_DISCONNECTED;
    bool m_closing = false; // disconnectFromHost was called: nothing more is read
    QString m_errorText; // our own reason for a dropped connection; empty: the socket's
    TlvReassembler m_reassembler;
    quint64 m_connection = 0; // counts connections, so a reset stops a running read
    QList<AbstractTlv *> m_queue;
    mutable QMutex m_queueLock;
};

} // namespace ocp
