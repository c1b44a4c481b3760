// zorv's sound levels, mute and speaker test on the running stack.

#include "InitializedZorvTest.h"
#include "PjprojectTsanSuppressions.h"
#include "ZorvRecorder.h"
#include "zorv.h"
#include "zorv_audio.h"

#include <gtest/gtest.h>

namespace {

using ZorvAudioTest = InitializedZorvTest;

} // namespace

// Levels travel as factors in 1/128 steps: most levels read back one lower.
TEST_F(ZorvAudioTest, LevelsReadBackOnTheStacksScale)
{
    struct Case
    {
        int set;
        int result;
        int readBack;
    } cases[]
        = {{0, 0, 0}, {50, 0, 50}, {75, 0, 75}, {100, 0, 100}, {60, 0, 59}, {99, 0, 98}, {101, 2, -1}, {-1, 2, -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.set);
        EXPECT_EQ(set_speaker_volume(c.set), c.result);
        EXPECT_EQ(set_micro_level(c.set), c.result);
        if (c.result != 0)
            continue;
        int speaker = -1;
        int micro = -1;
        ASSERT_EQ(get_speaker_volume(&speaker), 0);
        ASSERT_EQ(get_micro_level(&micro), 0);
        EXPECT_EQ(speaker, c.readBack);
        EXPECT_EQ(micro, c.readBack);
    }
}

TEST_F(ZorvAudioTest, UnmuteRestoresTheLevelLastSet)
{
    ASSERT_EQ(set_micro_level(80), 0);
    ASSERT_EQ(set_micro_mute(1), 0);
    int level = -1;
    ASSERT_EQ(get_micro_level(&level), 0);
    EXPECT_EQ(level, 0);
    EXPECT_EQ(set_micro_mute(2), ZORV_ERR_INVALID_PARAMS);
    ASSERT_EQ(set_micro_mute(0), 0);
    ASSERT_EQ(get_micro_level(&level), 0);
    EXPECT_EQ(level, 79);
    int tx = -1;
    int rx = -1;
    EXPECT_EQ(get_signal_level(&tx, &rx), 0);
    EXPECT_GE(tx, 0);
    EXPECT_GE(rx, 0);
}

TEST_F(ZorvAudioTest, SpeakerTestRefusesBadFilesAndStopsWithoutOne)
{
    EXPECT_EQ(start_audio_renderer_test(u"/nonexistent/sound-test.wav"), ZORV_ERR_NOT_FOUND);
    EXPECT_EQ(start_audio_renderer_test(std::u16string(256, u'a').c_str()), ZORV_ERR_INVALID_PARAMS);
    EXPECT_EQ(stop_audio_renderer_test(), 0);
    EXPECT_EQ(set_speaker_device(u"no such device"), ZORV_ERR_NOT_FOUND);
}
