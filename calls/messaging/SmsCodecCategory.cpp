/*
 * Makes the codec's error statuses from a fixed table of messages and one shared category object,
 * built on first use and kept until the program ends.
 */
#include "SmsCodecCategory.h"

namespace {

const CLTableStatusCategory::Entry kMessages[] = {
    {-1, "The message needs more than 255 parts (ERR_TOO_MANY_PARTS)"},
};

} // namespace

SmsCodecCategory::SmsCodecCategory()
    : CLTableStatusCategory(kMessages)
{ }

QLatin1String SmsCodecCategory::name() const
{
    return QLatin1String("sms_codec");
}

const SmsCodecCategory *SmsCodecCategory::instance()
{
    static const SmsCodecCategory category;
    return &category;
}

CLStatusCode MakeSmsCodecStatus(int code)
{
    return makeStatusCode(code, SmsCodecCategory::instance());
}
