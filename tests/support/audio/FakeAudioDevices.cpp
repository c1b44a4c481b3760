/*
 * Plugs a software sound driver into pjmedia: a factory lists the configured devices, and each
 * stream it creates runs a thread that takes the place of a sound card's clock. On a tick that
 * thread hands a generated sine to the capture callback, asks the playback callback for a frame
 * and stores it through record(). The C callbacks reach the installed object through g_devices, so
 * it must be set before the factory is registered and stay valid until the last stream is
 * destroyed. Device threads and the test share the recordings under m_lock, and the queries at the
 * end analyse them.
 */
#include "FakeAudioDevices.h"

#include <pjlib.h>
#include <pjmedia-audiodev/audiodev_imp.h>
#include <pjmedia.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace {

// Only the default offered to the stack: a stream runs at the clock_rate in its own param, which
// is why the thread and the recordings carry their rate with them.
constexpr unsigned kClockRate = 16000;
// Recordings keep the last few seconds only, enough for any one check.
constexpr size_t kMaxRecordedSeconds = 4;

// Installed on the test's thread, read on the stack's device threads.
std::atomic<FakeAudioDevices *> g_devices {nullptr};

struct FakeFactory
{
    // Must stay the first member: the stack hands back a pointer to base, and the callbacks cast
    // it to FakeFactory.
    pjmedia_aud_dev_factory base;
    pj_pool_factory *poolFactory;
    pj_pool_t *pool;
};

struct FakeStream
{
    // Must stay the first member, for the same cast from the stack's pointer to FakeStream.
    pjmedia_aud_stream base;
    pj_pool_t *pool;
    pjmedia_aud_param param;
    pjmedia_aud_rec_cb recordCallback;
    pjmedia_aud_play_cb playCallback;
    void *userData;
    pj_thread_t *thread;
    // Pauses and resumes delivery while the thread keeps ticking; quit is what ends the thread.
    // Both are atomic because the stack's threads set them while the stream thread reads them.
    std::atomic<bool> running;
    std::atomic<bool> quit;
    // Position in the sine, in radians, kept between frames so that the tone runs on without a
    // jump at frame borders.
    double phase;
};

pj_status_t factoryInit(pjmedia_aud_dev_factory *)
{
    return PJ_SUCCESS;
}

pj_status_t factoryDestroy(pjmedia_aud_dev_factory *f)
{
    // The factory itself lies in this pool, so it is gone once the pool is released.
    auto *factory = reinterpret_cast<FakeFactory *>(f);
    pj_pool_release(factory->pool);
    return PJ_SUCCESS;
}

unsigned factoryCount(pjmedia_aud_dev_factory *)
{
    // One load into a local, so that the null check and the use see the same pointer.
    const FakeAudioDevices *devices = g_devices;
    return devices ? static_cast<unsigned>(devices->devices().size()) : 0;
}

pj_status_t factoryInfo(pjmedia_aud_dev_factory *f, unsigned index, pjmedia_aud_dev_info *info)
{
    // With nothing installed the count is 0, so this check also keeps the next line from reading
    // through a null g_devices.
    if (index >= factoryCount(f))
        return PJMEDIA_EAUD_INVDEV;
    const FakeAudioDevices::Device &device = g_devices.load()->devices()[index];
    pj_bzero(info, sizeof *info);
    // The structure was zeroed and one byte is left out of the copy, so a long name is cut but
    // still ends in a zero.
    pj_ansi_strncpy(info->name, device.name.c_str(), sizeof info->name - 1);
    pj_ansi_strncpy(info->driver, "fake", sizeof info->driver - 1);
    info->input_count = device.inputs;
    info->output_count = device.outputs;
    info->default_samples_per_sec = kClockRate;
    return PJ_SUCCESS;
}

