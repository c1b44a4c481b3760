/*
 * Describes the configuration properties: for an id it gives the name, scope, default text and
 * operators file key, and for a name or key it gives the id. The constant table kProperties is the
 * one source of this data. Lookups by id go through infoOf straight to a row, while lookups by
 * text go through find and the hash maps that Lookups builds from the same rows, together with a
 * list of ids for each scope. Current values are neither read nor stored here, and the tables do
 * not change once built, so several threads can query them without a lock.
 */
#include "ConfigurationProperties.h"

#include <string>
#include <unordered_map>

namespace {

// The mailboxes that receive call reports and crash and diagnostics reports by
// default; a deployment gives its own through the operators configuration.
const char16_t kCallReportMailbox[] = u"call-reports@kestrane.example";
// Two rows use this as their default, 217 for crash reports and 220 for diagnostics reports, so a
// change here moves both. To separate them, give one row its own text.
const char16_t kFeedbackMailbox[] = u"feedback@kestrane.example";

// One row of the property table. It stays a plain aggregate of integers and pointers to constant
// text, so that kProperties can be initialised at compile time and is complete before any dynamic
// initialiser runs. A member with a constructor that must run at start-up, such as a string class,
// could take that away, and an early call from another static initialiser might then meet an
// unfilled table.
struct PropertyInfo
{
    // Must equal the row's position plus one. The lookups by id use only the position, while the
    // maps and scope lists hand out this number, so a row in the wrong place would make the two
    // directions disagree.
    int id;
    // The property's identifier spelled as text, and the key of the byName map. It is matched
    // character by character, so changing its spelling changes which text PropertyIdFromName
    // recognises. It must not be null, because Lookups makes a string from it without a check.
    const char16_t *name;
    // Used directly as the first index of scopeIds and of scopeCounts, so it must be 0, 1 or 2. A
    // further scope needs larger arrays there and a wider range check in PropertyIdsOfScope.
    int scope;
    // Defaults are text whatever the property means, such as "false", "75" or "-1", and turning
    // them into a number or flag is left to the caller. The text is handed out exactly as it
    // stands in the row: the "${AppInstallDir}" of property 1 and the "${USERNAME}" of property
    // 144 are not expanded here.
    const char16_t *defaultValue; // null: no built-in value
    // The keys take several forms: paths such as "/operators/operator/log/level", some with a last
    // part that starts with "@", and plain names such as "SETTINGS_CallReport" or "CLIP". The
    // scope does not tell which form a row has: property 242 has operator scope and a plain name,
    // while property 203 has global scope and a path. Code that needs the form must look at the
    // key itself.
    const char16_t *key; // null: not in the operators file
};

// These three are constexpr so that the rows that use them remain constant expressions. The
// shorter names also keep the table readable; the values themselves are those the public functions
// take and return.
constexpr int ScopeGlobal = CM_SCOPE_GLOBAL;
constexpr int ScopeOperator = CM_SCOPE_OPERATOR;
constexpr int ScopeUser = CM_SCOPE_USER;

// In id order: kProperties[id - 1] describes id.
const PropertyInfo kProperties[CM_PROP_LAST] = {
    {1, u"CM_PROP_CONFIG_FILE", ScopeGlobal, u"${AppInstallDir}/operators.cfg", nullptr},
    {2, u"CM_PROP_INSTALATION_UUID", ScopeGlobal, nullptr, nullptr},
    {3, u"CM_PROP_CURRENT_OPERATOR", ScopeGlobal, nullptr, nullptr},
    {4, u"CM_PROP_CURRENT_LANGUAGE", ScopeGlobal, nullptr, nullptr},
    {5, u"CM_PROP_CURRENT_FONTSIZE", ScopeGlobal, u"0", nullptr},
    {6, u"CM_PROP_LOGIN_LAST_LOGIN", ScopeGlobal, nullptr, nullptr},
    {7, u"CM_PROP_LOGIN_LOGIN_AUTOMATCALLY", ScopeGlobal, u"false", nullptr},
    {8, u"CM_PROP_LOGIN_WINDOWS_STARTUP", ScopeGlobal, u"false", nullptr},
    {9, u"CM_PROP_LOGIN_STORE_QUEUE_PASSWORD", ScopeUser, u"false", nullptr},
    {10, u"CM_PROP_LOGIN_LAST_QUEUE_USER", ScopeUser, nullptr, nullptr},
    {11, u"CM_PROP_LOGIN_LAST_QUEUE_PASSWORD", ScopeUser, nullptr, nullptr},
    {12, u"CM_PROP_QUEUES_FILTERS_SHOW_MUHGS", ScopeUser, u"true", nullptr},
    {13, u"CM_PROP_RESET_CREDENTIALS_ON_SHUTDOWN", ScopeGlobal, u"false", nullptr},
    {14, u"CM_PROP_UI_SETTINGS_INTERACTION_MODE", ScopeGlobal, u"0", nullptr},
    {15, u"CM_PROP_UI_SETTINGS_HISTORY_ENTRIES_LIMIT", ScopeGlobal, u"10000", u"HistoryEntriesLimit"},
    {16, u"CM_PROP_HISTORY_SETTINGS_CALL_HISTORY_LOG_DURATION", ScopeUser, u"6", u"SETTINGS_CallHistory"},
    {17, u"CM_PROP_HISTORY_SETTINGS_SMS_HISTORY_LOG_DURATION", ScopeUser, u"6", u"SETTINGS_SMSHistory"},
    {18, u"CM_PROP_HISTORY_SETTINGS_CHAT_HISTORY_LOG_DURATION", ScopeUser, u"6", u"SETTINGS_ChatHistory"},
    {19, u"CM_PROP_WARNINGS_SETTINGS_THRESHOLD", ScopeUser, u"120", u"SETTINGS_IncomingCallThreshold"},
    {20, u"CM_PROP_WARNINGS_SETTINGS_SOUND_NOTIFICATION", ScopeUser, u"0", u"SETTINGS_SoundNotification"},
    {21, u"CM_PROP_WARNINGS_SETTINGS_POPUPS_WHEN_MINIMIZED", ScopeUser, u"true", u"SETTINGS_PopupsWhenMinimized"},
    {22, u"CM_PROP_DIRECTORY_SETTINGS_CONTACTS_SORT_ORDER", ScopeUser, u"0", u"SETTINGS_SortingPreference"},
    {23, u"CM_PROP_DIRECTORY_SETTINGS_CONTACTS_NAME_ORDER", ScopeUser, u"1", u"SETTINGS_DisplayNamePreference"},
    {24, u"CM_PROP_DIRECTORY_SETTINGS_CONTACTS_SYNCHRONIZATION_DATE", ScopeUser, u"0",
        u"SETTINGS_SynchronizationDateAB"},
    {25, u"CM_PROP_CALL_SETTINGS_AUDIO_OUTPUT_SELECTED_DEVICE", ScopeUser, nullptr,
        u"SETTINGS_AudioOuputSelectedDevice"},
    {26, u"CM_PROP_CALL_SETTINGS_AUDIO_OUTPUT_SELECTED_DEVICES", ScopeUser, nullptr,
        u"SETTINGS_AudioOuputSelectedDevices"},
    {27, u"CM_PROP_CALL_SETTINGS_AUDIO_OUTPUT_VOLUME", ScopeUser, u"75", u"SETTINGS_AudioOuputVolume"},
    {28, u"CM_PROP_CALL_SETTINGS_AUDIO_OUTPUT_MUTE", ScopeUser, u"false", u"SETTINGS_AudioOuputMute"},
    {29, u"CM_PROP_CALL_SETTINGS_AUDIO_SAMPLE_FILE", ScopeUser, u"resources\\sounds\\sound-test.wav",
        u"SETTINGS_AudioSampleFile"},
    {30, u"CM_PROP_CALL_SETTINGS_AUDIO_INPUT_SELECTED_DEVICE", ScopeUser, nullptr,
        u"SETTINGS_AudioInputSelectedDevice"},
    {31, u"CM_PROP_CALL_SETTINGS_AUDIO_INPUT_SELECTED_DEVICES", ScopeUser, nullptr,
        u"SETTINGS_AudioInputSelectedDevices"},
    {32, u"CM_PROP_CALL_SETTINGS_AUDIO_INPUT_VOLUME", ScopeUser, u"75", u"SETTINGS_AudioInputVolume"},
    {33, u"CM_PROP_CALL_SETTINGS_AUDIO_INPUT_MUTE", ScopeUser, u"false", nullptr},
    {34, u"CM_PROP_CALL_SETTINGS_AUDIO_ADDITIONAL_RING_DEVICES", ScopeUser, nullptr,
        u"SETTINGS_AudioAdditionalRingDevices"},
    {35, u"CM_PROP_CALL_SETTINGS_AUDIO_CALL_RINGING_INCOMING", ScopeUser,
        u"resources/sounds/call-ringing_incoming.wav", u"SETTINGS_AudioCallRingingIncoming"},
    {36, u"CM_PROP_CALL_SETTINGS_EXTERNAL_CALL_RINGTONE_FILE", ScopeUser,
        u"resources/sounds/call-ringing_incoming.wav", u"SETTINGS_ExternalCallRingtoneFile"},
    {37, u"CM_PROP_CALL_SETTINGS_SHOW_DIRECT_CALLS_ON_TOP", ScopeUser, u"false", u"SETTINGS_ShowDirectCallsOnTop"},
    {38, u"CM_PROP_CALL_SETTINGS_HIDE_ANONYMOUS_CALLS", ScopeUser, u"false", u"SETTINGS_HideAnonymousCalls"},
    {39, u"CM_PROP_CALL_SETTINGS_HIDE_NEGATIVE_RATINGS", ScopeUser, u"false", u"SETTINGS_HideNegativeRatings"},
    {40, u"CM_PROP_CALL_SETTINGS_APPLY_OUTSIDE_LINE_ACCESS_CODE", ScopeUser, u"false",
        u"SETTINGS_ApplyOutsideLineAccessCode"},
    {41, u"CM_PROP_CALL_SETTINGS_OUTSIDE_LINE_ACCESS_CODE", ScopeUser, u"0", u"SETTINGS_OutsideLineAccessCode"},
    {42, u"CM_PROP_CALL_SETTINGS_INCOMING_SORT_ORDER", ScopeUser, u"0", u"SETTINGS_IncomingCallsSortingPreference"},
    {43, u"CM_PROP_CALL_SETTINGS_CALL_REPORT", ScopeUser, u"false", u"SETTINGS_CallReport"},
    {44, u"CM_PROP_CALL_SETTINGS_CALL_REPORT_ADDRESS", ScopeUser, kCallReportMailbox, u"SETTINGS_CallReportAddress"},
    {45, u"CM_PROP_CALL_SETTINGS_CALL_REPORT_SUBJECT", ScopeUser, u"Quillbay Call Report",
        u"SETTINGS_CallReportSubject"},
    {46, u"CM_PROP_CALL_SETTINGS_CALL_REPORT_BODY", ScopeUser, u"Quillbay Call Report", u"SETTINGS_CallReportBody"},
    {47, u"CM_PROP_CALL_SETTINGS_CALL_REPORT_NAME", ScopeUser, u"Call Report", u"SETTINGS_CallReportName"},
    {48, u"CM_PROP_CALL_SETTINGS_CALL_REPORT_FOLDER", ScopeUser, nullptr, u"SETTINGS_CallReportFolder"},
    {49, u"CM_PROP_GUI_HEADSET_SETTINGS_DEACTIVATED", ScopeUser, u"true", u"SETTINGS_HeadsetDeactivated"},
    {50, u"CM_PROP_GUI_HEADSET_SETTINGS_SELECTED_DEVICE", ScopeUser, nullptr, u"SETTINGS_HeadsetSelectedDevice"},
    {51, u"CM_PROP_GUI_HEADSET_SETTINGS_SELECTED_DEVICES", ScopeUser, nullptr, u"SETTINGS_HeadsetSelectedDevices"},
    {52, u"CM_PROP_GUI_HEADSET_SETTINGS_INPUT_VOLUME", ScopeUser, u"75", u"SETTINGS_HeadsetInputVolume"},
    {53, u"CM_PROP_GUI_HEADSET_SETTINGS_OUTPUT_VOLUME", ScopeUser, u"75", u"SETTINGS_HeadsetOuputVolume"},
    {54, u"CM_PROP_GUI_HEADSET_SETTINGS_INPUT_MUTE", ScopeUser, u"false", u"SETTINGS_HeadsetInputMute"},
    {55, u"CM_PROP_GUI_HEADSET_SETTINGS_OUTPUT_MUTE", ScopeUser, u"false", u"SETTINGS_HeadsetOuputMute"},
    {56, u"CM_PROP_GUI_HEADSET_SETTINGS_ANSWER_CALL_MODE", ScopeUser, u"button", u"SETTINGS_HeadsetAnswerCallMode"},
    {57, u"CM_PROP_GUI_HEADSET_SETTINGS_BATTERY_WARNING", ScopeUser, u"false", u"SETTINGS_BatteryWarning"},
    {58, u"CM_PROP_GUI_HEADSET_SETTINGS_BATTERY_WARNING_LEVEL", ScopeUser, u"25", u"SETTINGS_BatteryWarningLevel"},
    {59, u"CM_PROP_GUI_HEADSET_SETTINGS_AWAY_ON_OUT_OF_RANGE", ScopeUser, u"false",
        u"SETTINGS_HeadsetAwayOnOutOfRange"},
    {60, u"CM_PROP_GUI_HEADSET_SETTINGS_RINGING_MODE", ScopeUser, u"headset", u"SETTINGS_HeadsetRingingMode"},
    {61, u"CM_PROP_GUI_HEADSET_SETTINGS_ANSWER_BUTTON", ScopeUser, u"true", u"SETTINGS_HeadsetAnswerButton"},
    {62, u"CM_PROP_SMS_TEXT_ENCODING", ScopeUser, u"0", u"SETTINGS_SmsTextEncoding"},
    {63, u"CM_PROP_USER_DISPLAY_NAME", ScopeUser, nullptr, u"/user/info/name"},
    {64, u"CM_PROP_USER_CLIP_ID", ScopeUser, u"PC", u"CLIP"},
    {65, u"CM_PROP_MAC_ADDRESS", ScopeGlobal, u"000000000000", u"MacAddress"},
    {66, u"CM_PROP_REMOTE_SETTINGS_REQUIRED", ScopeOperator, u"true", u"/operators/operator/remote-settings/@required"},
    {67, u"CM_PROP_REMOTE_SETTINGS_URL", ScopeOperator, nullptr, u"/operators/operator/remote-settings/@base_url"},
    {68, u"CM_PROP_REMOTE_SETTINGS_PATHS", ScopeOperator, nullptr, u"/operators/operator/remote-settings/paths"},
    {69, u"CM_PROP_REMOTE_SETTINGS_AUTH_USER", ScopeOperator, nullptr,
        u"/operators/operator/remote-settings/authentication/username"},
    {70, u"CM_PROP_REMOTE_SETTINGS_AUTH_PASS", ScopeOperator, nullptr,
        u"/operators/operator/remote-settings/authentication/password"},
    {71, u"CM_PROP_REMOTE_SETTINGS_USE_ENCRYPTION", ScopeOperator, u"true",
        u"/operators/operator/remote-settings/use-encryption"},
    {72, u"CM_PROP_REMOTE_SETTINGS_CRYPT_KEY", ScopeOperator, nullptr,
        u"/operators/operator/remote-settings/crypt-key"},
    {73, u"CM_PROP_REMOTE_SETTINGS_CACHE", ScopeOperator, nullptr, u"/operators/operator/remote-settings/cache"},
    {74, u"CM_PROP_AUTO_RECONNECT_TIMER", ScopeOperator, u"30", u"/operators/operator/auto-reconnect/timer"},
    {75, u"CM_PROP_AUTO_RECONNECT_TIMER_DEVIATION", ScopeOperator, u"10",
        u"/operators/operator/auto-reconnect/max-deviation"},
    {76, u"CM_PROP_SIP_CONFIG_DOMAIN", ScopeOperator, nullptr, u"/operators/operator/sipconfig/sipprops/domain"},
    {77, u"CM_PROP_SIP_CONFIG_PORT", ScopeOperator, u"5060", u"/operators/operator/sipconfig/sipprops/port"},
    {78, u"CM_PROP_SIP_CONFIG_ALTPORT", ScopeOperator, u"5060", u"/operators/operator/sipconfig/sipprops/altport"},
    {79, u"CM_PROP_SIP_CONFIG_REALM", ScopeOperator, u"*", u"/operators/operator/sipconfig/sipprops/realm"},
    {80, u"CM_PROP_SIP_CONFIG_SCHEME", ScopeOperator, nullptr, u"/operators/operator/sipconfig/sipprops/scheme"},
    {81, u"CM_PROP_SIP_CONFIG_ROUTE_RESOLVE_TYPE", ScopeOperator, u"A",
        u"/operators/operator/sipconfig/sipprops/route/@resolve_type"},
    {82, u"CM_PROP_SIP_CONFIG_ROUTE", ScopeOperator, nullptr, u"/operators/operator/sipconfig/sipprops/route"},
    {83, u"CM_PROP_SIP_CONFIG_ALTROUTE", ScopeOperator, nullptr, u"/operators/operator/sipconfig/sipprops/altroute"},
    {84, u"CM_PROP_SIP_CONFIG_REGTIMEOUT", ScopeOperator, nullptr,
        u"/operators/operator/sipconfig/sipprops/regtimeout"},
    {85, u"CM_PROP_SIP_CONFIG_SESSION_EXPIRES", ScopeOperator, u"1800",
        u"/operators/operator/sipconfig/sipprops/session-expires"},
    {86, u"CM_PROP_SIP_CONFIG_HALFTIMEREREGISTER", ScopeOperator, u"false",
        u"/operators/operator/sipconfig/sipprops/halftimereregister"},
    {87, u"CM_PROP_SIP_DTMF_SUPPORT", ScopeOperator, u"1", u"/operators/operator/sipconfig/dtmf-support"},
    {88, u"CM_PROP_SIP_AUDIO_CODECS_CODEC", ScopeOperator, nullptr,
        u"/operators/operator/sipconfig/codecs/audio/codec"},
    {89, u"CM_PROP_SIP_FAC_CODECS", ScopeOperator, nullptr, u"/operators/operator/sipconfig/facs-codec"},
    {90, u"CM_PROP_SIP_MUHG_TRIGGER_HNAME", ScopeOperator, nullptr,
        u"/operators/operator/sipconfig/muhg-trigger/@header_name"},
    {91, u"CM_PROP_SIP_MUHG_TRIGGER_REGEX", ScopeOperator, u"^(.*$)",
        u"/operators/operator/sipconfig/muhg-trigger/@regex"},
    {92, u"CM_PROP_SIP_MUHG_TRIGGER_VALUE", ScopeOperator, u"\\1", u"/operators/operator/sipconfig/muhg-trigger"},
    {93, u"CM_PROP_SIP_STACK_LOG", ScopeOperator, nullptr, u"/operators/operator/sipconfig/stack-log"},
    {94, u"CM_PROP_SIP_STACK_LOG_CREATE", ScopeOperator, u"false", u"/operators/operator/sipconfig/stack-log/@create"},
    {95, u"CM_PROP_SIP_STACK_LOG_LEVEL", ScopeOperator, u"-1", u"/operators/operator/sipconfig/stack-log/@level"},
    {96, u"CM_PROP_SIP_CONFIG_COUNTRYCODE", ScopeOperator, nullptr,
        u"/operators/operator/sipconfig/sipconnection/countrycode"},
    {97, u"CM_PROP_SIP_CONFIG_USE_UDP", ScopeOperator, u"true", u"/operators/operator/sipconfig/sipconnection/useudp"},
    {98, u"CM_PROP_SIP_CONFIG_USE_TLS", ScopeOperator, u"false", u"/operators/operator/sipconfig/sipconnection/usetls"},
    {99, u"CM_PROP_SIP_CONFIG_USE_TCP", ScopeOperator, u"false", u"/operators/operator/sipconfig/sipconnection/usetcp"},
    {100, u"CM_PROP_SIP_CONFIG_CONFERENCE_MAX_SIZE", ScopeOperator, u"4",
        u"/operators/operator/sipconfig/conference/max-size"},
    {101, u"CM_PROP_SIP_CONFIG_CONFERENCE_FAC", ScopeOperator, nullptr,
        u"/operators/operator/sipconfig/conference/fac"},
    {102, u"CM_PROP_OTHER_SETTINGS_EULA_LOCATION", ScopeOperator, nullptr,
        u"/operators/operator/othersettings/eulafile"},
    {103, u"CM_PROP_OTHER_SETTINGS_EULA_TYPE", ScopeOperator, nullptr,
        u"/operators/operator/othersettings/eulafile/@type"},
    {104, u"CM_PROP_OTHER_SETTINGS_HELP_LOCATION", ScopeOperator, nullptr,
        u"/operators/operator/othersettings/helpfile"},
    {105, u"CM_PROP_OTHER_SETTINGS_HELP_TYPE", ScopeOperator, u"url",
        u"/operators/operator/othersettings/helpfile/@type"},
    {106, u"CM_PROP_CENTREX_OPCODE", ScopeOperator, nullptr, u"/operators/operator/centrex/@opcode"},
    {107, u"CM_PROP_CENTREX_WS_URL", ScopeOperator, nullptr, u"/operators/operator/centrex/ws/@url"},
    {108, u"CM_PROP_CENTREX_WS_USER", ScopeOperator, nullptr, u"/operators/operator/centrex/ws/username"},
    {109, u"CM_PROP_CENTREX_WS_PASS", ScopeOperator, nullptr, u"/operators/operator/centrex/ws/password"},
    {110, u"CM_PROP_CENTREX_LDAP_OVERRIDE_HOST", ScopeOperator, nullptr,
        u"/operators/operator/centrex/ldap-override/host"},
    {111, u"CM_PROP_FAC_3PCC_PICKUP", ScopeOperator, nullptr, u"/operators/operator/facs/tpcc/pickup"},
    {112, u"CM_PROP_FAC_3PCC_PICKUP_OPTIONS", ScopeOperator, u"0", u"/operators/operator/facs/tpcc/pickup/@options"},
    {113, u"CM_PROP_FAC_3PCC_PICKUP_FOLLOWS_RFC5373", ScopeOperator, u"true",
        u"/operators/operator/facs/tpcc/pickup/@followsrfc"},
    {114, u"CM_PROP_FAC_3PCC_PARK", ScopeOperator, nullptr, u"/operators/operator/facs/tpcc/park"},
    {115, u"CM_PROP_FAC_3PCC_PARK_PICKUP", ScopeOperator, nullptr, u"/operators/operator/facs/tpcc/park-pickup"},
    {116, u"CM_PROP_FAC_3PCC_PARK_PICKUP_OPTIONS", ScopeOperator, u"0",
        u"/operators/operator/facs/tpcc/park-pickup/@options"},
    {117, u"CM_PROP_FAC_3PCC_PARK_GROUP_PICKUP", ScopeOperator, nullptr,
        u"/operators/operator/facs/tpcc/park-group-pickup"},
    {118, u"CM_PROP_FAC_3PCC_PARK_GROUP_PICKUP_OPTIONS", ScopeOperator, u"0",
        u"/operators/operator/facs/tpcc/park-group-pickup/@options"},
    {119, u"CM_PROP_FAC_FALLBACK_LOGIN", ScopeOperator, nullptr, u"/operators/operator/facs/tpcc/fallback-login"},
    {120, u"CM_PROP_FAC_FALLBACK_LOGOUT", ScopeOperator, nullptr, u"/operators/operator/facs/tpcc/fallback-logout"},
    {121, u"CM_PROP_FAC_CALL_VOICEMAIL", ScopeOperator, nullptr, u"/operators/operator/facs/call-voicemail"},
    {122, u"CM_PROP_FAC_CLIR", ScopeOperator, nullptr, u"/operators/operator/facs/clir"},
    {123, u"CM_PROP_FAC_CALL_VOICEMAIL_REGEX", ScopeOperator, nullptr,
        u"/operators/operator/facs/call-voicemail/@regex"},
    {124, u"CM_PROP_FAC_PICKUP_MY_CALL", ScopeOperator, nullptr, u"/operators/operator/facs/pickup-my-call"},
    {125, u"CM_PROP_FAC_PICKUP_GROUP_CALL", ScopeOperator, nullptr, u"/operators/operator/facs/pickup-group-call"},
    {126, u"CM_PROP_UPDATES_TYPE", ScopeOperator, u"GUS", u"/operators/operator/autoupdates/@type"},
    {127, u"CM_PROP_UPDATES_CHECK_FOR_UPDATES", ScopeOperator, u"false", u"/operators/operator/autoupdates/autoupdate"},
    {128, u"CM_PROP_UPDATES_UPDATE_URL", ScopeOperator, nullptr, u"/operators/operator/autoupdates/autoupdateurl"},
    {129, u"CM_PROP_UPDATES_I18N_SYNC_VALUE", ScopeOperator, nullptr,
        u"/operators/operator/application-data/i18n/@sync_value"},
    {130, u"CM_PROP_UPDATES_HELP_SYNC_VALUE", ScopeOperator, nullptr,
        u"/operators/operator/application-data/help/@sync_value"},
    {131, u"CM_PROP_CONF_MANAGEMENT_UPDATE_AVAILABLE", ScopeOperator, u"false", nullptr},
    {132, u"CM_PROP_CONF_MANAGEMENT_UPDATE_MANDATORY", ScopeOperator, u"no", nullptr},
    {133, u"CM_PROP_CONF_MANAGEMENT_UPDATE_URL", ScopeOperator, nullptr, nullptr},
    {134, u"CM_PROP_CONF_MANAGEMENT_UPDATE_VERSION", ScopeOperator, nullptr, nullptr},
    {135, u"CM_PROP_CONF_MANAGEMENT_UPDATE_DESCRIPTION", ScopeOperator, nullptr, nullptr},
    {136, u"CM_PROP_CONF_MANAGEMENT_I18N_SYNC_VALUE", ScopeOperator, nullptr, nullptr},
    {137, u"CM_PROP_CONF_MANAGEMENT_I18N_UPDATE_URL", ScopeOperator, nullptr, nullptr},
    {138, u"CM_PROP_CONF_MANAGEMENT_HELP_SYNC_VALUE", ScopeOperator, nullptr, nullptr},
    {139, u"CM_PROP_CONF_MANAGEMENT_HELP_TYPE", ScopeOperator, nullptr, nullptr},
    {140, u"CM_PROP_CONF_MANAGEMENT_HELP_UPDATE_URL", ScopeOperator, nullptr, nullptr},
    {141, u"CM_PROP_SMS_GATEWAY_URL", ScopeOperator, nullptr, u"/operators/operator/smsconfig/@url"},
    {142, u"CM_PROP_SMS_GATEWAY_SESSION_ACCOUNT_NAME", ScopeOperator, u"QB_APP_USER",
        u"/operators/operator/smsconfig/session/accountname"},
    {143, u"CM_PROP_SMS_GATEWAY_SESSION_ACCOUNT_PASS", ScopeOperator, nullptr,
        u"/operators/operator/smsconfig/session/accountpassword"},
    {144, u"CM_PROP_SMS_SUBMIT_SM_SERVICE_TYPE", ScopeOperator, u"${USERNAME}",
        u"/operators/operator/smsconfig/submitsm/servicetype"},
    {145, u"CM_PROP_SMS_SUBMIT_SM_ESM_CLASS", ScopeOperator, u"0", u"/operators/operator/smsconfig/submitsm/esmclass"},
    {146, u"CM_PROP_SMS_SUBMIT_SM_PROTOCOL_ID", ScopeOperator, nullptr,
        u"/operators/operator/smsconfig/submitsm/protocolid"},
    {147, u"CM_PROP_SMS_SUBMIT_SM_PRIORITY_FLAG", ScopeOperator, u"1",
        u"/operators/operator/smsconfig/submitsm/priorityflag"},
    {148, u"CM_PROP_SMS_SUBMIT_SM_SCHEDULE_DELIVERY_TIME", ScopeOperator, nullptr,
        u"/operators/operator/smsconfig/submitsm/scheduledeliverytime"},
    {149, u"CM_PROP_SMS_SUBMIT_SM_VALIDITY_PERIOD", ScopeOperator, nullptr,
        u"/operators/operator/smsconfig/submitsm/validityperiod"},
    {150, u"CM_PROP_SMS_SUBMIT_SM_REGISTERED_DELIVERY", ScopeOperator, u"0",
        u"/operators/operator/smsconfig/submitsm/registereddelivery"},
    {151, u"CM_PROP_SMS_SUBMIT_SM_REPLACE_IF_PRESENT_FLAG", ScopeOperator, u"0",
        u"/operators/operator/smsconfig/submitsm/replaceifpresentflag"},
    {152, u"CM_PROP_SMS_SUBMIT_SM_DATA_CODING_TYPE", ScopeOperator, u"0",
        u"/operators/operator/smsconfig/submitsm/datacodingtype"},
    {153, u"CM_PROP_SMS_SUBMIT_SM_DEFAULT_MSG_ID", ScopeOperator, u"1",
        u"/operators/operator/smsconfig/submitsm/defaultmsgid"},
    {154, u"CM_PROP_SMS_SUBMIT_SM_ADDR_TON", ScopeOperator, u"1", u"/operators/operator/smsconfig/submitsm/addrton"},
    {155, u"CM_PROP_SMS_SUBMIT_SM_ADDR_NPI", ScopeOperator, u"1", u"/operators/operator/smsconfig/submitsm/addrnpi"},
    {156, u"CM_PROP_SMS_SUBMIT_SM_MAXIMUM_LENGTH", ScopeOperator, u"254",
        u"/operators/operator/smsconfig/submitsm/maxlength"},
    {157, u"CM_PROP_SMS_SUBMIT_SM_UDH_SIZE", ScopeOperator, u"0", u"/operators/operator/smsconfig/submitsm/udhsize"},
    {158, u"CM_PROP_CONTACTLIST_LOCAL", ScopeOperator, nullptr, u"/operators/operator/localcontactlist"},
    {159, u"CM_PROP_LDAP", ScopeOperator, nullptr, u"/operators/operator/ldap"},
    {160, u"CM_PROP_LDAP_CONFIG_SOURCE", ScopeOperator, u"local", u"/operators/operator/ldap/@config_source"},
    {161, u"CM_PROP_LDAP_SERVER", ScopeOperator, nullptr, u"/operators/operator/ldap/server"},
    {162, u"CM_PROP_LDAP_SERVER_ADDRESS", ScopeOperator, nullptr, u"/operators/operator/ldap/server/address"},
    {163, u"CM_PROP_LDAP_SERVER_PORT", ScopeOperator, nullptr, u"/operators/operator/ldap/server/port"},
    {164, u"CM_PROP_LDAP_SERVER_SECURE", ScopeOperator, nullptr, u"/operators/operator/ldap/server/secure"},
    {165, u"CM_PROP_LDAP_SERVER_USER_DN", ScopeOperator, nullptr, u"/operators/operator/ldap/server/userdn"},
    {166, u"CM_PROP_LDAP_SERVER_PASSWD", ScopeOperator, nullptr, u"/operators/operator/ldap/server/passwd"},
    {167, u"CM_PROP_LDAP_REPOSITORY", ScopeOperator, nullptr, u"/operators/operator/ldap/repository"},
    {168, u"CM_PROP_LDAP_REPOSITORY_NAME", ScopeOperator, nullptr, u"/operators/operator/ldap/repository/@name"},
    {169, u"CM_PROP_LDAP_REPOSITORY_BASE_DN", ScopeOperator, nullptr, u"/operators/operator/ldap/repository/@base_dn"},
    {170, u"CM_PROP_LDAP_REPOSITORY_SEARCH_FILTER", ScopeOperator, nullptr,
        u"/operators/operator/ldap/repository/@search_filter"},
    {171, u"CM_PROP_LDAP_REPOSITORY_SEARCH_LIMIT", ScopeOperator, nullptr,
        u"/operators/operator/ldap/repository/@search_limit"},
    {172, u"CM_PROP_LDAP_REPOSITORY_UPDATE_ATTRIBUTE", ScopeOperator, nullptr,
        u"/operators/operator/ldap/repository/@update_attribute"},
    {173, u"CM_PROP_LDAP_REPOSITORY_UPDATE_INTERVAL", ScopeOperator, nullptr,
        u"/operators/operator/ldap/repository/@update_interval"},
    {174, u"CM_PROP_LDAP_REPOSITORY_CACHE", ScopeOperator, u"false", u"/operators/operator/ldap/repository/@cache"},
    {175, u"CM_PROP_LDAP_REPOSITORY_ATTR_KEY", ScopeOperator, nullptr,
        u"/operators/operator/ldap/repository/attributes/@key"},
    {176, u"CM_PROP_LDAP_REPOSITORY_ATTR_IMAGE", ScopeOperator, nullptr,
        u"/operators/operator/ldap/repository/attributes/image"},
    {177, u"CM_PROP_LDAP_REPOSITORY_ATTR_STRING", ScopeOperator, nullptr,
        u"/operators/operator/ldap/repository/attributes/string"},
    {178, u"CM_PROP_LDAP_REPOSITORY_ATTR_PHONE", ScopeOperator, nullptr,
        u"/operators/operator/ldap/repository/attributes/phone"},
    {179, u"CM_PROP_LDAP_REPOSITORY_ATTR_EMAIL", ScopeOperator, nullptr,
        u"/operators/operator/ldap/repository/attributes/email"},
    {180, u"CM_PROP_LDAP_REPOSITORY_ATTR_INTEGER", ScopeOperator, nullptr,
        u"/operators/operator/ldap/repository/attributes/integer"},
    {181, u"CM_PROP_LDAP_REPOSITORY_CAPS_SMS", ScopeOperator, nullptr,
        u"/operators/operator/ldap/repository/phonecapabilities/sms"},
    {182, u"CM_PROP_LDAP_REPOSITORY_CAPS_PRESENCE", ScopeOperator, nullptr,
        u"/operators/operator/ldap/repository/phonecapabilities/presence"},
    {183, u"CM_PROP_LDAP_REPOSITORY_CAPS_VOICEMAIL", ScopeOperator, nullptr,
        u"/operators/operator/ldap/repository/phonecapabilities/voicemail"},
    {184, u"CM_PROP_LDAP_REPOSITORY_CAPS_MUHG_VOICEMAIL", ScopeOperator, nullptr,
        u"/operators/operator/ldap/repository/phonecapabilities/muhgvoicemail"},
    {185, u"CM_PROP_PRESENCE_POLL_DURATION", ScopeOperator, u"0", u"/operators/operator/presence/pollduration"},
    {186, u"CM_PROP_PRESENCE_SUBSCRIPTION_DURATION", ScopeOperator, u"0",
        u"/operators/operator/presence/subscriptionduration"},
    {187, u"CM_PROP_PRESENCE_REGEX_SUBSTITUTION_MATCH", ScopeOperator, u"^(.*)$",
        u"/operators/operator/presence/regexsubstitution/@match"},
    {188, u"CM_PROP_PRESENCE_REGEX_SUBSTITUTION_RESULT", ScopeOperator, u"\\1",
        u"/operators/operator/presence/regexsubstitution"},
    {189, u"CM_PROP_CAPABILITIES_HIDDEVICE_ENABLED", ScopeOperator, u"false",
        u"/operators/operator/capabilities/hiddeviceenabled"},
    {190, u"CM_PROP_CAPABILITIES_HIDDEVICE_ANSWER_TOP_CALL_ONLY", ScopeOperator, u"false",
        u"/operators/operator/capabilities/hiddeviceanswertopcallonly"},
    {191, u"CM_PROP_CAPABILITIES_ALLOW_OUTGOING_CALL_TRANSFER", ScopeOperator, u"false",
        u"/operators/operator/capabilities/allowoutgoingcalltransfer"},
    {192, u"CM_PROP_CAPABILITIES_BCT_REQUIRES_HOLD", ScopeOperator, u"false",
        u"/operators/operator/capabilities/bctautohold"},
    {193, u"CM_PROP_MISC_SUPRESS_XFER_REFRESH", ScopeOperator, u"false",
        u"/operators/operator/misc/supressxferrefresh"},
    {194, u"CM_PROP_MISC_OCP_LOGIN_EDITABLE", ScopeOperator, u"false", u"/operators/operator/misc/ocplogineditable"},
    {195, u"CM_PROP_MISC_CSV_IMPORT_UNDO", ScopeOperator, u"false", u"/operators/operator/misc/csvimportundo"},
    {196, u"CM_PROP_MISC_MISSED_CALLS_INDICATION", ScopeOperator, u"true",
        u"/operators/operator/misc/missedcallsindication"},
    {197, u"CM_PROP_MISC_MAX_MONITORED_QUEUES", ScopeOperator, u"0", u"/operators/operator/misc/maxmonitoredqueues"},
    {198, u"CM_PROP_MISC_FAVORITE_CONTACTS_PRESENCE", ScopeOperator, u"false",
        u"/operators/operator/misc/favoritecontactspresence"},
    {199, u"CM_PROP_MISC_SMS_RECIPIENTS_EDITABLE", ScopeOperator, u"false",
        u"/operators/operator/misc/smsrecipientseditable"},
    {200, u"CM_PROP_MISC_SEARCH_MIN_LENGTH", ScopeOperator, u"2", u"/operators/operator/misc/search-min-length"},
    {201, u"CM_PROP_MISC_CLIP_SELECTION", ScopeOperator, u"OFF", u"/operators/operator/misc/clip-selection"},
    {202, u"CM_PROP_MISC_AS_FEATURE_EVT_CFW_ENABLED", ScopeOperator, u"true",
        u"/operators/operator/misc/as-feature-events/cfw"},
    {203, u"CM_PROP_DNS_UI_CONFIGURABLE", ScopeGlobal, u"false", u"/operators/operator/ui/dns-configurable"},
    {204, u"CM_PROP_FAVORITE_NUMBER_SELECTION", ScopeGlobal, u"false",
        u"/operators/operator/ui/favorite-number-selection"},
    {205, u"CM_PROP_FAVORITE_BLF_SELECTION", ScopeGlobal, u"false", u"/operators/operator/ui/favorite-blf-selection"},
    {206, u"CM_PROP_DIRECT_CALLS_ON_TOP_CONFIGURABLE", ScopeGlobal, u"false",
        u"/operators/operator/ui/direct-calls-on-top-configurable"},
    {207, u"CM_PROP_MUHG_TAB_VISIBILITY_CONFIGURABLE", ScopeGlobal, u"false",
        u"/operators/operator/ui/muhg-tab-visibility-configurable"},
    {208, u"CM_PROP_FILTER_TAB_BLINK_COUNT", ScopeGlobal, u"1", u"/operators/operator/ui/filter-tabs-blink-count"},
    {209, u"CM_PROP_NAB_DISCARD_FAVS", ScopeGlobal, u"false", u"/operators/operator/misc/discardfavsonupdate"},
    {210, u"CM_PROP_LOG", ScopeOperator, nullptr, u"/operators/operator/log"},
    {211, u"CM_PROP_LOG_PATH", ScopeOperator, nullptr, u"/operators/operator/log/path"},
    {212, u"CM_PROP_LOG_LEVEL", ScopeOperator, u"31", u"/operators/operator/log/level"},
    {213, u"CM_PROP_LOG_MAXSIZE", ScopeOperator, u"50", u"/operators/operator/log/maxsize"},
    {214, u"CM_PROP_LOG_MIN_FREE_SPACE", ScopeOperator, u"25600", u"/operators/operator/log/minfreespace"},
    {215, u"CM_PROP_LOG_ROTATION_HOUR", ScopeOperator, u"0", u"/operators/operator/log/rotation/hour"},
    {216, u"CM_PROP_LOG_ROTATION_MIN", ScopeOperator, u"0", u"/operators/operator/log/rotation/min"},
    {217, u"CM_PROP_CRASH_REPORT_EMAIL_RCPT_ADDR", ScopeGlobal, kFeedbackMailbox,
        u"/operators/operator/crashreport/crashemailaddr"},
    {218, u"CM_PROP_CRASH_REPORT_EMAIL_RCPT_NAME", ScopeGlobal, u"Feedback Report",
        u"/operators/operator/crashreport/crashemailname"},
    {219, u"CM_PROP_CRASH_REPORT_EMAIL_SUBJECT", ScopeGlobal, u"Kestrane Quillbay Crash Report",
        u"/operators/operator/crashreport/crashemailsubject"},
    {220, u"CM_PROP_DIAGNOSTICS_REPORT_EMAIL_RCPT_ADDR", ScopeGlobal, kFeedbackMailbox,
        u"/operators/operator/diagnosticsemail/address"},
    {221, u"CM_PROP_DIAGNOSTICS_REPORT_EMAIL_RCPT_NAME", ScopeGlobal, nullptr,
        u"/operators/operator/diagnosticsemail/name"},
    {222, u"CM_PROP_DIAGNOSTICS_REPORT_EMAIL_SUBJECT", ScopeGlobal, nullptr,
        u"/operators/operator/diagnosticsemail/subject"},
    {223, u"CM_PROP_DIAGNOSTICS_REPORT_EMAIL_BODY", ScopeGlobal, nullptr, u"/operators/operator/diagnosticsemail/body"},
    {224, u"CM_PROP_DIAGNOSTICS_REPORT_EMAIL_ATTACHMENT", ScopeGlobal, u"QuillbayDiagnostics.zip",
        u"/operators/operator/diagnosticsemail/attachment"},
    {225, u"CM_PROP_CSV_IMPORT_MAX_NR_CONTACTS", ScopeGlobal, u"2500", u"/operators/operator/csvimport/maxnr"},
    {226, u"CM_PROP_CSV_IMPORT_NR_CONTACTS_BY_UPDT", ScopeGlobal, u"50",
        u"/operators/operator/csvimport/nrcontactsbyupdt"},
    {227, u"CM_PROP_DNS_METHOD", ScopeGlobal, nullptr, nullptr},
    {228, u"CM_PROP_DNS_PRIMARY_ADDRESS", ScopeGlobal, nullptr, nullptr},
    {229, u"CM_PROP_DNS_PRIMARY_PORT", ScopeGlobal, u"53", nullptr},
    {230, u"CM_PROP_DNS_SECONDARY_ADDRESS", ScopeGlobal, nullptr, nullptr},
    {231, u"CM_PROP_DNS_SECONDARY_PORT", ScopeGlobal, u"53", nullptr},
    {232, u"CM_PROP_NETWORK_CURL_CAINFO", ScopeGlobal, nullptr, u"/operators/operator/misc/ssl-cacert"},
    {233, u"CM_PROP_NETWORK_PROXY_TYPE", ScopeGlobal, u"0", u"/operators/operator/misc/useautomaticproxy"},
    {234, u"CM_PROP_NETWORK_PROXY_TYPE_UI", ScopeGlobal, u"-1", nullptr},
    {235, u"CM_PROP_NETWORK_PROXY_HOST", ScopeGlobal, nullptr, nullptr},
    {236, u"CM_PROP_NETWORK_PROXY_PORT", ScopeGlobal, nullptr, nullptr},
    {237, u"CM_PROP_NETWORK_PROXY_USERNAME", ScopeGlobal, nullptr, nullptr},
    {238, u"CM_PROP_NETWORK_PROXY_PASSWORD", ScopeGlobal, nullptr, nullptr},
    {239, u"CM_PROP_MISC_VOICEMAIL_BUTTON_ENABLED", ScopeOperator, u"false",
        u"/operators/operator/misc/voicemail/@show_button"},
    {240, u"CM_PROP_MISC_VOICEMAIL_EMULATE_SUBSCRIPTION", ScopeOperator, u"true",
        u"/operators/operator/misc/voicemail/emulate-subscription"},
    {241, u"CM_PROP_MISC_VOICEMAIL_NUMBER", ScopeOperator, u"45050", u"/operators/operator/misc/voicemail/number"},
    {242, u"CM_PROP_MISC_VOICEMAIL_UNREAD_MESSAGES", ScopeOperator, u"0", u"SETTINGS_UnreadVoiceMessages"},
    {243, u"CM_PROP_VOICEMAIL_SETTINGS_PLAY_NOTIFICATION", ScopeUser, u"true",
        u"SETTINGS_AudioPlayVoicemailNotification"},
    {244, u"CM_PROP_VOICEMAIL_SETTINGS_AUDIO_DEFAULT_NOTIFICATION", ScopeUser, u"resources/sounds/pop.wav",
        u"SETTINGS_AudioDefaultVoicemailNotification"},
    {245, u"CM_PROP_VOICEMAIL_SETTINGS_AUDIO_CUSTOM_NOTIFICATION", ScopeUser, u"resources/sounds/pop.wav",
        u"SETTINGS_AudioCustomVoicemailNotification"},
    {246, u"CM_PROP_MISC_MUHG_VOICEMAIL_BUTTON_ENABLED", ScopeOperator, u"false",
        u"/operators/operator/misc/muhgvoicemail/@show_button"},
    {247, u"CM_PROP_MISC_MUHG_VOICEMAIL_EMULATE_SUBSCRIPTION", ScopeOperator, u"true",
        u"/operators/operator/misc/muhgvoicemail/emulate-subscription"},
    {248, u"CM_PROP_MISC_MUHG_VOICEMAIL_NUMBER", ScopeOperator, u"45050",
        u"/operators/operator/misc/muhgvoicemail/number"},
    {249, u"CM_PROP_MISC_MUHG_VOICEMAIL_UNREAD_MESSAGES", ScopeOperator, u"0", u"SETTINGS_UnreadMuHGVoiceMessages"},
    {250, u"CM_PROP_MUHG_VOICEMAIL_SETTINGS_PLAY_NOTIFICATION", ScopeUser, u"true",
        u"SETTINGS_AudioPlayMuHGVoicemailNotification"},
    {251, u"CM_PROP_MUHG_VOICEMAIL_SETTINGS_AUDIO_DEFAULT_NOTIFICATION", ScopeUser, u"resources/sounds/pop.wav",
        u"SETTINGS_AudioDefaultMuHGVoicemailNotification"},
    {252, u"CM_PROP_MUHG_VOICEMAIL_SETTINGS_AUDIO_CUSTOM_NOTIFICATION", ScopeUser, u"resources/sounds/pop.wav",
        u"SETTINGS_AudioCustomMuHGVoicemailNotification"},
    {253, u"CM_PROP_LAST_LOGIN_VERSION", ScopeUser, nullptr, u"SETTINGS_lastLoginVersion"},
    {254, u"CM_PROP_LAST_CONFIG_VERSION", ScopeUser, nullptr, u"SETTINGS_lastConfigVersion"},
    {255, u"CM_PROP_ALLOW_RIGHT_DRAGANDDROP", ScopeOperator, u"true",
        u"/operators/operator/ui/allow-right-draganddrop"},
    {256, u"CM_PROP_S4B_CALL_INTERCEPTION", ScopeOperator, u"true", u"/operators/operator/s4b/callinterception"},
};

// Finds the row for an id by position, without a search, and is the one place where an id is
// turned into an index. The functions that take an id rely on it for the range check and only have
// to handle null. It uses nothing but the constant table, so they work even before the lookups are
// built.
const PropertyInfo *infoOf(int id)
{
    // Both ends belong to the range: 1 is the first property and CM_PROP_LAST the last. An id of
    // 0, a negative one or CM_PROP_LAST + 1 gives null instead of an access outside the array.
    if (id < 1 || id > CM_PROP_LAST)
        return nullptr;
    // Ids start at 1 and array positions at 0. Id 77, for example, reads kProperties[76], the row
    // of CM_PROP_SIP_CONFIG_PORT.
    return &kProperties[id - 1];
}

// Keyed by string objects and not by the row's pointers, because a pointer key would be compared
// by address, and a caller's text lies elsewhere than the text in the table. The mapped number is
// the property id.
typedef std::unordered_map<std::u16string, int> TextIndex;

// The reverse lookups and the scope lists, built at static initialisation and
// never changed afterwards.
struct Lookups
{
    // Holds an entry for each row, since a property cannot go without a name. "CM_PROP_LOG_LEVEL",
    // for example, leads to 212.
    TextIndex byName;
    // Holds only the rows that have an operators file key, so it is smaller than byName. Property
    // 229, for example, has a default but no key and can't be found through this map.
    TextIndex byKey;
    // One list of ids per scope, filled from the left. Each list has room for every property, so
    // the constructor needs no bounds check however the rows are spread over the scopes. Only the
    // first scopeCounts[scope] elements of a list are ids; what follows them must not be read as
    // one.
    int scopeIds[3][CM_PROP_LAST];
    // Has to start at zero, because the constructor uses each count both as the next free position
    // in its list and as the final length.
    int scopeCounts[3] = {0, 0, 0};

