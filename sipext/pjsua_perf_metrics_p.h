#pragma once

#include <pjsua-lib/pjsua.h>

// Shared by the voice-quality module's files.
namespace sipext {

// Takes the module's mutex; false (nothing taken) before the module started.
bool perfMetricsLock();
void perfMetricsUnlock();
// Under the module's mutex.
bool perfMetricsHasSession(pjsua_acc_id acc_id, int event_index);
// Forgets the calls' statistics; under the module's mutex.
void resetCallRecords();

} // namespace sipext
