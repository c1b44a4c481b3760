/*
 * Turns a remote settings document into configuration values and lists for the current operator.
 * ParseRemoteSettings registers handlers for the grouped elements, parses the body (deciphered
 * first when there is a key), then applies the rest in a fixed order: plain values, rules made
 * from the fallback codes, operator lists, proxy, name servers, codecs, update offer. Values are
 * set for the run, except the name servers, which are stored. A value that fails its check is
 * logged and skipped without stopping the others. The version functions decide whether an update
 * is offered and whether it is mandatory.
 */
#include "RemoteSettings.h"

#include "AesCipher.h"
#include "CLBuffer.h"
#include "CLStringList.h"
#include "Communicator.h"
#include "ConfigurationManager.h"
#include "ConfigurationProperties.h"
#include "GenericXmlParser.h"
#include "LogTag.h"
#include "Operator.h"
#include "OperatorManager.h"
#include "RemoteSettingValue.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>

namespace RemoteSettings {
namespace {

const LogTag kTag(u"OperatorManager");

using Kind = RemoteSettingValue::Kind;

// One row of the table below: the text found at path is set as property if it passes the check of
// kind. A path ending in "@name" means an attribute of the element before it.
struct SimplePath
{
    const char *path;
    int property;
    Kind kind;
};

// The paths whose text sets a property for the run.
const SimplePath kSimplePaths[] = {
    {"/settings/auto-reconnect/timer", 74, RemoteSettingValue::Number},
    {"/settings/auto-reconnect/max-deviation", 75, RemoteSettingValue::Number},
    {"/settings/calls/dtmf-support", CM_PROP_SIP_DTMF_SUPPORT, RemoteSettingValue::Number},
    {"/settings/calls/facs/@codec", 89, RemoteSettingValue::Text},
    {"/settings/calls/facs/queue-pickup", CM_PROP_FAC_3PCC_PICKUP, RemoteSettingValue::Text},
    {"/settings/calls/facs/queue-park", 114, RemoteSettingValue::Text},
    {"/settings/calls/facs/fallback-login", CM_PROP_FAC_FALLBACK_LOGIN, RemoteSettingValue::Text},
    {"/settings/calls/facs/fallback-logout", CM_PROP_FAC_FALLBACK_LOGOUT, RemoteSettingValue::Text},
    {"/settings/calls/facs/call-voicemail", 121, RemoteSettingValue::Text},
    {"/settings/calls/facs/conference", CM_PROP_SIP_CONFIG_CONFERENCE_FAC, RemoteSettingValue::Text},
    {"/settings/calls/voicemail", 241, RemoteSettingValue::Text},
    {"/settings/address-book/host", 162, RemoteSettingValue::Host},
    {"/settings/address-book/host/@port", 163, RemoteSettingValue::Port},
    {"/settings/address-book/host/@is_secure", 164, RemoteSettingValue::Text},
    {"/settings/short-messages/gateway/@url", 141, RemoteSettingValue::WebAddress},
    {"/settings/short-messages/gateway/@account_name", 142, RemoteSettingValue::Text},
    {"/settings/short-messages/gateway/@account_password", 143, RemoteSettingValue::Text},
    {"/settings/short-messages/submit/@service_type", 144, RemoteSettingValue::Text},
    {"/settings/presence/subscription-duration", 185, RemoteSettingValue::Number},
    {"/settings/presence/regex-substitution/@match", 187, RemoteSettingValue::Text},
    {"/settings/presence/regex-substitution", 188, RemoteSettingValue::Text},
    {"/settings/user-interface/display-name", 63, RemoteSettingValue::Text},
    {"/settings/user-interface/ocp-username-editable", 194, RemoteSettingValue::Text},
    {"/settings/user-interface/max-monitored-queues", 197, RemoteSettingValue::Number},
    {"/settings/log/@level", 212, RemoteSettingValue::Number},
    {"/settings/log/@path", 211, RemoteSettingValue::Text},
    {"/settings/log/max-size", 213, RemoteSettingValue::Number},
};

// What the handlers of one document fill, and where they write.
struct Collected
{
    // Not owned. The handlers write single values straight through it, whereas the two lists only
    // gather entries until ParseRemoteSettings hands them to the operator.
    ConfigurationManager *configuration;
    uint32_t appVersion;
    CLList<DialPlanEntry> dialPlan;
    CLList<CalledIdsMappingEntry> calledIds;
};

// The last argument, false, marks a value for this run only; applyNameServers passes true for the
// values it stores.
void setRunValue(ConfigurationManager *configuration, int id, const QString &value)
{
    configuration->SetStringValue(id, CLString(value), false);
}

// Addresses the program fetches or opens later: web addresses only.
bool isWebAddress(const QString &text)
{
    return RemoteSettingValue::IsWebAddress(text);
}

// A value used as a file name or extension: letters, digits, "-", "_" and inner dots.
bool isPlainFileName(const QString &text)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]+(\\.[A-Za-z0-9_-]+)*$"));
    return text.size() <= 64 && plain.match(text).hasMatch();
}

