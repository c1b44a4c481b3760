/*
 * Drives AudioDevicesManager over a scripted audio layer and checks three results of each call:
 * the answer, the log line and the error-log entry. A test puts result codes into the fake layer,
 * calls the service, then reads the captured log and the entries that the watched subclass
 * collected. Layer and service live for one test, but the table loops reuse them row after row, so
 * each row has to reset what the row before it left. The last test goes round the service and
 * calls the sound functions directly.
 */
#include "AudioDevicesManager.h"
#include "AudioLayer.h"
#include "ServiceManager.h"
#include "SipCoordinator.h"
#include "zorv.h"
#include "zorv_audio.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// Answers every operation with the code a test sets for it (success by
// default) and writes down each call.
class FakeAudioLayer : public AudioLayer
{
public:
    // The key is the layer method's name exactly as its override passes it to Call. A misspelt key
    // raises no complaint: the method then simply succeeds.
    std::map<std::string, int> results;
    // Holds method names in call order, without their arguments. It keeps growing during a test,
    // so clear it just before the step whose calls are to be compared.
    std::vector<std::string> calls;
    CLString speaker = CLString(u"Speakers A");
    CLString micro = CLString(u"Mic A");
    // Names are separated by tabs. The tab at the end matters: this text splits into "Speakers A",
    // "Headset" and an empty third name, which the success test counts.
    CLString speakerList = CLString(u"Speakers A\tHeadset\t");
    CLString microList = CLString(u"Mic A");

    int GetSpeakerDevice(CLString &name) override { return Named("GetSpeakerDevice", speaker, name); }
    int GetMicroDevice(CLString &name) override { return Named("GetMicroDevice", micro, name); }
    int GetSpeakerDevices(CLString &list) override { return Named("GetSpeakerDevices", speakerList, list); }
    int GetMicroDevices(CLString &list) override { return Named("GetMicroDevices", microList, list); }
    int SetSpeakerDevice(const CLString &) override { return Call("SetSpeakerDevice"); }
    int SetMicroDevice(const CLString &) override { return Call("SetMicroDevice"); }
    int SetSpeakerAndMicroDevices(const CLString &, const CLString &) override
    {
        return Call("SetSpeakerAndMicroDevices");
    }
    int GetSpeakerVolume(int *volume) override { return Level("GetSpeakerVolume", volume, 75); }
    int GetMicroLevel(int *level) override { return Level("GetMicroLevel", level, 49); }
    int SetSpeakerVolume(int) override { return Call("SetSpeakerVolume"); }
    int SetMicroLevel(int) override { return Call("SetMicroLevel"); }
    int SetSpeakerMute(int) override { return Call("SetSpeakerMute"); }
    int SetMicroMute(int) override { return Call("SetMicroMute"); }
    // Both outputs are written before the result is looked up, so a failing call leaves 3 and 4
    // behind as well. That lets a test see whether the service passes on levels from a failed
    // call.
    int GetSignalLevel(int *tx, int *rx) override
    {
        *tx = 3;
        *rx = 4;
        return Call("GetSignalLevel");
    }
    int SetRingDevices(const CLString &) override { return Call("SetRingDevices"); }
    int RingOnDevices(int, const CLString &, bool) override { return Call("RingOnDevices"); }
    int StopRinging(int) override { return Call("StopRinging"); }
    int StartAudioLoopback() override { return Call("StartAudioLoopback"); }
    int StopAudioLoopback() override { return Call("StopAudioLoopback"); }
    int StartAudioRendererTest(const CLString &) override { return Call("StartAudioRendererTest"); }
    int StopAudioRendererTest() override { return Call("StopAudioRendererTest"); }

private:
    // The overrides all end here, directly or through Named and Level. The name is recorded before
    // the result is chosen, so failed calls are listed too. The count check comes first because
    // operator[] on the map would insert an entry for a name no test has set.
    int Call(const std::string &name)
    {
        calls.push_back(name);
        return results.count(name) ? results[name] : ZORV_SUCCESS;
    }
    // Writes the output only on success, so on failure the service's string keeps what it held
    // before. Level does the opposite.
    int Named(const std::string &name, const CLString &value, CLString &out)
    {
        const int result = Call(name);
        if (result == ZORV_SUCCESS)
            out = value;
        return result;
    }
    // Writes the value even when the call fails. The failure rows for volume therefore prove that
    // the service answers -1 from the result code and does not hand on the 75 or 49 it was given.
    int Level(const std::string &name, int *out, int value)
    {
        *out = value;
        return Call(name);
    }
};

