#pragma once

#include <pj/pool.h>

#include <cstddef>
#include <string>
#include <vector>

// Reading and writing the presence documents: PIDF tuples with their class, and
// watcher-information documents (RFC 3858).
namespace sipext {

// Tuple classes, one numbering for writing and reading: 0 none, 1 "presence",
// 2 "personal", 3 "team", 4 "business", 5 "public", kPidfClassUnknown any other name.
enum { kPidfClassNone = 0, kPidfClassPresence = 1, kPidfClassUnknown = 254 };
const char *pidfTupleClassName(int tupleClass); // null for none and unknown values
int pidfTupleClassValue(const std::string &name); // case ignored

struct PidfTuple
{
    std::string id;
    std::string contact;
    bool basicOpen = false;
    int tupleClass = kPidfClassNone;
};

// The tuples of a PIDF document, in order (at most kMaxPidfTuples); false for a
// document that is no PIDF, too large or nested too deeply.
enum { kMaxPidfTuples = 64 };
bool readPidf(pj_pool_t *pool, const char *text, size_t length, std::vector<PidfTuple> &tuples);

// A PIDF document with one tuple per entry, its class as an "rpid:class" element.
std::string writePidf(pj_pool_t *pool, const std::string &entity, const std::vector<PidfTuple> &tuples);

struct Watcher
{
    std::string uri;
    std::string displayName;
    int status = 0; // 1 pending, 2 active, 3 waiting, 4 terminated, 0 other (exact match)
    int event = 0; // 1 subscribe .. 8 noresource, 0 other
};

struct WatcherInfo
{
    std::string resource;
    std::vector<Watcher> watchers; // at most kMaxWatchers, in document order
};
enum { kMaxWatchers = 256 };

bool readWatcherInfo(pj_pool_t *pool, const char *text, size_t length, WatcherInfo &info);

} // namespace sipext
