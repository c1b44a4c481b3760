#include "StorageManagerCategory.h"

namespace fnk {
namespace manager_sc {

QLatin1String StorageManagerCategory::name() const
{
    return QLatin1String("storage_mngr");
}

QLatin1String StorageManagerCategory::message(int code, bool *hasArgument) const
{
    const char *text = nullptr;
    switch (code) {
    case ERR_GLOBAL_DATABASE_NOT_FOUND:
        text = "Settings DB not found (ERR_GLOBAL_DATABASE_NOT_FOUND)";
        break;
    case ERR_DATA_MODEL_UPDATE_FAILED:
        text = "Could not update DB (ERR_DATA_MODEL_UPDATE_FAILED)";
        break;
    case ERR_OUTDATED_DATA_MODEL:
        text = "Data model outdated (ERR_OUTDATED_DATA_MODEL)";
        break;
    default:
        return defaultMessage(code, hasArgument);
    }
    if (hasArgument)
        *hasArgument = false;
    return QLatin1String(text);
}

} // namespace manager_sc
} // namespace fnk

const fnk::manager_sc::StorageManagerCategory *GetStorageCategory()
{
    static const fnk::manager_sc::StorageManagerCategory category;
    return &category;
}

CLStatusCode MakeStorageStatus(int code)
{
    return makeStatusCode(code, GetStorageCategory());
}
