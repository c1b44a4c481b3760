#pragma once

#include "EventRecorder.h"
#include "SippPeer.h"
#include "zorv.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

// A test with zorv initialised on the event recorder's callbacks, registered on
// demand at a sipp event server that is also the registrar.
class EventServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EventRecorder::reset();
        callbacks = EventRecorder::callbacks();
        ASSERT_EQ(initialize(&callbacks), ZORV_SUCCESS);
    }

    void TearDown() override
    {
        disconnect();
        EXPECT_EQ(zorv_wait_for_teardown(5000), ZORV_SUCCESS);
    }

    void registerAt(const SippPeer &server)
    {
        registerAt(server.port(), [&server] { return server.diagnostics(); });
    }

    // diagnostics: what to show when the registration fails.
    void registerAt(int port, const std::function<std::string()> &diagnostics)
    {
        std::string uri = "alice@127.0.0.1:" + std::to_string(port);
        std::u16string sipUri(uri.begin(), uri.end());
        ASSERT_EQ(zorv_register(u"alice", sipUri.c_str(), u"secret", u"lumadesk.test", u"", 0, 0, 0, u"PCMU", 0,
                      nullptr, 0, nullptr, nullptr),
            ZORV_SUCCESS);
        ASSERT_TRUE(ZorvRecorder::waitForConnectionEvents(1, 10000)) << diagnostics();
        ASSERT_EQ(ZorvRecorder::connectionEvents()[0].state, DEVICE_CONNECTED) << diagnostics();
    }

    zorv_softphone_callbacks callbacks {};
};
