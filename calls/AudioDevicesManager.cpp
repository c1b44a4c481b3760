/*
 * Offers the audio layer's devices, levels, ringing and device tests as a communicator service.
 * Most methods follow one path: ask the layer, take 0 as success, log the outcome, and turn a
 * failure into false, -1 or an empty string. Many failures are also entered in the error log
 * service with an action code. Speaker and microphone variants of the device methods share one
 * body, steered by a Device value. The layer is asked anew on each call, and the only memory used
 * between calls is whether a lack of devices has already been reported.
 */
#include "AudioDevicesManager.h"

#include "AudioLayer.h"
#include "Communicator.h"
#include "ConfigurationProperties.h"
#include "ConfigurationValues.h"
#include "ErrorLogManager.h"
#include "LogTag.h"
#include "ServiceId.h"
#include "ServiceManager.h"
#include "SipCoordinator.h"
#include "ZorvAudioLayer.h"

#include <new>

namespace {

const LogTag kTag(u"AudioDevicesManager");

constexpr int kAlreadyInitialized = 5; // ZORV_ERR_ALREADY_INITIALIZED
constexpr int kInvalidParameters = 2; // ZORV_ERR_INVALID_PARAMS
constexpr int kNoDevices = 1; // ZORV_ERR_NOT_FOUND, from a list with no device of the kind

// Factory called through the service table. The outcome goes to the caller through result in both
// cases: an empty status with the new service, or SC_NO_MEMORY with a null pointer.
Service *createAudioDevicesManager(int, ServiceManager *manager, CLStatusCode *result)
{
    auto *service = new (std::nothrow) AudioDevicesManager(manager);
    *result = service ? CLStatusCode() : CLStatusCode(SC_NO_MEMORY);
    return service;
}

// Takes the audio-devices entry of the service table whenever the service is part of the program.
[[maybe_unused]] const bool kRegistered
    = ServiceManager::RegisterServiceClass(kAudioDevicesServiceId, &createAudioDevicesManager);

const char16_t *ErrorText(int code)
{
    return ZorvErrorToString(code);
}

} // namespace

// A caller may supply its own layer; null selects ZorvAudioLayer::Instance(). The methods below
// use m_layer without a null check.
AudioDevicesManager::AudioDevicesManager(ServiceManager *manager, AudioLayer *layer)
    : CommunicatorService(kAudioDevicesServiceId, manager, -1)
    , m_layer(layer ? layer : ZorvAudioLayer::Instance())
{ }

AudioDevicesManager::~AudioDevicesManager() = default;

// Does nothing when there is no communicator or no error log service. The callers have written the
// failure to the tag log by then, so it still leaves a trace.
void AudioDevicesManager::AddErrorLogEntry(int action, int64_t errorCode)
{
    Communicator *communicator = GetCommunicator();
    ErrorLogManager *errorLog = communicator ? communicator->GetService<ErrorLogManager>(kErrorLogServiceId) : nullptr;
    if (errorLog)
        errorLog->AddEntry(action, errorCode, CLString());
}

// Returns the result code of the configuration service, or 1 when that service cannot be reached.
// StartAudioRendererTest takes 0 as success and anything else as failure.
int AudioDevicesManager::ReadSampleFile(CLString &fileName)
{
    Communicator *communicator = GetCommunicator();
    auto *configuration
        = communicator ? communicator->GetService<ConfigurationValues>(kConfigurationServiceId) : nullptr;
    return configuration ? configuration->GetStringValue(CM_PROP_CALL_SETTINGS_AUDIO_SAMPLE_FILE, fileName) : 1;
}

// --- devices ---

CLString AudioDevicesManager::GetActive(Device device)
{
    // The flag picks the layer call and the operation name together. A failed read is written to
    // the tag log but not to the error log, and the caller learns of it only through the empty
    // name.
    const bool speaker = device == Device::Speaker;
    const CLString operation(speaker ? u"GetActiveSpeaker" : u"GetActiveMicrophone");
    CLString name;
    const int result = speaker ? m_layer->GetSpeakerDevice(name) : m_layer->GetMicroDevice(name);
    if (result != 0) {
        kTag.error(operation,
            CLString::format(speaker ? u"Failed to get active speaker (%s)" : u"Failed to get active micro (%s)",
                ErrorText(result)));
        return CLString();
    }
    kTag.debug(operation, CLString::format(u"Active speaker is to '%s'", name));
    return name;
}

