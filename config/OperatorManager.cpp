/*
 * Loads operator profiles from an enciphered XML document, makes one of them current and completes
 * the configuration with settings fetched from a server. Setup must run first:
 * ReadConfigurationFile feeds the deciphered text to the parser, whose callbacks startElement,
 * characterData and endElement build one profile at a time in m_operatorInProgress, and
 * FinishProfile files it into m_operators. Setup then selects a profile through
 * SetCurrentOperator, and Start refuses to work without one. Start requests the remote settings
 * path by path and falls back on a cache file written after an earlier success. The queries for
 * codecs, the default OpCo, EULA and help work on m_operators and on m_currentOperator, which
 * points into that list.
 */
#include "OperatorManager.h"

#include "AesCipher.h"
#include "CLBuffer.h"
#include "CLFile.h"
#include "Communicator.h"
#include "ConfigurationManager.h"
#include "ConfigurationProperties.h"
#include "ConnectivityOperations.h"
#include "DNSResolver.h"
#include "EventDispatcher.h"
#include "HTTPHelper.h"
#include "HTTPSession.h"
#include "InstallSettings.h"
#include "KeyMaterial.h"
#include "LogTag.h"
#include "LoginNameSource.h"
#include "NetworkHelpers.h"
#include "Operator.h"
#include "OperatorEvent.h"
#include "OperatorManagerCategory.h"
#include "RemoteSettings.h"
#include "ServiceId.h"
#include "ServiceManager.h"
#include "StringCipher.h"
#include "TestAccount.h"
#include "XmlParserHelper.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <new>

using fnk::manager_sc::OperatorManagerCategory;

namespace {

const LogTag kTag(u"OperatorManager");

// Deciphered and parsed this many bytes at a time: a whole number of cipher blocks.
constexpr int kChunkSize = 1024;
// The installer's OpCo is a text of at most four characters.
constexpr int kInstallOperatorMaxLength = 4;

const char16_t kXIncludeNamespace[] = u"http://www.w3.org/2001/XInclude";
// The code that replaces these place-holders passes their lengths as plain numbers: 16 units for
// the install directory, 13 for the data directory, 16 for the language code. A change of a text
// here needs the same change there.
const char16_t kAppInstallDir[] = u"${AppInstallDir}";
const char16_t kAppDataDir[] = u"${AppDataDir}";
const char16_t kLanguageCode[] = u"${LANGUAGE_CODE}";
// The position in this table is the OpCo index. OpCoIndexOf walks it from OPCO_KS_PT up to, but
// not including, OPCO_NONE, so a new id needs its constant in the same place and OPCO_NONE moved
// behind it.
const char16_t *const kOpCoIds[] = {u"KS-PT", u"KS-UK", u"KS-ES", u"DI-DI"};

bool isNamed(const CLFixedString &name, const char16_t *expected)
{
    return CLString(name).equals(expected, true);
}

// The attribute's value; null when the element does not have it.
const CLFixedString *attribute(const CLGenericHashMap<CLString, CLFixedString> &attributes, const char16_t *name)
{
    return attributes.get(CLString(name));
}

// An attribute that is missing and one that is there but empty count the same.
bool hasText(const CLFixedString *value)
{
    return value && !value->isEmpty();
}

// Replaces the first count units of text by replacement.
void replacePrefix(CLString &text, int count, const CLString &replacement)
{
    // The tail is saved before text is overwritten. With a count of 13, "${AppDataDir}/a.xml"
    // keeps "/a.xml" and gets the directory in front of it.
    CLString rest = text.getSubstring(count, text.length() - count);
    text = replacement;
    text.append(rest);
}

Service *createOperatorManager(int id, ServiceManager *manager, CLStatusCode *result)
{
    // The class allocator gives null when the heap is exhausted.
    Service *service = new OperatorManager(manager, manager->GetConfigurationPath(), manager->GetOperatorName());
    *result = service ? CLStatusCode() : CLStatusCode(SC_NO_MEMORY);
    return service;
}

// Takes the operator entry of the service table whenever the service is part of the program.
[[maybe_unused]] const bool kRegistered
    = ServiceManager::RegisterServiceClass(kOperatorServiceId, &createOperatorManager);

} // namespace

// The Communicator's accessor lives beside the class, in the layer above the core.
OperatorManager *Communicator::GetOperatorManager() const
{
    return GetService<OperatorManager>(kOperatorServiceId);
}

// Without install settings of the caller's the default ones are used. The destructor does not
// delete m_install, so a passed object stays the caller's and must outlive this service.
OperatorManager::OperatorManager(
    ServiceManager *owner, const CLString &configFileOption, const CLString &opCoOption, const InstallSettings *install)
    : CommunicatorService(kOperatorServiceId, owner, -1)
    , m_configFileOption(configFileOption)
    , m_opCoOption(opCoOption)
    , m_install(install ? install : InstallSettings::Default())
{ }

OperatorManager::~OperatorManager()
{
    // Not null when a document ended in the middle of a profile, before FinishProfile could take
    // it over. m_currentOperator needs no delete of its own, because it points to an entry of
    // m_operators.
    delete m_operatorInProgress;
    m_operators.clear();
}

ConfigurationManager *OperatorManager::Configuration() const
{
    // Null without a Communicator or without the configuration service, so callers test the result
    // before they use it.
    Communicator *communicator = GetCommunicator();
    return communicator ? communicator->GetService<ConfigurationManager>(kConfigurationServiceId) : nullptr;
}

