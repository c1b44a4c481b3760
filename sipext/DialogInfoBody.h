#pragma once

#include <pj/pool.h>

#include <cstddef>

// The state of the watched line read from an application/dialog-info+xml body.
namespace sipext {

// 0 none, 1 trying, 2 proceeding, 3 early, 4 confirmed, 5 terminated.
enum DialogInfoState {
    kDialogNone = 0,
    kDialogTrying,
    kDialogProceeding,
    kDialogEarly,
    kDialogConfirmed,
    kDialogTerminated
};

enum class DialogInfoReading {
    State, // *state holds the first dialog's state
    Idle, // a valid document without dialog element: nothing happens on the line
    NoState, // the first dialog carries no state
    Bad, // not dialog-info, an unknown state, too large or too deeply nested
};

// Parses a copy of the text in pool.
DialogInfoReading readDialogInfo(pj_pool_t *pool, const char *text, size_t length, int *state);

} // namespace sipext