pj_status_t factoryDefaultParam(pjmedia_aud_dev_factory *f, unsigned index, pjmedia_aud_param *param)
{
    pjmedia_aud_dev_info info;
    if (factoryInfo(f, index, &info) != PJ_SUCCESS)
        return PJMEDIA_EAUD_INVDEV;
    pj_bzero(param, sizeof *param);
    param->dir = info.input_count && info.output_count ? PJMEDIA_DIR_CAPTURE_PLAYBACK
        : info.input_count                             ? PJMEDIA_DIR_CAPTURE
                                                       : PJMEDIA_DIR_PLAYBACK;
    // Indices here count within this factory; pjmedia translates them to and from its global
    // device numbers.
    param->rec_id = info.input_count ? static_cast<int>(index) : PJMEDIA_AUD_INVALID_DEV;
    param->play_id = info.output_count ? static_cast<int>(index) : PJMEDIA_AUD_INVALID_DEV;
    param->clock_rate = kClockRate;
    param->channel_count = 1;
    // 20 ms of mono audio: 16000 * 20 / 1000 = 320 samples.
    param->samples_per_frame = kClockRate * 20 / 1000;
    param->bits_per_sample = 16;
    return PJ_SUCCESS;
}

// One frame per frame time: the tone to the capture side, the played frame kept.
int streamThread(void *arg)
{
    auto *stream = static_cast<FakeStream *>(arg);
    const pjmedia_aud_param &param = stream->param;
    const unsigned samples = param.samples_per_frame;
    // samples_per_frame counts the samples of all channels together, hence the division by the
    // channel count. With the defaults: 1000000 * 320 / 1 / 16000 = 20000 microseconds.
    const auto frameTime = std::chrono::microseconds(1000000ull * samples / param.channel_count / param.clock_rate);
    std::vector<short> buffer(samples);
    pj_timestamp timestamp;
    timestamp.u64 = 0;
    auto next = std::chrono::steady_clock::now();
    while (!stream->quit) {
        // Advancing a fixed schedule instead of sleeping for a duration keeps delays from adding
        // up: a late tick is followed by shorter waits. It advances while paused too, so a restart
        // does not deliver a burst of overdue frames.
        next += frameTime;
        std::this_thread::sleep_until(next);
        if (!stream->running)
            continue;
        // Declared outside the if so that the lock, when there is one, is held through both
        // callbacks until the end of this pass.
        std::unique_lock<std::recursive_mutex> delivery;
        if (std::recursive_mutex *lock = g_devices.load()->deliveryLock()) {
            // Blocking here could deadlock: streamDestroy() joins this thread, possibly while its
            // caller holds this very lock.
            delivery = std::unique_lock<std::recursive_mutex>(*lock, std::try_to_lock);
            if (!delivery.owns_lock()) {
                // The frame is dropped but its time still passes, so the stack sees a gap in the
                // timestamps rather than a slower clock.
                timestamp.u64 += samples;
                continue;
            }
        }
        if (param.dir & PJMEDIA_DIR_CAPTURE) {
            // Phase advance per sample: at 16000 Hz a 1000 Hz tone moves by 2 pi / 16, so one
            // period takes 16 samples.
            const double step = 2.0 * M_PI * FakeAudioDevices::kCaptureToneHz / param.clock_rate;
            for (unsigned i = 0; i < samples; ++i) {
                buffer[i] = static_cast<short>(8000.0 * std::sin(stream->phase));
                // Wrapping keeps the phase small, so the sine does not lose precision in a
                // long-running stream.
                stream->phase = std::fmod(stream->phase + step, 2.0 * M_PI);
            }
            pjmedia_frame frame;
            pj_bzero(&frame, sizeof frame);
            frame.type = PJMEDIA_FRAME_TYPE_AUDIO;
            frame.buf = buffer.data();
            frame.size = samples * sizeof(short);
            frame.timestamp = timestamp;
            stream->recordCallback(stream->userData, &frame);
        }
        if (param.dir & PJMEDIA_DIR_PLAYBACK) {
            // The buffer may still hold the captured tone; without clearing it, a callback that
            // writes nothing would seem to have played that tone.
            std::fill(buffer.begin(), buffer.end(), 0);
            pjmedia_frame frame;
            pj_bzero(&frame, sizeof frame);
            frame.type = PJMEDIA_FRAME_TYPE_AUDIO;
            frame.buf = buffer.data();
            frame.size = samples * sizeof(short);
            frame.timestamp = timestamp;
            stream->playCallback(stream->userData, &frame);
            // The callback may change the frame type to say it has no audio; the buffer then
            // counts as silence, and is recorded as such so that frame counts go on.
            if (frame.type != PJMEDIA_FRAME_TYPE_AUDIO)
                std::fill(buffer.begin(), buffer.end(), 0);
            g_devices.load()->record(
                stream, static_cast<unsigned>(param.play_id), buffer.data(), samples, param.clock_rate);
        }
        timestamp.u64 += samples;
    }
    return 0;
}

