#pragma once

#include "CLHashMap.h"
#include "CLStatusCode.h"
#include "CLString.h"
#include "Service.h"

class Communicator;
class StorageManager;

// The settings service (kSettingsServiceId): named text values in the settings tables of
// the storage service, one table per scope:
//   0 the global Settings table (key, value),
//   1 the global OPERATOR_SETTINGS table (operator_id, key, value),
//   2 the per-user Settings table (key, value; only while signed in).
// Booleans are stored as "true"/"false" and read back as true for "true" in
// any case; integers as decimal text, read back with toInteger (anything
// else reads as 0).
//
// Writes are fire-and-forget: their outcome is not reported. Reads and
// removals answer false on a storage failure; another scope than 0, 1 or 2
// fails like one.
//
// Threads: no lock of its own; each call is one statement on the storage
// service's connection, made from the start sequence's thread or the GUI thread.
class SettingsManager : public Service
{
public:
    enum Scope {
        SCOPE_GLOBAL = 0,
        SCOPE_OPERATOR = 1,
        SCOPE_USER = 2,
    };

    explicit SettingsManager(Communicator *communicator);
    ~SettingsManager() override;

    CLStatusCode Setup() override { return CLStatusCode(); }
    CLStatusCode Start() override { return CLStatusCode(); }
    CLStatusCode Stop() override { return CLStatusCode(); }

    void SetValue(int scope, const CLString &key, const CLString &value);
    void SetOperatorValue(int scope, const CLString &key, const CLString &operatorId, const CLString &value);
    void SetBool(int scope, const CLString &key, bool value);
    void SetOperatorBool(int scope, const CLString &key, const CLString &operatorId, bool value);
    void SetInt(int scope, const CLString &key, int value);
    void SetOperatorInt(int scope, const CLString &key, const CLString &operatorId, int value);

    // True, with the stored text in value, when the key has a non-NULL value;
    // otherwise false and value unchanged.
    bool GetValue(int scope, const CLString &key, CLString &value);
    bool GetOperatorValue(int scope, const CLString &key, const CLString &operatorId, CLString &value);
    // *value is written only when the text was found.
    bool GetBool(int scope, const CLString &key, bool *value);
    bool GetOperatorBool(int scope, const CLString &key, const CLString &operatorId, bool *value);
    bool GetInt(int scope, const CLString &key, int *value);
    bool GetOperatorInt(int scope, const CLString &key, const CLString &operatorId, int *value);

    bool HasValue(int scope, const CLString &key);
    bool HasOperatorValue(int scope, const CLString &key, const CLString &operatorId);
    // True also when nothing matched.
    bool RemoveValue(int scope, const CLString &key);
    bool RemoveOperatorValue(int scope, const CLString &key, const CLString &operatorId);

    // Every row of the scope's table into values (later rows win over earlier
    // ones and over what values held); values is not emptied first and stays
    // unchanged when the table cannot be read.
    bool LoadValues(int scope, CLHashMap<CLString> &values);
    // The same, only the rows of operatorId when it is not empty.
    bool LoadOperatorValues(int scope, CLHashMap<CLString> &values, const CLString &operatorId);

private:
    StorageManager *Storage() const;

    Communicator *m_communicator;
};