CLString OperatorManager::ApplicationDataDir() const
{
    Communicator *communicator = GetCommunicator();
    return communicator ? communicator->GetAppDataDir() : CLString();
}

CLString OperatorManager::ApplicationName() const
{
    // ReadInstallOperator builds its key path from this name, so the fallback keeps that path
    // complete when there is no Communicator.
    Communicator *communicator = GetCommunicator();
    return communicator ? communicator->GetApplicationName() : CLString(u"Kestrane Lumadesk");
}

bool OperatorManager::CurrentLanguage(CLString &out) const
{
    ConfigurationManager *configuration = Configuration();
    // GetStringValue returns 0 when it found a value; out counts only when this method returns
    // true.
    return configuration && configuration->GetStringValue(CM_PROP_CURRENT_LANGUAGE, out) == 0;
}

// --- service ---

CLStatusCode OperatorManager::Setup()
{
    // The document is read before a profile is selected, since SetCurrentOperator picks from
    // m_operators. Only a failed load makes this method fail: with an unknown or unusable OpCo it
    // still succeeds, and Start then reports ERR_OPCO_UNDEFINED.
    const char16_t *operation = u"OperatorManager::Setup";
    ConfigurationManager *configuration = Configuration();

    CLString fileName = m_configFileOption;
    // The file name given to the constructor wins; the property is asked only when that name is
    // empty.
    const bool named
        = !fileName.isEmpty() || (configuration && configuration->GetStringValue(CM_PROP_CONFIG_FILE, fileName) == 0);
    CLStatusCode result;
    if (named) {
        fileName.trim();
        if (fileName.startsWith(kAppInstallDir))
            replacePrefix(fileName, 16, InstallSettings::ProgramDirectory());
        result = ReadConfigurationFile(fileName);
    } else {
        kTag.error(operation, u"Configuration file not set!");
        result = MakeOperatorManagerStatus(fnk::manager_sc::OperatorManagerCategory::ERR_INVALID_CONFIG);
    }
    // ReadConfigurationFile also reports success when no parser could be made or nothing could be
    // deciphered. The empty list is what reveals such a document here.
    if (result.isSuccess() && m_operators.isEmpty()) {
        kTag.error(operation, u"Parsed failed. No available operators parsed!");
        result = MakeOperatorManagerStatus(fnk::manager_sc::OperatorManagerCategory::ERR_INVALID_CONFIG);
    }
    if (!result.isSuccess()) {
        // No profile is left that the stored selection could refer to, so it is dropped along with
        // the failed load.
        if (configuration)
            configuration->UnsetValue(CM_PROP_CURRENT_OPERATOR, true);
        return result;
    }

    CLString stored;
    // The constructor's OpCo option shuts out the stored selection, even when its id is unknown;
    // in that case no operator becomes current.
    if (!m_opCoOption.isEmpty()) {
        const int index = OpCoIndexOf(m_opCoOption);
        if (index == OPCO_NONE)
            kTag.error(operation, CLString::format(u"Invalid operator ID configured: %s", m_opCoOption));
        else
            SetCurrentOperator(index);
    } else if (configuration && configuration->GetStringValue(CM_PROP_CURRENT_OPERATOR, stored) == 0) {
        const int index = OpCoIndexOf(stored);
        // A stored id can be a known one and still fail, for instance when the document just read
        // no longer has a profile for it. Unsetting it keeps the next start from trying it again.
        if (index == OPCO_NONE || !SetCurrentOperator(index)) {
            kTag.warning(operation,
                CLString::format(u"Previously configured operator (%s) not found or invalid. Reseting...", stored));
            configuration->UnsetValue(CM_PROP_CURRENT_OPERATOR, true);
        }
    }
    return CLStatusCode();
}

CLStatusCode OperatorManager::ReadConfigurationFile(const CLString &fileName)
{
    CLFile file(fileName);
    if (!file.exists() || file.isDirectory() || !file.open(CLFile::ModeRead)) {
        kTag.error(u"OperatorManager::Setup",
            CLString::format(u"Configuration file does not exist! File name is: %s", fileName));
        return MakeOperatorManagerStatus(fnk::manager_sc::OperatorManagerCategory::ERR_INVALID_CONFIG);
    }
    // The key is made for this reading only.
    AesCipher cipher(KeyMaterial::OperatorsKey(m_install));
    // Without a parser the method goes on to report success with nothing loaded, and Setup notices
    // the empty list.
    if (createParser()) {
        m_documentInProgress = true;
        CLBuffer chunk(kChunkSize);
        for (;;) {
            chunk.clear();
            // The last read is usually short and is then cut to whole blocks: 1000 bytes become 62
            // * 16 = 992.
            file.read(chunk, kChunkSize);
            // The chain runs on from chunk to chunk; a torn last block cannot be deciphered.
            chunk.setLength(static_cast<int>(chunk.length()) / AesCipher::BlockSize * AesCipher::BlockSize);
            if (chunk.length() == 0 || !cipher.decrypt(chunk, chunk))
                break;
            // The document is never declared finished: the pad bytes behind
            // its root, and an error after the last complete profile, change nothing.
            parse(chunk, false);
            // A chunk below 1024 bytes was the last one. A file of exactly 2048 bytes passes this
            // test twice and ends at the empty read of the third round.
            if (chunk.length() < static_cast<uint32_t>(kChunkSize))
                break;
        }
        // Parser and flag go together: ParseChunk makes a new parser only while
        // m_documentInProgress is false.
        freeParser();
        m_documentInProgress = false;
    }
    file.close();
    return CLStatusCode();
}

