#pragma once

// A timer on the message thread for an object that may be destroyed on
// another thread. The framework's timer does not wait, when stopped from
// another thread, for a callback already running on the message thread, so
// the callback could still be inside the object being destroyed. Destroying a
// MessageTicker waits for a tick that is running and lets none start after;
// the framework's timer object behind it is deleted on the message thread,
// after every callback already dispatched to it.

#include <functional>

class MessageTicker
{
public:
    // [any thread] Calls `tick` on the message thread every `intervalMs`.
    MessageTicker(std::function<void()> tick, int intervalMs);
    // [any thread] Returns once no tick is running; none runs afterwards.
    ~MessageTicker();

    // [message thread] Stops the ticks while `resting`, and starts them
    // again (a full interval later) when not.
    void rest(bool resting);

    MessageTicker(const MessageTicker&) = delete;
    MessageTicker& operator=(const MessageTicker&) = delete;

private:
    class Timer;
    Timer* timer; // owned; deleted on the message thread
    int interval;
};
