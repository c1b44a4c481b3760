/*
 * Describes each request as data: a message type, ordered pairs of element name and text, and at
 * most one list. The static functions only fill these fields; XML appears when a caller passes a
 * writer to writeBody. That method writes the children alone, not an element named after
 * messageType.
 */
#include "OcpRequestBuilder.h"

#include <QXmlStreamWriter>

namespace ocp {

OcpRequestBuilder OcpRequestBuilder::token()
{
    return OcpRequestBuilder(QStringLiteral("ObtainTokenRequest"));
}

OcpRequestBuilder OcpRequestBuilder::authentication(
    const QString &agentDn, const QString &digest, const QString &clientHostId, bool reAuthentication)
{
    // The flag changes only the message type; both forms carry the same three children. The digest
    // goes out as passed in, nothing is hashed here.
    OcpRequestBuilder builder(
        reAuthentication ? QStringLiteral("OCReAuthenticationRequest") : QStringLiteral("OCAuthenticationRequest"));
    builder.m_texts = {{QStringLiteral("agentDN"), agentDn}, {QStringLiteral("password"), digest},
        {QStringLiteral("clientHostId"), clientHostId}};
    return builder;
}

OcpRequestBuilder OcpRequestBuilder::changePassword(
    const QString &agentDn, const QString &currentDigest, const QString &newPasswordHash)
{
    OcpRequestBuilder builder(QStringLiteral("ChangePasswordRequest"));
    builder.m_texts = {{QStringLiteral("agentDN"), agentDn}, {QStringLiteral("currentPassword"), currentDigest},
        {QStringLiteral("newPassword"), newPasswordHash}};
    return builder;
}

OcpRequestBuilder OcpRequestBuilder::getServiceNumbers()
{
    return OcpRequestBuilder(QStringLiteral("GetServiceNumbersRequest"));
}

OcpRequestBuilder OcpRequestBuilder::queuesMonitoring(const QStringList &serviceNumbers, bool start)
{
    OcpRequestBuilder builder(
        start ? QStringLiteral("StartMonitoringRequest") : QStringLiteral("StopMonitoringRequest"));
    // The list element's name depends on the direction. Starting 1001 and 1002 gives
    // serviceNumbersToSubscribe with two ServiceNumber children; stopping them gives
    // serviceNumbers with the same two.
    builder.m_listName = start ? QStringLiteral("serviceNumbersToSubscribe") : QStringLiteral("serviceNumbers");
    builder.m_listItems = serviceNumbers;
    return builder;
}

OcpRequestBuilder OcpRequestBuilder::getCalls(const QString &serviceNumber)
{
    OcpRequestBuilder builder(QStringLiteral("GetCallsForServiceNumberRequest"));
    builder.m_texts = {{QStringLiteral("serviceNumber"), serviceNumber}};
    return builder;
}

OcpRequestBuilder OcpRequestBuilder::keepAlive()
{
    return OcpRequestBuilder(QStringLiteral("KeepAliveRequest"));
}

OcpRequestBuilder OcpRequestBuilder::endSession()
{
    return OcpRequestBuilder(QStringLiteral("EndSessionRequest"));
}

void OcpRequestBuilder::writeBody(QXmlStreamWriter &writer, const QString &ns) const
{
    // The stream writer escapes markup characters, so the texts are stored and passed unescaped;
    // escaping them earlier would do it twice.
    for (const auto &text : m_texts)
        writer.writeTextElement(ns, text.first, text.second);
    // The name, not the items, decides whether a list is written: a monitoring request for no
    // numbers still gets its empty list element.
    if (m_listName.isEmpty())
        return;
    writer.writeStartElement(ns, m_listName);
    for (const QString &item : m_listItems)
        writer.writeTextElement(ns, QStringLiteral("ServiceNumber"), item);
    writer.writeEndElement();
}

} // namespace ocp
