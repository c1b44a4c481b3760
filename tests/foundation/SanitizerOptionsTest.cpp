// What the suppressions every test program gets (tests/support/SanitizerOptions.cpp)
// leave ThreadSanitizer to report: Qt's own hand-overs between threads stay
// silent, and a race of ours stays reported when one side of it is Qt copying our
// memory.
#include "CLPoolTask.h"
#include "CLQueuedCall.h"
#include "RaceProbe.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTcpSocket>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

#include <unistd.h>

// A signal with arguments to queue to another thread. Outside the anonymous
// namespace: moc's members of an unused class there would be warned about.
// Counts its copies in a plain global: a write of ours that Qt makes when it
// copies the value as a queued signal's argument.
struct CopyCounted
{
    CopyCounted();
    CopyCounted(const CopyCounted &);
    CopyCounted &operator=(const CopyCounted &) = default;
    int number = 0;
};
Q_DECLARE_METATYPE(CopyCounted)

class QueuedArgumentsEmitter : public QObject
{
    Q_OBJECT
signals:
    void carry(const QString &text, const QByteArray &bytes, int number);
    void carryOne(int number);
    void carryOurs(const CopyCounted &value, const QString &text, int number);
};

// Written without a lock by the planted races below.
int g_shared = 0;

CopyCounted::CopyCounted() = default;

CopyCounted::CopyCounted(const CopyCounted &other)
    : number(other.number)
{
    ++g_shared;
}

#if defined(__SANITIZE_THREAD__)

namespace {

constexpr int kRounds = 200;

// Counts the events it is given without looking at them: an event made by the
// posting thread is this program's hand-over, which CLQueuedCall orders, not Qt's.
class CountingReceiver : public QObject
{
public:
    bool event(QEvent *) override
    {
        ++count;
        return true;
    }
    int count = 0; // this thread's only
};

enum class HandOver {
    PostedEvents,
    QueuedCallsAheadOfALowerPriority,
    PostsAheadOfALowerPriority,
    QueuedSignals,
    QueuedSignalsOfOneArgument,
    HostLookups,
    PoolWaitsForWork
};

// Another thread posts to this one while this thread's queue ends with events
// of lower priority (as a widget's update requests do), and this thread then
// posts ahead of them too: Qt moves the queue's tail up (and grows the queue)
// for each, under its own lock. Ordered between the two threads only by relaxed
// flags, which the checker does not take for a hand-over. The queue is delivered
// at the end only: its delivery, which the suppressions name, would stop the
// checker at its first word and leave the rest of a post unrecorded.
bool PostAheadOfALowerPriority(CountingReceiver &receiver, bool throughQueuedCall)
{
    constexpr int kPostRounds = 50;
    constexpr int kSpins = 10000000;
    std::atomic<int> asked {0};
    std::atomic<int> posted {0};
    int callsRun = 0; // this thread's only
    std::thread worker([&] {
        for (int round = 1; round <= kPostRounds; ++round) {
            for (int spin = 0; asked.load(std::memory_order_relaxed) < round; ++spin) {
                if (spin > kSpins)
                    return;
                std::this_thread::yield();
            }
            if (throughQueuedCall)
                CLQueuedCall::Post(&receiver, [&callsRun] { ++callsRun; });
            else
                QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
            posted.store(round, std::memory_order_relaxed);
        }
    });
    bool all = true;
    for (int round = 1; all && round <= kPostRounds; ++round) {
        QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User), Qt::LowEventPriority);
        asked.store(round, std::memory_order_relaxed);
        for (int spin = 0; posted.load(std::memory_order_relaxed) < round; ++spin) {
            if (spin > kSpins) {
                all = false;
                break;
            }
            std::this_thread::yield();
        }
        QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
    }
    worker.join();
    QCoreApplication::sendPostedEvents();
    return all && receiver.count + callsRun == 3 * kPostRounds;
}