// The service over the fake layer, with the error log and the sample-file setting watched.
class WatchedAudioDevicesManager : public AudioDevicesManager
{
public:
    WatchedAudioDevicesManager(ServiceManager *manager, AudioLayer *layer)
        : AudioDevicesManager(manager, layer)
    { }

    // Pairs of action number and error code, in the order the service reported them.
    std::vector<std::pair<int, int64_t>> entries;
    // Zero lets ReadSampleFile hand over sampleFile. Any other value is returned as the failure
    // and leaves the caller's string untouched.
    int sampleFileResult = 0;
    CLString sampleFile = CLString(u"resources\\sounds\\sound-test.wav");

protected:
    // The base class's method is not called, so an entry goes nowhere but into this vector.
    void AddErrorLogEntry(int action, int64_t errorCode) override { entries.emplace_back(action, errorCode); }
    int ReadSampleFile(CLString &fileName) override
    {
        if (sampleFileResult == 0)
            fileName = sampleFile;
        return sampleFileResult;
    }
};

// GoogleTest builds a new fixture object for each test, so results, calls and entries never carry
// over from one test to the next, only between the rows of one table.
class AudioDevicesManagerTest : public ::testing::Test
{
protected:
    AudioDevicesManagerTest()
        : manager(nullptr, nullptr)
        , service(&manager, &layer)
    { }

    // Builds the expected log line, for example "INFO | AudioDevicesManager | SetActiveSpeaker |
    // Active speaker already 'Speakers A'". One arg call fills in all values in a single pass, so
    // a percent sign inside a value, as in "SetSpeakersVolume(60%)", stays plain text.
    static QString Line(const char *level, const QString &operation, const QString &message)
    {
        return QString("%1 | AudioDevicesManager | %2 | %3").arg(level, operation, message);
    }

    // The order of these members matters. The service is given the addresses of the other two, so
    // it must be built last and destroyed first.
    ServiceManager manager;
    FakeAudioLayer layer;
    WatchedAudioDevicesManager service;
};

// Taken from the library's own text function, so the expected messages follow its wording and do
// not repeat it here.
const QString NotFound = QString::fromUtf16(ZorvErrorToString(ZORV_ERR_NOT_FOUND));

} // namespace

