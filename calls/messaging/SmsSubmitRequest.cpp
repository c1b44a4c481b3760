#include "SmsSubmitRequest.h"

#include "CLStringList.h"
#include "XMLElement.h"

namespace {

// A character outside the Basic Multilingual Plane (a surrogate pair) at i of text.
bool pairAt(const QString &text, int i)
{
    return i + 1 < text.size() && text.at(i).isHighSurrogate() && text.at(i + 1).isLowSurrogate();
}

// The reference of a carriage return (a parser reads a plain one as a line feed) or
// of the pair at i: the request's UTF-8 writer keeps the Basic Multilingual Plane only.
QString referenceAt(const QString &text, int i)
{
    const uint code = text.at(i) == QLatin1Char('\r') ? 0x0D : QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
    return QStringLiteral("&#%1;").arg(code);
}

// Escaped text with carriage returns and pairs written as references (the escaper
// copies both, and none of its entities holds one).
QString referenced(const QString &escaped)
{
    QString out;
    out.reserve(escaped.size());
    for (int i = 0; i < escaped.size(); ++i) {
        const bool pair = pairAt(escaped, i);
        if (pair || escaped.at(i) == QLatin1Char('\r'))
            out += referenceAt(escaped, i);
        else
            out += escaped.at(i);
        if (pair)
            ++i;
    }
    return out;
}

// One element line: the indentation, then the element with its xsi:type and
// the value, escaped by the XML writer.
void appendValueLine(CLString &body, int indent, const char16_t *name, const char16_t *type, const CLString &value)
{
    XMLElement element(CLString(name), new CLString(value));
    element.setAttribute(CLString(u"xsi:type"), CLString(type));
    CLStringList pieces;
    element.encode(pieces, false);
    for (int i = 0; i < indent; ++i)
        body.append(u' ');
    if (const CLString *line = pieces.join()) // owned by the list
        body.append(CLString(referenced(line->toQString())));
    body.append(u'\n');
}

void appendLine(CLString &body, const char16_t *line)
{
    body.append(line);
    body.append(u'\n');
}

// A CDATA section cannot hold "]]>": the text is cut there into two sections. A
// carriage return or a pair goes as a reference between two sections.
CLString cdata(const CLString &text)
{
    const QString inner = text.toQString();
    QString out = QStringLiteral("<![CDATA[");
    for (int i = 0; i < inner.size(); ++i) {
        if (inner.midRef(i, 3) == QLatin1String("]]>")) {
            out += QLatin1String("]]]]><![CDATA[>");
            i += 2;
        } else if (inner.at(i) == QLatin1Char('\r') || pairAt(inner, i)) {
            out += QLatin1String("]]>") + referenceAt(inner, i) + QLatin1String("<![CDATA[");
            if (inner.at(i) != QLatin1Char('\r'))
                ++i;
        } else {
            out += inner.at(i);
        }
    }
    return CLString(out + QLatin1String("]]>"));
}

// What XML 1.0 can carry: no control character but tab, line feed and carriage
// return, no lone surrogate, neither U+FFFE nor U+FFFF.
bool carriable(const CLString &text)
{
    const QString units = text.toQString();
    for (int i = 0; i < units.size(); ++i) {
        const char16_t unit = units.at(i).unicode();
        if (pairAt(units, i))
            ++i;
        else if ((unit < 0x20 && unit != u'\t' && unit != u'\n' && unit != u'\r') || QChar::isSurrogate(unit)
            || unit == 0xFFFE || unit == 0xFFFF)
            return false;
    }
    return true;
}

} // namespace

bool SmsSubmitRequest::Carriable(const Fields &fields, const CLString &text)
{
    const CLString *values[] = {&fields.destination, &fields.serviceType, &fields.source, &fields.sourceTon,
        &fields.sourceNpi, &fields.destinationTon, &fields.destinationNpi, &fields.protocolId, &fields.priorityFlag,
        &fields.scheduleDeliveryTime, &fields.validityPeriod, &fields.registeredDelivery, &fields.replaceIfPresent,
        &fields.dataCoding, &fields.defaultMessageId, &fields.accountName, &fields.accountPassword, &text};
    for (const CLString *value : values) {
        if (!carriable(*value))
            return false;
    }
    return true;
}

