/*
 * Forwards the configuration store's reads and writes to two services, one for settings and one
 * for table rows. Each operation first asks Settings() or Storage() for its service, then passes
 * its arguments on unchanged and keeps nothing itself. Because the service is looked up anew for
 * each call, no pointer to it outlives the call, and a service that appears later is picked up
 * without any notice to this object.
 */
#include "ServiceConfigurationStorage.h"

#include "Communicator.h"
#include "CommunicatorService.h"
#include "SettingsManager.h"
#include "StorageManager.h"

ServiceConfigurationStorage::ServiceConfigurationStorage(const CommunicatorService *service)
    : m_service(service)
{ }

SettingsManager *ServiceConfigurationStorage::Settings() const
{
    // The communicator itself may be missing, so it is tested before it is asked for a service;
    // either gap reaches the callers as null.
    Communicator *communicator = m_service->GetCommunicator();
    return communicator ? communicator->GetService<SettingsManager>(kSettingsServiceId) : nullptr;
}

StorageManager *ServiceConfigurationStorage::Storage() const
{
    Communicator *communicator = m_service->GetCommunicator();
    return communicator ? communicator->GetService<StorageManager>(kStorageServiceId) : nullptr;
}

bool ServiceConfigurationStorage::LoadValues(int scope, Values &out)
{
    // With no service the && stops before the load, so out keeps what the caller put there.
    SettingsManager *settings = Settings();
    return settings && settings->LoadValues(scope, out);
}

bool ServiceConfigurationStorage::LoadOperatorValues(int scope, Values &out, const CLString &operatorId)
{
    SettingsManager *settings = Settings();
    return settings && settings->LoadOperatorValues(scope, out, operatorId);
}

void ServiceConfigurationStorage::SetValue(int scope, const CLString &key, const CLString &value)
{
    // The write is dropped without a sign when there is no service: the method returns nothing, so
    // a caller can't tell.
    if (SettingsManager *settings = Settings())
        settings->SetValue(scope, key, value);
}

void ServiceConfigurationStorage::SetOperatorValue(
    int scope, const CLString &key, const CLString &operatorId, const CLString &value)
{
    // The key comes before the operator and the value last; all three are CLStrings, so the
    // compiler would accept a swapped order.
    if (SettingsManager *settings = Settings())
        settings->SetOperatorValue(scope, key, operatorId, value);
}

void ServiceConfigurationStorage::RemoveValue(int scope, const CLString &key)
{
    if (SettingsManager *settings = Settings())
        settings->RemoveValue(scope, key);
}

void ServiceConfigurationStorage::RemoveOperatorValue(int scope, const CLString &key, const CLString &operatorId)
{
    if (SettingsManager *settings = Settings())
        settings->RemoveOperatorValue(scope, key, operatorId);
}

bool ServiceConfigurationStorage::InsertOrReplace(int table, const Row &row)
{
    // False covers both a missing service and a failure reported by the storage, and callers can't
    // tell them apart.
    StorageManager *storage = Storage();
    return storage && storage->InsertOrReplace(table, row);
}

bool ServiceConfigurationStorage::UpdateWhere(int table, const CLStringList &keyColumns, const Row &row)
{
    StorageManager *storage = Storage();
    return storage && storage->UpdateWhere(table, keyColumns, row);
}

bool ServiceConfigurationStorage::DeleteWhere(int table, const Row &conditions)
{
    StorageManager *storage = Storage();
    return storage && storage->DeleteWhere(table, conditions);
}

bool ServiceConfigurationStorage::SelectRow(int table, const CLStringList &columns, Row &out, const Row &conditions)
{
    StorageManager *storage = Storage();
    return storage && storage->SelectRow(table, columns, out, conditions);
}

bool ServiceConfigurationStorage::SelectOrdered(int table, const CLStringList &columns, CLList<Row> &out,
    const CLString &orderColumn, const CLString &direction, const Row &conditions, int limit)
{
    StorageManager *storage = Storage();
    return storage && storage->SelectOrdered(table, columns, out, orderColumn, direction, conditions, limit);
}
