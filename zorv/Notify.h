#pragma once

namespace Notify {

// Feature-event NOTIFYs. Called on the zorv event thread.
class NotifyCallback
{
public:
    virtual ~NotifyCallback() = default;
    virtual void OnNotify(const char16_t *body, int value) = 0;
};

} // namespace Notify