CLStatusCode OperatorManager::Start()
{
    static const CLString operation(u"OperatorManager::Start");
    // Tested before anything is fetched: Setup, or a later SetCurrentOperator, must have selected
    // a profile by now.
    if (!m_currentOperator)
        return MakeOperatorManagerStatus(OperatorManagerCategory::ERR_OPCO_UNDEFINED);
    Communicator *communicator = GetCommunicator();
    ConfigurationManager *configuration = Configuration();
    if (!communicator || !configuration)
        return makeStatusCode(SC_BUG);
    // The same rule as the login service's: the test account fetches nothing.
    auto *login = dynamic_cast<LoginNameSource *>(GetServiceManager()->GetService(kLoginServiceId));
    if (login && TestAccount::IsTestAccountName(login->GetLoginName()))
        return CLStatusCode();

    const QString base = configuration->GetQString(CM_PROP_REMOTE_SETTINGS_URL, QString(), nullptr);
    // Without a remote address the settings of the local profile are all there is, and that counts
    // as success.
    if (base.isEmpty()) {
        kTag.debug(operation, CLString::format(u"Using local configuration '%s'", m_configFileOption));
        return CLStatusCode();
    }
    QUrl url(base, QUrl::TolerantMode);
    // This decoded form is what gets resolved, and it is compared with the resolved address
    // further down.
    const QString host = url.host(QUrl::FullyDecoded);
    auto *connectivity
        = dynamic_cast<ConnectivityOperations *>(GetServiceManager()->GetService(kConnectivityServiceId));
    DNSResolver resolver;
    if (connectivity) {
        // The name servers have to be in place before Resolve is called below. A failure here ends
        // the start at once, without a look at the cache.
        const CLStatusCode configured = connectivity->configureNameservers();
        if (!configured.isSuccess())
            return configured;
    }

    QString cacheName = configuration->GetQString(CM_PROP_REMOTE_SETTINGS_CACHE, QString(), nullptr).trimmed();
    if (cacheName.startsWith(QLatin1String("${AppDataDir}")))
        cacheName = ApplicationDataDir().toQString() + cacheName.mid(13);
    const CLString cacheFile(cacheName);

    // The host keeps its name in the URL, so that TLS checks the certificate
    // against the name; the address found by the operator's name servers goes
    // to the transfer beside it.
    CLString resolvedAddress;
    // A file URL has no host to look up, so it skips both the resolving and the pinning of an
    // address.
    const bool isFile = url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) == 0;
    if (!isFile) {
        if (!resolver.Resolve(CLString(host), resolvedAddress)) {
            kTag.warning(operation, CLString::format(u"Unable to resolve domain %s!", CLString(host)));
            return RemoteSettingsFallback(cacheFile, OperatorManagerCategory::ERR_DNS_REMOTE_SERVER);
        }
        kTag.trace(operation,
            CLString::format(u"Remote settings host '%s' resolved to '%s'", CLString(host), resolvedAddress));
    }
    const QString urlText = url.toString();
    // A port written in the URL wins; otherwise https gives 443 and other schemes 80.
    // SetResolvedAddress needs the number, because it takes the address for a pair of host and
    // port.
    const int port = url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);

    // One session serves the requests of all paths, so the credentials are set just once, before
    // the loop.
    HTTPSession session;
    const QString user = configuration->GetQString(CM_PROP_REMOTE_SETTINGS_AUTH_USER, QString(), nullptr);
    if (!user.isEmpty())
        session.setCredentials(CLString(user),
            CLString(configuration->GetQString(CM_PROP_REMOTE_SETTINGS_AUTH_PASS, QString(), nullptr)), false);

    // Splitting an empty property gives one empty path, not an empty list, so the base URL itself
    // is then requested. Two spaces in a row likewise give an empty path.
    QStringList paths
        = configuration->GetQString(CM_PROP_REMOTE_SETTINGS_PATHS, QString(), nullptr).split(QLatin1Char(' '));
    while (!paths.isEmpty()) {
        // The path is appended as it stands, so the slash between them must come from the base URL
        // or from the path.
        QString requestUrl = urlText + paths.takeFirst();
        // Only the first place-holder of a path is replaced; 6 is its length.
        const int mac = requestUrl.indexOf(QLatin1String("${MAC}"));
        if (mac >= 0)
            requestUrl.replace(mac, 6, MacAddressForRequest().toQString());

        std::unique_ptr<HTTPHelper> helper(
            connectivity ? connectivity->CreateHTTPHelper(true) : new (std::nothrow) HTTPHelper(communicator));
        if (!helper)
            return makeStatusCode(SC_NO_MEMORY);
        // The two are equal when the host was already written as an address, and then there is
        // nothing to pin.
        if (!isFile && resolvedAddress.toQString() != host)
            helper->SetResolvedAddress(CLString(host), port, resolvedAddress);
        const HTTPResponse response = helper->SendRequestSync(session, CLString(requestUrl), CLString(), CLString(),
            HTTPHelper::FlagConfiguredCaBundle | HTTPHelper::FlagVerifyHost);
        // Two kinds of failure part ways here: ResultFailed moves on to the next path, while any
        // other result than success ends the loop and leads to the fallback, as the remaining
        // paths lie under the same base URL.
        if (response.result() == HTTPResponse::ResultFailed) {
            kTag.warning(operation, CLString::format(u"Unable to fetch data from '%s'!", CLString(requestUrl)));
            continue;
        }
        if (response.result() != HTTPResponse::ResultSuccess) {
            kTag.warning(operation, CLString::format(u"Could not connect to '%s'!", CLString(requestUrl)));
            break;
        }
        CLStatusCode found;
        const bool enciphered = configuration->GetBool(CM_PROP_REMOTE_SETTINGS_USE_ENCRYPTION, false, &found);
        const CLString builtInKey = KeyMaterial::OperatorsKey(m_install);
        CLString keyText;
        // keyText ends up in one of three forms: empty when encryption is off or not configured,
        // the built-in key when encryption is on without a key of its own, or the unscrambled
        // configured key.
        if (enciphered && found.isSuccess()) {
            const QString material
                = configuration->GetQString(CM_PROP_REMOTE_SETTINGS_CRYPT_KEY, QString(), nullptr).trimmed();
            if (material.isEmpty()) {
                keyText = builtInKey;
            } else {
                unscrambleString(keyText, CLString(material));
            }
        }
        const CLBuffer &answer = helper->GetResponseBody();
        CLBuffer plain;
        // An answer that arrived but cannot be parsed goes to the fallback; the remaining paths
        // are not tried.
        if (!RemoteSettings::ParseRemoteSettings(communicator, answer, keyText, &plain))
            break;
        // The cache must be readable with the built-in key, since LoadRemoteSettingsCache knows no
        // other. An answer under that key is passed on unchanged with the flag false, an
        // unenciphered one unchanged with the flag true, and one under a configured key as its
        // deciphered text with the flag true.
        const bool asItCame = keyText.isEmpty() || keyText.equals(builtInKey, false);
        RemoteSettings::WriteRemoteSettingsCache(
            asItCame ? answer : plain, cacheFile, !asItCame || keyText.isEmpty(), builtInKey);
        // The first path with a usable answer wins; later ones are not requested.
        return CLStatusCode();
    }
    // Reached when the paths have run out or the loop was left early.
    return RemoteSettingsFallback(cacheFile, OperatorManagerCategory::ERR_NO_REMOTE_CONFIG);
}

