// How the call server's session reads documents and answers the server's requests.
#include "AluOcpSession.h"

#include "OcpDocumentWriter.h"
#include "OcpLog.h"

namespace ocp {

// Takes one document from the server and either completes a request this session sent or answers
// one the server sent. The invoke id in the header is looked up in m_transactions: a match with a
// response element goes to handleResponse and on through dispatch to the handler stored with the
// transaction, anything else is treated as a request. Requests end in sendResponse, except that an
// end of session is left to its own handler. One stream reader is passed down the whole path, so
// each step must leave it where the next one starts reading, and malformed input is reported by
// raising an error on it.
const OcpLogTag &aluSessionLogTag();
#define TAG aluSessionLogTag()

namespace {

QByteArray utf8(const QString &text)
{
    return text.toUtf8();
}

} // namespace

void AluOcpSession::readDocument(QXmlStreamReader &reader)
{
    if (!m_read.expect(reader, QStringLiteral("header")))
        return;
    OcpHeader header;
    // Keeps a header without an invokeId from matching a pending transaction through the default
    // value of header.invokeId.
    bool invokeIdValid = false;
    // The header's children may come in any order, and unknown ones are skipped rather than
    // refused.
    while (reader.readNextStartElement()) {
        if (OcpDocumentReader::matches(reader, QStringLiteral("version"))) {
            header.version = OcpDocumentReader::readText(reader);
        } else if (OcpDocumentReader::matches(reader, QStringLiteral("invokeId"))) {
            const std::optional<int> invokeId = OcpDocumentReader::readInt(reader);
            if (!invokeId) {
                reader.raiseError(QStringLiteral("Invalid invoke Id"));
                return;
            }
            header.invokeId = *invokeId;
            invokeIdValid = true;
        } else if (OcpDocumentReader::matches(reader, QStringLiteral("sessionId"))) {
            header.sessionId = OcpDocumentReader::readText(reader);
        } else {
            m_read.skip(reader);
        }
    }
    if (reader.hasError() || !m_read.expect(reader, QStringLiteral("body")))
        return;
    if (!reader.readNextStartElement()) {
        reader.raiseError(QStringLiteral("Expected body with 'request' or 'response' element"));
        return;
    }
    // The id alone does not decide: a request from the server may carry an id that is also pending
    // here, so the element must be a response as well.
    if (invokeIdValid && m_transactions.contains(header.invokeId)
        && OcpDocumentReader::matches(reader, QStringLiteral("response"))) {
        debug(TAG, "OCDocument matched UAC transaction. Assuming RX response...");
        // Checked before the transaction is taken, so a response with a foreign session id leaves
        // the transaction pending.
        if (header.sessionId != m_sessionId) {
            reader.raiseError(QStringLiteral("Invalid 'sessionId' value"));
            return;
        }
        // Taking removes the entry before its handler runs. A second response with the same id
        // then finds no transaction, falls to the request path and is refused there for not being
        // a request element.
        const Transaction transaction = m_transactions.take(header.invokeId);
        handleResponse(transaction, reader);
        return;
    }
    debug(TAG, "OCDocument did not match any transaction. Assuming RX request...");
    // Here the server also gets a 401, unlike the response path, which only raises the error. The
    // element name has not been checked yet, so an unmatched response with a wrong session id is
    // answered this way too.
    if (header.sessionId != m_sessionId) {
        reader.raiseError(QStringLiteral("Invalid 'sessionId' value"));
        sendResponse(header, QString(), 401, QStringLiteral("Invalid sessionId"));
        return;
    }
    if (!OcpDocumentReader::matches(reader, QStringLiteral("request"))) {
        reader.raiseError(QStringLiteral("Expected body with 'request' element"));
        return;
    }
    // The counter only moves up: at 7, a request with id 12 makes it 12, while one with id 5
    // leaves it at 7.
    if (header.invokeId > m_invokeCounter)
        m_invokeCounter = header.invokeId;
    handleRequest(header, reader);
}

// Reads the status in a fixed order: the result, an optional error text, then the challenge if the
// result is 401. The message after the status is optional and goes to the transaction's handler.
void AluOcpSession::handleResponse(const Transaction &transaction, QXmlStreamReader &reader)
{
    if (!m_read.expect(reader, QStringLiteral("status")) || !m_read.expect(reader, QStringLiteral("requestResult")))
        return;
    // An unreadable number becomes 0, which lies outside 100 to 699, so one check covers both
    // cases.
    const int requestResult = OcpDocumentReader::readInt(reader).value_or(0);
    if (requestResult < 100 || requestResult > 699) {
        reader.raiseError(QStringLiteral("Invalid 'requestResult' value"));
        return;
    }
    QString errorDescription;
    // From here next tells whether the reader stands on a child of the status that is still to be
    // read. When it is false the status has already ended and nothing of it is left to skip.
    bool next = reader.readNextStartElement();
    if (next && OcpDocumentReader::matches(reader, QStringLiteral("errorDescription"))) {
        errorDescription = OcpDocumentReader::readText(reader);
        next = reader.readNextStartElement();
    }
    // A 401 must bring its challenge, and only method 0 is accepted. The nonce stays empty if none
    // is sent, and the last one counts if there are several.
    if (requestResult == 401) {
        if (!next) {
            reader.raiseError(QStringLiteral("Missing 'encryptionMethod' element"));
            return;
        }
        if (!OcpDocumentReader::matches(reader, QStringLiteral("encryptionMethod"))) {
            reader.raiseError(QStringLiteral("Invalid XML document. Expected '%1' element, found: '%2'")
                                  .arg(QStringLiteral("encryptionMethod"), reader.name().toString()));
            return;
        }
        const std::optional<int> method = OcpDocumentReader::readInt(reader);
        if (!method) {
            reader.raiseError(QStringLiteral("Invalid 'encryptionMethod' value"));
            return;
        }
        if (!m_read.expect(reader, QStringLiteral("encryptionMethodInfo")))
            return;
        if (*method != 0) {
            reader.raiseError(QStringLiteral("Unsupported 'encryptionMethod' value"));
            return;
        }
        QString nonce;
        while (reader.readNextStartElement()) {
            if (OcpDocumentReader::matches(reader, QStringLiteral("nonce")))
                nonce = OcpDocumentReader::readText(reader);
            else
                m_read.skip(reader);
        }
        answerChallenge(nonce);
        // The rest of the status must be consumed here, or the search for the message below would
        // start inside it.
        m_read.skipRest(reader);
    } else if (next) {
        m_read.skip(reader);
        m_read.skipRest(reader);
    }
    // The transaction was already taken by the caller, so after a read error its handler is not
    // called at all.
    if (reader.hasError())
        return;
    debug(TAG, "Parsing response (%d) for UAC transaction with ID %d", requestResult, transaction.invokeId);
    bool message = reader.readNextStartElement();
    // Some other element in the message's place is skipped and counts as no message.
    if (message && !OcpDocumentReader::matches(reader, QStringLiteral("message"))) {
        m_read.skip(reader);
        message = false;
    }
    if (transaction.handler == Handler::None) {
        if (message)
            m_read.skip(reader);
    } else {
        // A null reader tells the handler that the response had no message. A 401 comes here as
        // well, after its challenge was answered.
        dispatch(transaction.handler, requestResult, errorDescription, message ? &reader : nullptr);
    }
    debug(TAG, "Terminated UAC transaction with ID %d", transaction.invokeId);
}

void AluOcpSession::dispatch(
    Handler handler, int requestResult, const QString &errorDescription, QXmlStreamReader *reader)
{
    // Success needs both a 200 and a message. A 200 without one goes to the error switch below, so
    // an empty answer to GetQueues closes the session just as a 500 would.
    if (requestResult == 200 && reader) {
        switch (handler) {
        case Handler::Authentication:
            return onAuthenticationResponse(*reader);
        case Handler::ChangePassword:
            return onChangePasswordResponse(*reader);
        case Handler::GetQueues:
            return onGetQueuesResponse(*reader);
        case Handler::QueuesMonitoring:
            return onMonitoringResponse(*reader);
        case Handler::GetCalls:
            return onGetCallsResponse(*reader);
        case Handler::EndSession:
            return onEndSessionResponse(*reader);
        case Handler::None:
            return;
        }
    }
    switch (handler) {
    case Handler::Authentication:
        return onAuthenticationError(requestResult, errorDescription, reader);
    case Handler::GetQueues:
        if (reader)
            m_read.skip(*reader);
        debug(TAG, "Closing session due to bad response message '%d %s'", requestResult,
            utf8(errorDescription).constData());
        close();
        return;
    case Handler::QueuesMonitoring:
        return onMonitoringError(requestResult, errorDescription, reader);
    case Handler::EndSession:
        // The message is skipped and the failure logged first. After that, if the socket reports
        // that it cannot start disconnecting, the closed state is set directly.
        defaultError(requestResult, errorDescription, reader);
        // The server would not end the session: the connection ends it.
        if (state() == OcpSession::STATE_CLOSING && !m_socket->disconnectFromHost())
            setState(OcpSession::STATE_CLOSED, true);
        return;
    // Failed GetCalls and ChangePassword requests end here: they are logged and the session's
    // state stays as it is.
    default:
        return defaultError(requestResult, errorDescription, reader);
    }
}

void AluOcpSession::defaultError(int requestResult, const QString &errorDescription, QXmlStreamReader *reader)
{
    if (reader)
        m_read.skip(*reader);
    // Coming from dispatch, a 200 means that the message was missing, hence the different wording.
    if (requestResult == 200)
        debug(TAG, "Ignoring empty response '%d %s'", requestResult, utf8(errorDescription).constData());
    else
        debug(TAG, "Ignoring bad response '%d %s'", requestResult, utf8(errorDescription).constData());
}

void AluOcpSession::handleRequest(const OcpHeader &header, QXmlStreamReader &reader)
{
    if (!m_read.expect(reader, QStringLiteral("message")))
        return;
    const QString type = OcpDocumentReader::messageType(reader);
    if (type.isEmpty()) {
        reader.raiseError(QStringLiteral("Unrecognized message type"));
        sendResponse(header, QString(), 400, reader.errorString());
        return;
    }
    if (type.compare(QLatin1String("KeepAliveIndication"), Qt::CaseInsensitive) == 0) {
        m_read.skip(reader);
        sendResponse(header, QStringLiteral("KeepAliveConfirmation"), 200, QString());
    } else if (type.compare(QLatin1String("EndSessionIndication"), Qt::CaseInsensitive) == 0) {
        m_read.skip(reader);
        // No response is sent from this branch; the indication is left entirely to its handler.
        onEndSessionIndication();
    } else if (type.compare(QLatin1String("ForceReAuthenticationIndication"), Qt::CaseInsensitive) == 0) {
        m_read.skip(reader);
        // The confirmation has to be written before the disconnect, while the connection is still
        // there to carry it.
        sendResponse(header, QStringLiteral("ForceReAuthenticationConfirmation"), 200, QString());
        m_socket->disconnectFromHost();
    } else {
        int status = 200;
        QString statusText;
        // A handler returns true for its own message type even when the content is bad, and
        // reports that through status. So the second is tried only if the first does not know the
        // type, and 501 means that neither does.
        const bool handled = handleQueueChange(type, reader, status, statusText)
            || handleQueueStateChange(type, reader, status, statusText);
        QString responseType;
        if (!handled) {
            status = 501;
            statusText = QStringLiteral("Not Implemented");
            m_read.skip(reader);
        } else if (status == 200 && type.endsWith(QLatin1String("Indication"), Qt::CaseInsensitive)) {
            // "Indication" has 10 letters: "QueueChangeNotificationIndication" becomes
            // "QueueChangeNotificationConfirmation". With a status other than 200 the response
            // carries no message type.
            responseType = type.left(type.size() - 10) + QStringLiteral("Confirmation");
        }
        sendResponse(header, responseType, status, statusText);
    }
    m_read.skipRest(reader);
}

void AluOcpSession::sendResponse(
    const OcpHeader &header, const QString &messageType, int requestResult, const QString &errorDescription)
{
    // The request's own header is passed on, which lets the response be tied to the request it
    // answers.
    m_socket->writeTlv(
        2, OcpDocumentWriter::response(m_compression, header, messageType, requestResult, errorDescription));
    restartKeepAlive(state() == OcpSession::STATE_OPEN);
}

} // namespace ocp
