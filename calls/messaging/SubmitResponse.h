#pragma once

#include "CLString.h"

// The fields of a gateway's "SubmitReturn", as texts (empty when absent).
struct SubmitResponse
{
    CLString messageId;
    CLString errorCode;
    CLString commandStatus;
    CLString sequenceNumber;
};