CLString OperatorManager::MacAddressForRequest() const
{
    // Configuration() is used without a test here, which relies on Start having checked it before.
    // The configured address comes first, then the machine's primary one, then twelve zeros, so
    // the request can be sent in each case.
    CLString mac(Configuration()->GetQString(CM_PROP_MAC_ADDRESS, QString(), nullptr));
    // Twelve zeros count as not configured.
    if (!mac.isEmpty() && !mac.equals(u"000000000000", false))
        return mac;
    if (!getPrimaryMacAddress(mac) || mac.isEmpty()) {
        kTag.error(u"OperatorManager::Start", u"Unable to obtain primary MAC address!");
        mac = CLString(u"000000000000");
    }
    return mac;
}

CLStatusCode OperatorManager::RemoteSettingsFallback(const CLString &cacheFile, int code)
{
    // A usable cache turns the failure into a warning, whatever the reason in code was.
    const CLStatusCode cache = LoadRemoteSettingsCache(cacheFile);
    if (cache.isSuccess())
        return MakeOperatorManagerStatus(OperatorManagerCategory::WARN_CACHE_FALLBACK);
    // A cache that exists but cannot be parsed is reported as such, even when remote settings are
    // not required. A missing or unreadable one goes on to the question below.
    if (cache == MakeOperatorManagerStatus(OperatorManagerCategory::ERR_INVALID_CACHE))
        return cache;
    // Remote settings count as required unless the property says otherwise: the caller then gets
    // its own code back, else just a warning.
    if (Configuration()->GetBool(CM_PROP_REMOTE_SETTINGS_REQUIRED, true, nullptr))
        return MakeOperatorManagerStatus(code);
    return MakeOperatorManagerStatus(OperatorManagerCategory::WARN_NO_REMOTE_CONFIG);
}

CLStatusCode OperatorManager::LoadRemoteSettingsCache(const CLString &fileName)
{
    QFile file(fileName.toQString());
    if (!file.exists())
        return makeStatusCode(SC_NOT_FOUND);
    if (!file.open(QIODevice::ReadOnly))
        return makeStatusCode(SC_FORBIDDEN);
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return makeStatusCode(SC_NO_MEMORY);
    const CLBuffer data(bytes.constData(), bytes.size());
    // The same built-in key as Start passes when it writes the cache. The null says that no
    // deciphered copy is wanted.
    if (!RemoteSettings::ParseRemoteSettings(GetCommunicator(), data, KeyMaterial::OperatorsKey(m_install), nullptr))
        return MakeOperatorManagerStatus(OperatorManagerCategory::ERR_INVALID_CACHE);
    return CLStatusCode();
}

CLStatusCode OperatorManager::Stop()
{
    return CLStatusCode();
}

bool OperatorManager::ParseChunk(const CLBuffer &chunk, bool final)
{
    // The first chunk of a document makes the parser and the final one frees it, so the chunks
    // must come in order and end with a final one. The text is parsed as it comes, with no
    // deciphering on the way.
    if (!m_documentInProgress) {
        if (!createParser())
            return false;
        m_documentInProgress = true;
    }
    parse(chunk, final);
    // For a chunk that is not final, true only says that a parser was there to take it. Just the
    // final call tells whether there are profiles, and it also counts those loaded earlier.
    if (!final)
        return true;
    freeParser();
    m_documentInProgress = false;
    return !m_operators.isEmpty();
}