// Each operation's answer, error line and error-log entry when the layer fails with "not found".
TEST_F(AudioDevicesManagerTest, FailuresMapToResultLogLineAndErrorLogEntry)
{
    struct Case
    {
        // Key for FakeAudioLayer::results: the one layer method that fails in this row.
        const char *layerCall;
        // Calls the service and returns true when it gave its failure answer, which differs by
        // operation: an empty name, false, or -1 for a volume.
        std::function<bool(AudioDevicesManager &)> answersFailure;
        const char *level;
        const char *operation;
        QString message;
        int action; // 0: no entry
    } cases[] = {
        {"GetSpeakerDevice", [](AudioDevicesManager &s) { return s.GetActiveSpeaker().isEmpty(); }, "ERROR",
            "GetActiveSpeaker", "Failed to get active speaker (" + NotFound + ")", 0},
        {"GetMicroDevice", [](AudioDevicesManager &s) { return s.GetActiveMicrophone().isEmpty(); }, "ERROR",
            "GetActiveMicrophone", "Failed to get active micro (" + NotFound + ")", 0},
        {"SetSpeakerDevice", [](AudioDevicesManager &s) { return !s.SetActiveSpeaker(CLString(u"Headset")); }, "ERROR",
            "SetActiveSpeaker", "Failed to set active speaker to 'Headset' (" + NotFound + ")", 18},
        {"SetMicroDevice", [](AudioDevicesManager &s) { return !s.SetActiveMicrophone(CLString(u"Mic B")); }, "ERROR",
            "SetActiveMicrophone", "Failed to set active micro to 'Mic B' (" + NotFound + ")", 28},
        {"SetSpeakerAndMicroDevices",
            [](AudioDevicesManager &s) { return !s.SetActiveSpeakerAndMicro(CLString(u"S"), CLString(u"M")); }, "ERROR",
            "SetActiveSpeakerAndMicro", "Failed to set active speaker to 'S' and microphone to 'M' (" + NotFound + ")",
            18},
        {"GetSpeakerVolume", [](AudioDevicesManager &s) { return s.GetSpeakersVolume() == -1; }, "ERROR",
            "GetSpeakersVolume", "Failed to get speakers volume (" + NotFound + ")", 22},
        {"GetMicroLevel", [](AudioDevicesManager &s) { return s.GetMicrophoneVolume() == -1; }, "ERROR",
            "GetMicrophoneVolume", "Failed to get micro volume (" + NotFound + ")", 32},
        {"SetSpeakerVolume", [](AudioDevicesManager &s) { return !s.SetSpeakersVolume(60); }, "ERROR",
            "SetSpeakersVolume(60%)", "Failed to change volume (" + NotFound + ")", 21},
        {"SetMicroLevel", [](AudioDevicesManager &s) { return !s.SetMicrophoneVolume(40); }, "ERROR",
            "SetMicrophoneVolume(40%)", "Failed to change volume (" + NotFound + ")", 31},
        {"SetSpeakerMute", [](AudioDevicesManager &s) { return !s.MuteSpeakers(true); }, "ERROR", "MuteSpeakers",
            "Failed to set speakers mute (" + NotFound + ")", 24},
        {"SetSpeakerMute", [](AudioDevicesManager &s) { return !s.MuteSpeakers(false); }, "ERROR", "UnmuteSpeakers",
            "Failed to set speakers mute (" + NotFound + ")", 25},
        {"SetMicroMute", [](AudioDevicesManager &s) { return !s.MuteMicrophone(true); }, "ERROR", "MuteMicrophone",
            "Failed to set micro mute (" + NotFound + ")", 33},
        {"SetMicroMute", [](AudioDevicesManager &s) { return !s.MuteMicrophone(false); }, "ERROR", "UnmuteMicrophone",
            "Failed to set micro mute (" + NotFound + ")", 34},
        {"GetSignalLevel",
            [](AudioDevicesManager &s) {
                // The layer writes 3 and 4 even when it fails, so finding -7 in both afterwards
                // proves that the service left the caller's variables alone.
                int tx = -7;
                int rx = -7;
                return !s.GetAudioLevels(&tx, &rx) && tx == -7 && rx == -7;
            },
            "ERROR", "GetAudioLevels", "Failed to get audio levels (" + NotFound + ")", 0},
        {"SetRingDevices", [](AudioDevicesManager &s) { return !s.SetRingOnAllDevices(true); }, "ERROR",
            "SetRingDevices", "Failed to set ring on device '*'", 0},
        {"RingOnDevices", [](AudioDevicesManager &s) { return !s.RingOnDevice(CLString(u"ring.wav"), 0, true); },
            "DEBUG", "RingOnDevice", "Failed to Start ringing on selected devices", 0},
        {"StopRinging", [](AudioDevicesManager &s) { return !s.StopRingOnDevice(1); }, "DEBUG", "StopRingOnDevice",
            "Failed to Stop ringing on selected devices", 0},
        {"StartAudioLoopback", [](AudioDevicesManager &s) { return !s.StartAudioLoopback(); }, "ERROR",
            "StartAudioLoopback", "Failed to start audio loopback (" + NotFound + ")", 35},
        {"StopAudioLoopback", [](AudioDevicesManager &s) { return !s.StopAudioLoopback(); }, "ERROR",
            "StopAudioLoopback", "Failed to stop audio loopback (" + NotFound + ")", 36},
        {"StartAudioRendererTest", [](AudioDevicesManager &s) { return !s.StartAudioRendererTest(); }, "ERROR",
            "StartAudioRendererTest", "Failed to start audio renderer test (" + NotFound + ")", 26},
        {"StopAudioRendererTest", [](AudioDevicesManager &s) { return !s.StopAudioRendererTest(); }, "ERROR",
            "StopAudioRendererTest", "Failed to stop audio renderer test (" + NotFound + ")", 27},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.operation);
        // Without this the failures of earlier rows would add up. The first row makes
        // GetSpeakerDevice fail, and SetActiveSpeaker in the third row asks that same method
        // before it switches.
        layer.results.clear();
        layer.results[c.layerCall] = ZORV_ERR_NOT_FOUND;
        service.entries.clear();
        // Made anew for each row, so a line logged by an earlier row cannot satisfy this one. The
        // trace level is needed because the two ringing rows expect DEBUG lines.
        LogCapture log(LoggerInterface::LEVEL_TRACE);
        EXPECT_TRUE(c.answersFailure(service));
        EXPECT_TRUE(log.contains(Line(c.level, c.operation, c.message))) << log.lines().join('\n').toStdString();
        if (c.action) {
            // Stops the whole test, not just this row, when the count is wrong, since the next
            // line reads element 0.
            ASSERT_EQ(service.entries.size(), 1u);
            EXPECT_EQ(service.entries[0], std::make_pair(c.action, int64_t(ZORV_ERR_NOT_FOUND)));
        } else {
            EXPECT_TRUE(service.entries.empty());
        }
    }
}

