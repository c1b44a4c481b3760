#pragma once

#include "CLGenericHashMap.h"
#include "CLInteger.h"
#include "CLList.h"
#include "CLString.h"
#include "CalledIdsMappingEntry.h"
#include "DialPlanEntry.h"
#include "DiallingCodes.h"

class Communicator;
class ContactRepository;
class OperatorPrivate;

// The profile ids above the configuration properties, set by the constructors.
enum OperatorProfileProperty : int {
    OP_PROP_NAME = 259,
    OP_PROP_OPCO_ID = 260,
    OP_PROP_LANGUAGE = 261,
    OP_PROP_CONFIG_URL = 265,
    OP_PROP_DEFAULT = 267,
};

// One operator profile (OpCo): the values of one "operator" element of the
// operators configuration, the codec list, the dial plan and called-ids rules
// (filled by the remote settings) and the LDAP repositories.
//
// No lock: built on the thread that sets the services up, changed by the
// remote settings before the services that read it start.
class Operator
{
public:
    enum ConfigType {
        ConfigLocal = 0,
        ConfigRemote = 1,
    };

    typedef CLGenericHashMap<CLInteger, CLString> PropertyMap;

    // A remote profile (config type 1) with its configuration URL.
    Operator(const CLString &name, const CLString &defaultText, const CLString &language, const CLString &opCoId,
        int configType, const CLString &configUrl, Communicator *communicator);
    // A local profile (config type 0).
    Operator(const CLString &name, const CLString &defaultText, const CLString &language, const CLString &opCoId,
        int configType, Communicator *communicator);
    ~Operator();
    Operator(const Operator &) = delete;
    Operator &operator=(const Operator &) = delete;

    // One value of the profile: the codec list and the LDAP settings take
    // theirs (88, 159, 160, 162-183), every other id is kept as a copy.
    void SetProperty(int id, const CLString &value);
    const PropertyMap &GetProperties() const;

    // The values of 259, 260, 261 and 265; null when absent.
    const CLString *GetName() const;
    const CLString *GetId() const;
    const CLString *GetLanguage() const;
    const CLString *GetConfigUrl() const;
    // 267 is "true", letter case ignored.
    bool IsDefault() const;
    bool IsRemoteConfig() const;

    const CLList<CLString> &GetAudioCodecs() const;
    void SetAudioCodecs(const CLList<CLString> &codecs);
    const CLList<DialPlanEntry> &GetDialPlan() const;
    void SetDialPlan(const CLList<DialPlanEntry> &entries);
    const CLList<CalledIdsMappingEntry> &GetCalledIdsMapping() const;
    void SetCalledIdsMapping(const CLList<CalledIdsMappingEntry> &entries);

    // By the OpCo id, compared exactly; "990", "", "00" for any other id.
    DiallingCodes GetDiallingCodes() const;
    // The finished repositories, borrowed, in the map's order (not the file's).
    const CLList<ContactRepository> &GetLdapRepositories() const;
    // Some dial-plan rule writes the access code ("\e").
    bool DialPlanUsesAccessCode() const;

private:
    OperatorPrivate *d;
};