CLString AudioDevicesManager::GetActiveSpeaker()
{
    return GetActive(Device::Speaker);
}

CLString AudioDevicesManager::GetActiveMicrophone()
{
    return GetActive(Device::Microphone);
}

// Has three outcomes: 0 when the machine has no device of the kind, -1 when the layer fails, and
// otherwise what split returns. The caller's list is emptied first, so old names do not survive
// the first two.
int AudioDevicesManager::GetList(Device device, CLList<CLString> &names)
{
    const bool speaker = device == Device::Speaker;
    const CLString operation(speaker ? u"GetSpeakers" : u"GetMicrophones");
    names.clear();
    CLString list;
    const int result = speaker ? m_layer->GetSpeakerDevices(list) : m_layer->GetMicroDevices(list);
    // A reference, so the assignments below change the member itself. Speakers and microphones
    // have separate flags, and a lack of one does not silence the warning about the other.
    bool &saidNone = speaker ? m_saidNoSpeakers : m_saidNoMicrophones;
    if (result == kNoDevices) {
        // Every look at the settings asks again: the machine's lack is said once, and is no error.
        if (!saidNone)
            kTag.warning(operation, CLString(speaker ? u"No speakers found" : u"No microphones found"));
        saidNone = true;
        return 0;
    }
    // Any other result, an error included, rearms the warning. Results 1, 1, 0, 1 in a row
    // therefore warn at the first and the last call.
    saidNone = false;
    if (result != 0) {
        kTag.error(operation,
            CLString::format(speaker ? u"Failed to get list of speakers (%s)" : u"Failed to get list of micros (%s)",
                ErrorText(result)));
        AddErrorLogEntry(speaker ? ACTION_GET_SPEAKERS : ACTION_GET_MICROPHONES, result);
        return -1;
    }
    kTag.info(operation, CLString::format(speaker ? u"Got list of speakers: '%s'" : u"Got list of micros: '%s'", list));
    // The layer delivers all names in one string, separated by tabs.
    return list.split(names, u'\t');
}

int AudioDevicesManager::GetSpeakers(CLList<CLString> &names)
{
    return GetList(Device::Speaker, names);
}

int AudioDevicesManager::GetMicrophones(CLList<CLString> &names)
{
    return GetList(Device::Microphone, names);
}

// Sets the device only when it is not already the active one. A failed read of the current device
// does not end the attempt: the code goes on and lets the layer decide.
bool AudioDevicesManager::SetActive(Device device, const CLString &name)
{
    const bool speaker = device == Device::Speaker;
    const CLString operation(speaker ? u"SetActiveSpeaker" : u"SetActiveMicrophone");
    CLString active;
    const int current = speaker ? m_layer->GetSpeakerDevice(active) : m_layer->GetMicroDevice(active);
    if (current == 0 && active.equals(name, false)) {
        kTag.info(
            operation, CLString::format(speaker ? u"Active speaker already '%s'" : u"Active micro already '%s'", name));
        return true;
    }
    const int result = speaker ? m_layer->SetSpeakerDevice(name) : m_layer->SetMicroDevice(name);
    if (result == 0) {
        kTag.info(
            operation, CLString::format(speaker ? u"Active speaker set to '%s'" : u"Active micro set to '%s'", name));
        return true;
    }
    // Reached only after the layer has refused the name. An empty name is left out of the error
    // log, while any other refused name gets an entry with the layer's code.
    if (name.isEmpty()) {
        // No device has an empty name: nothing was chosen, which the caller must learn.
        kTag.error(CLString(u"SetActiveSpeaker"),
            CLString(speaker ? u"Failed to set empty active speaker" : u"Failed to set empty active microphone"));
        return false;
    }
    kTag.error(operation,
        CLString::format(
            speaker ? u"Failed to set active speaker to '%s' (%s)" : u"Failed to set active micro to '%s' (%s)", name,
            ErrorText(result)));
    AddErrorLogEntry(speaker ? ACTION_SET_SPEAKER : ACTION_SET_MICROPHONE, result);
    return false;
}