// No device of a kind is said once and is no error; a list that fails is one, each time.
TEST_F(AudioDevicesManagerTest, NoDevicesIsSaidOnceAndAFailedListIsAnError)
{
    // Any code other than "not found" would serve to show a real failure, because for the list
    // calls "not found" means that there are no devices.
    const QString notInitialized = QString::fromUtf16(ZorvErrorToString(ZORV_ERR_NOT_INITIALIZED));
    struct Case
    {
        const char *layerCall;
        bool speaker;
        const char *operation;
        const char *none;
        QString failure;
        int action;
    } cases[] = {
        {"GetSpeakerDevices", true, "GetSpeakers", "No speakers found",
            "Failed to get list of speakers (" + notInitialized + ")", 20},
        {"GetMicroDevices", false, "GetMicrophones", "No microphones found",
            "Failed to get list of micros (" + notInitialized + ")", 30},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.operation);
        // Starts each call with one stale name in the list and returns the service's count, or -2
        // if the list disagrees with it. If the service answered 0 but left the list alone, the
        // count 0 would meet a list of 1 and give -2. A result of -1 passes through unchecked.
        const auto list = [&] {
            CLList<CLString> names;
            names.add(new CLString(u"stale"));
            const int count = c.speaker ? service.GetSpeakers(names) : service.GetMicrophones(names);
            return count >= 0 && count != names.count() ? -2 : count; // -2: stale names kept
        };
        service.entries.clear();
        layer.results.clear();
        layer.results[c.layerCall] = ZORV_ERR_NOT_FOUND;
        {
            // Both calls have to fall under the same capture, as the check below counts how often
            // the message appears over the two. The block ends it before the second capture
            // begins.
            LogCapture log(LoggerInterface::LEVEL_TRACE);
            EXPECT_EQ(list(), 0);
            EXPECT_EQ(list(), 0);
            // One matching line after two calls shows that the second call stayed silent, while it
            // still answered 0.
            EXPECT_EQ(log.lines().filter(c.none).size(), 1) << log.lines().join('\n').toStdString();
            EXPECT_TRUE(log.contains(Line("WARNING", c.operation, c.none))) << log.lines().join('\n').toStdString();
        }
        EXPECT_TRUE(service.entries.empty()) << "nothing failed";

        // The same service object goes on from the quiet state, so this also shows that having
        // reported "none found" does not hide a later failure.
        layer.results[c.layerCall] = ZORV_ERR_NOT_INITIALIZED;
        LogCapture log(LoggerInterface::LEVEL_TRACE);
        // A failed list answers -1, which keeps it apart from the 0 of an empty one.
        EXPECT_EQ(list(), -1);
        EXPECT_TRUE(log.contains(Line("ERROR", c.operation, c.failure))) << log.lines().join('\n').toStdString();
        ASSERT_EQ(service.entries.size(), 1u);
        EXPECT_EQ(service.entries[0], std::make_pair(c.action, int64_t(ZORV_ERR_NOT_INITIALIZED)));
    }
}