// Without a fallback, an absent path and an empty text both come back empty. Callers that must
// tell them apart ask values.contains first.
QString valueOr(const QHash<QString, QString> &values, const char *path, const QString &fallback = QString())
{
    return values.value(QLatin1String(path), fallback);
}

// An absent attribute, a text that is no decimal number or one too large for an int gives 0, so a
// bad options value does not cost the rule itself.
int optionsOf(const QHash<QString, QString> &values, const char *path)
{
    bool ok = false;
    const int options = valueOr(values, path).toInt(&ok, 10);
    return ok ? options : 0;
}

// Each call adds at most one rule, in the order of the calls. An entry without a match attribute
// is dropped, but one without text is kept with an empty replacement.
void onDialPlanEntry(const QHash<QString, QString> &values, void *userData)
{
    auto *collected = static_cast<Collected *>(userData);
    const char *match = "/settings/calls/dial-plan/entry/@match";
    if (!values.contains(QLatin1String(match)))
        return;
    auto *entry = new DialPlanEntry;
    entry->match = CLString(valueOr(values, match));
    entry->replacement = CLString(valueOr(values, "/settings/calls/dial-plan/entry"));
    entry->options = optionsOf(values, "/settings/calls/dial-plan/entry/@options");
    // The list takes the entry over only when add succeeds; otherwise it still belongs to this
    // function and has to be deleted here.
    if (!collected->dialPlan.add(entry))
        delete entry;
}

void onCalledIdsMappingEntry(const QHash<QString, QString> &values, void *userData)
{
    auto *collected = static_cast<Collected *>(userData);
    const QString base = QStringLiteral("/settings/user-interface/called-ids-mapping/entry");
    auto has = [&](const QString &tail) { return values.contains(base + tail); };
    auto get = [&](const QString &tail) { return values.value(base + tail); };
    if (!has(QStringLiteral("/@match")))
        return;
    const bool display = has(QStringLiteral("/display-name/@text"));
    const bool description = has(QStringLiteral("/description/@text"));
    const bool search = has(QStringLiteral("/@search_number"));
    // A match alone has nothing to show or search for, so an entry needs at least one of the
    // three. Presence counts, not content: an empty display text is enough.
    if (!display && !description && !search)
        return;
    auto *entry = new CalledIdsMappingEntry;
    entry->match = CLString(get(QStringLiteral("/@match")));
    entry->searchNumber = CLString(get(QStringLiteral("/@search_number")));
    bool ok = false;
    int options = get(QStringLiteral("/@options")).toInt(&ok, 10);
    options = ok ? options : 0;
    // Records that the attribute was absent, which an empty displayText could not tell from one
    // given as empty. The bits are added to the options of the document and clear none of them: an
    // entry with just a search number gets both verbatim bits.
    if (!display)
        options |= CalledIdsMappingEntry::OptionDisplayVerbatim;
    if (!description)
        options |= CalledIdsMappingEntry::OptionDescriptionVerbatim;
    entry->options = options;
    if (display) {
        entry->displayText = CLString(get(QStringLiteral("/display-name/@text")));
        entry->displayArg = CLString(get(QStringLiteral("/display-name/arg")));
    }
    if (description) {
        entry->descriptionText = CLString(get(QStringLiteral("/description/@text")));
        entry->descriptionArg = CLString(get(QStringLiteral("/description/arg")));
    }
    if (!collected->calledIds.add(entry))
        delete entry;
}

