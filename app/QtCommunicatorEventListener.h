#pragma once

#include "EventListener.h"

#include <QObject>

class EventDispatcher;

// Carries core events into the GUI thread. Installed as the dispatcher's post
// handler, it copies each posted event into a Qt event posted to itself; Qt
// delivers those on the thread the bridge lives on (the GUI thread), one at a
// time and in posting order, where the copy is dispatched to the subscribers
// and freed.
//
// Threads: OnEvent may be called from any thread at the same time; event() and
// the destructor run on the GUI thread. Events still queued when the bridge is
// destroyed are freed undelivered by Qt, with their payload.
class QtCommunicatorEventListener : public QObject, public EventListener
{
    Q_OBJECT

public:
    // dispatcher: the one that dispatches the carried events (not owned; it
    // must outlive the bridge).
    explicit QtCommunicatorEventListener(EventDispatcher *dispatcher);
    ~QtCommunicatorEventListener() override;

    // The Qt event type of the carried events.
    static int eventType();

    void OnEvent(const CommunicatorEvent &event) override;
    bool event(QEvent *event) override;

private:
    EventDispatcher *m_dispatcher;
};