bool AudioDevicesManager::SetActiveSpeaker(const CLString &name)
{
    return SetActive(Device::Speaker, name);
}

bool AudioDevicesManager::SetActiveMicrophone(const CLString &name)
{
    return SetActive(Device::Microphone, name);
}

bool AudioDevicesManager::SetActiveSpeakerAndMicro(const CLString &speaker, const CLString &micro)
{
    const CLString operation(u"SetActiveSpeakerAndMicro");
    // Both reads refresh the layer's device lists; the names are not needed.
    CLString ignored;
    // The results are ignored too: a failed read does not keep the devices from being set.
    m_layer->GetSpeakerDevice(ignored);
    m_layer->GetMicroDevice(ignored);
    // One call sets both devices and gives one result, so a failure does not tell which of the two
    // was refused.
    const int result = m_layer->SetSpeakerAndMicroDevices(speaker, micro);
    if (result == 0) {
        kTag.info(operation,
            CLString::format(u"Active speaker set to '%s' and Active Microphone set to '%s'", speaker, micro));
        return true;
    }
    // As in SetActive, empty names are looked at only after a refusal and make no error log entry.
    // One empty name of the two is enough.
    if (speaker.isEmpty() || micro.isEmpty()) {
        kTag.error(operation, CLString(u"Failed to set empty active speaker or microphone"));
        return false;
    }
    kTag.error(operation,
        CLString::format(
            u"Failed to set active speaker to '%s' and microphone to '%s' (%s)", speaker, micro, ErrorText(result)));
    AddErrorLogEntry(ACTION_SET_SPEAKER, result);
    return false;
}

// --- levels ---

int AudioDevicesManager::GetSpeakersVolume()
{
    const CLString operation(u"GetSpeakersVolume");
    int volume = 0;
    const int result = m_layer->GetSpeakerVolume(&volume);
    if (result != 0) {
        kTag.error(operation, CLString::format(u"Failed to get speakers volume (%s)", ErrorText(result)));
        AddErrorLogEntry(ACTION_GET_SPEAKERS_VOLUME, result);
        // -1 keeps a failure apart from a volume of 0, so callers must test for it before using
        // the number.
        return -1;
    }
    kTag.debug(operation, CLString::format(u"Got speakers volume: %d%%", volume));
    return volume;
}

int AudioDevicesManager::GetMicrophoneVolume()
{
    const CLString operation(u"GetMicrophoneVolume");
    int level = 0;
    const int result = m_layer->GetMicroLevel(&level);
    if (result != 0) {
        kTag.error(operation, CLString::format(u"Failed to get micro volume (%s)", ErrorText(result)));
        AddErrorLogEntry(ACTION_GET_MICROPHONE_VOLUME, result);
        // The same convention as in GetSpeakersVolume: a negative value means the level could not
        // be read.
        return -1;
    }
    kTag.debug(operation, CLString::format(u"Got micro volume: %d%%", level));
    return level;
}

bool AudioDevicesManager::SetSpeakersVolume(int volume)
{
    // The requested value is part of the operation name, so success and failure lines both show
    // it: 40 gives "SetSpeakersVolume(40%)".
    const CLString operation = CLString::format(u"SetSpeakersVolume(%d%%)", volume);
    const int result = m_layer->SetSpeakerVolume(volume);
    if (result != 0) {
        kTag.error(operation, CLString::format(u"Failed to change volume (%s)", ErrorText(result)));
        AddErrorLogEntry(ACTION_SET_SPEAKERS_VOLUME, result);
        return false;
    }
    kTag.debug(operation, CLString(u"Volume changed"));
    return true;
}

