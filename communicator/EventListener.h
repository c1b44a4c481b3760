#pragma once

class CommunicatorEvent;

// A subscriber of the event dispatcher. A subscription names either one of the
// listener's own operations taking the event, or, by default, OnEvent.
class EventListener
{
public:
    typedef void (EventListener::*Callback)(const CommunicatorEvent &event);

    // The default receiver; does nothing here.
    virtual void OnEvent(const CommunicatorEvent &event);
    virtual ~EventListener();
};
