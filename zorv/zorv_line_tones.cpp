// Each line's tone generators on the conference bridge: ring-back, busy and DTMF.
// They live from initialize to disconnect; the stack's callbacks use them under
// g_tonesLock, which is never held while something waits for a callback.

#include "zorv_p.h"

#include <pjmedia/tonegen.h>

#include <cstring>

using namespace zorv_internal;

namespace {

// Keeps three tone generators for each line plugged into the conference bridge, and makes them
// heard by connecting their slot to slot 0, the speaker, or to the call's slot. createLineTones
// fills the table, the functions that play, stop or query look their entry up through generator(),
// and destroyLineTones empties it. The pool pointer doubles as the sign that tones exist, so calls
// before creation or after destruction find no generator and do nothing or report failure. Playing
// only starts a tone; the bridge then draws the sound from the generator on its own.
struct Generator
{
    // A null port marks the entry as unused; the slot is valid only once the bridge has accepted
    // the port.
    pjmedia_port *port = nullptr;
    pjsua_conf_port_id slot = PJSUA_INVALID_ID;
};

// Not recursive: a function that holds it may call generator(), but none of the public functions
// below, which lock it again.
std::mutex g_tonesLock;
pj_pool_t *g_pool = nullptr; // g_tonesLock
// The second index is a LineTone, so the values of RingbackTone, BusyTone and DtmfTone must stay
// within 0 to 2.
Generator g_generators[ZORV_MAX_LINES][3]; // g_tonesLock

// g_tonesLock held; null when the tones are gone.
Generator *generator(int line, LineTone tone)
{
    if (!isLineIndex(line) || !g_pool)
        return nullptr;
    Generator &g = g_generators[line][tone];
    return g.port ? &g : nullptr;
}

// A second frequency of 0 gives a single tone. The volume stays 0, which the generator takes as
// its default loudness.
pjmedia_tone_desc tone(short frequency1, short frequency2, short onMs, short offMs)
{
    pjmedia_tone_desc t {};
    t.freq1 = frequency1;
    t.freq2 = frequency2;
    t.on_msec = onMs;
    t.off_msec = offMs;
    return t;
}

} // namespace

namespace zorv_internal {

pj_status_t createLineTones()
{
    std::lock_guard<std::mutex> lock(g_tonesLock);
    // 8 kHz mono frames of 20 ms; the bridge resamples to its own rate.
    const unsigned clockRate = 8000;
    // 8000 samples a second times 0.020 s is 160; change the rate or the frame time and this must
    // follow.
    const unsigned samplesPerFrame = 160;
    g_pool = pjsua_pool_create("zorv_line_tones", 4096, 1024);
    if (!g_pool)
        return PJ_ENOMEM;
    static const char *const kNames[3] = {"ringback", "busy", "dtmf"};
    for (int line = 0; line < ZORV_MAX_LINES; ++line) {
        for (int kind = 0; kind < 3; ++kind) {
            Generator &g = g_generators[line][kind];
            char name[32];
            std::snprintf(name, sizeof name, "%s%d", kNames[kind], line);
            pj_str_t portName = pj_str(name);
            pj_status_t status
                = pjmedia_tonegen_create2(g_pool, &portName, clockRate, 1, samplesPerFrame, 16, 0, &g.port);
            if (status == PJ_SUCCESS)
                status = pjsua_conf_add_port(g_pool, g.port, &g.slot);
            // Only the failing entry is undone here. The generators made before it and the pool
            // stay in place until destroyLineTones takes them.
            if (status != PJ_SUCCESS) {
                if (g.port)
                    pjmedia_port_destroy(g.port);
                g = Generator();
                return status;
            }
        }
    }
    return PJ_SUCCESS;
}

void destroyLineTones()
{
    Generator taken[ZORV_MAX_LINES][3];
    pj_pool_t *pool = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_tonesLock);
        // Ownership moves to the local copy and the table is cleared under the same lock, so a
        // callback that comes next finds no generator instead of one about to be destroyed. A
        // plain memory copy will do because Generator holds just a pointer and a number.
        std::memcpy(taken, g_generators, sizeof taken);
        for (auto &line : g_generators)
            for (Generator &g : line)
                g = Generator();
        pool = g_pool;
        g_pool = nullptr;
    }
    // Outside the lock: removing a port takes the stack's lock, under which a
    // callback may be waiting for g_tonesLock.
    for (auto &line : taken) {
        // The port leaves the bridge before it is destroyed, since the bridge would otherwise go
        // on reading from it; the pool goes last because the ports' memory comes from it. On a
        // second call everything is empty and nothing happens.
        for (Generator &g : line) {
            if (g.slot != PJSUA_INVALID_ID)
                pjsua_conf_remove_port(g.slot);
            if (g.port)
                pjmedia_port_destroy(g.port);
        }
    }
    if (pool)
        pj_pool_release(pool);
}

