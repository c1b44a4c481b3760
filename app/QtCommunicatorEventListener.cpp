#include "QtCommunicatorEventListener.h"

#include "CLQueuedCall.h"
#include "CommunicatorEvent.h"
#include "EventDispatcher.h"

#include <memory>
#include <new>

QtCommunicatorEventListener::QtCommunicatorEventListener(EventDispatcher *dispatcher)
    : m_dispatcher(dispatcher)
{ }

QtCommunicatorEventListener::~QtCommunicatorEventListener() = default;

void QtCommunicatorEventListener::OnEvent(const CommunicatorEvent &event)
{
    // The copy shares the value map; only its header is new.
    CommunicatorEvent *copy = new (std::nothrow) CommunicatorEvent(event);
    if (!copy)
        return;
    // Freed with the call, delivered or not.
    std::shared_ptr<const CommunicatorEvent> carried(copy);
    CLQueuedCall::Post(this, [this, carried] {
        if (m_dispatcher)
            m_dispatcher->Dispatch(*carried);
    });
}
