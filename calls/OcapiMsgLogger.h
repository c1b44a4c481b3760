#pragma once

#include "LogMsgCallback.h"

// Writes the call-server session's lines to the program log under the tag
// "OCAPI" with an empty operation. One instance serves the program; the call
// back-ends that own a session register it while they live.
class OcapiMsgLogger : public ocp::LogMsgCallback
{
public:
    void log(int level, const QString &line) override;

    static OcapiMsgLogger *instance();
};