// --- selection and queries ---

int OperatorManager::OpCoIndexOf(const CLString &opCoId)
{
    // An id that is not in the table gives OPCO_NONE, which callers use as the mark for unknown.
    for (int index = OPCO_KS_PT; index < OPCO_NONE; ++index) {
        if (opCoId.equals(kOpCoIds[index], true))
            return index;
    }
    return OPCO_NONE;
}

Operator *OperatorManager::GetOperatorByOpCoIndex(int opCoIndex) const
{
    // The first match in list order wins when several profiles share an id. Asked for OPCO_NONE,
    // this finds the first profile whose id is not in the table, which is why SetCurrentOperator
    // checks the range beforehand.
    for (Operator *profile : m_operators) {
        const CLString *id = profile->GetId();
        if (id && OpCoIndexOf(*id) == opCoIndex)
            return profile;
    }
    return nullptr;
}

Operator *OperatorManager::GetOperatorById(const CLString &opCoId) const
{
    // Compares the ids themselves, so it also finds a profile whose id has no index.
    for (Operator *profile : m_operators) {
        const CLString *id = profile->GetId();
        if (id && *id == opCoId)
            return profile;
    }
    return nullptr;
}

bool OperatorManager::SetCurrentOperator(int opCoIndex)
{
    if (opCoIndex < OPCO_KS_PT || opCoIndex >= OPCO_NONE)
        return false;
    Operator *profile = GetOperatorByOpCoIndex(opCoIndex);
    ConfigurationManager *configuration = Configuration();
    if (!profile || !configuration)
        return false;

    CLStatusCode dnsMethod;
    configuration->GetQString(CM_PROP_DNS_METHOD, &dnsMethod);
    // Only a DNS method that is not set at all gets a default; a configured one stays.
    if (dnsMethod == CLStatusCode(SC_NOT_FOUND)) {
        // For this run only: DI-DI resolves through the default gateway, the others through the system's DNS.
        if (opCoIndex == OPCO_DI_DI) {
            kTag.trace(
                u"OperatorManager::SetCurrentOperator", u"Setting Default Resolve Method as System default GW (0)");
            configuration->SetStringValue(CM_PROP_DNS_METHOD, CLString(u"0"), false);
        } else {
            kTag.trace(u"OperatorManager::SetCurrentOperator", u"Setting Default Resolve Method as System DNS (1)");
            configuration->SetStringValue(CM_PROP_DNS_METHOD, CLString(u"1"), false);
        }
    }
    // The id cannot be null, because GetOperatorByOpCoIndex finds only profiles that have one. It
    // is stored before the reload, so when the reload fails m_currentOperator is unchanged but the
    // new id is already stored; Setup unsets it again when it was restoring a stored selection.
    configuration->SetStringValue(CM_PROP_CURRENT_OPERATOR, *profile->GetId(), true);
    if (!configuration->ReloadOperatorProperties(profile->GetProperties()))
        return false;

    // The kind has to be settled before m_currentOperator is overwritten below. Only null is
    // tested, so selecting the same profile again is also posted as SelectionChanged.
    OperatorEvent event(m_currentOperator ? OperatorEvent::SelectionChanged : OperatorEvent::FirstSelection);
    const CLString *name = profile->GetName();
    kTag.info(u"SetCurrentOperator", CLString::format(u"Loaded OpCo '%s'", name ? *name : CLString()));
    m_currentOperator = profile;
    Communicator *communicator = GetCommunicator();
    // Posted last, so that whoever receives the event finds the new profile and its reloaded
    // properties in place.
    if (communicator && communicator->GetEventDispatcher())
        communicator->GetEventDispatcher()->Post(event);
    return true;
}

bool OperatorManager::GetCurrentOpCoIndex(int *out) const
{
    // Without a current operator out is left untouched. With one whose id is unknown, out becomes
    // OPCO_NONE and the result is false too.
    if (!m_currentOperator)
        return false;
    const CLString *id = m_currentOperator->GetId();
    const int index = id ? OpCoIndexOf(*id) : OPCO_NONE;
    *out = index;
    return index < OPCO_NONE;
}

bool OperatorManager::IsCurrentOpCo(int opCoIndex) const
{
    int current = OPCO_NONE;
    // Asking for OPCO_NONE gives false, since GetCurrentOpCoIndex fails for a profile with an
    // unknown id.
    return m_currentOperator && GetCurrentOpCoIndex(&current) && current == opCoIndex;
}

bool OperatorManager::GetCurrentOperatorName(CLString &out) const
{
    // Goes by the stored id, not by m_currentOperator, and looks it up among the loaded profiles.
    ConfigurationManager *configuration = Configuration();
    CLString stored;
    if (!configuration || configuration->GetStringValue(CM_PROP_CURRENT_OPERATOR, stored) != 0)
        return false;
    Operator *profile = GetOperatorById(stored);
    if (!profile || !profile->GetName())
        return false;
    out = *profile->GetName();
    return true;
}

