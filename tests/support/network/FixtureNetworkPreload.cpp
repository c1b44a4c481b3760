#include "FixtureNetworkInfoSource.h"

// Preloaded into a program that a test starts as a process of its own: the
// program then answers network questions from the same fixture adapter as the
// test programs do, so that a sign-in works on a machine with loopback only.
namespace {

__attribute__((constructor)) void answerFromTheFixture()
{
    // Never freed: any thread of the program may ask until it ends.
    NetworkInfoSource::setSystem(new FixtureNetworkInfoSource(FixtureNetworkInfoSource::ethernetHost()));
}

} // namespace
