#pragma once

#include "CLStatusCode.h"
#include "CLTableStatusCategory.h"

// The "sms_codec" category of the short-message codec: errors below 0.
class SmsCodecCategory : public CLTableStatusCategory
{
public:
    enum Code {
        ERR_TOO_MANY_PARTS = -1,
    };

    SmsCodecCategory();

    QLatin1String name() const override;

    static const SmsCodecCategory *instance();
};

// 0 gives the default success status; any other code that code in "sms_codec".
CLStatusCode MakeSmsCodecStatus(int code);
