#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class QXmlStreamWriter;

namespace ocp {

// The message of one request to the call server: its type and its child
// elements, text elements in order and at most one list element.
class OcpRequestBuilder
{
public:
    static OcpRequestBuilder token();
    // reAuthentication: the session resumes one it holds an id of.
    static OcpRequestBuilder authentication(
        const QString &agentDn, const QString &digest, const QString &clientHostId, bool reAuthentication);
    static OcpRequestBuilder changePassword(
        const QString &agentDn, const QString &currentDigest, const QString &newPasswordHash);
    static OcpRequestBuilder getServiceNumbers();
    static OcpRequestBuilder queuesMonitoring(const QStringList &serviceNumbers, bool start);
    static OcpRequestBuilder getCalls(const QString &serviceNumber);
    static OcpRequestBuilder keepAlive();
    static OcpRequestBuilder endSession();

    const QString &messageType() const { return m_type; }
    // Writes the message's children in the namespace.
    void writeBody(QXmlStreamWriter &writer, const QString &ns) const;

private:
    explicit OcpRequestBuilder(const QString &type)
        : m_type(type)
    { }

    QString m_type;
    QList<QPair<QString, QString>> m_texts;
    QString m_listName;
    QStringList m_listItems;
};

} // namespace ocp
