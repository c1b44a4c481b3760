#pragma once

// The edge a race checker needs where work goes from one thread to another
// through a library it cannot see into (Qt's event queues and thread pool, when
// Qt is not built for it): everything a thread wrote before it publishes a key
// is seen by a thread that takes that key over afterwards. Nothing at run time
// otherwise.
//
// Threads: any thread. The key is any address that stays the hand-over's own
// until it is taken over (the object handed over, typically).
class CLHandOver
{
public:
    static void Publish(const void *key);
    static void TakeOver(const void *key);

    // While one lives, the checker does not check this thread's reads and
    // writes: for a look at what such a library handed over before it is known
    // to be a hand-over of this program's (an event's type, say).
    class Unchecked
    {
    public:
        Unchecked();
        ~Unchecked();
        Unchecked(const Unchecked &) = delete;
        Unchecked &operator=(const Unchecked &) = delete;
    };
};
