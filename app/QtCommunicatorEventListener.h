#pragma once

#include "EventListener.h"

#include <QObject>

class EventDispatcher;

// Carries core events into the GUI thread. Installed as the dispatcher's post
// handler, it copies each posted event into a call queued to itself; Qt runs
// those on the thread the bridge lives on (the GUI thread), one at a time and
// in posting order, where the copy is dispatched to the subscribers and freed.
//
// Threads: OnEvent may be called from any thread at the same time; the queued
// calls and the destructor run on the GUI thread. Events still queued when the
// bridge is destroyed are freed undelivered, with their payload.
class QtCommunicatorEventListener : public QObject, public EventListener
{
    Q_OBJECT

public:
    // dispatcher: the one that dispatches the carried events (not owned; it
    // must outlive the bridge).
    explicit QtCommunicatorEventListener(EventDispatcher *dispatcher);
    ~QtCommunicatorEventListener() override;

    void OnEvent(const CommunicatorEvent &event) override;

private:
    EventDispatcher *m_dispatcher;
};