pj_status_t streamGetParam(pjmedia_aud_stream *s, pjmedia_aud_param *param)
{
    *param = reinterpret_cast<FakeStream *>(s)->param;
    return PJ_SUCCESS;
}

pj_status_t streamGetCap(pjmedia_aud_stream *, pjmedia_aud_dev_cap, void *)
{
    return PJMEDIA_EAUD_INVCAP;
}

pj_status_t streamSetCap(pjmedia_aud_stream *, pjmedia_aud_dev_cap, const void *)
{
    return PJMEDIA_EAUD_INVCAP;
}

pj_status_t streamStart(pjmedia_aud_stream *s)
{
    reinterpret_cast<FakeStream *>(s)->running = true;
    return PJ_SUCCESS;
}

pj_status_t streamStop(pjmedia_aud_stream *s)
{
    reinterpret_cast<FakeStream *>(s)->running = false;
    return PJ_SUCCESS;
}

// Books a stream in or out with the installed object. A stream that captures and plays on the same
// device counts once there: rec_id 0 with play_id 0 adds one to device 0, while rec_id 0 with
// play_id 1 adds one to each. Opening and closing take the same path, so the counts balance.
void countStream(const FakeStream *stream, bool open)
{
    const pjmedia_aud_param &param = stream->param;
    const bool playback = param.dir & PJMEDIA_DIR_PLAYBACK;
    if (playback) {
        if (open)
            g_devices.load()->streamOpened(stream, static_cast<unsigned>(param.play_id), true);
        else
            g_devices.load()->streamClosed(stream, static_cast<unsigned>(param.play_id));
    }
    if ((param.dir & PJMEDIA_DIR_CAPTURE) && !(playback && param.rec_id == param.play_id)) {
        if (open)
            g_devices.load()->streamOpened(stream, static_cast<unsigned>(param.rec_id), false);
        else
            g_devices.load()->streamClosed(stream, static_cast<unsigned>(param.rec_id));
    }
}

pj_status_t streamDestroy(pjmedia_aud_stream *s)
{
    auto *stream = reinterpret_cast<FakeStream *>(s);
    // The thread must have ended before anything below runs, since it uses the stream and its
    // recording up to its last pass. The join waits for the current tick to finish, so this must
    // not be called from the stream's own thread.
    stream->quit = true;
    pj_thread_join(stream->thread);
    pj_thread_destroy(stream->thread);
    countStream(stream, false);
    // The stream lies in this pool, so the pointer is copied out before the destructor runs.
    // Releasing a pool runs no C++ destructors, hence the explicit call.
    pj_pool_t *pool = stream->pool;
    stream->~FakeStream();
    pj_pool_release(pool);
    return PJ_SUCCESS;
}

pjmedia_aud_stream_op g_streamOps
    = {&streamGetParam, &streamGetCap, &streamSetCap, &streamStart, &streamStop, &streamDestroy};

pj_status_t factoryCreateStream(pjmedia_aud_dev_factory *f, const pjmedia_aud_param *param,
    pjmedia_aud_rec_cb recordCallback, pjmedia_aud_play_cb playCallback, void *userData, pjmedia_aud_stream **out)
{
    auto *factory = reinterpret_cast<FakeFactory *>(f);
    const unsigned count = factoryCount(f);
    const bool capture = param->dir & PJMEDIA_DIR_CAPTURE;
    const bool playback = param->dir & PJMEDIA_DIR_PLAYBACK;
    // The range checks come before the table lookups they protect. Samples are handled as short
    // throughout, so anything but 16 bits is refused.
    if ((capture
            && (param->rec_id < 0 || static_cast<unsigned>(param->rec_id) >= count
                || !g_devices.load()->devices()[param->rec_id].inputs))
        || (playback
            && (param->play_id < 0 || static_cast<unsigned>(param->play_id) >= count
                || !g_devices.load()->devices()[param->play_id].outputs))
        || param->bits_per_sample != 16)
        return PJMEDIA_EAUD_INVDEV;
    pj_pool_t *pool = pj_pool_create(factory->poolFactory, "fake_aud_strm", 1024, 1024, nullptr);
    if (!pool)
        return PJ_ENOMEM;
    // Pool memory is raw, so placement new constructs the atomics in it.
    auto *stream = new (pj_pool_zalloc(pool, sizeof(FakeStream))) FakeStream();
    stream->base.op = &g_streamOps;
    stream->pool = pool;
    stream->param = *param;
    stream->recordCallback = recordCallback;
    stream->playCallback = playCallback;
    stream->userData = userData;
    // The thread starts at once but delivers nothing until streamStart(), by which time
    // countStream() has added the recording that record() looks for.
    stream->running = false;
    stream->quit = false;
    stream->phase = 0.0;
    pj_status_t status = pj_thread_create(pool, "fake_aud", &streamThread, stream, 0, 0, &stream->thread);
    if (status != PJ_SUCCESS) {
        stream->~FakeStream();
        pj_pool_release(pool);
        return status;
    }
    // Booked only after the thread exists, so a failed creation leaves the counts untouched.
    countStream(stream, true);
    *out = &stream->base;
    return PJ_SUCCESS;
}

