#pragma once

#include "OcpCallsDelta.h"

#include <QString>
#include <QXmlStreamReader>

#include <optional>

namespace ocp {

class OcpLogTag;

// Reading steps over a received OCAPI document. An element matches a name
// when its local name equals it (letter case ignored) and it is in the OCAPI
// namespace. Expecting an element that is not there raises a reader error,
// which ends the reading of the document. Collections are bounded: a hostile
// server cannot grow the caches without limit through one document.
class OcpDocumentReader
{
public:
    // Most calls read from one delta and most queues from one list.
    static constexpr int MaxCallsPerDelta = 2000;
    static constexpr int MaxQueues = 1000;

    explicit OcpDocumentReader(const OcpLogTag &tag)
        : m_tag(tag)
    { }

    static bool matches(const QXmlStreamReader &reader, const QString &name);
    // Reads the next start element; raises "Invalid XML document. Expected ..." when it is not name.
    bool expect(QXmlStreamReader &reader, const QString &name) const;
    // Skips the current element, with a debug line.
    void skip(QXmlStreamReader &reader) const;
    // Skips every remaining sibling.
    void skipRest(QXmlStreamReader &reader) const;
    // The current element's text; child elements are left out.
    static QString readText(QXmlStreamReader &reader);
    // The current element's text as a decimal integer.
    static std::optional<int> readInt(QXmlStreamReader &reader);
    // The xsi type of the current "message" element, by its prefix rule; empty when none.
    static QString messageType(const QXmlStreamReader &reader);
    // The current element as a calls delta; no value when it does not read.
    std::optional<OcpCallsDelta> readCallsDelta(QXmlStreamReader &reader) const;

private:
    // One "callsinfo"; null when a field is missing or invalid.
    OcpCall readCall(QXmlStreamReader &reader) const;

    const OcpLogTag &m_tag;
};

} // namespace ocp
