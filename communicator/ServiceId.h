#pragma once

// The ids of the service table, which the display names in Service.cpp and the
// start order in ServiceManager.cpp follow. Unscoped so that an id passes
// wherever the service framework takes an int.
enum ServiceId : int {
    kStorageServiceId = 0,
    kSettingsServiceId = 1,
    kConfigurationServiceId = 2,
    kOperatorServiceId = 3,
    kLoggerServiceId = 4,
    kAutoUpdateServiceId = 5,
    kConnectivityServiceId = 6,
    kLoginServiceId = 7,
    kSessionServiceId = 8,
    kContactRepositoriesServiceId = 9,
    kAddressBookServiceId = 10,
    kHistoryServiceId = 11,
    kAudioDevicesServiceId = 12,
    kCallsServiceId = 13,
    kErrorLogServiceId = 14,
    kShortMessagesServiceId = 15,
    kPresenceServiceId = 16,
    kLyncPluginServiceId = 17,
};

// Number of entries of the service table: ids 0 to 17.
constexpr int kServiceCount = kLyncPluginServiceId + 1;
