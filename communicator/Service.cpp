#include "Service.h"

namespace {

// Display names by service id.
const char16_t *const kDisplayNames[kServiceCount] = {
    u"Storage", // 0
    u"Settings", // 1
    u"Configuration", // 2
    u"Operator", // 3
    u"Logger", // 4
    u"Auto Update", // 5
    u"Connectivity", // 6
    u"Login", // 7
    u"Session", // 8
    u"Contact Repositories", // 9
    u"Address-Book", // 10
    u"History", // 11
    u"Audio Devices", // 12
    u"Calls and Queues", // 13
    u"Error Log", // 14
    u"Short Messages Service", // 15
    u"Presence (RFC 4235)", // 16
    u"Lync Plugin", // 17
};

} // namespace

Service::Service(int id, const CLString &name)
    : m_id(id)
    , m_displayName(name.isEmpty() ? TableDisplayName(id) : name)
{ }

Service::~Service() = default;

bool Service::Init()
{
    return false;
}

CLStatusCode Service::Setup()
{
    return CLStatusCode(SC_NOT_IMPLEMENTED);
}

CLStatusCode Service::PerformSetup()
{
    CLStatusCode result = Setup();
    if (result != CLStatusCode(SC_NOT_IMPLEMENTED))
        return result;
    return Init() ? CLStatusCode() : CLStatusCode(SC_UNKNOWN);
}

CLString Service::TableDisplayName(int id)
{
    if (id >= 0 && id < kServiceCount)
        return CLString(kDisplayNames[id]);
    return CLString::format(u"%d", id);
}

CLStatusCode MakeServiceResult(int kind)
{
    switch (kind) {
    case 1:
        return CLStatusCode();
    case 2:
        return CLStatusCode(SC_PENDING);
    default:
        return CLStatusCode(SC_UNKNOWN);
    }
}