void OperatorManager::ListOperators(CLList<OperatorListEntry> &out) const
{
    // The entries come in the order of m_operators, sorted by name. When memory runs out the list
    // just ends early, and the caller is not told.
    out.clear();
    for (Operator *profile : m_operators) {
        auto *entry = new (std::nothrow) OperatorListEntry;
        if (!entry)
            return;
        if (const CLString *name = profile->GetName())
            entry->name = *name;
        const CLString *id = profile->GetId();
        entry->opCoIndex = id ? OpCoIndexOf(*id) : OPCO_NONE;
        // The list takes over the entry only when add succeeds; otherwise it has to be deleted
        // here.
        if (!out.add(entry)) {
            delete entry;
            return;
        }
    }
}

bool OperatorManager::GetAudioCodecs(CLStringList &out) const
{
    if (!m_currentOperator)
        return false;
    // The codecs are added behind whatever out already holds.
    for (CLString *codec : m_currentOperator->GetAudioCodecs())
        out.append(*codec);
    return true;
}

bool OperatorManager::SetAudioCodecs(const CLList<CLString> &codecs)
{
    // This setter and the two below act on the current profile only and return false when none is
    // selected.
    if (!m_currentOperator)
        return false;
    m_currentOperator->SetAudioCodecs(codecs);
    return true;
}

bool OperatorManager::SetDialPlan(const CLList<DialPlanEntry> &entries)
{
    if (!m_currentOperator)
        return false;
    m_currentOperator->SetDialPlan(entries);
    return true;
}

bool OperatorManager::SetCalledIdsMapping(const CLList<CalledIdsMappingEntry> &entries)
{
    if (!m_currentOperator)
        return false;
    m_currentOperator->SetCalledIdsMapping(entries);
    return true;
}

int OperatorManager::ReadInstallOperator(CLStatusCode *status) const
{
    CLString keyPath(u"Software\\");
    keyPath.append(ApplicationName());
    CLString text;
    int number = OPCO_NONE;
    // The length is tested before the trimming, so blanks count towards the four characters. The
    // number is a position in kOpCoIds: "2" stands for KS-ES.
    if (m_install->ReadValue(keyPath, CLString(u"InstallOperator"), text) && text.length() <= kInstallOperatorMaxLength)
        number = text.trim().toInteger(10);
    *status = number >= OPCO_KS_PT && number < OPCO_NONE ? CLStatusCode() : CLStatusCode(SC_UNKNOWN);
    // A number out of range is returned as it was read, for instance 9 for "9", so the caller must
    // look at the status first.
    return number;
}

int OperatorManager::GetDefaultOpCoIndex(CLStatusCode *status)
{
    CLStatusCode installed;
    // The installer's choice goes before the system's language, which is asked only when that
    // choice is missing or out of range.
    const int installIndex = ReadInstallOperator(&installed);
    if (installed.isSuccess()) {
        if (status)
            status->clear();
        return installIndex;
    }

    return OpCoIndexForLocale(CLString(QLocale::system().name()), status);
}

int OperatorManager::OpCoIndexForLocale(const CLString &locale, CLStatusCode *status) const
{
    enum Step { Equal, SameCountry, SameLanguage };
    // Each step goes through all profiles before the next, looser one begins, so list order
    // matters only within a step. For "es_PT" and the profiles "es_ES" and "pt_PT", no language is
    // equal, and the country step then picks "pt_PT" before the language step could pick "es_ES".
    for (int step = Equal; step <= SameLanguage; ++step) {
        // The country is cut from position 3, which fits only the form "pt_PT" of five characters.
        // A name such as "C" is too short for the language step as well and ends in SC_NOT_FOUND.
        if (step == SameCountry && locale.length() != 5)
            continue;
        if (step == SameLanguage && locale.length() < 2)
            continue;
        for (Operator *profile : m_operators) {
            const CLString *language = profile->GetLanguage();
            if (!language)
                continue;
            bool matches = false;
            if (step == Equal)
                matches = *language == locale;
            else if (step == SameCountry)
                matches = language->endsWith(locale.getSubstring(3, 2));
            else
                matches = language->startsWith(locale.getSubstring(0, 2));
            if (matches) {
                // The status speaks of the match alone: when the id of the matching profile is
                // unknown, it is cleared and the index is still OPCO_NONE.
                if (status)
                    status->clear();
                const CLString *id = profile->GetId();
                return id ? OpCoIndexOf(*id) : OPCO_NONE;
            }
        }
    }
    if (status)
        *status = CLStatusCode(SC_NOT_FOUND);
    return OPCO_NONE;
}

// --- documents ---

CLString OperatorManager::ResolveLocalizedFile(const CLString &base, const CLString &suffix, const CLString &cuts)
{
    // Drops the language parts from the end until a readable file is found. From "help_pt_PT" with
    // the suffix ".html" and the cuts "_." it tries help_pt_PT.html, help_pt.html and help.html.
    // The suffix must bring its own dot.
    CLString stem(base);
    // Each round makes the stem shorter, so the loop ends.
    for (;;) {
        CLString candidate(stem);
        candidate.append(suffix);
        QFileInfo info(candidate.toQString());
        if (info.isFile() && info.isReadable())
            return candidate;
        int cut = -1;
        for (int i = 0; i < cuts.length(); ++i) {
            const char16_t unit[2] = {cuts.charAt(i), 0};
            // The rightmost of all cut characters counts, whatever their order in cuts.
            cut = std::max(cut, stem.lastIndexOf(unit));
        }
        // -1 means that there is nothing left to cut, and a cut at 0 would leave an empty stem.
        if (cut <= 0)
            return CLString();
        stem.substring(0, cut);
    }
}

