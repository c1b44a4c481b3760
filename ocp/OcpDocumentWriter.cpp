/*
 * Builds complete request and response documents in memory, each with the same envelope of
 * document, header and body. The session's flags choose between indented and compact output,
 * between prefixed and default namespace, and whether responses may carry a message. A request
 * leaves the content of its message to the builder, whereas a response writes a status and at most
 * an empty message.
 */
#include "OcpDocumentWriter.h"

#include "OcpRequestBuilder.h"

#include <QXmlStreamWriter>

namespace ocp {

const QString OcpDocumentWriter::Namespace = QStringLiteral("urn:orbiline:ocapi:1.0");

namespace {

const QString kXsi = QStringLiteral("http://www.w3.org/2001/XMLSchema-instance");

constexpr int kCompact = 1;
constexpr int kDefaultNamespace = 2;
constexpr int kBareResponses = 4;

void startDocument(QXmlStreamWriter &writer, int flags, bool declareXsi)
{
    writer.setAutoFormatting(!(flags & kCompact));
    writer.setAutoFormattingIndent(2);
    writer.writeStartDocument();
    // Namespaces written before the first element are declared on that element, so these calls
    // have to precede the document element.
    if (flags & kDefaultNamespace)
        writer.writeDefaultNamespace(OcpDocumentWriter::Namespace);
    else
        writer.writeNamespace(OcpDocumentWriter::Namespace, QStringLiteral("oc"));
    // Only the type attribute of a message uses this namespace, so a response without message
    // omits the declaration.
    if (declareXsi)
        writer.writeNamespace(kXsi, QStringLiteral("xsi"));
    writer.writeStartElement(OcpDocumentWriter::Namespace, QStringLiteral("OCDocument"));
}

void writeHeader(QXmlStreamWriter &writer, const QString &version, int invokeId, const QString &sessionId)
{
    const QString &ns = OcpDocumentWriter::Namespace;
    writer.writeStartElement(ns, QStringLiteral("header"));
    writer.writeTextElement(ns, QStringLiteral("version"), version);
    writer.writeTextElement(ns, QStringLiteral("invokeId"), QString::number(invokeId));
    // An empty session id leaves the element out instead of writing an empty one.
    if (!sessionId.isEmpty())
        writer.writeTextElement(ns, QStringLiteral("sessionId"), sessionId);
    writer.writeEndElement();
}

void startMessage(QXmlStreamWriter &writer, int flags, const QString &type)
{
    writer.writeStartElement(OcpDocumentWriter::Namespace, QStringLiteral("message"));
    // The writer does not adapt prefixes inside attribute values, so the type is prefixed by hand
    // to match the element: "Foo" with the default namespace, "oc:Foo" otherwise.
    writer.writeAttribute(
        kXsi, QStringLiteral("type"), (flags & kDefaultNamespace) ? type : QStringLiteral("oc:") + type);
}

} // namespace

QByteArray OcpDocumentWriter::request(
    int flags, int invokeId, const QString &sessionId, const OcpRequestBuilder &builder)
{
    QByteArray buffer;
    QXmlStreamWriter writer(&buffer);
    startDocument(writer, flags, true);
    writeHeader(writer, QStringLiteral("1.0"), invokeId, sessionId);
    writer.writeStartElement(Namespace, QStringLiteral("body"));
    writer.writeStartElement(Namespace, QStringLiteral("request"));
    startMessage(writer, flags, builder.messageType());
    builder.writeBody(writer, Namespace);
    // Closes every element still open, from the message up to the document, so the builder must
    // leave its own elements balanced.
    writer.writeEndDocument();
    return buffer;
}

QByteArray OcpDocumentWriter::response(
    int flags, const OcpHeader &header, const QString &messageType, int requestResult, const QString &errorDescription)
{
    // Computed once because the namespace declaration and the message element must agree. Flags 4
    // suppress the message even when a type is given.
    const bool withMessage = !messageType.isEmpty() && !(flags & kBareResponses);
    QByteArray buffer;
    QXmlStreamWriter writer(&buffer);
    startDocument(writer, flags, withMessage);
    // Version, invoke id and session id are repeated from the given header, so the answer carries
    // the ids of the request it belongs to.
    writeHeader(writer, header.version, header.invokeId, header.sessionId);
    writer.writeStartElement(Namespace, QStringLiteral("body"));
    writer.writeStartElement(Namespace, QStringLiteral("response"));
    writer.writeStartElement(Namespace, QStringLiteral("status"));
    writer.writeTextElement(Namespace, QStringLiteral("requestResult"), QString::number(requestResult));
    if (!errorDescription.isEmpty())
        writer.writeTextElement(Namespace, QStringLiteral("errorDescription"), errorDescription);
    writer.writeEndElement();
    if (withMessage) {
        startMessage(writer, flags, messageType);
        writer.writeEndElement();
    }
    writer.writeEndDocument();
    return buffer;
}

} // namespace ocp
