/*
 * Turns storage error numbers into statuses whose texts come from one table, reached through a
 * single shared category object.
 */
#include "StorageManagerCategory.h"

namespace fnk {
namespace manager_sc {

namespace {

// A new StorageStatus value needs its own row here, since the constructor passes the base class
// only this table.
const CLTableStatusCategory::Entry kMessages[] = {
    {ERR_GLOBAL_DATABASE_NOT_FOUND, "Settings DB not found (ERR_GLOBAL_DATABASE_NOT_FOUND)"},
    {ERR_DATA_MODEL_UPDATE_FAILED, "Could not update DB (ERR_DATA_MODEL_UPDATE_FAILED)"},
    {ERR_OUTDATED_DATA_MODEL, "Data model outdated (ERR_OUTDATED_DATA_MODEL)"},
};

} // namespace

StorageManagerCategory::StorageManagerCategory()
    : CLTableStatusCategory(kMessages)
{ }

QLatin1String StorageManagerCategory::name() const
{
    return QLatin1String("storage_mngr");
}

} // namespace manager_sc
} // namespace fnk

const fnk::manager_sc::StorageManagerCategory *GetStorageCategory()
{
    // Built on the first call, thread-safely, and kept until exit; callers must not delete it.
    static const fnk::manager_sc::StorageManagerCategory category;
    return &category;
}

CLStatusCode MakeStorageStatus(int code)
{
    return makeStatusCode(code, GetStorageCategory());
}
