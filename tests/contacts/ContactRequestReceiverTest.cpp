#include "ContactRequestReceiver.h"
#include "ContactSearchRequest.h"
#include "RaceProbe.h"
#include "ScriptedBackends.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using State = ContactAsyncRequest::State;

} // namespace

// The back-end emits a search's end on a pool thread; the handlers hear it on
// the request's thread, once this thread delivers, in the order emitted, and
// not at all when the request or the receiver was deleted before.
TEST(ContactRequestReceiverTest, HandlersRunOnTheRequestsThreadInOrderUnlessTheRequestOrReceiverWentFirst)
{
    RaceProbeApplication();
    enum class Deleted { Nothing, Receiver, Request };
    const struct
    {
        const char *name;
        Deleted deleted;
        std::vector<std::string> heard;
    } cases[] = {
        {"both kept", Deleted::Nothing, {"state 1", "results 2", "state 3"}},
        {"receiver deleted", Deleted::Receiver, {}},
        {"request deleted", Deleted::Request, {}},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        ScriptedBackend backend("test:receiver");
        backend.add(1, "Ann", "100");
        backend.add(2, "Annette", "200");
        auto *request = new ContactSearchRequest;
        request->setFilter(ContactSearchFilter("Ann", ContactSearchFilter::TextSearch));
        const QPointer<ContactSearchRequest> guarded(request);
        auto receiver = std::make_unique<QObject>();
        std::vector<std::string> heard;
        std::vector<QThread *> threads;
        ContactRequestReceiver::Connect(
            request, receiver.get(),
            [&] {
                heard.push_back("results " + std::to_string(guarded->results().size()));
                threads.push_back(QThread::currentThread());
            },
            [&](State state) {
                heard.push_back("state " + std::to_string(state));
                threads.push_back(QThread::currentThread());
            });
        backend.attachRequest(request);
        ASSERT_TRUE(request->start());
        backend.shutdownRequests(); // the search has ended and emitted
        EXPECT_TRUE(heard.empty()) << "nothing runs before this thread delivers";

        if (each.deleted == Deleted::Receiver)
            receiver.reset();
        if (each.deleted == Deleted::Request)
            delete request;
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(heard, each.heard);
        for (QThread *thread : threads)
            EXPECT_EQ(thread, QThread::currentThread());
        delete guarded.data();
    }
}

#if defined(__SANITIZE_THREAD__)

namespace {

// Writes a field of its own during each search, with no lock: what a handler
// reads of it is ordered only by the hand-over of the search's end.
class MarkingBackend : public ScriptedBackend
{
public:
    using ScriptedBackend::ScriptedBackend;
    CLStatusCode listContacts(QList<CLContact> &out, const ContactSearchFilter &filter) override
    {
        marked = 7;
        return ScriptedBackend::listContacts(out, filter);
    }
    int marked = 0;
};

// In a process of its own: a search's end is heard on this thread, either
// through the receiver or through a queued connection, and its handler reads
// what the search wrote. This thread delivers without waiting for a wake-up,
// and the search's thread, once it has emitted the end, waits until the
// handler has read: nothing it does after the emission (the end of its work,
// the pool's own bookkeeping) can order the two threads for the checker, nor
// push its write out of the checker's history. Only the hand-over itself can.
[[noreturn]] void HearASearchAndExit(bool throughReceiver)
{
    RaceProbeApplication();
    qRegisterMetaType<ContactAsyncRequest::State>();
    MarkingBackend backend("test:marking");
    ContactSearchRequest request;
    QObject receiver;
    int seen = -1; // this thread's only
    RaceProbeGate read;
    const auto onState = [&](State state) {
        if (state != ContactAsyncRequest::STATE_FINISHED)
            return;
        seen = backend.marked;
        read.open();
    };
    if (throughReceiver)
        ContactRequestReceiver::Connect(&request, &receiver, nullptr, onState);
    else
        QObject::connect(&request, &ContactAsyncRequest::stateChanged, &receiver, onState, Qt::QueuedConnection);
    // Connected last: called on the search's thread once the hand-over is posted.
    QObject::connect(
        &request, &ContactAsyncRequest::stateChanged, &request,
        [&](State state) {
            if (state != ContactAsyncRequest::STATE_FINISHED)
                return;
            read.waitOpen();
        },
        Qt::DirectConnection);
    backend.attachRequest(&request);
    request.start();
    const bool heard = RaceProbeDeliverUntil([&] { return seen != -1; });
    backend.shutdownRequests();
    std::exit(heard && seen == 7 ? 0 : 3);
}

} // namespace

// A queued connection hands the signal over inside Qt, which the checker does
// not see: it reports the handler (and Qt's reading of the signal's argument
// for it). Through the receiver the same handler is not reported.
TEST(ContactRequestReceiverTest, WhatTheSearchWroteIsHandedOverToTheHandlerUnlikeThroughAQueuedConnection)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct
    {
        const char *name;
        bool throughReceiver;
        std::string reportedAt;
    } cases[] = {
        {"through the receiver", true, ""},
        {"through a queued connection", false, kRaceProbeDataRace},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        RaceProbeExpect([&] { HearASearchAndExit(each.throughReceiver); }, each.reportedAt);
    }
}

#endif