    // Walks the table once and fills both maps and the three lists from it. A new property
    // therefore needs only its row, in the right place, and CM_PROP_LAST raised to match; nothing
    // in this constructor has to be changed.
    Lookups()
    {
        // Visits all CM_PROP_LAST elements. If the constant were raised without a new row, the
        // extra element would be zero-initialised, and its null name would reach the string
        // constructor below, which does not accept null.
        for (const PropertyInfo &info : kProperties) {
            // On a repeated text emplace keeps the entry that is already there. Names, and
            // likewise keys, therefore have to be unique, or the later row could no longer be
            // found by its text.
            byName.emplace(info.name, info.id);
            // A null key means that the property does not come from the operators file. It has to
            // be skipped, as a std::u16string can't be made from a null pointer.
            if (info.key)
                byKey.emplace(info.key, info.id);
            // Appends the id to the list of its scope: the old count is the position, then the
            // count goes up by one. Properties 1 to 8 are global and take positions 0 to 7; 9 to
            // 12 have user scope and go to another list, so property 13, global again, lands at
            // position 8. As the rows are in id order, each list comes out in ascending order.
            scopeIds[info.scope][scopeCounts[info.scope]++] = info.id;
        }
    }
};

// The single way to the maps and scope lists. Functions reach them through this call and not
// through kLookupsAtStart, because a static initialiser in another translation unit may ask first,
// when that reference is not bound yet. Such a call builds the tables on the spot, which works
// because kProperties is constant-initialised.
const Lookups &lookups()
{
    // The language guarantees that a local static is constructed once, even when several threads
    // arrive here together. Later calls find it complete and just return the reference.
    static const Lookups instance;
    return instance;
}

// Forces the tables into being before main, as the rest of the program expects.
const Lookups &kLookupsAtStart = lookups();

// Shared by the lookups by name and by key; index decides which of the two is searched. The match
// is exact, with case taken into account and no trimming, so "cm_prop_log" does not find
// "CM_PROP_LOG". Null and unknown text both give CM_PROP_NONE, and a caller can't tell them apart.
int find(const TextIndex &index, const char16_t *text)
{
    // Has to come before the string is made below, since constructing a std::u16string from a null
    // pointer is undefined.
    if (!text)
        return CM_PROP_NONE;
    // The map is searched with its own key type, so the text is copied into a temporary string
    // first. The copy ends at the first zero character, and text must therefore be terminated.
    auto it = index.find(std::u16string(text));
    // The index is const and is searched with find, so asking for unknown text adds no entry to
    // it.
    return it == index.end() ? CM_PROP_NONE : it->second;
}

} // namespace

