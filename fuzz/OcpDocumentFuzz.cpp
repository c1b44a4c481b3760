// Fuzz target of what the call server sends: the first byte chooses the path.
// Even: the rest is one document, read by a session that waits for an answer
// to every kind of request it makes (invoke ids 1 to 6). Odd: the rest is a
// byte stream cut into frames in chunks of (first byte / 2 + 1) bytes, each
// frame read by the same session.
#include "AbstractTlv.h"
#include "AluOcpSession.h"
#include "OcpRequestBuilder.h"
#include "TlvReassembler.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>

namespace {

class FuzzedSession : public ocp::AluOcpSession
{
public:
    FuzzedSession()
        : AluOcpSession(QStringLiteral("host"), QStringLiteral("127.0.0.1"), 9, false)
    {
        setCredentials(QStringLiteral("390212345"), QStringLiteral("secret"));
        setState(ocp::OcpSession::STATE_OPEN, false);
        updateQueues({ocp::OcpQueue(QStringLiteral("390212300001")), ocp::OcpQueue(QStringLiteral("S"))});
        const Handler handlers[] = {Handler::Authentication, Handler::ChangePassword, Handler::GetQueues,
            Handler::QueuesMonitoring, Handler::GetCalls, Handler::EndSession};
        for (Handler handler : handlers)
            sendRequest(ocp::OcpRequestBuilder::keepAlive(), handler);
    }
    void read(const ocp::AbstractTlv &frame) { processFrame(frame); }
};

void quiet(QtMsgType, const QMessageLogContext &, const QString &) { }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 0;
    static QCoreApplication *app = (qInstallMessageHandler(quiet), new QCoreApplication(argc, nullptr));
    (void)app;
    if (size == 0)
        return 0;
    FuzzedSession session;
    const QByteArray rest(reinterpret_cast<const char *>(data) + 1, int(size - 1));
    if ((data[0] & 1) == 0) {
        session.read(ocp::AbstractTlv(2, rest));
        return 0;
    }
    ocp::TlvReassembler reassembler;
    const int chunk = data[0] / 2 + 1;
    for (int offset = 0; offset < rest.size() && !reassembler.isBroken(); offset += chunk) {
        reassembler.append(rest.mid(offset, chunk));
        while (std::optional<ocp::AbstractTlv> frame = reassembler.next())
            session.read(*frame);
    }
    return 0;
}
