#pragma once

#include <pj/pool.h>

#include <cstddef>

// The result records of the IP Centrex monitoring packages and the readers of their
// NOTIFY bodies: a colleague's presence indicators (PIDF with a person element), the
// state of a colleague's call (dialog-info) and message-waiting counts
// (application/simple-message-summary). Fixed-size records: nothing in a body can
// make them grow, and counts or lengths in a body are never trusted.
namespace sipext {

enum { kIpCentrexTextBytes = 256 };

// Activity: 2 busy, 1 away, 0 available, 3 anything else.
enum { kIpCentrexAvailable = 0, kIpCentrexAway = 1, kIpCentrexBusy = 2, kIpCentrexOtherActivity = 3 };

struct IpCentrexPresence
{
    int activity = kIpCentrexOtherActivity;
    bool dnd = false;
    bool followMe = false;
    bool callWaiting = false;
    bool secretaryScreening = false;
    bool absentReason = false;
    char note[kIpCentrexTextBytes] = {}; // NUL-terminated, cut to fit
};

// Call state: 0 nothing received, 1 anything else, 2 trying, 3 proceeding, 4 early,
// 5 confirmed, 6 terminated (state names compared exactly).
enum {
    kIpCentrexDialogNone = 0,
    kIpCentrexDialogOther,
    kIpCentrexDialogTrying,
    kIpCentrexDialogProceeding,
    kIpCentrexDialogEarly,
    kIpCentrexDialogConfirmed,
    kIpCentrexDialogTerminated
};

// Message classes in order, and the four counts of each.
enum { kMessageClasses = 6, kMessageCounts = 4 };
enum { kMessagesNew = 0, kMessagesOld = 1, kMessagesUrgentNew = 2, kMessagesUrgentOld = 3 };
extern const char *const kMessageClassNames[kMessageClasses];

struct MessageSummary
{
    bool waiting = false;
    char account[kIpCentrexTextBytes] = {}; // Message-Account, NUL-terminated, cut to fit
    unsigned counts[kMessageClasses][kMessageCounts] = {};
};

// A document whose root has a "tuple" and a "person" child (names matched by their
// ending, case ignored) replaces *presence and gives true; anything else leaves it
// alone and gives false.
bool readIpCentrexPresence(pj_pool_t *pool, const char *text, size_t length, IpCentrexPresence *presence);

// The state of the root's first "dialog" child; a dialog-info document without dialog
// describes an idle line and gives terminated. False (state untouched) for a body that
// is no XML or has no dialog state to read.
bool readIpCentrexDialogState(pj_pool_t *pool, const char *text, size_t length, int *state);

// Clears *summary, then reads its lines ("name: value"); unknown lines are skipped.
// False for a body over the size limit (the record stays cleared).
bool readMessageSummary(const char *text, size_t length, MessageSummary *summary);

} // namespace sipext