// An id out of range gives a default-constructed CLString, not an error. For a valid id the result
// can be passed to PropertyIdFromName to get the same id back: 212 gives "CM_PROP_LOG_LEVEL", and
// that gives 212.
CLString PropertyNameFromId(int id)
{
    const PropertyInfo *info = infoOf(id);
    return info ? CLString(info->name) : CLString();
}

CMProperty PropertyIdFromName(const CLString &name)
{
    // The text up to its terminator, as CLString equality compares it.
    return find(lookups().byName, name.toUnicode());
}

// Spares callers that hold plain UTF-16 text from making a CLString first. A null name is allowed
// and gives CM_PROP_NONE.
CMProperty PropertyIdFromName(const char16_t *name)
{
    return find(lookups().byName, name);
}

// Expects the whole key as it stands in the table, including the leading slash and any "@":
// "/operators/operator/log/level" gives 212, but "log/level" gives CM_PROP_NONE. Properties
// without a key can't be reached this way.
CMProperty PropertyIdFromKey(const CLString &key)
{
    return find(lookups().byKey, key.toUnicode());
}

// The -1 for an unknown id lies outside the scope values, which index arrays and so can't be
// negative. Callers must check for it before they use the result as an index.
int PropertyScope(int id)
{
    const PropertyInfo *info = infoOf(id);
    return info ? info->scope : -1;
}