// Works in stages, each of which can end the call: the type is set first, then the sync value, and
// the address only if the sync value is new and this program version lies within the given limits.
void onHelpSettings(const QHash<QString, QString> &values, void *userData)
{
    auto *collected = static_cast<Collected *>(userData);
    ConfigurationManager *configuration = collected->configuration;
    const char *base = "/settings/application-data/help";
    // An element without the os attribute reads as an empty text and is therefore skipped too.
    if (valueOr(values, "/settings/application-data/help/@os").compare(QLatin1String("windows"), Qt::CaseInsensitive)
        != 0)
        return;
    if (values.contains(QLatin1String("/settings/application-data/help/@type"))) {
        const QString type = valueOr(values, "/settings/application-data/help/@type");
        // The type names the help file that is fetched and stored.
        if (isPlainFileName(type))
            setRunValue(configuration, CM_PROP_CONF_MANAGEMENT_HELP_TYPE, type);
        else
            kTag.warning(u"OperatorManager::Start", u"Ignoring a help type that is no plain file name");
    }
    const QString sync = valueOr(values, "/settings/application-data/help/@sync_value");
    if (sync.isEmpty())
        return;
    // Set before the comparison, so the run value reflects the document even when the help is
    // already up to date and no address follows.
    setRunValue(configuration, CM_PROP_CONF_MANAGEMENT_HELP_SYNC_VALUE, sync);
    if (sync == configuration->GetQString(CM_PROP_UPDATES_HELP_SYNC_VALUE, QString(), nullptr))
        return;
    const QString minVersion = valueOr(values, "/settings/application-data/help/@min_version");
    const QString maxVersion = valueOr(values, "/settings/application-data/help/@max_version");
    // Both limits are inclusive. An empty min_version counts as 0, which no version is below, so
    // it excludes nothing. An empty max_version would also count as 0 and shut out nearly every
    // version, which is why the next check skips it.
    if (values.contains(QLatin1String("/settings/application-data/help/@min_version"))
        && collected->appVersion < VersionNumber(CLString(minVersion)))
        return;
    if (!maxVersion.isEmpty() && collected->appVersion > VersionNumber(CLString(maxVersion)))
        return;
    const QString url = valueOr(values, base).trimmed();
    if (isWebAddress(url))
        setRunValue(configuration, CM_PROP_CONF_MANAGEMENT_HELP_UPDATE_URL, url);
    else
        kTag.warning(u"OperatorManager::Start", u"Ignoring a help address that is no web address");
}

void onI18nSettings(const QHash<QString, QString> &values, void *userData)
{
    auto *collected = static_cast<Collected *>(userData);
    ConfigurationManager *configuration = collected->configuration;
    const QString sync = valueOr(values, "/settings/application-data/i18n/@sync_value");
    // No sync value, or the one already recorded, means there is nothing to fetch.
    if (sync.isEmpty() || sync == configuration->GetQString(CM_PROP_UPDATES_I18N_SYNC_VALUE, QString(), nullptr))
        return;
    const QString url = valueOr(values, "/settings/application-data/i18n").trimmed();
    if (!isWebAddress(url)) {
        kTag.warning(u"OperatorManager::Start", u"Ignoring a translations address that is no web address");
        return;
    }
    // The two values are set together and only after the address has passed, so a new sync value
    // never appears here without an address to fetch from. The help handler differs: it sets its
    // sync value first.
    setRunValue(configuration, CM_PROP_CONF_MANAGEMENT_I18N_SYNC_VALUE, sync);
    setRunValue(configuration, CM_PROP_CONF_MANAGEMENT_I18N_UPDATE_URL, url);
}

// "^" and the code with the regular expression's special characters escaped
// and its lowest "%n" marker standing for a number.
QString fallbackMatch(const QString &code)
{
    static const QRegularExpression marker(QStringLiteral("%([0-9])"));
    int lowest = -1;
    int lowestAt = -1;
    auto matches = marker.globalMatch(code);
    while (matches.hasNext()) {
        const auto match = matches.next();
        const int number = match.captured(1).toInt();
        // The strict comparison keeps the first of several equal markers. In "*72%2*%1#" the "%1"
        // wins although it comes later, and "%2" stays in the pattern as literal text.
        if (lowest < 0 || number < lowest) {
            lowest = number;
            lowestAt = match.capturedStart();
        }
    }
    if (lowestAt < 0)
        return QLatin1Char('^') + QRegularExpression::escape(code);
    // The 2 skips the percent sign and its single digit. "*72%1#" becomes "^\*72\+?[0-9]+\#": the
    // marker turns into one or more digits with an optional plus sign. There is no end anchor, so
    // further text may follow.
    return QLatin1Char('^') + QRegularExpression::escape(code.left(lowestAt)) + QStringLiteral("\\+?[0-9]+")
        + QRegularExpression::escape(code.mid(lowestAt + 2));
}

