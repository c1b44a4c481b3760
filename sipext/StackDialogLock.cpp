// The try-and-retry lock of a subscription slot and the account settings of its dialog.

#include "StackDialogLock.h"

#include <pjsua-lib/pjsua.h>
#include <pjsua-lib/pjsua_internal.h>

namespace sipext {

namespace {
// Takes the global lock and then the slot's dialog lock by trying each, and copies an account's
// settings onto a dialog. The constructor sets its members after both tries succeed, so the
// destructor releases exactly what was acquired. Callers have to check status() before they touch
// the slot.
const char kSender[] = "StackDialogLock";
}

StackDialogLock::StackDialogLock(pjsip_dialog *const *dialogSlot, const char *operation)
{
    enum { kMaxAttempts = 50 };
    for (unsigned attempt = 0; attempt < kMaxAttempts; ++attempt) {
        if (PJSUA_TRY_LOCK() != PJ_SUCCESS) {
            // Attempts 0 to 9 sleep 0 ms, 10 to 19 sleep 1 ms, and so on up to 4 ms: about 100 ms
            // in all.
            pj_thread_sleep(attempt / 10);
            continue;
        }
        pjsip_dialog *dlg = *dialogSlot;
        if (dlg && pjsip_dlg_try_inc_lock(dlg) != PJ_SUCCESS) {
            // The global lock goes back before the sleep, so that the dialog's holder can take it
            // and finish.
            PJSUA_UNLOCK();
            pj_thread_sleep(attempt / 10);
            continue;
        }
        m_global = true;
        m_dialog = dlg;
        m_status = PJ_SUCCESS;
        return;
    }
    PJ_LOG(1, (kSender, "Timed-out trying to acquire PJSUA mutex (possibly system has deadlocked) in %s", operation));
}

StackDialogLock::~StackDialogLock()
{
    if (m_dialog)
        pjsip_dlg_dec_lock(m_dialog);
    if (m_global)
        PJSUA_UNLOCK();
}

void applyAccountToDialog(int accountId, pjsip_dialog *dlg)
{
    pjsua_acc *account = &pjsua_var.acc[accountId];
    if (account->cfg.transport_id != PJSUA_INVALID_ID) {
        pjsip_tpselector selector;
        pjsua_init_tpselector(account->cfg.transport_id, &selector);
        pjsip_dlg_set_transport(dlg, &selector);
    }
    if (!pj_list_empty(&account->route_set))
        pjsip_dlg_set_route_set(dlg, &account->route_set);
    if (account->cred_cnt)
        pjsip_auth_clt_set_credentials(&dlg->auth_sess, account->cred_cnt, account->cred);
    pjsip_auth_clt_set_prefs(&dlg->auth_sess, &account->cfg.auth_pref);
}

} // namespace sipext
