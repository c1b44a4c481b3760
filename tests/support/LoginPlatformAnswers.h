#pragma once

#include "LoopbackHttpServer.h"

#include <QByteArray>

// Answers of the operator's login platform, for a LoopbackHttpServer standing in for it.
namespace LoginPlatformAnswers {

// A SOAP 1.2 "LoginPCClient" answer with the status code and the account's elements.
inline QByteArray loginAnswer(const QByteArray &statusCode, const QByteArray &account)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/"
           "soap-envelope\"><soap:Body><LoginPCClientResponse><LoginPCClientResult><Root><StatusCode>"
        + statusCode + "</StatusCode><StatusMessage>m</StatusMessage><Results>" + account
        + "</Results></Root></LoginPCClientResult></LoginPCClientResponse></soap:Body></soap:Envelope>";
}

inline LoopbackHttpServer::Response reply(int status, const QByteArray &body)
{
    LoopbackHttpServer::Response response;
    response.status = status;
    response.body = body.toStdString();
    return response;
}

} // namespace LoginPlatformAnswers
