#pragma once

#include <pjsip.h>

// The lock of a subscription slot: the stack's global lock and, when the slot has a
// dialog, that dialog's lock too. Both are only tried, never waited for, up to 50
// times with growing sleeps, so a thread that holds a dialog lock and wants the global
// lock (the stack's callbacks) cannot deadlock with one doing the reverse.
//
// The stack's callbacks, which run with the dialog locked, take the global lock with
// PJSUA_LOCK to reach the same slot fields; every slot field is therefore read and
// written under the global lock.
namespace sipext {

class StackDialogLock
{
public:
    // dialogSlot is read under the global lock. operation names the caller in the
    // time-out log line.
    StackDialogLock(pjsip_dialog *const *dialogSlot, const char *operation);
    ~StackDialogLock();
    StackDialogLock(const StackDialogLock &) = delete;
    StackDialogLock &operator=(const StackDialogLock &) = delete;

    // PJ_SUCCESS, or PJ_ETIMEDOUT after 50 failed attempts.
    pj_status_t status() const { return m_status; }

private:
    pjsip_dialog *m_dialog = nullptr;
    bool m_global = false;
    pj_status_t m_status = PJ_ETIMEDOUT;
};

// The account's transport, route set, credentials and authentication preferences for
// a subscription dialog; global lock held.
void applyAccountToDialog(int accountId, pjsip_dialog *dlg);

} // namespace sipext