pj_status_t factoryRefresh(pjmedia_aud_dev_factory *)
{
    return PJ_SUCCESS;
}

// Filled by position: the order must match pjmedia's operation table.
pjmedia_aud_dev_factory_op g_factoryOps = {&factoryInit, &factoryDestroy, &factoryCount, &factoryInfo,
    &factoryDefaultParam, &factoryCreateStream, &factoryRefresh};

pjmedia_aud_dev_factory *createFactory(pj_pool_factory *poolFactory)
{
    pj_pool_t *pool = pj_pool_create(poolFactory, "fake_aud", 512, 512, nullptr);
    if (!pool)
        return nullptr;
    auto *factory = static_cast<FakeFactory *>(pj_pool_zalloc(pool, sizeof(FakeFactory)));
    factory->base.op = &g_factoryOps;
    factory->poolFactory = poolFactory;
    factory->pool = pool;
    return &factory->base;
}

// Goertzel power at one frequency against the total power, window by window,
// the windows' shares weighted by their power. A device thread starved by a
// loaded machine skips frames and the stack fills what it missed, so the
// tone's phase jumps between stretches: measured over the whole recording at
// once, those stretches cancel each other out. A window of a few frames still
// tells apart tones a few tens of hertz apart, and a stray frame of another
// tone weighs little in it. Silence adds nothing to either side.
double shareAt(const std::vector<short> &all, unsigned clockRate, size_t frameSamples, double hz)
{
    constexpr size_t kFramesPerWindow = 5;
    if (all.empty() || clockRate == 0)
        return 0.0;
    // With 20 ms frames of 320 samples a window is 1600 samples, or 100 ms. Without a known frame
    // size the whole recording is one window.
    const size_t window = frameSamples > 0 ? frameSamples * kFramesPerWindow : all.size();
    const double coefficient = 2.0 * std::cos(2.0 * M_PI * hz / clockRate);
    double tone = 0.0;
    double total = 0.0;
    for (size_t start = 0; start < all.size(); start += window) {
        const size_t end = std::min(all.size(), start + window);
        // The filter starts afresh in each window, which confines a phase jump to the window it
        // falls in.
        double s1 = 0.0;
        double s2 = 0.0;
        for (size_t i = start; i < end; ++i) {
            const double s0 = all[i] + coefficient * s1 - s2;
            s2 = s1;
            s1 = s0;
            total += static_cast<double>(all[i]) * all[i];
        }
        // A pure tone of N samples gives power N^2 A^2 / 4 and total N A^2 / 2.
        tone += (s1 * s1 + s2 * s2 - coefficient * s1 * s2) * 2.0 / static_cast<double>(end - start);
    }
    // Both sums are on the same scale, so a pure tone at hz gives about 1. The check avoids
    // dividing zero by zero on silence.
    return total > 0.0 ? tone / total : 0.0;
}

} // namespace

// The counters are sized from m_devices, not from the moved-from parameter; this relies on
// m_devices being declared before m_openStreams.
FakeAudioDevices::FakeAudioDevices(std::vector<Device> devices)
    : m_devices(std::move(devices))
    , m_openStreams(m_devices.size(), 0)
{ }

FakeAudioDevices::~FakeAudioDevices()
{
    // Does nothing if this object was never installed. Unregistering comes first, while the
    // callbacks can still reach the device list; streams must be closed by then, as their threads
    // use g_devices without a null check.
    if (g_devices == this) {
        pjmedia_aud_unregister_factory(&createFactory);
        g_devices = nullptr;
    }
}

