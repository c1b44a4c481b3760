#pragma once

#include "CLList.h"
#include "CLString.h"
#include "CallsForwardingSettings.h"
#include "ClipInfo.h"

#include <QDateTime>
#include <QString>

// What the application server last reported of do-not-disturb and forwarding.
struct KsptFeatureState
{
    bool doNotDisturb = false;
    // Set when forwarding changed (by the user or a notification); invalid
    // again once the change has been announced.
    QDateTime forwardingChanged;
    CallsForwardingSettings unconditional;
    CallsForwardingSettings noAnswer;
    CallsForwardingSettings busy;
};

// The parts of the KS call back-end that need no SIP line: the feature state
// with the parser of the feature-event notification bodies, and the rule that
// formats an outgoing number for the calling-line identity.
//
// Threads: the GUI thread (the back-end hands every notification over first).
class KsptCallsServicePrivate
{
public:
    void Reset() { state = KsptFeatureState(); }

    // One body part of a feature-event NOTIFY, with or without its MIME headers.
    void processNotifyBody(const QString &body);

    // 1 unconditional, 2 on busy, any other on no answer.
    CallsForwardingSettings &Settings(int type);
    static bool SameSettings(const CallsForwardingSettings &a, const CallsForwardingSettings &b);

    // In place: a positive number put into the number format of the identity
    // the mode selects ("OFF", "USER" with clipId, or terminal types "FX"/"MB"
    // separated by commas). The formats come from the sign-in answer and are
    // filled only when they hold exactly one "%s" and no other directive.
    static void FormatANumber(
        CLString &number, const QString &mode, const CLString &clipId, const CLList<ClipInfo> *clips);

    KsptFeatureState state;
};