// In a process of its own: another thread hands this one events, queued
// signals with copied arguments, host lookups' results or pool work, many
// times, and nothing of ours is shared but through them. Ends the process;
// ThreadSanitizer's exit status tells whether it reported anything.
[[noreturn]] void HandOverAndExit(HandOver hand)
{
    RaceProbeApplication();
    bool all = true;
    switch (hand) {
    case HandOver::PostedEvents: {
        CountingReceiver receiver;
        std::thread worker([&receiver] {
            for (int round = 0; round < kRounds; ++round)
                QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
        });
        all = RaceProbeDeliverUntil([&] { return receiver.count == kRounds; });
        worker.join();
        break;
    }
    case HandOver::QueuedCallsAheadOfALowerPriority:
    case HandOver::PostsAheadOfALowerPriority: {
        CountingReceiver receiver;
        all = PostAheadOfALowerPriority(receiver, hand == HandOver::QueuedCallsAheadOfALowerPriority);
        break;
    }
    case HandOver::QueuedSignals: {
        QueuedArgumentsEmitter emitter;
        QObject context;
        int received = 0;
        QObject::connect(&emitter, &QueuedArgumentsEmitter::carry, &context,
            [&received](const QString &text, const QByteArray &bytes, int number) {
                received += text.size() == number && bytes.size() == number ? 1 : 0;
            });
        std::thread worker([&emitter] {
            for (int round = 0; round < kRounds; ++round) {
                const int size = 1 + round % 40;
                emit emitter.carry(QString(size, QLatin1Char('x')), QByteArray(size, 'y'), size);
            }
        });
        all = RaceProbeDeliverUntil([&] { return received == kRounds; });
        worker.join();
        break;
    }
    case HandOver::QueuedSignalsOfOneArgument: {
        QueuedArgumentsEmitter emitter;
        QObject context;
        int received = 0;
        QObject::connect(&emitter, &QueuedArgumentsEmitter::carryOne, &context,
            [&received](int number) { received += number > 0 ? 1 : 0; });
        std::thread worker([&emitter] {
            for (int round = 0; round < kRounds; ++round)
                emit emitter.carryOne(1 + round);
        });
        all = RaceProbeDeliverUntil([&] { return received == kRounds; });
        worker.join();
        break;
    }
    case HandOver::HostLookups: {
        // As a socket looks up the host its settings name: one after another, names
        // that Qt refuses on its lookup thread (none asks a name server).
        QStringList names;
        for (int round = 0; round < kRounds / 10; ++round)
            names.append(QStringLiteral("no such host %1").arg(round));
        QTcpSocket socket;
        int failed = 0;
        QObject::connect(&socket, &QAbstractSocket::errorOccurred, [&failed] { ++failed; });
        for (int round = 0; all && round < names.size(); ++round) {
            socket.connectToHost(names.at(round), 9);
            all = RaceProbeDeliverUntil([&] { return failed == round + 1; });
            socket.abort();
        }
        break;
    }
    case HandOver::PoolWaitsForWork: {
        // Each round finds the pool's threads waiting, from two starting threads.
        const auto startRounds = [] {
            for (int round = 0; round < kRounds / 4; ++round) {
                CLPoolTask::Start([] {});
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        };
        std::thread worker(startRounds);
        startRounds();
        worker.join();
        QThreadPool::globalInstance()->waitForDone();
        break;
    }
    }
    std::exit(all ? 0 : 3);
}

// The frame a report must name, kept out of line.
__attribute__((noinline)) void WriteWhileQtCopies(char *buffer, int size)
{
    for (int round = 0; round < 1000; ++round) {
        for (int at = 0; at < size; ++at)
            buffer[at] = static_cast<char>('a' + (round + at) % 26);
    }
}

enum class Copy { ByteArray, DeviceWrite, FromUtf8, ImageCopy };

// In a process of its own: this thread has Qt copy a buffer of ours while
// another thread writes it. Ends the process as above.
[[noreturn]] void CopyWhileWrittenAndExit(Copy copy)
{
    constexpr int kSize = 256;
    static char buffer[kSize] = {};
    std::thread writer(WriteWhileQtCopies, buffer, kSize);
    qsizetype copied = 0;
    for (int round = 0; round < 1000; ++round) {
        switch (copy) {
        case Copy::ByteArray:
            copied += QByteArray(buffer, kSize).size();
            break;
        case Copy::DeviceWrite: {
            QBuffer device;
            device.open(QIODevice::WriteOnly);
            copied += device.write(buffer, kSize);
            break;
        }
        case Copy::FromUtf8:
            copied += QString::fromUtf8(buffer, kSize).size();
            break;
        case Copy::ImageCopy:
            copied += QImage(reinterpret_cast<const uchar *>(buffer), kSize / 4, 1, QImage::Format_ARGB32)
                          .copy()
                          .sizeInBytes();
            break;
        }
    }
    writer.join();
    std::exit(copied == 1000 * kSize ? 0 : 3);
}

} // namespace