bool FakeAudioDevices::install()
{
    // A running stack may open a stream at any moment: the factory is made under
    // the lock that the stack's own device work takes.
    std::unique_lock<std::recursive_mutex> delivery;
    if (m_deliveryLock)
        delivery = std::unique_lock<std::recursive_mutex>(*m_deliveryLock);
    // Set before registering, because pjmedia asks the new factory for its device count during
    // registration.
    g_devices = this;
    return pjmedia_aud_register_factory(&createFactory) == PJ_SUCCESS;
}

void FakeAudioDevices::record(
    const void *stream, unsigned device, const short *samples, size_t count, unsigned clockRate)
{
    std::lock_guard<std::mutex> lock(m_lock);
    for (Recording &recording : m_recordings) {
        if (recording.stream != stream || recording.device != device)
            continue;
        recording.clockRate = clockRate;
        recording.frameSamples = count;
        recording.samples.insert(recording.samples.end(), samples, samples + count);
        // At 16000 Hz the limit is 64000 samples, 200 frames of 320. Older samples fall off the
        // front, while the frames counter keeps rising, so waitForFrames() can wait for more than
        // the buffer holds.
        const size_t limit = kMaxRecordedSeconds * clockRate;
        if (recording.samples.size() > limit)
            recording.samples.erase(recording.samples.begin(),
                recording.samples.begin() + static_cast<long>(recording.samples.size() - limit));
        ++recording.frames;
    }
}

void FakeAudioDevices::streamOpened(const void *stream, unsigned device, bool playback)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (device >= m_openStreams.size())
        return;
    ++m_openStreams[device];
    // Only playback gets a recording; capture streams are merely counted.
    if (playback)
        m_recordings.push_back(Recording {stream, device, {}, 0, 0, 0});
}

void FakeAudioDevices::streamClosed(const void *stream, unsigned device)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (device >= m_openStreams.size())
        return;
    --m_openStreams[device];
    // The recording goes with its stream, so a test must query it before the stream is closed.
    m_recordings.erase(std::remove_if(m_recordings.begin(), m_recordings.end(),
                           [&](const Recording &r) { return r.stream == stream && r.device == device; }),
        m_recordings.end());
}

void FakeAudioDevices::clearRecordings()
{
    std::lock_guard<std::mutex> lock(m_lock);
    for (Recording &recording : m_recordings) {
        recording.samples.clear();
        recording.frames = 0;
    }
}

// Returns the first match, or -1. Needs no lock, since m_devices does not change after
// construction.
int FakeAudioDevices::deviceIndex(const std::string &device) const
{
    for (size_t i = 0; i < m_devices.size(); ++i) {
        if (m_devices[i].name == device)
            return static_cast<int>(i);
    }
    return -1;
}

double FakeAudioDevices::toneShare(const std::string &device, double hz) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    const int index = deviceIndex(device);
    double best = 0.0;
    for (const Recording &recording : m_recordings) {
        // An unknown device has index -1, which matches no recording, so the result stays 0.
        // Streams are rated separately, since mixing their samples would blur each one's share.
        if (static_cast<int>(recording.device) == index)
            best = std::max(best, shareAt(recording.samples, recording.clockRate, recording.frameSamples, hz));
    }
    return best;
}

int FakeAudioDevices::peak(const std::string &device) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    const int index = deviceIndex(device);
    int highest = 0;
    for (const Recording &recording : m_recordings) {
        if (static_cast<int>(recording.device) != index)
            continue;
        // Widened to int first, because the magnitude of -32768 does not fit in a short.
        for (short sample : recording.samples)
            highest = std::max(highest, std::abs(static_cast<int>(sample)));
    }
    return highest;
}

bool FakeAudioDevices::waitForFrames(const std::string &device, size_t frames, int timeoutMs) const
{
    const int index = deviceIndex(device);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        {
            // The lock is confined to this block so that the stream threads can record during the
            // sleep below.
            std::lock_guard<std::mutex> lock(m_lock);
            // Holds at once when the device has no open playback stream, so open the stream before
            // waiting on it.
            bool all = true;
            for (const Recording &recording : m_recordings) {
                if (static_cast<int>(recording.device) == index && recording.frames < frames)
                    all = false;
            }
            if (all)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

int FakeAudioDevices::openStreams(const std::string &device) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    const int index = deviceIndex(device);
    return index < 0 ? 0 : m_openStreams[static_cast<size_t>(index)];
}
