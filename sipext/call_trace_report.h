#pragma once

// The text report of a call's media trace, written compressed (gzip) into a file.

#include "call_trace.h"

#include <atomic>

// Writes the report of ctx as a gzip file name inside the folder dirfd. The file is
// created anew (never an existing file, never through a link) with mode 0600, and
// removed again on any failure, so it exists only once complete and flushed to disk.
// stop (may be null) is checked between records: once set, the writing ends and the
// file is removed. Returns 0, else an errno value (ECANCELED when stopped). Reads
// the context without a lock: the caller owns it.
int call_trace_write_report(const call_trace_ctx *ctx, int dirfd, const char *name, const std::atomic<bool> *stop);