// All but two, which Qt makes in functions whose names the checker cannot read
// (a hand-over of ours goes through CLQueuedCall instead): the call event of a
// queued signal with at most two arguments, whose arguments a slot of ours reads
// on a thread that took the event without a wake-up; and a post from another
// thread filed ahead of a lower-priority event, as the receiving thread files
// its own posts.
TEST(SanitizerOptionsTest, QtsOwnHandOversBetweenThreadsAreNotReportedSaveTwoInNamelessFunctions)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct
    {
        const char *name;
        HandOver hand;
        bool reported;
    } kCases[] = {
        {"posted events", HandOver::PostedEvents, false},
        {"queued calls ahead of a lower priority", HandOver::QueuedCallsAheadOfALowerPriority, false},
        {"plain posts ahead of a lower priority", HandOver::PostsAheadOfALowerPriority, true},
        {"queued signals with copied arguments", HandOver::QueuedSignals, false},
        {"queued signals of one argument, read by a slot of ours", HandOver::QueuedSignalsOfOneArgument, true},
        {"host lookups' results", HandOver::HostLookups, false},
        {"the pool's wait for work", HandOver::PoolWaitsForWork, false},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        RaceProbeExpect([&] { HandOverAndExit(c.hand); }, c.reported ? std::string(kRaceProbeDataRace) : std::string());
    }
}

#if defined(__SANITIZE_THREAD__)
// The probes' threads make thousands of accesses; on a loaded machine the checker
// may otherwise have dropped the other side's stack by the time it reports, and a
// report without it can neither name our lines nor be matched by a suppression.
extern "C" const char *__tsan_default_options()
{
    return "history_size=7";
}
#endif

// Qt's own reads are not seen by the checker (Qt is not built for it): only its
// calls into the C library are. QtCore's copies made with memcpy are reported; a
// conversion that reads our buffer itself, such as fromUtf8, is not, and neither is
// a copy QtGui makes, whose calls into the C library every program leaves out.
TEST(SanitizerOptionsTest, OurBufferCopiedByQtCoreWhileAnotherThreadWritesItIsReportedAtOurLines)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string kAtOurWrite = std::string(kRaceProbeDataRace) + ".*WriteWhileQtCopies.*SanitizerOptionsTest.cpp";
    const struct
    {
        const char *name;
        Copy copy;
        bool reported;
    } kCases[] = {
        {"QByteArray(pointer, size)", Copy::ByteArray, true},
        {"QIODevice::write", Copy::DeviceWrite, true},
        {"QString::fromUtf8, read by Qt itself", Copy::FromUtf8, false},
        {"QImage::copy, by QtGui", Copy::ImageCopy, false},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        RaceProbeExpect(
            [&] { CopyWhileWrittenAndExit(c.copy); }, c.reported ? std::string(kAtOurWrite) : std::string());
    }
}

