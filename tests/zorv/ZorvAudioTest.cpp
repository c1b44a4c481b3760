// zorv's sound devices, levels, mute, key tone, ringing and speaker test on the
// running stack, checked on what fake sound devices received.

#include "FakeAudioDevices.h"
#include "InitializedZorvTest.h"
#include "PjprojectTsanSuppressions.h"
#include "PlantedJackSocket.h"
#include "ScopedEnvironment.h"
#include "ZorvRecorder.h"
#include "zorv.h"
#include "zorv_audio.h"
#include "zorv_jack.h"
#include "zorv_p.h"

#include <pjsua-lib/pjsua_internal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>
#include <unistd.h>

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

namespace {

const std::string kMicrophone = "Fake Microphone";
const std::string kSpeaker1 = "Fake Speaker 1";
const std::string kSpeaker2 = "Fake Speaker 2";
const std::string kSpeaker3 = "Fake Speaker 3";
const std::string kHeadset = "Fake Headset";
const std::vector<std::string> kPlayback = {kSpeaker1, kSpeaker2, kSpeaker3, kHeadset};
constexpr double kRingHz = 440.0;

std::u16string wide(const std::string &text)
{
    return std::u16string(text.begin(), text.end());
}

std::u16string takeText(char16_t *text)
{
    std::u16string copy = text ? std::u16string(text) : std::u16string();
    std::free(text);
    return copy;
}

// A mono 16-bit WAV file of a steady tone.
void writeToneWav(const std::string &path, double hz, unsigned rate, double seconds)
{
    const uint32_t samples = static_cast<uint32_t>(rate * seconds);
    std::vector<int16_t> data(samples);
    for (uint32_t i = 0; i < samples; ++i)
        data[i] = static_cast<int16_t>(10000.0 * std::sin(2.0 * M_PI * hz * i / rate));
    std::ofstream out(path, std::ios::binary);
    auto put32 = [&](uint32_t v) { out.write(reinterpret_cast<const char *>(&v), 4); };
    auto put16 = [&](uint16_t v) { out.write(reinterpret_cast<const char *>(&v), 2); };
    out.write("RIFF", 4);
    put32(36 + samples * 2);
    out.write("WAVEfmt ", 8);
    put32(16);
    put16(1);
    put16(1);
    put32(rate);
    put32(rate * 2);
    put16(2);
    put16(16);
    out.write("data", 4);
    put32(samples * 2);
    out.write(reinterpret_cast<const char *>(data.data()), samples * 2);
}

// zorv on the fake sound devices: four playback devices (one of them the headset,
// which also captures) and a microphone; every capture device hears 1000 Hz.
class ZorvFakeDevicesTest : public InitializedZorvTest
{
protected:
    void SetUp() override
    {
        InitializedZorvTest::SetUp();
        devices.setDeliveryLock(&zorv_internal::state().apiLock);
        ASSERT_TRUE(devices.install());
        wavFile = ::testing::TempDir() + "ring-" + std::to_string(getpid()) + ".wav";
        writeToneWav(wavFile, kRingHz, 8000, 1.0);
    }
    void TearDown() override
    {
        InitializedZorvTest::TearDown();
        std::remove(wavFile.c_str());
    }

