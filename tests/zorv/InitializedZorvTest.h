#pragma once

#include "ZorvRecorder.h"
#include "zorv.h"
#include "zorv_audio.h"

#include <gtest/gtest.h>

// A test with zorv initialised on the recorder's callbacks for its length, its
// sound devices listed.
class InitializedZorvTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZorvRecorder::reset();
        callbacks = ZorvRecorder::callbacks();
        ASSERT_EQ(initialize(&callbacks), ZORV_SUCCESS);
        ASSERT_EQ(zorv_wait_for_sound_devices(30000), ZORV_SUCCESS);
    }
    void TearDown() override { disconnect(); }

    zorv_softphone_callbacks callbacks {};
};