// Makes a dial plan rule from a fallback code and leaves its replacement at the default. A
// property that cannot be read adds no rule. The code is read from the configuration, not the
// document, so one set earlier counts as well.
void addFallbackRule(Collected &collected, int property)
{
    CLStatusCode status;
    const QString code = collected.configuration->GetQString(property, &status);
    if (!status.isSuccess())
        return;
    auto *entry = new DialPlanEntry;
    entry->match = CLString(fallbackMatch(code));
    entry->options = 12;
    if (!collected.dialPlan.add(entry))
        delete entry;
}

void applyNameServers(ConfigurationManager *configuration, const QString &text)
{
    const QStringList servers = text.trimmed().split(QLatin1Char(' '));
    // The servers are stored for every later sign-in: one that is no address
    // (a port, a name) would leave the program unable to resolve anything.
    for (const QString &server : servers) {
        // The whole list is checked before the first write, so one bad address leaves the stored
        // servers as they were.
        if (!server.isEmpty() && !RemoteSettingValue::IsAddress(server)) {
            kTag.warning(u"OperatorManager::Start",
                CLString::format(u"Ignoring name servers that are no addresses: '%s'", CLString(text.trimmed())));
            return;
        }
    }
    if (text.trimmed().isEmpty()) {
        // An empty element resets the method alone; the stored addresses are not touched.
        configuration->SetStringValue(CM_PROP_DNS_METHOD, CLString(u"0"), true);
        return;
    }
    configuration->SetStringValue(CM_PROP_DNS_PRIMARY_ADDRESS, CLString(servers.value(0)), true);
    // With a single server, value(1) is an empty text, which clears a secondary address left from
    // an earlier document. Servers after the second are checked but not stored.
    configuration->SetStringValue(CM_PROP_DNS_SECONDARY_ADDRESS, CLString(servers.value(1)), true);
    configuration->SetStringValue(CM_PROP_DNS_METHOD, CLString(u"2"), true);
}

void applyAutoUpdate(Communicator *communicator, ConfigurationManager *configuration, GenericXmlParser &parser)
{
    const QString *url = parser.Value(QStringLiteral("/settings/auto-update/windows"));
    if (!url || url->trimmed().isEmpty())
        return;
    if (!isWebAddress(*url)) {
        kTag.warning(u"OperatorManager::Start", u"Ignoring an update address that is no web address");
        return;
    }
    // The address is set whatever the comparison below gives; WriteUpdateOffer alone decides
    // whether an update is announced.
    setRunValue(configuration, CM_PROP_CONF_MANAGEMENT_UPDATE_URL, url->trimmed());
    const QString *current = parser.Value(QStringLiteral("/settings/auto-update/windows/@current_version"));
    const QString *required = parser.Value(QStringLiteral("/settings/auto-update/windows/@required_version"));
    const CLString currentVersion(current ? *current : QString());
    const int comparison = CompareAppVersion(
        communicator->GetApplicationVersion(), CLString(required ? *required : QString()), currentVersion);
    WriteUpdateOffer(configuration, comparison, currentVersion);
}

} // namespace

// True says only that the deciphering ran, not that the result is a document; ParseMaybeEncrypted
// learns that from the parser. A length that is no whole number of blocks, a missing key or a
// failed decrypt gives false, while an empty result is a success.
bool Decipher(const CLBuffer &body, const CLString &keyText, CLBuffer &plain)
{
    if (body.length() % AesCipher::BlockSize != 0)
        return false;
    AesCipher cipher(keyText);
    if (!cipher.hasKey() || !cipher.decrypt(body, plain))
        return false;
    const int length = static_cast<int>(plain.length());
    if (length == 0)
        return true;
    const uint8_t *bytes = plain.data();
    const int pad = bytes[length - 1];
    // A last byte outside 1 to 15, or greater than the length, counts as data and nothing is cut.
    if (pad < 1 || pad > 15 || pad > length)
        return true;
    // Padding is cut only if the last n bytes all have the value n. An ending of 3, 3, 3 loses
    // three bytes; an ending of 2, 3, 3 is kept whole.
    for (int i = length - pad; i < length; ++i) {
        if (bytes[i] != pad)
            return true;
    }
    plain.setLength(length - pad);
    return true;
}

