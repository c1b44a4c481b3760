/*
 * Holds what the services have in common: naming one from a fixed table and running its one-time
 * setup. The constructor looks the name up by id when it is given none, and PerformSetup turns the
 * Setup and Init overrides of a derived class into one status.
 */
#include "Service.h"

namespace {

// Display names by service id.
const char16_t *const kDisplayNames[kServiceCount] = {
    u"Storage", // kStorageServiceId
    u"Settings", // kSettingsServiceId
    u"Configuration", // kConfigurationServiceId
    u"Operator", // kOperatorServiceId
    u"Logger", // kLoggerServiceId
    u"Auto Update", // kAutoUpdateServiceId
    u"Connectivity", // kConnectivityServiceId
    u"Login", // kLoginServiceId
    u"Session", // kSessionServiceId
    u"Contact Repositories", // kContactRepositoriesServiceId
    u"Address-Book", // kAddressBookServiceId
    u"History", // kHistoryServiceId
    u"Audio Devices", // kAudioDevicesServiceId
    u"Calls and Queues", // kCallsServiceId
    u"Error Log", // kErrorLogServiceId
    u"Short Messages Service", // kShortMessagesServiceId
    u"Presence (RFC 4235)", // kPresenceServiceId
    u"Lync Plugin", // kLyncPluginServiceId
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
    // Any status but SC_NOT_IMPLEMENTED, success or failure, is final and Init is not called. A
    // service that overrides neither method ends in SC_UNKNOWN, because the default Init returns
    // false.
    CLStatusCode result = Setup();
    if (result != CLStatusCode(SC_NOT_IMPLEMENTED))
        return result;
    return Init() ? CLStatusCode() : CLStatusCode(SC_UNKNOWN);
}

CLString Service::TableDisplayName(int id)
{
    // Id 17 gives "Lync Plugin", while 18 and -1 miss the table and give "18" and "-1".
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
