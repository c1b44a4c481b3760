/*
 * Registers and unregisters a line for a test, each time waiting for one more connection event
 * than there was before the call. An ASSERT that fails ends only the helper, so a caller that must
 * stop has to check for the failure itself.
 */
#pragma once

// The line registered at a sipp network on 127.0.0.1 (alice / secret, no proxy) and
// unregistered again, with the connection states waited for.

#include "SippPeer.h"
#include "ZorvRecorder.h"
#include "zorv.h"

#include <gtest/gtest.h>

#include <string>

inline void registerLineAt(const SippPeer &network, int dtmfMask = 0)
{
    // Read before the call, so an event that comes at once is still counted.
    size_t before = ZorvRecorder::connectionEvents().size();
    std::string address = "alice@127.0.0.1:" + std::to_string(network.port());
    std::u16string uri(address.begin(), address.end());
    ASSERT_EQ(zorv_register(u"alice", uri.c_str(), u"secret", u"lumadesk.test", u"", 0, dtmfMask, 0, u"PCMU PCMA", 0,
                  nullptr, 0, nullptr, nullptr),
        ZORV_SUCCESS);
    ASSERT_TRUE(ZorvRecorder::waitForConnectionEvents(before + 1, 8000)) << network.diagnostics();
    ASSERT_EQ(ZorvRecorder::connectionEvents().back().state, DEVICE_CONNECTED);
}

inline void unregisterLineFrom(SippPeer &network)
{
    size_t before = ZorvRecorder::connectionEvents().size();
    ASSERT_EQ(unregister(), ZORV_SUCCESS);
    ASSERT_TRUE(ZorvRecorder::waitForConnectionEvents(before + 1, 8000));
    EXPECT_EQ(network.wait(10000), 0) << network.diagnostics();
}
