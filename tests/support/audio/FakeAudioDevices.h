#pragma once

#include <mutex>
#include <string>
#include <vector>

// Named capture and playback devices for the SIP stack's sound layer, so that tests
// need no sound card. Every capture device delivers a steady sine tone of
// kCaptureToneHz; every playback device keeps what it was given to play. Each open
// stream runs its own clock thread (one frame per frame time).
//
// Threads: install() and uninstall() on the test's thread while the stack is up
// (after initialize, before disconnect); the recordings are written by the stream
// threads and read by the test under one mutex. One instance at a time.
class FakeAudioDevices
{
public:
    struct Device
    {
        std::string name;
        unsigned inputs;
        unsigned outputs;
    };
    static constexpr double kCaptureToneHz = 1000.0;

    explicit FakeAudioDevices(std::vector<Device> devices);
    ~FakeAudioDevices();
    FakeAudioDevices(const FakeAudioDevices &) = delete;
    FakeAudioDevices &operator=(const FakeAudioDevices &) = delete;

    // Frames are delivered only while this lock is held (tried each frame, never
    // waited for, so the lock's holder may close a stream): the lock under which the
    // program builds the stack's media objects, so that ThreadSanitizer sees them
    // handed to the device threads, which the stack does by plain stores in its own
    // uninstrumented code. Null: no lock. Set before install().
    void setDeliveryLock(std::recursive_mutex *lock) { m_deliveryLock = lock; }
    std::recursive_mutex *deliveryLock() const { return m_deliveryLock; }

    // Registers the devices with the running stack (they follow its own devices in
    // its table); false when the stack refuses.
    bool install();

    // Forgets what every playback device received so far.
    void clearRecordings();
    // The part (0..1) of the signal energy one stream of a playback device received
    // since the last clear that lies at the frequency, measured over windows of a
    // few frames (the highest of its streams); 0 for silence or an unknown device.
    double toneShare(const std::string &device, double hz) const;
    // Peak sample a playback device received since the last clear (any stream).
    int peak(const std::string &device) const;
    // Waits (bounded) until every stream of the device received at least `frames` frames since the
    // last clear; false when the time ran out.
    bool waitForFrames(const std::string &device, size_t frames, int timeoutMs) const;
    // Number of streams open on the device now.
    int openStreams(const std::string &device) const;

    // Used by the streams: what one open playback stream was given, kept apart
    // from other streams on the same device so that each stays one signal.
    struct Recording
    {
        const void *stream;
        unsigned device;
        std::vector<short> samples;
        size_t frames = 0;
        unsigned clockRate = 0;
        size_t frameSamples = 0;
    };
    const std::vector<Device> &devices() const { return m_devices; }
    void record(const void *stream, unsigned device, const short *samples, size_t count, unsigned clockRate);
    void streamOpened(const void *stream, unsigned device, bool playback);
    void streamClosed(const void *stream, unsigned device);

private:
    int deviceIndex(const std::string &device) const;

    std::vector<Device> m_devices;
    std::recursive_mutex *m_deliveryLock = nullptr;
    mutable std::mutex m_lock;
    std::vector<Recording> m_recordings; // m_lock
    std::vector<int> m_openStreams; // m_lock
};
