/*
 * Decodes received documents by pulling elements from a stream reader that the caller owns and
 * positions. The helpers share one convention: they start on an element's start tag and leave the
 * reader on its end tag, so that loops over siblings stay in step. On top of them, the delta
 * reader walks a fixed order of children and hands each added call to the call reader. A bad call
 * is dropped alone, whereas a bad delta id or an XML error discards the whole delta.
 */
#include "OcpDocumentReader.h"

#include "OcpDocumentWriter.h"
#include "OcpLog.h"

#include <QDateTime>

namespace ocp {

namespace {

const QString kXsi = QStringLiteral("http://www.w3.org/2001/XMLSchema-instance");

// "390612" becomes "+390612", while a blank number is returned as it is, so that a missing number
// does not turn into a lone plus sign.
QString withPlus(const QString &number)
{
    return number.trimmed().isEmpty() ? number : QStringLiteral("+") + number;
}

} // namespace

bool OcpDocumentReader::matches(const QXmlStreamReader &reader, const QString &name)
{
    // The start tag test matters: once an element's text has been read, the reader stands on its
    // end tag and no name matches any more.
    return reader.isStartElement() && reader.name().compare(name, Qt::CaseInsensitive) == 0
        && reader.namespaceUri() == OcpDocumentWriter::Namespace;
}

bool OcpDocumentReader::expect(QXmlStreamReader &reader, const QString &name) const
{
    // An earlier error is kept, so the first cause is the one that gets reported.
    if (reader.hasError())
        return false;
    const bool found = reader.readNextStartElement();
    if (found && matches(reader, name))
        return true;
    // A parser error met during this read is more precise than the message built here and must not
    // be replaced.
    if (!reader.hasError())
        reader.raiseError(QStringLiteral("Invalid XML document. Expected '%1' element, found: '%2'")
                              .arg(name, found ? reader.name().toString() : QString()));
    return false;
}

void OcpDocumentReader::skip(QXmlStreamReader &reader) const
{
    debug(m_tag, "Skipped parsing of element '%s'", reader.name().toUtf8().constData());
    reader.skipCurrentElement();
}

void OcpDocumentReader::skipRest(QXmlStreamReader &reader) const
{
    while (!reader.hasError() && reader.readNextStartElement())
        skip(reader);
}

std::optional<int> OcpDocumentReader::readInt(QXmlStreamReader &reader)
{
    // " 12 " gives 12; empty text, "12a" or a number too large for int gives no value. In each
    // case the element has been consumed.
    bool ok = false;
    const int value = readText(reader).trimmed().toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

QString OcpDocumentReader::messageType(const QXmlStreamReader &reader)
{
    // With the element written as oc:message, "oc:Foo" yields "Foo", while "Foo" or "x:Foo" yields
    // an empty string. An unprefixed message element needs an unprefixed type. Prefixes are
    // compared as text and not resolved to namespaces.
    const QStringList parts
        = reader.attributes().value(kXsi, QStringLiteral("type")).toString().split(QLatin1Char(':'));
    if (parts.size() == 1)
        return reader.prefix().isEmpty() ? parts.first() : QString();
    if (parts.size() == 2 && parts.first() == reader.prefix())
        return parts.last();
    return QString();
}

QString OcpDocumentReader::readText(QXmlStreamReader &reader)
{
    return reader.readElementText(QXmlStreamReader::SkipChildElements);
}

// Children are taken in their order, one position after the other; whatever
// breaks the order drops the call, and the rest of the element is skipped so
// that the reader always ends on the element's end.
OcpCall OcpDocumentReader::readCall(QXmlStreamReader &reader) const
{
    enum Step { Reference, Calling, Priority, TimeInQueue, Status, AgentOrCalled, Done, Invalid };
    OcpCall call;
    int step = Reference;
    // A continue means the child was consumed by its case; a break means it did not fit and falls
    // to the lines below the switch, which skip it and invalidate the call.
    while (reader.readNextStartElement()) {
        std::optional<int> value;
        switch (step) {
        case Reference:
            if (!matches(reader, QStringLiteral("callReference")))
                break;
            call = OcpCall(readText(reader));
            // The reference is the call's identity in sets and deltas, so an empty one is useless.
            step = call.callReference().isEmpty() ? Invalid : Calling;
            continue;
        case Calling:
            if (!matches(reader, QStringLiteral("callingParty")))
                break;
            call.setCallingParty(withPlus(readText(reader)));
            step = Priority;
            continue;
        case Priority:
            if (!matches(reader, QStringLiteral("priority")))
                break;
            value = readInt(reader);
            // Zero is refused here, unlike for the waiting time and the status below.
            step = value && *value > 0 ? TimeInQueue : Invalid;
            if (value)
                call.setPriority(*value);
            continue;
        case TimeInQueue:
            if (!matches(reader, QStringLiteral("timeInQueue")))
                break;
            value = readInt(reader);
            step = value && *value >= 0 ? Status : Invalid;
            if (value)
                call.setQueueEntryTime(int(QDateTime::currentSecsSinceEpoch() - *value));
            continue;
        case Status:
            if (!matches(reader, QStringLiteral("status")))
                break;
            value = readInt(reader);
            step = value && *value >= 0 && *value <= 3 ? AgentOrCalled : Invalid;
            if (value)
                call.setStatus(*value);
            continue;
        case AgentOrCalled:
            // The agent is optional, so the step stays the same and the called party is still
            // awaited.
            if (matches(reader, QStringLiteral("agent"))) {
                call.setAgent(readText(reader));
                continue;
            }
            if (!matches(reader, QStringLiteral("calledParty")))
                break;
            call.setCalledParty(withPlus(readText(reader)));
            step = Done;
            continue;
        default:
            // Reached after the called party or after a failure; further children are skipped so
            // that the loop can reach the end tag.
            skip(reader);
            continue;
        }
        step = Invalid;
        skip(reader);
    }
    // Ending before the called party also yields a null call, even when all earlier fields were
    // good.
    return step == Done && !reader.hasError() ? call : OcpCall();
}

std::optional<OcpCallsDelta> OcpDocumentReader::readCallsDelta(QXmlStreamReader &reader) const
{
    OcpCallsDelta delta;
    // The order of the values counts: comparisons such as step <= Added let optional parts be left
    // out but not come back later.
    enum Step { DeltaId, Previous, Added, Removed, Rest, Invalid };
    int step = DeltaId;
    while (reader.readNextStartElement()) {
        if (step == DeltaId) {
            const std::optional<int> value
                = matches(reader, QStringLiteral("deltaId")) ? readInt(reader) : std::nullopt;
            if (!value || *value < 0) {
                step = Invalid;
                // If the name did not match, the element is still unread and has to be skipped. If
                // readInt already consumed it, the reader is on an end tag and a skip would run on
                // into the parent.
                if (reader.isStartElement())
                    skip(reader);
                continue;
            }
            delta.deltaId = *value;
            step = Previous;
            continue;
        }
        if (step == Previous && matches(reader, QStringLiteral("previousDeltaId"))) {
            const std::optional<int> value = readInt(reader);
            if (!value || *value < 0) {
                step = Invalid;
                continue;
            }
            delta.previousDeltaId = *value;
            step = Added;
            continue;
        }
        // Also accepted straight after the delta id, which is the full list case with
        // previousDeltaId left at -1.
        if (step <= Added && matches(reader, QStringLiteral("callsadded"))) {
            while (reader.readNextStartElement()) {
                // Calls beyond the limit are skipped one by one, so the delta still succeeds with
                // the first 2000 distinct calls.
                if (!matches(reader, QStringLiteral("callsinfo")) || delta.calls.size() >= MaxCallsPerDelta) {
                    skip(reader);
                    continue;
                }
                const OcpCall call = readCall(reader);
                if (!call.isNull())
                    delta.calls.insert(call);
            }
            step = Removed;
            continue;
        }
        // Removals only make sense against an earlier delta, so without a previous id the element
        // is skipped. The container and its entries share the same name.
        if (step <= Removed && delta.previousDeltaId >= 0 && matches(reader, QStringLiteral("callsremoved"))) {
            while (reader.readNextStartElement()) {
                if (!matches(reader, QStringLiteral("callsremoved")) || delta.removed.size() >= MaxCallsPerDelta) {
                    skip(reader);
                    continue;
                }
                QString reference;
                std::optional<int> reason;
                // Counts skipped children too: the reference must be the first child and the
                // reason the second, otherwise the entry is not recorded.
                int child = 0;
                while (reader.readNextStartElement()) {
                    if (child == 0 && matches(reader, QStringLiteral("callReference")))
                        reference = readText(reader);
                    else if (child == 1 && !reference.isNull() && matches(reader, QStringLiteral("reason")))
                        reason = readInt(reader);
                    else
                        skip(reader);
                    ++child;
                }
                if (reason)
                    delta.removed.insert(reference, *reason);
            }
            step = Rest;
            continue;
        }
        // An unexpected element closes the sequence: known parts that follow it are skipped, but
        // what was read so far is kept. Invalid stays invalid.
        step = step == Invalid ? Invalid : Rest;
        skip(reader);
    }
    if (step == DeltaId || step == Invalid || reader.hasError())
        return std::nullopt;
    return delta;
}

} // namespace ocp
