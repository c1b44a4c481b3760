/*
 * Gives listeners that subscribe their own operations an empty OnEvent to inherit.
 */
#include "EventListener.h"

void EventListener::OnEvent(const CommunicatorEvent &) { }

EventListener::~EventListener() = default;
