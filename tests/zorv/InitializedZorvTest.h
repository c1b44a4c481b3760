#pragma once

#include "ZorvRecorder.h"
#include "zorv.h"

#include <gtest/gtest.h>

// A test with zorv initialised on the recorder's callbacks for its length.
class InitializedZorvTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZorvRecorder::reset();
        callbacks = ZorvRecorder::callbacks();
        ASSERT_EQ(initialize(&callbacks), ZORV_SUCCESS);
    }
    void TearDown() override { disconnect(); }

    zorv_softphone_callbacks callbacks {};
};
