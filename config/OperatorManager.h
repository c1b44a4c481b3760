#pragma once

#include "CLList.h"
#include "CLStatusCode.h"
#include "CLString.h"
#include "CLStringList.h"
#include "CalledIdsMappingEntry.h"
#include "CommunicatorService.h"
#include "DialPlanEntry.h"
#include "OperatorListEntry.h"
#include "OperatorQuery.h"
#include "XMLParser.h"

class CLBuffer;
class ConfigurationManager;
class InstallSettings;
class Operator;

// The state of the operators document reader.
enum OperatorsParseState : int {
    OPERATORS_BEFORE_ROOT = 0,
    OPERATORS_BETWEEN_PROFILES = 1,
    OPERATORS_IN_PROFILE = 2,
    OPERATORS_IGNORING = 3,
};

// The operator service (kOperatorServiceId): reads the enciphered operators
// configuration at Setup, keeps one Operator per profile in it (in ascending
// order of name), selects the current operator (OpCo) and announces each
// selection with an OperatorEvent. Reads the operators XML itself, as the
// handler of its own parser.
//
// OpCo index: 0 "KS-PT", 1 "KS-UK", 2 "KS-ES", 3 "DI-DI" (ids compared
// ignoring case), 4 none.
//
// Threads: no lock. Setup runs on the thread that sets the services up;
// SetCurrentOperator there or on the GUI thread before the first sign-in; the
// queries on the GUI thread and the service-start thread. The profile list is
// filled once and never changes afterwards.
class OperatorManager : public CommunicatorService, public XMLParser, public OperatorQuery
{
public:
    enum OpCoIndex {
        OPCO_KS_PT = 0,
        OPCO_KS_UK = 1,
        OPCO_KS_ES = 2,
        OPCO_DI_DI = 3,
        OPCO_NONE = 4,
    };

    enum DocumentKind {
        DocumentEula = 0,
        DocumentHelp = 1,
    };

    // The values of the command-line options "-config" and "-opCo" (empty when
    // absent). install null: InstallSettings::Default(); not owned.
    OperatorManager(ServiceManager *owner, const CLString &configFileOption, const CLString &opCoOption,
        const InstallSettings *install = nullptr);
    ~OperatorManager() override;

    // Reads the operators configuration and selects the OpCo of "-opCo" or of
    // the stored setting. Success also when nothing is selected;
    // ERR_INVALID_CONFIG when no profile could be read.
    CLStatusCode Setup() override;
    // Fetches the operator's remote settings, applies and caches them; the
    // cache when no server gives a usable document. Blocks for the fetch.
    CLStatusCode Start() override;
    CLStatusCode Stop() override;

    // Makes the first profile of that OpCo current, reloads the operator layer
    // of the configuration and posts an OperatorEvent; false for an index
    // without a profile or when the reload fails.
    bool SetCurrentOperator(int opCoIndex);
    Operator *GetCurrentOperator() const { return m_currentOperator; }
    bool HasCurrentOperator() const { return m_currentOperator != nullptr; }
    // False without a current operator; else whether its OpCo is one of the four.
    bool GetCurrentOpCoIndex(int *out) const;
    bool IsCurrentOpCo(int opCoIndex) const override;
    // The first profile in list order of that OpCo; null when none.
    Operator *GetOperatorByOpCoIndex(int opCoIndex) const;
    // Exact comparison of the OpCo id.
    Operator *GetOperatorById(const CLString &opCoId) const;
    // The name of the profile whose OpCo id equals CM_PROP_CURRENT_OPERATOR exactly.
    bool GetCurrentOperatorName(CLString &out) const;
    int GetOperatorCount() const { return m_operators.count(); }
    // Empties out, then one entry per profile in list order.
    void ListOperators(CLList<OperatorListEntry> &out) const;
    static int OpCoIndexOf(const CLString &opCoId);

    // Appends the current profile's codec names; false without a current operator.
    bool GetAudioCodecs(CLStringList &out) const;
    bool SetAudioCodecs(const CLList<CLString> &codecs);
    bool SetDialPlan(const CLList<DialPlanEntry> &entries);
    bool SetCalledIdsMapping(const CLList<CalledIdsMappingEntry> &entries);

    // The installer's OpCo, else the profile whose language fits the system
    // locale; OPCO_NONE with SC_NOT_FOUND when neither gives one.
    int GetDefaultOpCoIndex(CLStatusCode *status);
    // The OpCo of the first profile whose language equals the locale name
    // ("pt_PT"), else ends with its country, else begins with its language;
    // OPCO_NONE with SC_NOT_FOUND when none does. status may be null.
    int OpCoIndexForLocale(const CLString &localeName, CLStatusCode *status) const;

    // One chunk of an operators document (a parser is made for the first);
    // after the final chunk the parser is freed and the result says whether
    // some profile was loaded.
    bool ParseChunk(const CLBuffer &chunk, bool final);

    // Where the EULA (kind 0) or the help (kind 1) of an OpCo is, for a
    // language; type receives the document type ("url" or a file suffix).
    bool GetDocumentLocation(int kind, int opCoIndex, const CLString &language, CLString &location, CLString *type);
    // An empty language means the current language (CM_PROP_CURRENT_LANGUAGE).
    bool GetEulaLocation(CLString &location, int opCoIndex, const CLString &language);
    bool GetCurrentEulaLocation(CLString &location, const CLString &language);
    bool GetCurrentDocumentLocation(int kind, CLString &location, CLString *type);
    bool GetDocumentLocationForOpCo(int kind, int opCoIndex, CLString &location, CLString *type);
    bool GetHelpLocation(CLString &location, CLString *type);

    // base + suffix, else base cut before its last character of cuts, and so
    // on, until a readable file is found; empty when none is.
    static CLString ResolveLocalizedFile(const CLString &base, const CLString &suffix, const CLString &cuts);

    void startElement(const CLFixedString &name, const CLGenericHashMap<CLString, CLFixedString> &attributes) override;
    void endElement(const CLFixedString &name) override;
    void characterData(const char16_t *text, int length) override;

    // Reads the remote settings cache and applies it: success, "SC_NOT_FOUND",
    // "SC_FORBIDDEN" (cannot be opened), "SC_NO_MEMORY" (cannot be read) or ERR_INVALID_CACHE.
    CLStatusCode LoadRemoteSettingsCache(const CLString &fileName);

private:
    // The cache in place of a document the servers did not give: WARN_CACHE_FALLBACK,
    // ERR_INVALID_CACHE, code when the settings are required, else WARN_NO_REMOTE_CONFIG.
    CLStatusCode RemoteSettingsFallback(const CLString &cacheFile, int code);
    // Property 65, or the primary adapter's while that is unset or all zeros.
    CLString MacAddressForRequest() const;
    ConfigurationManager *Configuration() const;
    CLString ApplicationDataDir() const;
    CLString ApplicationName() const;
    bool CurrentLanguage(CLString &out) const;
    CLStatusCode ReadConfigurationFile(const CLString &fileName);
    void StartProfile(const CLGenericHashMap<CLString, CLFixedString> &attributes);
    void FinishProfile();
    void Include(const CLGenericHashMap<CLString, CLFixedString> &attributes);
    int ReadInstallOperator(CLStatusCode *status) const;

    int m_parseState = OPERATORS_BEFORE_ROOT;
    CLList<Operator> m_operators;
    CLString m_configFileOption;
    CLString m_opCoOption;
    Operator *m_operatorInProgress = nullptr;
    Operator *m_currentOperator = nullptr;
    CLStringList m_characterData;
    CLString m_currentPath;
    bool m_documentInProgress = false;
    const InstallSettings *m_install;
};
