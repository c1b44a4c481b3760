#pragma once

#include "ConfigurationStorage.h"

class CommunicatorService;
class SettingsManager;
class StorageManager;

// The configuration store's rows in the program's databases: settings through
// the settings service (kSettingsServiceId), login history through the storage service
// (kStorageServiceId), both found through the Communicator of the given service at each call.
// Every operation fails (or does nothing) while a service is missing.
class ServiceConfigurationStorage : public ConfigurationStorage
{
public:
    // service is not owned; it outlives this object.
    explicit ServiceConfigurationStorage(const CommunicatorService *service);

    bool LoadValues(int scope, Values &out) override;
    bool LoadOperatorValues(int scope, Values &out, const CLString &operatorId) override;
    void SetValue(int scope, const CLString &key, const CLString &value) override;
    void SetOperatorValue(int scope, const CLString &key, const CLString &operatorId, const CLString &value) override;
    void RemoveValue(int scope, const CLString &key) override;
    void RemoveOperatorValue(int scope, const CLString &key, const CLString &operatorId) override;

    bool InsertOrReplace(int table, const Row &row) override;
    bool UpdateWhere(int table, const CLStringList &keyColumns, const Row &row) override;
    bool DeleteWhere(int table, const Row &conditions) override;
    bool SelectRow(int table, const CLStringList &columns, Row &out, const Row &conditions) override;
    bool SelectOrdered(int table, const CLStringList &columns, CLList<Row> &out, const CLString &orderColumn,
        const CLString &direction, const Row &conditions, int limit) override;

private:
    SettingsManager *Settings() const;
    StorageManager *Storage() const;

    const CommunicatorService *m_service;
};