    // What the devices receive from now on, after the bridges settled. A ring output
    // still holds what its splitter buffered (up to PJMEDIA_SOUND_BUFFER_COUNT frames):
    // each device first plays that out. Counted in frames played, not in time, since a
    // loaded machine starves a device's thread.
    void listenAfresh()
    {
        constexpr size_t kBufferedFrames = PJMEDIA_SOUND_BUFFER_COUNT + 2;
        waitForEveryPlayingDevice(kBufferedFrames);
        waitForEveryPlayingDevice(20);
    }
    // The wait only catches a device that stopped playing: on a loaded machine a
    // device's thread may take seconds for a few frames.
    void waitForEveryPlayingDevice(size_t frames)
    {
        devices.clearRecordings();
        for (const std::string &name : kPlayback) {
            if (devices.openStreams(name) > 0) {
                EXPECT_TRUE(devices.waitForFrames(name, frames, 10000)) << name << " played no " << frames << " frames";
            }
        }
    }
    bool hears(const std::string &device, double hz) { return devices.toneShare(device, hz) > 0.3; }
    // The same, allowing a loaded machine up to three seconds to start the player.
    bool hearsSoon(const std::string &device, double hz)
    {
        for (int i = 0; i < 60 && !hears(device, hz); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return hears(device, hz);
    }

    FakeAudioDevices devices {
        {{kMicrophone, 1, 0}, {kSpeaker1, 0, 1}, {kSpeaker2, 0, 1}, {kSpeaker3, 0, 1}, {kHeadset, 1, 1}}};
    std::string wavFile;
};

} // namespace

TEST_F(ZorvFakeDevicesTest, ListsAndChoosesDevicesByName)
{
    char16_t *list = nullptr;
    ASSERT_EQ(get_micro_devices(&list), 0);
    EXPECT_EQ(takeText(list), wide(kMicrophone + "\t" + kHeadset));
    ASSERT_EQ(get_speaker_devices(&list), 0);
    EXPECT_EQ(takeText(list), wide(kSpeaker1 + "\t" + kSpeaker2 + "\t" + kSpeaker3 + "\t" + kHeadset));

    // Letter case and blanks around the name do not matter; a microphone is no speaker.
    EXPECT_EQ(set_speaker_device(u"  fake speaker 3 "), 0);
    EXPECT_EQ(set_micro_device(u"FAKE HEADSET"), 0);
    char16_t *name = nullptr;
    ASSERT_EQ(get_speaker_device(&name), 0);
    EXPECT_EQ(takeText(name), wide(kSpeaker3));
    ASSERT_EQ(get_micro_device(&name), 0);
    EXPECT_EQ(takeText(name), wide(kHeadset));
    EXPECT_EQ(devices.openStreams(kSpeaker3), 1);
    EXPECT_EQ(set_speaker_device(wide(kMicrophone).c_str()), ZORV_ERR_NOT_FOUND);
    EXPECT_EQ(set_speaker_device(std::u16string(65, u'a').c_str()), ZORV_ERR_NOT_FOUND);

    EXPECT_EQ(zorv_set_speaker_and_micro_devices(u"fake speaker 2", u"fake microphone"), 0);
    ASSERT_EQ(get_speaker_device(&name), 0);
    EXPECT_EQ(takeText(name), wide(kSpeaker2));
    EXPECT_EQ(devices.openStreams(kSpeaker3), 0);
    EXPECT_EQ(zorv_set_speaker_and_micro_devices(u"fake speaker 2", u"no such microphone"), ZORV_ERR_NOT_FOUND);
}

TEST_F(ZorvFakeDevicesTest, LoopbackLevelAndMuteReachTheSpeaker)
{
    ASSERT_EQ(zorv_set_speaker_and_micro_devices(wide(kHeadset).c_str(), wide(kMicrophone).c_str()), 0);
    ASSERT_EQ(start_audio_loopback(), 0);
    listenAfresh();
    EXPECT_TRUE(hears(kHeadset, FakeAudioDevices::kCaptureToneHz))
        << devices.peak(kHeadset) << " " << devices.toneShare(kHeadset, FakeAudioDevices::kCaptureToneHz);
    const int fullPeak = devices.peak(kHeadset);

    ASSERT_EQ(set_speaker_volume(25), 0);
    listenAfresh();
    EXPECT_LT(devices.peak(kHeadset), fullPeak * 3 / 4);
    EXPECT_GT(devices.peak(kHeadset), fullPeak / 4);

    ASSERT_EQ(set_speaker_mute(1), 0);
    listenAfresh();
    EXPECT_EQ(devices.peak(kHeadset), 0);
    ASSERT_EQ(set_speaker_mute(0), 0);
    int volume = -1;
    ASSERT_EQ(get_speaker_volume(&volume), 0);
    EXPECT_EQ(volume, 25);

    ASSERT_EQ(set_micro_mute(1), 0);
    listenAfresh();
    EXPECT_EQ(devices.peak(kHeadset), 0);
    ASSERT_EQ(set_micro_mute(0), 0);
    listenAfresh();
    EXPECT_TRUE(hears(kHeadset, FakeAudioDevices::kCaptureToneHz));

    ASSERT_EQ(stop_audio_loopback(), 0);
    listenAfresh();
    EXPECT_EQ(devices.peak(kHeadset), 0);
}

TEST_F(ZorvFakeDevicesTest, KeyToneSoundsTheDigitsFrequencies)
{
    ASSERT_EQ(set_speaker_device(wide(kHeadset).c_str()), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    devices.clearRecordings();
    ASSERT_EQ(zorv_play_keytone(u'1'), 0);
    // A second key cuts the first one short.
    ASSERT_EQ(zorv_play_keytone(u'9'), 0);
    devices.waitForFrames(kHeadset, 25, 2000);
    // The two frequencies of "9" share the energy; those of "1" have next to none.
    EXPECT_GT(devices.toneShare(kHeadset, 1477.0), 0.25);
    EXPECT_GT(devices.toneShare(kHeadset, 852.0), 0.25);
    EXPECT_LT(devices.toneShare(kHeadset, 1209.0), 0.05);
    EXPECT_LT(devices.toneShare(kHeadset, 697.0), 0.05);
    EXPECT_EQ(zorv_play_keytone(u'x'), ZORV_ERR_NOT_FOUND);
    EXPECT_EQ(zorv_play_keytone(u'\u00e9'), ZORV_ERR_NOT_FOUND);
}

TEST_F(ZorvFakeDevicesTest, RingsOnTheDevicesOfTheRingList)
{
    struct Case
    {
        std::u16string list;
        std::vector<std::string> ringing;
    } cases[] = {
        // Every device but the first.
        {u"*", {kSpeaker2, kSpeaker3, kHeadset}},
        // Fewer than three named: the bridge's own device, the system default (the
        // first device that both captures and plays).
        {u"", {kHeadset}},
        {u"Fake Speaker 2\tFake Speaker 3", {kHeadset}},
        {u"Fake Speaker 3\tFake Speaker 2\tFake Headset", {kSpeaker2, kHeadset}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.list.begin(), c.list.end()));
        ASSERT_EQ(set_ring_devices(c.list.c_str()), 0);
        char16_t *stored = nullptr;
        ASSERT_EQ(get_ring_devices(&stored), 0);
        EXPECT_EQ(takeText(stored), c.list);
        ASSERT_EQ(ring_on_devices(0, wide(wavFile).c_str(), 1), 0);
        listenAfresh();
        for (const std::string &name : kPlayback) {
            const bool expected = std::find(c.ringing.begin(), c.ringing.end(), name) != c.ringing.end();
            EXPECT_EQ(expected ? hearsSoon(name, kRingHz) : hears(name, kRingHz), expected)
                << name << " share " << devices.toneShare(name, kRingHz) << " peak " << devices.peak(name);
        }
        ASSERT_EQ(stop_ringing(0), 0);
        listenAfresh();
        for (const std::string &name : kPlayback)
            EXPECT_EQ(devices.peak(name), 0) << name;
    }
}

TEST_F(ZorvFakeDevicesTest, RingingFollowsTheSpeakerMuteAndLeavesOnePlayerPerSlot)
{
    ASSERT_EQ(set_ring_devices(u"*"), 0);
    ASSERT_EQ(ring_on_devices(1, wide(wavFile).c_str(), 1), 0);
    ASSERT_EQ(ring_on_devices(1, wide(wavFile).c_str(), 1), 0);
    listenAfresh();
    EXPECT_TRUE(hearsSoon(kSpeaker2, kRingHz));

    ASSERT_EQ(set_speaker_mute(1), 0);
    listenAfresh();
    EXPECT_EQ(devices.peak(kSpeaker2), 0);
    ASSERT_EQ(set_speaker_mute(0), 0);
    listenAfresh();
    EXPECT_TRUE(hearsSoon(kSpeaker2, kRingHz));

    // One stop silences the slot: ringing it twice left no second player behind.
    ASSERT_EQ(stop_ringing(1), 0);
    listenAfresh();
    EXPECT_EQ(devices.peak(kSpeaker2), 0);

    EXPECT_EQ(ring_on_devices(5, wide(wavFile).c_str(), 1), ZORV_ERR_INVALID_PARAMS);
    EXPECT_EQ(ring_on_devices(-1, wide(wavFile).c_str(), 1), ZORV_ERR_INVALID_PARAMS);
    EXPECT_EQ(ring_on_devices(4, nullptr, 1), ZORV_ERR_INVALID_PARAMS);
    EXPECT_EQ(stop_ringing(7), 0);
    EXPECT_EQ(stop_ringing(8), ZORV_ERR_INVALID_PARAMS);
    EXPECT_EQ(set_ring_devices(std::u16string(260, u'a').c_str()), ZORV_ERR_INVALID_PARAMS);
    EXPECT_EQ(set_ring_devices(nullptr), ZORV_ERR_INVALID_PARAMS);
}

// A ring file that cannot be opened (missing, not a WAV file, a folder) still rings,
// with the built-in tone, and the log names each such file once.
TEST_F(ZorvFakeDevicesTest, AnUnreadableRingFileRingsWithTheBuiltInTone)
{
    const std::string notWav = ::testing::TempDir() + "zorv-not-a-ring-" + std::to_string(getpid()) + ".wav";
    {
        std::ofstream out(notWav, std::ios::binary);
        out << "not a wave file";
    }
    const std::string files[] = {"/nonexistent/ring.wav", notWav, ::testing::TempDir()};
    constexpr double kBuiltInHz = 480.0; // the file's tone has none of it
    // The built-in ring sounds two seconds in six: each try listens afresh, so that a
    // loaded machine's late start never mixes a pause into what is judged.
    auto hearsTheBuiltInRing = [&] {
        for (int i = 0; i < 16; ++i) {
            listenAfresh();
            if (hears(kSpeaker2, kBuiltInHz))
                return true;
        }
        return false;
    };
    ASSERT_EQ(set_ring_devices(u"*"), 0);
    for (const std::string &file : files) {
        SCOPED_TRACE(file);
        for (int ring = 0; ring < 2; ++ring) {
            ASSERT_EQ(ring_on_devices(2, wide(file).c_str(), 1), 0);
            EXPECT_TRUE(hearsTheBuiltInRing()) << devices.toneShare(kSpeaker2, kBuiltInHz);
            ASSERT_EQ(stop_ringing(2), 0);
        }
        const std::u16string report = u"Unable to open ring file '" + wide(file) + u"'";
        const std::vector<std::u16string> logs = ZorvRecorder::logs();
        EXPECT_EQ(std::count_if(logs.begin(), logs.end(),
                      [&](const std::u16string &line) { return line.find(report) != std::u16string::npos; }),
            1);
    }
    // A readable file plays itself, not the built-in tone.
    ASSERT_EQ(ring_on_devices(2, wide(wavFile).c_str(), 1), 0);
    listenAfresh();
    EXPECT_TRUE(hearsSoon(kSpeaker2, kRingHz));
    EXPECT_FALSE(hears(kSpeaker2, kBuiltInHz));
    ASSERT_EQ(stop_ringing(2), 0);
    std::remove(notWav.c_str());
}

TEST_F(ZorvFakeDevicesTest, SpeakerTestPlaysTheFileUntilStopped)
{
    ASSERT_EQ(set_speaker_device(wide(kHeadset).c_str()), 0);
    ASSERT_EQ(start_audio_renderer_test(wide(wavFile).c_str()), 0);
    EXPECT_EQ(start_audio_renderer_test(wide(wavFile).c_str()), ZORV_ERR_NOT_FOUND);
    listenAfresh();
    EXPECT_TRUE(hears(kHeadset, kRingHz));
    ASSERT_EQ(stop_audio_renderer_test(), 0);
    listenAfresh();
    EXPECT_EQ(devices.peak(kHeadset), 0);
    EXPECT_EQ(start_audio_renderer_test(wide(wavFile).c_str()), 0);
}

// Ringing and the device getters while zorv restarts: the ring bridge and its device
// threads go with the stack and come back with the next ring.
TEST_F(ZorvFakeDevicesTest, RingingSurvivesARestartOfTheStack)
{
    ASSERT_EQ(set_ring_devices(u"*"), 0);
    ASSERT_EQ(ring_on_devices(0, wide(wavFile).c_str(), 1), 0);
    ASSERT_EQ(disconnect(), 0);
    EXPECT_EQ(devices.openStreams(kSpeaker2), 0);
    EXPECT_EQ(ring_on_devices(0, wide(wavFile).c_str(), 1), ZORV_ERR_NOT_INITIALIZED);
    EXPECT_EQ(stop_ringing(0), ZORV_ERR_NOT_INITIALIZED);
    ASSERT_EQ(initialize(&callbacks), 0);
    ASSERT_TRUE(devices.install());
    ASSERT_EQ(ring_on_devices(0, wide(wavFile).c_str(), 1), 0);
    listenAfresh();
    EXPECT_TRUE(hears(kHeadset, kRingHz));
}

TEST_F(ZorvAudioTest, WithoutSoundDevicesTheStackRunsOnItsNullDevice)
{
    EXPECT_TRUE(ZorvRecorder::logged(u"no sound device found, using the null sound device"));
    char16_t *list = nullptr;
    EXPECT_EQ(get_speaker_devices(&list), ZORV_ERR_NOT_FOUND);
    EXPECT_EQ(zorv_play_keytone(u'5'), 0);
    EXPECT_EQ(start_audio_loopback(), 0);
    EXPECT_EQ(stop_audio_loopback(), 0);
}

// The stack's null device runs a clock of its own: idle, the device closes and
// the clock stops, from the start on and again once a key tone, which opens it
// only while it plays, has ended.
TEST_F(ZorvAudioTest, TheIdleSoundDeviceClosesAndAKeyToneOpensItOnlyWhileItPlays)
{
    const auto open = [] { return pjsua_var.null_snd != nullptr || pjsua_var.snd_port != nullptr; };
    const auto closesWithin = [&](std::chrono::milliseconds bound) {
        const auto end = std::chrono::steady_clock::now() + bound;
        while (open() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return !open();
    };
    EXPECT_TRUE(closesWithin(std::chrono::seconds(10))) << "idle since the start";
    ASSERT_EQ(zorv_play_keytone(u'5'), 0);
    EXPECT_TRUE(open()) << "the tone is heard";
    EXPECT_TRUE(closesWithin(std::chrono::seconds(10))) << "idle again once the tone has ended";
    ASSERT_EQ(zorv_play_keytone(u'7'), 0);
    EXPECT_TRUE(open()) << "opened again for the next tone";
}

namespace {

constexpr uid_t kOtherUser = 65534; // nobody

} // namespace

namespace {

// Starts the stack and lists the speakers on a thread of its own: the start's
// result once both have answered.
std::future<int> startAndListSpeakers(zorv_softphone_callbacks &callbacks)
{
    return std::async(std::launch::async, [&callbacks] {
        const int status = initialize(&callbacks);
        char16_t *list = nullptr;
        if (get_speaker_devices(&list) == 0)
            takeText(list);
        return status;
    });
}

} // namespace

// The user's own JACK server is asked; a socket of another user's in its place is
// not: the server's name turns to one nobody runs, and stays so.
TEST(ZorvJackTest, OnlyTheUsersOwnJackServerIsAsked)
{
    const std::string server = "lumadesk-test-" + std::to_string(getpid());
    ScopedEnvironment name("JACK_DEFAULT_SERVER", QByteArray::fromStdString(server));
    PlantedJackSocket planted(server);
    ASSERT_TRUE(planted.listening());
    EXPECT_TRUE(zorv_internal::keepJackToTheUsersOwnServer());
    EXPECT_EQ(qgetenv("JACK_DEFAULT_SERVER").toStdString(), server);

    if (geteuid() != 0 || !planted.giveTo(kOtherUser))
        GTEST_SKIP() << "only root can give the socket to another user";
    EXPECT_FALSE(zorv_internal::keepJackToTheUsersOwnServer());
    const QByteArray none = qgetenv("JACK_DEFAULT_SERVER");
    EXPECT_TRUE(none.startsWith("lumadesk-none-")) << none.constData();
    EXPECT_FALSE(zorv_internal::keepJackToTheUsersOwnServer());
    EXPECT_EQ(qgetenv("JACK_DEFAULT_SERVER"), none);
}

// A socket another user planted where the sound library looks for this user's
// JACK server holds neither the stack's start nor a device listing.
TEST(ZorvJackTest, AnotherUsersJackSocketHoldsNeitherTheStartNorTheDeviceList)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give the socket to another user";
    ScopedEnvironment sound("LUMADESK_SOUND_LIBRARY", "on");
    const std::string server = "lumadesk-test-" + std::to_string(getpid());
    ScopedEnvironment name("JACK_DEFAULT_SERVER", QByteArray::fromStdString(server));
    PlantedJackSocket planted(server);
    ASSERT_TRUE(planted.listening());
    ASSERT_TRUE(planted.giveTo(kOtherUser));

    ZorvRecorder::reset();
    zorv_softphone_callbacks callbacks = ZorvRecorder::callbacks();
    std::future<int> started = startAndListSpeakers(callbacks);
    const bool prompt = started.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    planted.close(); // lets a waiting library go
    EXPECT_TRUE(prompt) << "the start waited on the planted socket";
    EXPECT_EQ(started.get(), ZORV_SUCCESS);
    disconnect();
}

// The user's own JACK server that takes the connection and never answers holds
// the sound library's device listing only: the stack starts and ends on time, on
// its null device, and the cards join the lists once the server lets go.
TEST(ZorvJackTest, TheUsersOwnSilentJackServerHoldsNeitherTheStartNorTheEnd)
{
    ScopedEnvironment sound("LUMADESK_SOUND_LIBRARY", "on");
    const std::string server = "lumadesk-test-" + std::to_string(getpid());
    ScopedEnvironment name("JACK_DEFAULT_SERVER", QByteArray::fromStdString(server));
    PlantedJackSocket planted(server);
    ASSERT_TRUE(planted.listening());

    ZorvRecorder::reset();
    zorv_softphone_callbacks callbacks = ZorvRecorder::callbacks();
    std::future<int> started = startAndListSpeakers(callbacks);
    const bool prompt = started.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (!prompt)
        planted.close(); // lets the waiting library go
    ASSERT_TRUE(prompt) << "the start waited on the silent server";
    ASSERT_EQ(started.get(), ZORV_SUCCESS);
    EXPECT_EQ(zorv_wait_for_sound_devices(100), ZORV_ERR_NOT_FOUND) << "the listing ended without the server";
    EXPECT_EQ(zorv_play_keytone(u'5'), 0) << "the null device stands in";

    std::future<void> ended = std::async(std::launch::async, [] { disconnect(); });
    const bool endedOnTime = ended.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    planted.close();
    ended.wait();
    EXPECT_TRUE(endedOnTime) << "the end waited on the silent server";

    // The next stack life gets the listing that the server let go.
    ASSERT_EQ(initialize(&callbacks), ZORV_SUCCESS);
    EXPECT_EQ(zorv_wait_for_sound_devices(30000), ZORV_SUCCESS);
    disconnect();
}