void playRingback(int line, bool ukCadence)
{
    std::lock_guard<std::mutex> lock(g_tonesLock);
    Generator *g = generator(line, RingbackTone);
    if (!g)
        return;
    if (pjsua_conf_connect(g->slot, 0) != PJ_SUCCESS)
        zorvLog(2, "on_call_state_cb: unable to connect ringback tone generator to speaker");
    // The UK pattern is 400 ms on, 200 off, 400 on, 2000 off, a cycle of 3 s; the plain one is 2 s
    // on and 4 s off, a cycle of 6 s. Both loop until stopRingback.
    pjmedia_tone_desc uk[2] = {tone(400, 450, 400, 200), tone(400, 450, 400, 2000)};
    pjmedia_tone_desc plain[1] = {tone(400, 0, 2000, 4000)};
    // The generator adds new tones behind those it already holds, so the old pattern is cleared
    // first; otherwise a repeated call would pile up cadences.
    pjmedia_tonegen_stop(g->port);
    pj_status_t status = ukCadence ? pjmedia_tonegen_play(g->port, 2, uk, PJMEDIA_TONEGEN_LOOP)
                                   : pjmedia_tonegen_play(g->port, 1, plain, PJMEDIA_TONEGEN_LOOP);
    if (status != PJ_SUCCESS)
        zorvLog(2, "on_call_state_cb: unable to play ringback tone (error_code=%d)", status);
}

void stopRingback(int line)
{
    std::lock_guard<std::mutex> lock(g_tonesLock);
    // Results are ignored, so a line that was not ringing can be stopped as well.
    if (Generator *g = generator(line, RingbackTone)) {
        pjmedia_tonegen_stop(g->port);
        pjsua_conf_disconnect(g->slot, 0);
    }
}

void playBusy(int line)
{
    std::lock_guard<std::mutex> lock(g_tonesLock);
    Generator *g = generator(line, BusyTone);
    if (!g)
        return;
    if (pjsua_conf_connect(g->slot, 0) != PJ_SUCCESS)
        zorvLog(2, "on_call_tsx_state_cb: unable to connect busy tone generator to speaker");
    // Three beeps of 500 ms on and 500 off without looping: the tone ends by itself after 3 s and
    // needs no stop function. The connection to the speaker stays.
    pjmedia_tone_desc busy[3] = {tone(450, 0, 500, 500), tone(450, 0, 500, 500), tone(450, 0, 500, 500)};
    pj_status_t status = pjmedia_tonegen_play(g->port, 3, busy, 0);
    if (status != PJ_SUCCESS)
        zorvLog(2, "on_call_tsx_state_cb: unable to play busy tone (error_code=%d)", status);
}

// Only makes the connection ahead of time; nothing sounds until playDigits hands over digits.
void connectDtmfToSpeaker(int line)
{
    std::lock_guard<std::mutex> lock(g_tonesLock);
    if (Generator *g = generator(line, DtmfTone)) {
        if (pjsua_conf_connect(g->slot, 0) != PJ_SUCCESS)
            zorvLog(2, "on_call_media_state_cb: unable to connect tone generator to speaker");
    }
}

// Returns once the digits are handed over, not when they have sounded. With intoCall the far end
// must hear them, so a missing call slot or failed connection is an error, whereas a failed
// speaker connection is only logged.
int playDigits(int line, const std::string &digits, bool intoCall)
{
    std::lock_guard<std::mutex> lock(g_tonesLock);
    Generator *g = generator(line, DtmfTone);
    if (!g) {
        zorvLog(1, "dial: unable to play dtmfs on the tone generator of line %d", line);
        return ZORV_ERR_NOT_FOUND;
    }
    if (pjsua_conf_connect(g->slot, 0) != PJ_SUCCESS)
        zorvLog(2, "dial: unable to connect tone generator to speaker");
    if (intoCall) {
        pjsua_conf_port_id callSlot = pjsua_call_get_conf_port(line);
        if (callSlot == PJSUA_INVALID_ID || pjsua_conf_connect(g->slot, callSlot) != PJ_SUCCESS) {
            zorvLog(1, "dial: unable to connect tone generator to line %d", line);
            return ZORV_ERR_NOT_FOUND;
        }
    }
    zorvLog(3, "dial: playing in band dtmfs");
    // The generator takes fewer than 32 digits at once (dial sends no more in band);
    // longer strings sent otherwise are heard locally as far as that goes.
    pjmedia_tone_digit list[PJMEDIA_TONEGEN_MAX_DIGITS] {};
    unsigned count = 0;
    // The + 1 keeps the count below the maximum: with room for 32, a string of 40 digits stops at
    // 31 and the rest is left out. Each digit takes 320 + 80 = 400 ms, so five last 2 s.
    for (; count < digits.size() && count + 1 < PJMEDIA_TONEGEN_MAX_DIGITS; ++count) {
        list[count].digit = digits[count];
        list[count].on_msec = 320;
        list[count].off_msec = 80;
    }
    if (pjmedia_tonegen_play_digits(g->port, count, list, 0) != PJ_SUCCESS) {
        // Digits only heard locally (sent by RFC 2833 or INFO) do not fail the dial.
        zorvLog(intoCall ? 1 : 2, "dial: unable to play dtmfs on the tone generator of line %d", line);
        return intoCall ? ZORV_ERR_NOT_FOUND : ZORV_SUCCESS;
    }
    return ZORV_SUCCESS;
}

// False also when the line is out of range or the tones are gone. It tells whether the generator
// is playing, not whether anyone hears it: a looping ring-back counts as playing until stopped.
bool lineTonePlaying(int line, LineTone tone)
{
    std::lock_guard<std::mutex> lock(g_tonesLock);
    Generator *g = generator(line, tone);
    return g && pjmedia_tonegen_is_busy(g->port);
}

} // namespace zorv_internal