namespace {

// An event of ours whose destructor may write the shared global.
class WritingEvent : public QEvent
{
public:
    explicit WritingEvent(bool writeWhenFreed)
        : QEvent(QEvent::User)
        , m_writeWhenFreed(writeWhenFreed)
    { }
    ~WritingEvent() override
    {
        if (m_writeWhenFreed)
            ++g_shared;
    }

private:
    bool m_writeWhenFreed;
};

// Counts the events it is given; may write the shared global as it takes one.
class WritingReceiver : public QObject
{
public:
    explicit WritingReceiver(bool writeOnDelivery)
        : m_writeOnDelivery(writeOnDelivery)
    { }
    bool event(QEvent *) override
    {
        if (m_writeOnDelivery)
            ++g_shared;
        ++count;
        return true;
    }
    int count = 0; // this thread's only

private:
    bool m_writeOnDelivery;
};

enum class Hidden {
    CopyOfOurArgument, // our copy constructor, run by Qt for a queued signal
    CopyOfOurArgumentControl, // the same write, made by the emitting thread itself
    EventFreedAfterDelivery, // our event's destructor, run by Qt after delivery
    EventFreedAfterDeliveryControl, // the same write, made by our receiver as it takes the event
    ListGrownWhileRead, // a QList of ours grown by one thread while another reads it
};

// In a process of its own: one side of a race of ours is made inside a call of
// the Qt functions named in every program's list, the other by a thread of
// ours; each control makes the same race outside them. Ends the process as above.
[[noreturn]] void PlantAndExit(Hidden plant)
{
    RaceProbeApplication();
    bool all = true;
    switch (plant) {
    case Hidden::CopyOfOurArgument:
    case Hidden::CopyOfOurArgumentControl: {
        qRegisterMetaType<CopyCounted>();
        QueuedArgumentsEmitter emitter;
        QObject context;
        int received = 0;
        QObject::connect(&emitter, &QueuedArgumentsEmitter::carryOurs, &context,
            [&received](const CopyCounted &, const QString &, int) { ++received; });
        const bool control = plant == Hidden::CopyOfOurArgumentControl;
        RaceProbeGate written;
        std::thread worker([&emitter, &written, control] {
            emit emitter.carryOurs(CopyCounted(), QStringLiteral("x"), 1);
            if (control)
                ++g_shared;
            written.waitOpen();
        });
        all = RaceProbeDeliverUntil([&] { return received == 1; });
        ++g_shared; // before the gate and the join, which the checker sees as hand-overs
        written.open();
        worker.join();
        break;
    }
    case Hidden::EventFreedAfterDelivery:
    case Hidden::EventFreedAfterDeliveryControl: {
        const bool control = plant == Hidden::EventFreedAfterDeliveryControl;
        WritingReceiver receiver(control);
        RaceProbeGate delivered;
        std::thread worker([&receiver, &delivered, control] {
            ++g_shared;
            QCoreApplication::postEvent(&receiver, new WritingEvent(!control));
            delivered.waitOpen();
        });
        all = RaceProbeDeliverUntil([&] { return receiver.count == 1; });
        delivered.open();
        worker.join();
        break;
    }
    case Hidden::ListGrownWhileRead: {
        QList<int> list;
        std::atomic<bool> go {false};
        std::thread worker([&] {
            go.store(true, std::memory_order_relaxed);
            for (int round = 0; round < 20000; ++round)
                list.append(round);
        });
        long sizes = 0;
        while (!go.load(std::memory_order_relaxed))
            std::this_thread::yield();
        for (int round = 0; round < 20000; ++round)
            sizes += list.size();
        worker.join();
        all = sizes >= 0;
        break;
    }
    }
    std::exit(all ? 0 : 3);
}

} // namespace

// What the names in every program's list hide besides Qt's own hand-overs, each
// beside a control that makes the same race outside the named Qt functions and
// is reported: code of ours that those functions call, and Qt growing a list of
// ours that another thread reads.
TEST(SanitizerOptionsTest, RacesOfOursInsideTheNamedQtFunctionsStayHidden)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct
    {
        const char *name;
        Hidden plant;
        bool reported;
    } kCases[] = {
        {"our type copied as a queued signal's argument", Hidden::CopyOfOurArgument, false},
        {"  control: the emitting thread writes the same", Hidden::CopyOfOurArgumentControl, true},
        {"our event freed after its delivery", Hidden::EventFreedAfterDelivery, false},
        {"  control: our receiver writes the same as it takes the event", Hidden::EventFreedAfterDeliveryControl, true},
        {"a QList of ours grown while another thread reads it", Hidden::ListGrownWhileRead, false},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        RaceProbeExpect([&] { PlantAndExit(c.plant); }, c.reported ? std::string(kRaceProbeDataRace) : std::string());
    }
}

// A program whose own list is longer than the buffer the lists are joined in
// (tests/foundation/OversizedTsanSuppressions.cpp) stops as it starts, saying so,
// rather than run with its list cut short.
TEST(SanitizerOptionsTest, AListTooLongToJoinStopsTheProgramAtItsStart)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(execl(LUMADESK_OVERSIZED_TSAN_SUPPRESSIONS, LUMADESK_OVERSIZED_TSAN_SUPPRESSIONS, nullptr),
        ::testing::KilledBySignal(SIGABRT), "suppressions do not fit in the buffer that joins them");
}

#endif

#include "SanitizerOptionsTest.moc"