bool AudioDevicesManager::SetMicrophoneVolume(int volume)
{
    const CLString operation = CLString::format(u"SetMicrophoneVolume(%d%%)", volume);
    // The value is passed on as given; a refusal by the layer comes back as a nonzero result.
    const int result = m_layer->SetMicroLevel(volume);
    if (result != 0) {
        kTag.error(operation, CLString::format(u"Failed to change volume (%s)", ErrorText(result)));
        AddErrorLogEntry(ACTION_SET_MICROPHONE_VOLUME, result);
        return false;
    }
    kTag.debug(operation, CLString(u"Volume changed"));
    return true;
}

bool AudioDevicesManager::MuteSpeakers(bool mute)
{
    const CLString operation(mute ? u"MuteSpeakers" : u"UnmuteSpeakers");
    // The layer takes the flag as 1 or 0. Muting and unmuting have separate action codes, so the
    // error log shows which of them failed.
    const int result = m_layer->SetSpeakerMute(mute ? 1 : 0);
    if (result != 0) {
        kTag.error(operation, CLString::format(u"Failed to set speakers mute (%s)", ErrorText(result)));
        AddErrorLogEntry(mute ? ACTION_MUTE_SPEAKERS : ACTION_UNMUTE_SPEAKERS, result);
        return false;
    }
    kTag.info(operation, CLString(u"Speakers mute changed"));
    return true;
}

bool AudioDevicesManager::MuteMicrophone(bool mute)
{
    const CLString operation(mute ? u"MuteMicrophone" : u"UnmuteMicrophone");
    const int result = m_layer->SetMicroMute(mute ? 1 : 0);
    if (result != 0) {
        kTag.error(operation, CLString::format(u"Failed to set micro mute (%s)", ErrorText(result)));
        AddErrorLogEntry(mute ? ACTION_MUTE_MICROPHONE : ACTION_UNMUTE_MICROPHONE, result);
        return false;
    }
    kTag.info(operation, CLString(u"Micro mute changed"));
    return true;
}

bool AudioDevicesManager::GetAudioLevels(int *tx, int *rx)
{
    // Local variables receive the levels, so the caller's integers stay unchanged on failure.
    // Either pointer may be null when only one direction is wanted.
    int transmitted = 0;
    int received = 0;
    const int result = m_layer->GetSignalLevel(&transmitted, &received);
    if (result != 0) {
        kTag.error(
            CLString(u"GetAudioLevels"), CLString::format(u"Failed to get audio levels (%s)", ErrorText(result)));
        return false;
    }
    if (tx)
        *tx = transmitted;
    if (rx)
        *rx = received;
    return true;
}

// --- ringing ---

bool AudioDevicesManager::SetRingDevices(const CLString &devices)
{
    const CLString operation(u"SetRingDevices");
    kTag.debug(operation, CLString::format(u"Set ring on device '%s'", devices));
    // The layer's code is only tested, not logged: a failure here names the devices but gives no
    // error text and makes no error log entry.
    if (m_layer->SetRingDevices(devices) != 0) {
        kTag.error(operation, CLString::format(u"Failed to set ring on device '%s'", devices));
        return false;
    }
    return true;
}

bool AudioDevicesManager::SetRingOnAllDevices(bool all)
{
    // The flag becomes a device list, with "*" standing for all devices; SetRingDevices does the
    // logging and gives the result.
    return SetRingDevices(all ? CLString(u"*") : CLString());
}

bool AudioDevicesManager::RingOnDevice(const CLString &wavFile, int slot, bool loop)
{
    const CLString operation(u"RingOnDevice");
    // Refused before the layer is asked, so this call changes nothing in the slot.
    if (wavFile.isEmpty()) {
        kTag.warning(operation, CLString(u"File not found (empty)"));
        return false;
    }
    // The layer takes the slot first and the file second, the reverse of this method. A failure is
    // logged at debug level only and stays out of the error log.
    if (m_layer->RingOnDevices(slot, wavFile, loop) != 0) {
        kTag.debug(operation, CLString(u"Failed to Start ringing on selected devices"));
        return false;
    }
    kTag.debug(operation, CLString(u"Start ringing on selected devices"));
    return true;
}

