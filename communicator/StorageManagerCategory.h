#pragma once

#include "CLStatusCode.h"
#include "CLTableStatusCategory.h"

namespace fnk {
namespace manager_sc {

// The "storage_mngr" category: the storage manager's own error codes
// (negative). Every code from 0 up counts as success.
class StorageManagerCategory : public CLTableStatusCategory
{
public:
    StorageManagerCategory();

    QLatin1String name() const override;
};

} // namespace manager_sc
} // namespace fnk

enum StorageStatus : int {
    ERR_GLOBAL_DATABASE_NOT_FOUND = -3,
    ERR_DATA_MODEL_UPDATE_FAILED = -2,
    ERR_OUTDATED_DATA_MODEL = -1,
};

const fnk::manager_sc::StorageManagerCategory *GetStorageCategory();
// 0 gives the default success status; any other code that code in "storage_mngr".
CLStatusCode MakeStorageStatus(int code);
