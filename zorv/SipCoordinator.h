#pragma once

#include "AddressResolver.h"
#include "CLStatusCode.h"
#include "CLString.h"
#include "Call.h"
#include "CallReport.h"
#include "Connection.h"
#include "DialogInfo.h"
#include "DigestResponseCalculator.h"
#include "MessageWaitingIndication.h"
#include "Notify.h"
#include "zorv.h"

// The object side of zorv: creates the layer, removes it, and holds the one listener
// record through which zorv's callbacks reach the services. Each listener is owned
// by the service that installs it; the coordinator never deletes one, and an owner
// clears its slot before it deletes its listener. An adapter calls its listener
// after reading the slot: the slots of the call, connection and resolver reports
// hold process-long relays, and clearing or replacing the digest calculator or the
// dialog-info listener waits until its calls on other threads have returned (never
// clear one while holding what such a call needs).
//
// Threads: Initialize and DeleteInstance on the service that owns the stack; the
// slots are written by the services' Start and Stop on their threads and read by
// the callback adapters on the stack's threads and the zorv event thread. The
// instance lock guards the instance pointer, the record and the running calls
// of the two waited-for slots; it is held only to read or write a slot or to
// count a call, never while a listener runs.
class SipCoordinator
{
public:
    // With create and no instance: initializes zorv and makes the instance (null and
    // SC_UNKNOWN when zorv fails). With create and an instance: that instance and
    // SC_INVALID_ARGUMENT. Without create: the instance or null, success.
    static SipCoordinator *Initialize(bool create, CLStatusCode *out);
    // How long DeleteInstance waits by default for a registered stack's teardown
    // (the answer to its un-REGISTER, then the stack's destruction).
    static constexpr unsigned kTeardownWaitMs = 5000;

    // Disconnects zorv, waits for its teardown (zorv_wait_for_teardown, at most
    // teardownWaitMs or what a quit has left of its budget; an unanswered
    // un-REGISTER is given up then) and frees the
    // instance; afterwards no SIP stack thread runs, so the process may exit. False
    // (instance kept) when zorv refuses to disconnect or its teardown is still
    // running when the time is up (zorv_wait_for_teardown may then be called again
    // before the process exits). True when there is no instance.
    // Threads: the thread that owns the stack (the connectivity service's, or the
    // quitting main thread); never a zorv callback. Blocks for the wait.
    static bool DeleteInstance(unsigned teardownWaitMs = kTeardownWaitMs);

    // Waits up to the given time for the sound devices, which the stack lists on a
    // thread of its own after its start (the null device stands in meanwhile).
    // True once they are listed; false while they still are, or without a stack.
    // Threads: any but the GUI thread, which must not wait for the sound library.
    static bool WaitForSoundDevices(unsigned milliseconds);

    // Slot 0 of the existing instance; waits for the replaced calculator's calls.
    static void SetDigestResponseCalculator(DigestResponseCalculator *calculator);
    static DigestResponseCalculator *GetDigestResponseCalculator();

    void SetConnectionStateCallback(Connection::StateCallback *callback);
    void SetCallStateCallback(Call::StateCallback *callback);
    // Waits for the replaced listener's calls.
    void SetDialogInfoCallback(DialogInfo::DialogInfoCallback *callback);
    void SetAddressResolverCallback(AddressResolver::AddressResolverCallback *callback);
    void SetMwiCallback(MessageWaitingIndication::MwiCallback *callback);
    void SetCallReportCallback(CallReport::CallReportCallback *callback);
    void SetNotifyCallback(Notify::NotifyCallback *callback);
    Connection::StateCallback *GetConnectionStateCallback() const;
    Call::StateCallback *GetCallStateCallback() const;
    DialogInfo::DialogInfoCallback *GetDialogInfoCallback() const;
    AddressResolver::AddressResolverCallback *GetAddressResolverCallback() const;
    MessageWaitingIndication::MwiCallback *GetMwiCallback() const;
    CallReport::CallReportCallback *GetCallReportCallback() const;
    Notify::NotifyCallback *GetNotifyCallback() const;

    // The table given to zorv: one adapter per callback, queue events on the stack
    // thread.
    static const zorv_softphone_callbacks &SoftphoneCallbacks();

    struct Listeners
    {
        DigestResponseCalculator *digestResponseCalculator = nullptr;
        Connection::StateCallback *connectionState = nullptr;
        Call::StateCallback *callState = nullptr;
        DialogInfo::DialogInfoCallback *dialogInfo = nullptr;
        AddressResolver::AddressResolverCallback *addressResolver = nullptr;
        MessageWaitingIndication::MwiCallback *mwi = nullptr;
        CallReport::CallReportCallback *callReport = nullptr;
        Notify::NotifyCallback *notify = nullptr;
    };

    // A copy of the record of the instance (all null without one).
    static Listeners CurrentListeners();

private:
    SipCoordinator() = default;
    friend struct SipCoordinatorSlots;

    Listeners m_listeners; // instance lock
};

// The text of a zorv result code; "Unexpected error" outside 0 to 18. Static text.
const char16_t *ZorvErrorToString(int code);

// A name-addr as zorv hands it on ("display" <uri>, <uri>, or a bare URI) taken
// apart: the display name (a quoted one with its escapes resolved) and the URI
// without its angle brackets. After a quote that never closes there is no display name.
void SplitNameAddress(const CLString &text, CLString &displayName, CLString &uri);
// In place: the user part of a SIP or tel address ("Bob" <sip:1234@host;tag=x> -> 1234).
// Whatever the display name holds never counts.
void ExtractNumberFromUri(CLString &s);
// In place: an international number with "+" (00 and, with nationalZero, a single
// leading 0 replaced; with addCountryCode the country code put in front).
void NormalizeToE164(CLString &number, const CLString &countryCode, bool nationalZero, bool addCountryCode);
// In place: the address without brackets and parameters, with "@" and domain when it
// has no host.
void CompleteSipAddress(CLString &s, const CLString &domain);
// In place: without angle brackets and with the "sip:" scheme.
void EnsureSipScheme(CLString &s);
