/*
 * Walks the gateway's answer down a fixed path of nested elements and collects four texts from the
 * innermost one. parse makes one expect call per level, then readReturn takes over. They share the
 * stream reader, whose error state carries a failure at any level back to parse and decides its
 * result.
 */
#include "SubmitRequestResponseParser.h"

#include "LogTag.h"

#include <QByteArray>
#include <QXmlStreamReader>

namespace {

const LogTag kTag(u"SubmitRequestResponseParser");

const QLatin1String kSoapEnvelopeNamespace("http://schemas.xmlsoap.org/soap/envelope/");
const QLatin1String kGatewayNamespace("urn:SoapSmppGW");

// The next start element must be name in namespace (compared ignoring case);
// raises the reader's error otherwise.
bool expect(QXmlStreamReader &reader, const char *name, const QLatin1String &ns)
{
    const bool found = reader.readNextStartElement();
    if (found && reader.name() == QLatin1String(name) && reader.namespaceUri().compare(ns, Qt::CaseInsensitive) == 0)
        return true;
    // An error the reader already has, such as malformed XML, is kept; only a missing or misnamed
    // element gets this message.
    if (!reader.hasError())
        reader.raiseError(QStringLiteral("Invalid XML document. Expected '%1' element, found: '%2'")
                              .arg(QLatin1String(name), found ? reader.qualifiedName().toString() : QString()));
    return false;
}

void readReturn(QXmlStreamReader &reader, SubmitResponse &record)
{
    struct Field
    {
        const char *name;
        CLString *text;
    };
    const Field fields[] = {
        {"message_id", &record.messageId},
        {"error_code", &record.errorCode},
        {"command_status", &record.commandStatus},
        {"sequence_number", &record.sequenceNumber},
    };
    // Ends at the end tag of "SubmitReturn", so only its direct children count. A repeated field
    // overwrites the earlier text.
    while (reader.readNextStartElement()) {
        CLString *target = nullptr;
        for (const Field &field : fields) {
            if (reader.name() == QLatin1String(field.name))
                target = field.text;
        }
        if (target)
            *target = CLString(reader.readElementText().trimmed()); // an element inside is an error
        else
            reader.skipCurrentElement();
    }
}

} // namespace

bool SubmitRequestResponseParser::parse(const CLBuffer &buffer, SubmitResponse &record)
{
    kTag.info(u"Received response from server", u"Starting parsing...");
    // An answer of exactly 65536 bytes is still read; one byte more fails here unparsed.
    bool ok = buffer.length() <= static_cast<uint32_t>(kMaxAnswerSize);
    if (ok) {
        // fromRawData copies nothing, so the buffer must stay unchanged while the reader lives.
        // The size check keeps the length within an int.
        QXmlStreamReader reader(
            QByteArray::fromRawData(reinterpret_cast<const char *>(buffer.data()), static_cast<int>(buffer.length())));
        // Each call steps one level deeper, so the order is that of the nesting; && stops at the
        // first mismatch.
        if (expect(reader, "Envelope", kSoapEnvelopeNamespace) && expect(reader, "Body", kSoapEnvelopeNamespace)
            && expect(reader, "SubmitResponse", kGatewayNamespace) && expect(reader, "SubmitReturn", QLatin1String("")))
            readReturn(reader, record);
        // The rest must be well-formed too.
        while (!reader.atEnd() && !reader.hasError())
            reader.readNext();
        ok = !reader.hasError();
        if (!ok)
            kTag.debug(u"SubmitRequestResponseParser::parse", CLString(reader.errorString()));
    }
    if (ok)
        kTag.info(u"Parsing finished successfuly", CLString());
    else
        kTag.error(u"Parsing finished with failure", CLString());
    return ok;
}