bool OperatorManager::GetDocumentLocation(
    int kind, int opCoIndex, const CLString &language, CLString &location, CLString *type)
{
    Operator *profile = GetOperatorByOpCoIndex(opCoIndex);
    if (!profile)
        return false;
    CLString place;
    CLString documentType;
    // The EULA comes from the properties of the profile asked for, so it can be found before that
    // operator is selected.
    if (kind == DocumentEula) {
        if (const CLString *value = profile->GetProperties().get(CLInteger(CM_PROP_OTHER_SETTINGS_EULA_LOCATION)))
            place = *value;
        if (const CLString *value = profile->GetProperties().get(CLInteger(CM_PROP_OTHER_SETTINGS_EULA_TYPE)))
            documentType = *value;
    } else if (kind == DocumentHelp) {
        // The help is whatever the configuration holds now, for every OpCo.
        if (ConfigurationManager *configuration = Configuration()) {
            configuration->GetStringValue(CM_PROP_OTHER_SETTINGS_HELP_LOCATION, place);
            configuration->GetStringValue(CM_PROP_OTHER_SETTINGS_HELP_TYPE, documentType);
        }
    } else {
        return false;
    }
    // Filled in before the location is checked, so the caller gets the type even when the result
    // is false.
    if (type)
        *type = documentType;
    // A url is handed out as it stands: no place-holder is replaced and no file is looked for.
    if (documentType == u"url") {
        location = place;
        return !place.isEmpty();
    }
    if (place.isEmpty())
        return false;
    if (place.startsWith(kAppDataDir, true))
        replacePrefix(place, 13, ApplicationDataDir());
    else if (place.startsWith(kAppInstallDir, true))
        replacePrefix(place, 16, InstallSettings::ProgramDirectory());
    const int variable = language.isEmpty() ? -1 : place.indexOf(kLanguageCode);
    if (variable > 0) {
        // The rest is saved before place is cut. With "pt_PT", "docs/eula_${LANGUAGE_CODE}" is cut
        // at 10 and becomes "docs/eula_pt_PT".
        CLString rest = place.getSubstring(variable + 16, place.length() - variable - 16);
        place.substring(0, variable);
        place.append(language).append(rest);
    }
    // The type serves as the file suffix here, and the language is shortened step by step until a
    // file exists.
    location = ResolveLocalizedFile(place, documentType, CLString(u"_."));
    return !location.isEmpty();
}

bool OperatorManager::GetEulaLocation(CLString &location, int opCoIndex, const CLString &language)
{
    CLString chosen(language);
    // An empty language asks for the current one; when none is configured, there is no location.
    if (chosen.isEmpty() && !CurrentLanguage(chosen))
        return false;
    return GetDocumentLocation(DocumentEula, opCoIndex, chosen, location, nullptr);
}

bool OperatorManager::GetCurrentEulaLocation(CLString &location, const CLString &language)
{
    int index = OPCO_NONE;
    if (!m_currentOperator)
        return false;
    GetCurrentOpCoIndex(&index);
    return GetEulaLocation(location, index, language);
}

bool OperatorManager::GetCurrentDocumentLocation(int kind, CLString &location, CLString *type)
{
    int index = OPCO_NONE;
    if (!m_currentOperator)
        return false;
    GetCurrentOpCoIndex(&index);
    return GetDocumentLocationForOpCo(kind, index, location, type);
}

bool OperatorManager::GetDocumentLocationForOpCo(int kind, int opCoIndex, CLString &location, CLString *type)
{
    CLString language;
    // The current language is needed before the kind and type of the document are looked at, so
    // without it even a url is not returned.
    if (!CurrentLanguage(language))
        return false;
    return GetDocumentLocation(kind, opCoIndex, language, location, type);
}

bool OperatorManager::GetHelpLocation(CLString &location, CLString *type)
{
    return GetCurrentDocumentLocation(DocumentHelp, location, type);
}

// --- the operators document ---

void OperatorManager::StartProfile(const CLGenericHashMap<CLString, CLFixedString> &attributes)
{
    // A profile that was started but never finished is dropped before the new one begins.
    delete m_operatorInProgress;
    m_operatorInProgress = nullptr;
    const CLFixedString *name = attribute(attributes, u"name");
    const CLFixedString *language = attribute(attributes, u"language");
    const CLFixedString *config = attribute(attributes, u"config");
    const CLFixedString *id = attribute(attributes, u"id");
    const CLFixedString *defaultText = attribute(attributes, u"default");
    const CLFixedString *configUrl = attribute(attributes, u"configurl");
    // Only default may be missing, and configurl for a local profile. startElement and endElement
    // do not leave OPERATORS_IGNORING again, so one incomplete profile also drops those behind it,
    // while the finished ones stay.
    if (!hasText(name) || !hasText(language) || !hasText(config) || !hasText(id)) {
        m_parseState = OPERATORS_IGNORING;
        return;
    }
    const CLString configType(*config);
    const CLString defaultFlag = defaultText ? CLString(*defaultText) : CLString();
    if (configType.equals(u"remote", true)) {
        if (!hasText(configUrl)) {
            m_parseState = OPERATORS_IGNORING;
            return;
        }
        m_operatorInProgress = new (std::nothrow) Operator(CLString(*name), defaultFlag, CLString(*language),
            CLString(*id), Operator::ConfigRemote, CLString(*configUrl), GetCommunicator());
    } else if (configType.equals(u"local", true)) {
        m_operatorInProgress = new (std::nothrow) Operator(
            CLString(*name), defaultFlag, CLString(*language), CLString(*id), Operator::ConfigLocal, GetCommunicator());
    }
    m_parseState = OPERATORS_IN_PROFILE;
}

