#include "ContactRequestReceiver.h"

#include "CLQueuedCall.h"

#include <QPointer>

#include <memory>

namespace {

// Read on the request's thread only; an emitting thread just shares it with the call it posts.
struct Handlers
{
    QPointer<QObject> receiver;
    std::function<void()> onResults;
    std::function<void(ContactAsyncRequest::State)> onStateChanged;
};

} // namespace

void ContactRequestReceiver::Connect(ContactAsyncRequest *request, QObject *receiver, std::function<void()> onResults,
    std::function<void(ContactAsyncRequest::State)> onStateChanged)
{
    if (!request || !receiver)
        return;
    const auto handlers
        = std::make_shared<const Handlers>(Handlers {receiver, std::move(onResults), std::move(onStateChanged)});
    // Direct, so that the emitting thread posts the call itself; the request's
    // deletion waits for an emission under way, so it is alive to post to.
    QObject::connect(
        request, &ContactAsyncRequest::resultsAvailable, request,
        [request, handlers] {
            CLQueuedCall::Post(request, [handlers] {
                if (handlers->receiver && handlers->onResults)
                    handlers->onResults();
            });
        },
        Qt::DirectConnection);
    QObject::connect(
        request, &ContactAsyncRequest::stateChanged, request,
        [request, handlers](ContactAsyncRequest::State state) {
            CLQueuedCall::Post(request, [handlers, state] {
                if (handlers->receiver && handlers->onStateChanged)
                    handlers->onStateChanged(state);
            });
        },
        Qt::DirectConnection);
}
