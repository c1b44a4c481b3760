/*
 * Parses feature-event notifications into the stored do-not-disturb and forwarding state, and
 * rewrites an outgoing number with the template of a chosen calling-line identity. For a
 * notification, processNotifyBody strips any MIME headers, then the root element decides which
 * handler reads on from the same forward-only reader. A handler that misses an element it needs
 * returns before it touches the state, so the last known values remain. Formatting is separate and
 * keeps no state: FormatANumber picks one record from the list passed in and leaves the number
 * alone when none fits.
 */
#include "KsptCallsService_p.h"

#include "LogTag.h"
#include "PlaceMarkerFormat.h"

#include <QXmlStreamReader>

namespace {

const LogTag kTag(u"KsptCallsService");

// The line end is part of the match, so a type followed by parameters on its line is not accepted.
const QString kFeatureEventType = QStringLiteral("application/x-as-feature-event+xml\r\n");

CLString Text(const QString &text)
{
    return CLString(text);
}

// Reads on until the next start element of that name, past any other element.
bool FindElement(QXmlStreamReader &reader, const QString &name)
{
    // The search only moves forward: a name that is absent uses up the rest of the document, and a
    // later search then finds nothing. Elements must be asked for in document order.
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == name)
            return true;
    }
    return false;
}

void ProcessDoNotDisturb(QXmlStreamReader &reader, KsptFeatureState &state, const CLString &operation)
{
    if (!FindElement(reader, QStringLiteral("doNotDisturbOn"))) {
        kTag.debug(operation, CLString(u"'DoNotDisturbEvent' is missing 'doNotDisturbOn'"));
        return;
    }
    // Only the exact text "true" switches it on; "1" or "True" counts as off.
    const QString text = reader.readElementText();
    state.doNotDisturb = text == QLatin1String("true");
    kTag.trace(operation, CLString::format(u"DoNotDisturbEvent:{doNotDisturbOn='%s'}", Text(text)));
}

void ProcessForwarding(QXmlStreamReader &reader, KsptCallsServicePrivate &d, const CLString &operation)
{
    if (!FindElement(reader, QStringLiteral("forwardingType"))) {
        kTag.debug(operation, CLString(u"'ForwardingEvent' is missing 'forwardingType'"));
        return;
    }
    const QString type = reader.readElementText();
    int forwardingType = 0;
    if (type == QLatin1String("forwardImmediate"))
        forwardingType = CallsForwardingSettings::TYPE_UNCONDITIONAL;
    else if (type == QLatin1String("forwardBusy"))
        forwardingType = CallsForwardingSettings::TYPE_BUSY;
    else if (type == QLatin1String("forwardNoAns"))
        forwardingType = CallsForwardingSettings::TYPE_NO_ANSWER;
    // Zero must not go further, because Settings would take it for the no-answer entry and that
    // one would be overwritten.
    if (!forwardingType) {
        kTag.trace(
            operation, CLString::format(u"'ForwardingEvent' has unsupported 'forwardingType': '%s'", Text(type)));
        return;
    }

    CallsForwardingSettings settings;
    if (!FindElement(reader, QStringLiteral("forwardStatus"))) {
        kTag.debug(operation, CLString(u"'ForwardingEvent' is missing 'forwardStatus'"));
        return;
    }
    settings.enabled = reader.readElementText() == QLatin1String("true");
    // When forwarding is off, the number and ring count keep their defaults and so replace
    // whatever was stored for this type.
    if (settings.enabled) {
        if (!FindElement(reader, QStringLiteral("forwardTo"))) {
            kTag.debug(operation, CLString(u"'ForwardingEvent' is missing 'forwardTo'"));
            return;
        }
        settings.number = reader.readElementText();
        if (forwardingType == CallsForwardingSettings::TYPE_NO_ANSWER
            && FindElement(reader, QStringLiteral("ringCount"))) {
            bool ok = false;
            const int ringCount = reader.readElementText().toInt(&ok);
            // The ring count is optional: if it is missing, not a number or outside 1 to 100, the
            // default stays, so 0 and 101 are both ignored.
            if (ok && ringCount >= 1 && ringCount <= 100)
                settings.ringCount = ringCount;
        }
    }
    kTag.trace(operation,
        CLString::format(u"ForwardingEvent:{type='%s'; status='%s'; to='%s'; ringCount=%d}", Text(type),
            settings.enabled ? u"true" : u"false", Text(settings.number), settings.ringCount));
    CallsForwardingSettings &stored = d.Settings(forwardingType);
    // A notification that repeats the stored settings leaves the change time alone, so it does not
    // count as a change to announce.
    if (!KsptCallsServicePrivate::SameSettings(stored, settings)) {
        stored = settings;
        d.state.forwardingChanged = QDateTime::currentDateTime();
    }
}