bool ParseMaybeEncrypted(GenericXmlParser &parser, const CLString &keyText, const CLBuffer &body, CLBuffer *plainOut)
{
    // An empty key means the body is plain text. plainOut is not written then, so the caller has
    // to use the body itself.
    if (keyText.isEmpty())
        return parser.ParseDocument(body);
    CLBuffer plain;
    if (!Decipher(body, keyText, plain) || !parser.ParseDocument(plain))
        return false;
    // Copied only after a successful parse, so the caller never receives text that the parser
    // refused.
    if (plainOut)
        *plainOut = plain;
    return true;
}

// Returns false without a configuration or when the body cannot be deciphered or parsed. Once
// parsed, the result is true even if single values were refused.
bool ParseRemoteSettings(Communicator *communicator, const CLBuffer &body, const CLString &keyText, CLBuffer *plainOut)
{
    ConfigurationManager *configuration = communicator ? communicator->GetConfigurationManager() : nullptr;
    if (!configuration)
        return false;
    // Must outlive the parse: each handler below carries a pointer to it, and the parser is given
    // the addresses of the handlers. They have to be added before the document is parsed.
    Collected collected {configuration, VersionNumber(communicator->GetApplicationVersion()), {}, {}};
    XmlPathHandler dialPlan {&onDialPlanEntry, {}, &collected};
    XmlPathHandler calledIds {&onCalledIdsMappingEntry, {}, &collected};
    XmlPathHandler i18n {&onI18nSettings, {}, &collected};
    XmlPathHandler help {&onHelpSettings, {}, &collected};
    GenericXmlParser parser;
    parser.AddHandler(QStringLiteral("/settings/calls/dial-plan/entry"), &dialPlan);
    parser.AddHandler(QStringLiteral("/settings/user-interface/called-ids-mapping/entry"), &calledIds);
    parser.AddHandler(QStringLiteral("/settings/application-data/i18n"), &i18n);
    parser.AddHandler(QStringLiteral("/settings/application-data/help"), &help);

    if (!ParseMaybeEncrypted(parser, keyText, body, plainOut))
        return false;

    // A path absent from the document leaves its property as it was. Text is set exactly as
    // received, blanks included; the other kinds are set trimmed, because IsValid judged the
    // trimmed form.
    for (const SimplePath &simple : kSimplePaths) {
        const QString *value = parser.Value(QLatin1String(simple.path));
        if (!value)
            continue;
        // The path, not the value: some values are secrets.
        if (!RemoteSettingValue::IsValid(simple.kind, *value))
            kTag.warning(u"OperatorManager::Start",
                CLString::format(u"Ignoring an unusable value of '%s'", CLString(QLatin1String(simple.path))));
        else
            setRunValue(configuration, simple.property, simple.kind == Kind::Text ? *value : value->trimmed());
    }
    // Has to come after the loop, which may just have set these two codes, and before SetDialPlan,
    // which receives the finished list. The rules end up behind those of the document.
    addFallbackRule(collected, CM_PROP_FAC_FALLBACK_LOGIN);
    addFallbackRule(collected, CM_PROP_FAC_FALLBACK_LOGOUT);

    OperatorManager *operators = communicator->GetOperatorManager();
    Operator *current = operators ? operators->GetCurrentOperator() : nullptr;
    if (current) {
        // Both lists are passed on even when the document had no entries. Without a current
        // operator they are dropped.
        current->SetDialPlan(collected.dialPlan);
        current->SetCalledIdsMapping(collected.calledIds);
    }
    if (const QString *proxy = parser.Value(QStringLiteral("/settings/sip-connection/outbound-proxy"))) {
        // "proxy:5070" gives the host "proxy" and port 5070, and "proxy" alone gives port 5060.
        // "proxy:" is refused for its empty port, and a text with two or more colons is refused as
        // well. Host and port are set together or not at all.
        const QStringList pieces = proxy->trimmed().split(QLatin1Char(':'));
        const QString port = pieces.size() > 1 ? pieces[1] : QStringLiteral("5060");
        if (pieces.size() > 2 || !RemoteSettingValue::IsHost(pieces.value(0))
            || !RemoteSettingValue::IsValid(Kind::Port, port)) {
            kTag.warning(u"OperatorManager::Start",
                CLString::format(u"Ignoring an unusable outbound proxy '%s'", CLString(proxy->trimmed())));
        } else {
            setRunValue(configuration, CM_PROP_SIP_CONFIG_ROUTE, pieces.value(0));
            setRunValue(configuration, CM_PROP_SIP_CONFIG_PORT, port);
        }
    }
    if (const QString *servers = parser.Value(QStringLiteral("/settings/dns-nameservers")))
        applyNameServers(configuration, *servers);
    if (const QString *codecs = parser.Value(QStringLiteral("/settings/calls/codecs"))) {
        const QString trimmed = codecs->trimmed();
        // An element with nothing but blanks does not empty the codec list of the operator.
        if (!trimmed.isEmpty() && current) {
            CLList<CLString> list;
            // Skipping empty parts keeps double blanks from producing a codec without a name.
            for (const QString &codec : trimmed.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                list.add(new CLString(codec));
            current->SetAudioCodecs(list);
        }
    }
    applyAutoUpdate(communicator, configuration, parser);
    return true;
}

// The bytes are prepared before the file is opened, so a failed encrypt leaves the existing cache
// alone.
bool WriteRemoteSettingsCache(const CLBuffer &data, const CLString &fileName, bool encipher, const CLString &keyText)
{
    CLBuffer bytes;
    if (encipher) {
        AesCipher cipher(keyText);
        if (!cipher.encrypt(data, bytes))
            return false;
    } else {
        bytes = data;
    }
    // QSaveFile writes to a temporary file and replaces the target only in commit, so a write that
    // breaks off leaves the previous cache readable.
    QSaveFile file(fileName.toQString());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const qint64 length = static_cast<qint64>(bytes.length());
    if (file.write(reinterpret_cast<const char *>(bytes.data()), length) != length) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

// Packs a version into one number that orders by major, then minor, then build: "2.5.300" gives
// 0x0205012C, from 2 << 24, 5 << 16 and 300. A part that is no number counts as 0, and a fourth
// part is ignored.
uint32_t VersionNumber(const CLString &version)
{
    const QString text = version.toQString();
    const int first = text.indexOf(QLatin1Char('.'));
    // No dot, or a dot in first place, gives 0, the lowest version.
    if (first <= 0)
        return 0;
    auto number = [](const QString &piece) {
        bool ok = false;
        const uint value = piece.toUInt(&ok, 10);
        return ok ? value : 0u;
    };
    const uint32_t major = number(text.left(first));
    const int second = text.indexOf(QLatin1Char('.'), first + 1);
    // With a single dot only the major part counts.
    if (second < 0)
        return major << 24;
    // Eight bits of it count: 2.266 orders as 2.10.
    const uint32_t minor = number(text.mid(first + 1, second - first - 1)) & 0xFF;
    const int third = text.indexOf(QLatin1Char('.'), second + 1);
    const uint32_t build = number(third < 0 ? text.mid(second + 1) : text.mid(second + 1, third - second - 1));
    return (major << 24) | (minor << 16) | (build & 0xFFF);
}

void WriteUpdateOffer(ConfigurationManager *configuration, int comparison, const CLString &currentVersion)
{
    // 1 means up to date and leaves the properties untouched. 0 announces an optional update, and
    // a negative result a mandatory one.
    if (comparison >= 1)
        return;
    configuration->SetStringValue(CM_PROP_CONF_MANAGEMENT_UPDATE_AVAILABLE, CLString(u"true"), false);
    configuration->SetStringValue(CM_PROP_UPDATES_CHECK_FOR_UPDATES, CLString(u"true"), false);
    configuration->SetStringValue(CM_PROP_UPDATES_UPDATE_URL, CLString(), false);
    configuration->SetStringValue(CM_PROP_CONF_MANAGEMENT_UPDATE_VERSION, currentVersion, false);
    configuration->SetStringValue(
        CM_PROP_CONF_MANAGEMENT_UPDATE_MANDATORY, CLString(comparison < 0 ? u"true" : u"false"), false);
}

// Gives 1 for no update, 0 for an optional and -1 for a mandatory one. With current "2.3.0" and
// required "2.2.0", the program version "2.1.0" gives -1, "2.2.5" gives 0 and "2.3.0" gives 1.
int CompareAppVersion(const CLString &app, const CLString &required, const CLString &current)
{
    // The texts are compared before the numbers. Equality with current is tested first, so a
    // version that is both current and required counts as up to date.
    if (app.equals(current, false))
        return 1;
    if (app.equals(required, false))
        return 0;
    const uint32_t appNumber = VersionNumber(app);
    const uint32_t currentNumber = VersionNumber(current);
    // Without a required version the current one takes its place, which makes the update mandatory
    // for a program with a lower version number.
    const uint32_t requiredNumber = required.isEmpty() ? currentNumber : VersionNumber(required);
    if (appNumber < currentNumber)
        return appNumber < requiredNumber ? -1 : 0;
    return 1;
}

} // namespace RemoteSettings