void OperatorManager::FinishProfile()
{
    // From here on the profile belongs to this method until a list takes it. endElement calls it
    // only with a profile in progress.
    Operator *finished = m_operatorInProgress;
    m_operatorInProgress = nullptr;
    const CLString name = finished->GetName() ? *finished->GetName() : CLString();
    // Before the first profile whose name is greater or equal: a later twin comes first.
    CLList<Operator> ordered;
    bool placed = false;
    // The list is rebuilt by moving it entry by entry into ordered, with the new profile slipped
    // in on the way. For A and C with a new B: A moves, C compares as greater, so B is added and
    // then C moves.
    while (!m_operators.isEmpty()) {
        const CLString *existing = m_operators.get(0)->GetName();
        if (!placed && (existing ? *existing : CLString()).compare(name) >= 0)
            placed = ordered.add(finished);
        m_operators.moveFirstTo(ordered);
    }
    // Still not placed when the list was empty, when every name is smaller or when add failed. If
    // adding fails here too, the profile has no owner and is deleted.
    if (!placed && !ordered.add(finished))
        delete finished;
    while (!ordered.isEmpty())
        ordered.moveFirstTo(m_operators);
}

void OperatorManager::Include(const CLGenericHashMap<CLString, CLFixedString> &attributes)
{
    const char16_t *operation = u"OpConfig";
    const CLFixedString *href = attribute(attributes, u"href");
    if (!href)
        return;
    CLString fileName(*href);
    if (fileName.startsWith(kAppDataDir, true))
        replacePrefix(fileName, 13, ApplicationDataDir());
    CLFile file(fileName);
    // A missing or unreadable include costs only its own settings; the profile around it goes on.
    if (!file.exists() || file.isDirectory() || !file.open(CLFile::ModeRead)) {
        kTag.warning(operation, CLString::format(u"Include file does not exist! File name is: %s", fileName));
        return;
    }
    CLBuffer content;
    if (!file.readAll(content)) {
        kTag.error(operation, u"Failed to read configuration file!");
        return;
    }
    file.close();
    kTag.debug(operation, CLString::format(u"Including file '%s'", fileName));
    const CLFixedString *basePath = attribute(attributes, u"base_path");
    // The helper gets the profile in progress, so the included settings end up in it. Their paths
    // start at base_path or, without that, at the element around the include. The content is
    // handed over without any deciphering here.
    XmlParserHelper helper(m_operatorInProgress, basePath ? CLString(*basePath) : m_currentPath);
    helper.ParseDocument(content);
}

void OperatorManager::startElement(
    const CLFixedString &name, const CLGenericHashMap<CLString, CLFixedString> &attributes)
{
    // Text in front of a child element is dropped, so an element with children keeps just what
    // follows the last one.
    m_characterData.clear();
    switch (m_parseState) {
    case OPERATORS_BEFORE_ROOT:
        if (isNamed(name, u"operators")) {
            const CLFixedString *version = attribute(attributes, u"version");
            // Any other version, or none, makes the rest of the document ignored, and no profile
            // comes of it.
            m_parseState = version && *version == u"1" ? OPERATORS_BETWEEN_PROFILES : OPERATORS_IGNORING;
        }
        break;
    case OPERATORS_BETWEEN_PROFILES:
        if (isNamed(name, u"operator"))
            StartProfile(attributes);
        break;
    case OPERATORS_IN_PROFILE: {
        if (isNamed(name, u"operator"))
            break;
        const CLFixedString *xmlns = attribute(attributes, u"xmlns");
        // The namespace is read from the element's own xmlns attribute; an include that merely
        // inherits it is treated as an ordinary setting.
        if (isNamed(name, u"include") && xmlns && *xmlns == kXIncludeNamespace) {
            // Called before the step for the include element is added, so that m_currentPath still
            // names the element around it.
            Include(attributes);
            break;
        }
        // The step comes first, because the attributes are handed over under the path of their own
        // element. The return keeps the step from being added a second time below.
        XmlParserHelper::AppendStep(m_currentPath, name);
        XmlParserHelper::HandOverAttributes(m_operatorInProgress, m_currentPath, attributes);
        return;
    }
    default:
        break;
    }
    // Each start tag adds exactly one step, in every state, and endElement takes it off again;
    // otherwise the paths of later elements would be wrong.
    XmlParserHelper::AppendStep(m_currentPath, name);
}

void OperatorManager::endElement(const CLFixedString &name)
{
    if (m_parseState == OPERATORS_IN_PROFILE) {
        if (isNamed(name, u"operator")) {
            if (m_operatorInProgress) {
                FinishProfile();
                m_parseState = OPERATORS_BETWEEN_PROFILES;
            }
        } else {
            // Handed over before RemoveStep, while the path still names the element that ends.
            XmlParserHelper::HandOverText(m_operatorInProgress, m_currentPath, m_characterData);
        }
    }
    XmlParserHelper::RemoveStep(m_currentPath, name);
    // Keeps the text of this element from being counted as text of its parent.
    m_characterData.clear();
}

void OperatorManager::characterData(const char16_t *text, int length)
{
    // The parser may deliver the text of one element in several pieces, so they are gathered until
    // its end tag.
    m_characterData.append(CLString(text, length));
}