TEST_F(AudioDevicesManagerTest, SuccessesGiveValuesAndSkipNeedlessCalls)
{
    LogCapture log(LoggerInterface::LEVEL_TRACE);
    CLList<CLString> names;
    names.add(new CLString(u"stale"));
    // The count is 3 and not 4, so the stale name added above was dropped and the new names were
    // not appended to it.
    EXPECT_EQ(service.GetSpeakers(names), 3) << "a trailing tab gives a last empty name";
    ASSERT_EQ(names.count(), 3);
    EXPECT_TRUE(names.get(2)->isEmpty());
    EXPECT_EQ(service.GetMicrophones(names), 1);
    EXPECT_EQ(service.GetActiveSpeaker().toQString(), "Speakers A");
    // The layer's 75, and the 49 below, come through unchanged: the service does no scaling of its
    // own.
    EXPECT_EQ(service.GetSpeakersVolume(), 75);
    EXPECT_EQ(service.GetMicrophoneVolume(), 49);
    int tx = 0;
    int rx = 0;
    EXPECT_TRUE(service.GetAudioLevels(&tx, &rx));
    EXPECT_EQ(tx, 3);
    EXPECT_EQ(rx, 4);

    // The getters above have filled the list, and the next check compares it as a whole.
    layer.calls.clear();
    EXPECT_TRUE(service.SetActiveSpeaker(CLString(u"Speakers A")));
    EXPECT_EQ(layer.calls, std::vector<std::string>({"GetSpeakerDevice"})) << "already active: no switch";
    EXPECT_TRUE(log.contains(Line("INFO", "SetActiveSpeaker", "Active speaker already 'Speakers A'")));
    EXPECT_TRUE(service.SetActiveSpeaker(CLString(u"speakers a"))) << "names are compared with their case";
    // Only the last call is looked at, because the service first asks for the active device again.
    // "speakers a" differs from "Speakers A", so this time the switch goes to the layer.
    EXPECT_EQ(layer.calls.back(), "SetSpeakerDevice");

    layer.calls.clear();
    EXPECT_FALSE(service.RingOnDevice(CLString(), 0, true));
    EXPECT_TRUE(layer.calls.empty()) << "no file: the layer is not asked";
    EXPECT_TRUE(log.contains(Line("WARNING", "RingOnDevice", "File not found (empty)")));
    // Covers the whole test: neither the successful calls nor the refused empty ring file left an
    // entry.
    EXPECT_TRUE(service.entries.empty());
}

TEST_F(AudioDevicesManagerTest, EmptyDeviceNamesFailWithoutAnErrorLogEntry)
{
    // The fake ignores the names it is given, so the refusal of an empty name has to be set by
    // hand.
    layer.results["SetMicroDevice"] = ZORV_ERR_INVALID_PARAMS;
    layer.results["SetSpeakerAndMicroDevices"] = ZORV_ERR_INVALID_PARAMS;
    LogCapture log(LoggerInterface::LEVEL_TRACE);
    EXPECT_FALSE(service.SetActiveMicrophone(CLString()));
    EXPECT_TRUE(log.contains(Line("ERROR", "SetActiveSpeaker", "Failed to set empty active microphone")));
    // One empty name of the two is enough for this message: the speaker is given here and only the
    // microphone is missing.
    EXPECT_FALSE(service.SetActiveSpeakerAndMicro(CLString(u"S"), CLString()));
    EXPECT_TRUE(
        log.contains(Line("ERROR", "SetActiveSpeakerAndMicro", "Failed to set empty active speaker or microphone")));
    // With "not found" and real names the same two operations do leave entries, with actions 28
    // and 18 in the failure table.
    EXPECT_TRUE(service.entries.empty());
}