CLString SmsSubmitRequest::GatewayNumber(const CLString &destination)
{
    CLString number(destination);
    if (number.startsWith(u'+'))
        number.substring(1, number.length() - 1);
    else if (number.startsWith(u"00"))
        number.substring(2, number.length() - 2);
    return number;
}

CLString SmsSubmitRequest::Body(const Fields &fields, const CLString &text, bool userDataHeader)
{
    CLString body;
    appendLine(body, u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    appendLine(body, u"<SOAP-ENV:Envelope");
    appendLine(body, u"    xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"");
    appendLine(body, u"    xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"");
    appendLine(body, u"    xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"");
    appendLine(body, u"    xmlns:soapenc=\"http://schemas.xmlsoap.org/soap/encoding/\">");
    appendLine(body, u"  <SOAP-ENV:Body>");
    appendLine(body, u"    <ns1:Submit xmlns:ns1=\"urn:SoapSmppGW\">");
    appendLine(body, u"      <sm xsi:type=\"ns1:Submit_sm\">");
    appendValueLine(body, 8, u"destination_addr", u"xsd:string", GatewayNumber(fields.destination));
    appendValueLine(body, 8, u"service_type", u"xsd:string", fields.serviceType);
    appendValueLine(body, 8, u"source_addr", u"xsd:string", fields.source);
    appendValueLine(body, 8, u"source_addr_ton", u"xsd:byte", fields.sourceTon);
    appendValueLine(body, 8, u"source_addr_npi", u"xsd:byte", fields.sourceNpi);
    appendValueLine(body, 8, u"dest_addr_ton", u"xsd:byte", fields.destinationTon);
    appendValueLine(body, 8, u"dest_addr_npi", u"xsd:byte", fields.destinationNpi);
    if (userDataHeader)
        appendLine(body, u"    <esm_class xsi:type=\"xsd:byte\">64</esm_class>");
    appendValueLine(body, 8, u"protocol_id", u"xsd:byte", fields.protocolId);
    appendValueLine(body, 8, u"priority_flag", u"xsd:byte", fields.priorityFlag);
    appendValueLine(body, 8, u"schedule_delivery_time", u"xsd:string", fields.scheduleDeliveryTime);
    appendValueLine(body, 8, u"validity_period", u"xsd:string", fields.validityPeriod);
    appendValueLine(body, 8, u"registered_delivery", u"xsd:byte", fields.registeredDelivery);
    if (userDataHeader) {
        appendValueLine(body, 4, u"short_message", u"xsd:string", text);
    } else {
        body.append(u"    <short_message xsi:type=\"xsd:string\">");
        body.append(cdata(text));
        appendLine(body, u"</short_message>");
    }
    appendValueLine(body, 8, u"replace_if_present_flag", u"xsd:byte", fields.replaceIfPresent);
    appendValueLine(body, 8, u"data_coding", u"xsd:byte", fields.dataCoding);
    appendValueLine(body, 8, u"sm_default_msg_id", u"xsd:byte", fields.defaultMessageId);
    appendLine(body, u"        <sm_length xsi:type=\"xsd:byte\"></sm_length>");
    appendLine(body, u"        <message_payload xsi:type=\"xsd:string\"></message_payload>");
    appendLine(body, u"      </sm>");
    appendLine(body, u"      <gws xsi:type=\"ns1:GWSession\">");
    appendValueLine(body, 8, u"accountName", u"soapenc:string", fields.accountName);
    appendValueLine(body, 8, u"accountPassword", u"soapenc:string", fields.accountPassword);
    appendLine(body, u"      </gws>");
    appendLine(body, u"    </ns1:Submit>");
    appendLine(body, u"  </SOAP-ENV:Body>");
    appendLine(body, u"</SOAP-ENV:Envelope>");
    return body;
}
