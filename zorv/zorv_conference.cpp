// The local conference: every confirmed call joined on the stack's bridge, members
// held and resumed together, and a conference of one ended.

#include "zorv_p.h"

#include <vector>

using namespace zorv_internal;

namespace {

// Builds and shrinks a conference out of calls that are already confirmed. Membership is the
// inConference flag on each line's record: starting sets it for the confirmed lines and bridges
// those with live media pair by pair, while a locally held line is asked to resume. Removal clears
// the flag, resumes the leaving line if it was held and puts remaining members with live media on
// hold. The public functions do this under the recursive API lock. The media value stored here is
// a snapshot from when the lines were collected; later requests do not change it.
struct ConfirmedLine
{
    int line;
    pjsua_call_media_status media;
};

// The lines whose session is confirmed, in line order, at most as many as the
// stack counts calls.
std::vector<ConfirmedLine> confirmedLines()
{
    std::vector<ConfirmedLine> lines;
    // Ends the scan early: with two calls counted, the loop stops after the second confirmed line
    // and never queries higher ones.
    unsigned limit = pjsua_call_get_count();
    for (int line = 0; line < ZORV_MAX_LINES && lines.size() < limit; ++line) {
        pjsua_call_info info;
        if (pjsua_call_is_active(line) && lockedCallInfo(line, info) == PJ_SUCCESS
            && info.state == PJSIP_INV_STATE_CONFIRMED)
            lines.push_back({line, info.media_status});
    }
    return lines;
}

// A nonzero result is the error to hand back, so callers can test and return it in one step. The
// thread is registered only once the stack is known to be ready, and before the caller's first
// stack call.
int checkReady()
{
    if (!isReady())
        return ZORV_ERR_NOT_INITIALIZED;
    registerThread();
    return state().registered ? ZORV_SUCCESS : ZORV_ERR_NOT_REGISTERED;
}

// A line whose info cannot be read yields the error status, so callers need no separate failure
// path.
pjsua_call_media_status mediaOf(int line)
{
    pjsua_call_info info;
    return lockedCallInfo(line, info) == PJ_SUCCESS ? info.media_status : PJSUA_CALL_MEDIA_ERROR;
}

} // namespace

int start_conference()
{
    std::lock_guard<std::recursive_mutex> lock(state().apiLock);
    if (int result = checkReady())
        return result;
    std::vector<ConfirmedLine> lines = confirmedLines();
    if (lines.size() < 2) {
        zorvLog(1, "start_conference: not enough calls to start a conference");
        return ZORV_ERR_NOT_ENOUGH_CALLS;
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        const ConfirmedLine &current = lines[i];
        lineRecord(current.line).inConference = true;
        if (current.media == PJSUA_CALL_MEDIA_LOCAL_HOLD) {
            // Its audio joins when the stack reports the media active again.
            zorvLog(3, "start_conference: sending resume call request to line %d", current.line);
            if (!sendHoldChange(current.line, false)) {
                zorvLog(1, "start_conference: unable to send resume call request to line %d", current.line);
                // Takes back membership from the first line up to and including the one that
                // failed.
                for (size_t k = 0; k <= i; ++k)
                    lineRecord(lines[k].line).inConference = false;
                return ZORV_ERR_SENDING_REQ;
            }
            continue;
        }
        reportLineState(current.line);
        if (!mediaUp(current.media))
            continue;
        for (const ConfirmedLine &other : lines) {
            if (other.line != current.line && lineRecord(other.line).inConference && mediaUp(other.media))
                bridgeLines(current.line, other.line, true);
        }
    }
    return ZORV_SUCCESS;
}

int can_start_conference()
{
    std::lock_guard<std::recursive_mutex> lock(state().apiLock);
    if (int result = checkReady())
        return result;
    std::vector<ConfirmedLine> lines = confirmedLines();
    if (lines.size() < 2)
        return ZORV_ERR_NOT_ENOUGH_CALLS;
    // One confirmed line outside the conference is enough; if all are members already, there is
    // nothing to add.
    for (const ConfirmedLine &line : lines) {
        if (!lineRecord(line.line).inConference)
            return ZORV_SUCCESS;
    }
    return ZORV_ERR_UNKNOWN;
}

int remove_from_conference(int line)
{
    if (!lineArgumentValid(line))
        return ZORV_ERR_INVALID_PARAMS;
    std::lock_guard<std::recursive_mutex> lock(state().apiLock);
    if (int result = checkCallLine("remove_from_conference", line, true))
        return result;
    LineRecord &record = lineRecord(line);
    if (!record.inConference) {
        zorvLog(1, "remove_from_conference: call line is not in the conference");
        return ZORV_ERR_BAD_LINE;
    }
    record.inConference = false;
    if (mediaHeld(mediaOf(line))) {
        zorvLog(3, "remove_from_conference: sending resume call request to line %d", line);
        if (!sendHoldChange(line, false)) {
            zorvLog(1, "remove_from_conference: unable to send resume call request to line %d", line);
            return ZORV_ERR_SENDING_REQ;
        }
    } else {
        reportLineState(line);
    }

    // Collected after the flag above was cleared, so the leaving line is not among them.
    std::vector<int> remaining;
    for (int other = 0; other < ZORV_MAX_LINES; ++other) {
        if (lineRecord(other).inConference)
            remaining.push_back(other);
    }
    // Removing one of three leaves two members that keep their flags; removing one of two leaves a
    // single line, which loses its flag too and ends the conference.
    bool onlyOne = remaining.size() == 1;
    for (int other : remaining) {
        if (onlyOne)
            lineRecord(other).inConference = false;
        if (mediaUp(mediaOf(other))) {
            zorvLog(3, "remove_from_conference: sending hold call request to line %d", other);
            if (!sendHoldChange(other, true)) {
                zorvLog(1, "remove_from_conference: unable to send hold call request to line %d", other);
                return ZORV_ERR_SENDING_REQ;
            }
        } else if (onlyOne) {
            reportLineState(other);
        }
        if (onlyOne)
            break;
    }
    return ZORV_SUCCESS;
}