// The first CLIP record of the account whose terminal type is one of those named.
const ClipInfo *FindByTypes(const CLList<ClipInfo> *clips, bool fixed, bool mobile)
{
    if (!clips)
        return nullptr;
    for (const ClipInfo *clip : *clips) {
        if ((fixed && clip->type == ClipInfo::TypeFixed) || (mobile && clip->type == ClipInfo::TypeMobile))
            return clip;
    }
    return nullptr;
}

const ClipInfo *FindById(const CLList<ClipInfo> *clips, const CLString &id)
{
    if (!clips)
        return nullptr;
    for (const ClipInfo *clip : *clips) {
        if (clip->id.equals(id, false))
            return clip;
    }
    return nullptr;
}

void ApplyFormat(CLString &number, const ClipInfo &clip, const CLString &operation)
{
    // Built in a separate string so that the number stays as dialled when the template cannot be
    // applied.
    CLString formatted;
    if (PlaceMarkerFormat::apply(clip.dialTemplate, {number}, formatted, kTag, operation))
        number = formatted;
}

} // namespace

CallsForwardingSettings &KsptCallsServicePrivate::Settings(int type)
{
    if (type == CallsForwardingSettings::TYPE_UNCONDITIONAL)
        return state.unconditional;
    if (type == CallsForwardingSettings::TYPE_BUSY)
        return state.busy;
    return state.noAnswer;
}

bool KsptCallsServicePrivate::SameSettings(const CallsForwardingSettings &a, const CallsForwardingSettings &b)
{
    return a.enabled == b.enabled && a.number == b.number && a.ringCount == b.ringCount;
}

void KsptCallsServicePrivate::processNotifyBody(const QString &body)
{
    static const CLString operation(u"KsptCallsServicePrivate::processNotifyBody");
    QString xml = body;
    const int headers = body.indexOf(QLatin1String("Content-Type"));
    if (headers >= 0) {
        const int type = body.indexOf(kFeatureEventType, headers);
        if (type < 0) {
            kTag.warning(operation, CLString(u"Invalid content-type"));
            return;
        }
        // The type's own line end may start the empty line.
        const int typeLineEnd = type + kFeatureEventType.size() - 2;
        // With "Content-Type: " at position 0 the type starts at 14 and its line end is at 48. If
        // the empty line follows at once, the match is at 48 and the XML starts at 52; further
        // headers only move the match on.
        const int emptyLine = body.indexOf(QLatin1String("\r\n\r\n"), typeLineEnd);
        if (emptyLine < 0) {
            kTag.warning(operation, CLString(u"Invalid content body"));
            return;
        }
        xml = body.mid(emptyLine + 4);
    }

    QXmlStreamReader reader(xml);
    if (!reader.readNextStartElement()) {
        kTag.warning(operation, CLString::format(u"XML body parse error: %s", Text(reader.errorString())));
        return;
    }
    const QString event = reader.name().toString();
    if (event == QLatin1String("DoNotDisturbEvent"))
        ProcessDoNotDisturb(reader, state, operation);
    else if (event == QLatin1String("ForwardingEvent"))
        ProcessForwarding(reader, *this, operation);
    else
        kTag.debug(operation, CLString::format(u"Unrecognized event type: '%s'", Text(event)));
    // Malformed XML also ends a handler's search, so a "missing" message may come before this one.
    // A state change made before the error was met is kept.
    if (reader.hasError())
        kTag.warning(operation, CLString::format(u"XML parsing error: %s", Text(reader.errorString())));
}

void KsptCallsServicePrivate::FormatANumber(
    CLString &number, const QString &mode, const CLString &clipId, const CLList<ClipInfo> *clips)
{
    static const CLString operation(u"NormalizeOutgoingNumber");
    // Anything that does not convert to a positive number is left as it is, whatever the mode.
    if (number.toInt64() <= 0)
        return;
    if (mode.compare(QLatin1String("OFF"), Qt::CaseInsensitive) == 0)
        return;
    if (mode.compare(QLatin1String("USER"), Qt::CaseInsensitive) == 0) {
        const ClipInfo *clip = FindById(clips, clipId);
        if (!clip) {
            kTag.error(operation, CLString::format(u"Failed to apply A# format with id '%s'", clipId));
            return;
        }
        ApplyFormat(number, *clip, operation);
        return;
    }
    bool fixed = false;
    bool mobile = false;
    // "FX,MB" takes the first record in list order that has either type, not a fixed one in
    // preference. Parts are case-sensitive and not trimmed; an unknown one is logged and the
    // others still count, so "FX,ZZ" works as "FX".
    for (const QString &part : mode.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("FX"))
            fixed = true;
        else if (part == QLatin1String("MB"))
            mobile = true;
        else
            kTag.error(operation, CLString::format(u"Failed to normalize A# for id '%s'", Text(part)));
    }
    if (!fixed && !mobile)
        return;
    const ClipInfo *clip = FindByTypes(clips, fixed, mobile);
    if (!clip) {
        kTag.warning(operation, CLString::format(u"Failed to apply A# format with ids '%s'", Text(mode)));
        return;
    }
    ApplyFormat(number, *clip, operation);
}