bool AudioDevicesManager::StopRingOnDevice(int slot)
{
    const CLString operation(u"StopRingOnDevice");
    // Failures are handled as in RingOnDevice: a debug line and false, with no error log entry.
    if (m_layer->StopRinging(slot) != 0) {
        kTag.debug(operation, CLString(u"Failed to Stop ringing on selected devices"));
        return false;
    }
    kTag.debug(operation, CLString(u"Stop ringing on selected devices"));
    return true;
}

// --- tests of the devices ---

bool AudioDevicesManager::StartAudioLoopback()
{
    const CLString operation(u"StartAudioLoopback");
    // Start and stop keep no state here; whether a loopback is already running is for the layer to
    // judge, and its code is passed to the log.
    const int result = m_layer->StartAudioLoopback();
    if (result != 0) {
        kTag.error(operation, CLString::format(u"Failed to start audio loopback (%s)", ErrorText(result)));
        AddErrorLogEntry(ACTION_START_LOOPBACK, result);
        return false;
    }
    kTag.debug(operation, CLString(u"Audio Loopback started"));
    return true;
}

bool AudioDevicesManager::StopAudioLoopback()
{
    const CLString operation(u"StopAudioLoopback");
    const int result = m_layer->StopAudioLoopback();
    if (result != 0) {
        kTag.error(operation, CLString::format(u"Failed to stop audio loopback (%s)", ErrorText(result)));
        AddErrorLogEntry(ACTION_STOP_LOOPBACK, result);
        return false;
    }
    kTag.debug(operation, CLString(u"Audio Loopback stopped"));
    return true;
}

bool AudioDevicesManager::StartAudioRendererTest()
{
    const CLString operation(u"StartAudioRendererTest");
    // Ends any earlier test before a new one starts. The layer must therefore return 0 for a stop
    // with nothing running, or no test could ever begin. A failed stop leaves two error log
    // entries: the stop action with the layer's code, then the start action with 5.
    if (!StopAudioRendererTest()) {
        AddErrorLogEntry(ACTION_START_RENDERER_TEST, kAlreadyInitialized);
        return false;
    }
    CLString file;
    // The file comes from the configuration on each start, so a changed setting takes effect with
    // the next test.
    if (ReadSampleFile(file) != 0) {
        kTag.error(operation, CLString(u"Failed to get audio file name)"));
        AddErrorLogEntry(ACTION_START_RENDERER_TEST, kInvalidParameters);
        return false;
    }
    // A successful read can still yield an empty name. It is turned away here with the same code,
    // 2, as a failed read; only the tag log tells the two apart.
    if (file.isEmpty()) {
        kTag.error(operation, CLString(u"Invalid audio file name)"));
        AddErrorLogEntry(ACTION_START_RENDERER_TEST, kInvalidParameters);
        return false;
    }
    kTag.info(operation, CLString::format(u"Using file '%s'", file));
    const int result = m_layer->StartAudioRendererTest(file);
    if (result != 0) {
        kTag.error(operation, CLString::format(u"Failed to start audio renderer test (%s)", ErrorText(result)));
        AddErrorLogEntry(ACTION_START_RENDERER_TEST, result);
        return false;
    }
    kTag.debug(operation, CLString(u"Audio renderer test started"));
    return true;
}

// Also the first step of StartAudioRendererTest, so its log lines appear at each start as well. It
// records its own failure, and the caller adds only the consequence for the start.
bool AudioDevicesManager::StopAudioRendererTest()
{
    const CLString operation(u"StopAudioRendererTest");
    const int result = m_layer->StopAudioRendererTest();
    if (result != 0) {
        kTag.error(operation, CLString::format(u"Failed to stop audio renderer test (%s)", ErrorText(result)));
        AddErrorLogEntry(ACTION_STOP_RENDERER_TEST, result);
        return false;
    }
    kTag.debug(operation, CLString(u"Audio renderer test stopped"));
    return true;
}
