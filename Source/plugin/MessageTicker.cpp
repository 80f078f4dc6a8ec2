#include "plugin/MessageTicker.h"

#include <juce_events/juce_events.h>

#include <memory>
#include <mutex>

class MessageTicker::Timer final : public juce::Timer
{
public:
    explicit Timer(std::function<void()> t) : tick(std::move(t)) {}

    // [message thread] The tick runs with the mutex held, so detach waits for it.
    void timerCallback() override
    {
        const std::lock_guard lock(mutex);
        if (tick)
            tick();
    }

    // [any thread]
    void detach()
    {
        const std::lock_guard lock(mutex);
        tick = nullptr;
    }

private:
    std::mutex mutex;
    std::function<void()> tick;
};

MessageTicker::MessageTicker(std::function<void()> tick, int intervalMs)
    : timer(new Timer(std::move(tick))), interval(intervalMs)
{
    timer->startTimer(intervalMs);
}

void MessageTicker::rest(bool resting)
{
    if (resting)
        timer->stopTimer();
    else if (!timer->isTimerRunning())
        timer->startTimer(interval);
}

MessageTicker::~MessageTicker()
{
    timer->detach();
    timer->stopTimer();
    // The framework may have picked this timer for a callback that has not
    // reached the mutex yet; that callback runs on the message thread, before
    // any message posted now, and finds nothing to call.
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager == nullptr || messageManager->isThisTheMessageThread())
    {
        delete timer;
        return;
    }
    std::shared_ptr<Timer> owned(timer);
    juce::MessageManager::callAsync([owned] {});
}