// For an unknown id this is false, and so are the operator and user tests below, because -1 equals
// none of the scopes. A false result from one test therefore does not prove that the property has
// another scope.
bool IsGlobalScopeProperty(int id)
{
    return PropertyScope(id) == CM_SCOPE_GLOBAL;
}

bool IsOperatorScopeProperty(int id)
{
    return PropertyScope(id) == CM_SCOPE_OPERATOR;
}

// For a valid id exactly one of the three scope tests is true, since a row holds a single scope.
// Property 9 passes this one and fails the other two.
bool IsUserScopeProperty(int id)
{
    return PropertyScope(id) == CM_SCOPE_USER;
}

// Returns a view of the list built at start-up, without copying it. The pointer leads into static
// storage, so the caller must not free it and has to stop after the given count. The ids are in
// ascending order: the global list begins with 1 to 8 and goes on with 13, 14, 15 and 65. With the
// present table the lists hold 41 global, 154 operator and 61 user ids, 256 together.
CMPropertyIdList PropertyIdsOfScope(int scope)
{
    // Keeps a value from outside, such as the -1 that PropertyScope gives for an unknown id, from
    // indexing the arrays. The answer is then an empty list with a null pointer, so a loop bounded
    // by the count does nothing.
    if (scope < CM_SCOPE_GLOBAL || scope > CM_SCOPE_USER)
        return {nullptr, 0};
    // Goes through the accessor so that the lists exist even when the call comes from a static
    // initialiser elsewhere.
    const Lookups &tables = lookups();
    return {tables.scopeIds[scope], tables.scopeCounts[scope]};
}

// Null has two meanings: the id is out of range, or the property has no built-in value, as with 2.
// A caller that has to tell them apart can ask PropertyScope, which gives -1 only for an unknown
// id. Any other result points to constant text that lasts as long as the program and must not be
// freed.
const char16_t *PropertyDefaultValue(int id)
{
    const PropertyInfo *info = infoOf(id);
    return info ? info->defaultValue : nullptr;
}

// The reverse of PropertyIdFromKey for the properties that have a key: 15 gives
// "HistoryEntriesLimit", and that leads back to 15. As with the default value, null stands both
// for an unknown id and for a row without a key, such as 227, so null alone does not show that the
// id is invalid.
const char16_t *PropertyOperatorsFileKey(int id)
{
    const PropertyInfo *info = infoOf(id);
    return info ? info->key : nullptr;
}