// Each row breaks one condition for starting the test sound and expects that the layer's start is
// never reached.
TEST_F(AudioDevicesManagerTest, RendererTestNeedsTheStoppedTestAndASampleFile)
{
    struct Case
    {
        const char *name;
        int stopResult;
        int settingResult;
        const char16_t *file;
        // The last entry expected. Its action is 26 in all rows, the one the failure table expects
        // for StartAudioRendererTest, so only the code tells the causes apart.
        std::pair<int, int64_t> entry;
        // Null when the row checks no log line.
        const char *line;
    } cases[] = {
        {"the running test does not stop", ZORV_ERR_NOT_FOUND, 0, u"a.wav", {26, 5}, nullptr},
        {"no setting", 0, 1, u"", {26, 2}, "Failed to get audio file name)"},
        {"empty setting", 0, 0, u"", {26, 2}, "Invalid audio file name)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        layer.results.clear();
        layer.results["StopAudioRendererTest"] = c.stopResult;
        layer.calls.clear();
        service.entries.clear();
        service.sampleFileResult = c.settingResult;
        service.sampleFile = CLString(c.file);
        LogCapture log(LoggerInterface::LEVEL_TRACE);
        EXPECT_FALSE(service.StartAudioRendererTest());
        // Counts only the start call, since calls to StopAudioRendererTest are allowed here.
        EXPECT_EQ(std::count(layer.calls.begin(), layer.calls.end(), "StartAudioRendererTest"), 0);
        ASSERT_FALSE(service.entries.empty());
        // Compares the last entry alone, so a row may have reported something earlier, such as the
        // failed stop.
        EXPECT_EQ(service.entries.back(), c.entry);
        if (c.line) {
            EXPECT_TRUE(log.contains(Line("ERROR", "StartAudioRendererTest", c.line)));
        }
    }
    // The last row left an empty file name behind. With all conditions met again the same call
    // succeeds, so the failures above came from the rows' settings.
    layer.results.clear();
    service.sampleFileResult = 0;
    service.sampleFile = CLString(u"resources\\sounds\\sound-test.wav");
    EXPECT_TRUE(service.StartAudioRendererTest());
}

// The layer's own sound functions refuse before the SIP stack is up, arguments first.
TEST(ZorvAudioTest, ArgumentsThenInitialisationAreChecked)
{
    // Stays null until a getter writes to it, which the last check of this test relies on.
    char16_t *text = nullptr;
    int level = 0;
    // The stack is not up at this point either, so getting "invalid params" for a bad argument
    // proves that the arguments are looked at first.
    EXPECT_EQ(get_speaker_devices(nullptr), ZORV_ERR_INVALID_PARAMS);
    EXPECT_EQ(get_micro_device(nullptr), ZORV_ERR_INVALID_PARAMS);
    EXPECT_EQ(get_speaker_volume(nullptr), ZORV_ERR_INVALID_PARAMS);
    // An empty device name is refused just like a null pointer.
    EXPECT_EQ(set_speaker_device(u""), ZORV_ERR_INVALID_PARAMS);
    EXPECT_EQ(zorv_set_speaker_and_micro_devices(u"a", nullptr), ZORV_ERR_INVALID_PARAMS);
    EXPECT_EQ(free_micro_devices(nullptr), ZORV_ERR_INVALID_PARAMS);
    // From here on the arguments are acceptable, so the calls get as far as the initialisation
    // check and fail there.
    EXPECT_EQ(get_micro_devices(&text), ZORV_ERR_NOT_INITIALIZED);
    EXPECT_EQ(get_micro_level(&level), ZORV_ERR_NOT_INITIALIZED);
    EXPECT_EQ(set_speaker_volume(50), ZORV_ERR_NOT_INITIALIZED);
    EXPECT_EQ(set_micro_mute(1), ZORV_ERR_NOT_INITIALIZED);
    EXPECT_EQ(start_audio_loopback(), ZORV_ERR_NOT_INITIALIZED);
    EXPECT_EQ(start_audio_renderer_test(u"a.wav"), ZORV_ERR_NOT_INITIALIZED);
    // The refused get_micro_devices call wrote nothing, so there is no list to free.
    EXPECT_EQ(text, nullptr);
}
