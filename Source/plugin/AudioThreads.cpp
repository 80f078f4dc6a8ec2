/*
 * Keeps a small ring of thread identities: noteCurrent adds the thread that plays a block,
 * isCurrent looks the caller up, and prepared empties the ring before playing starts again.
 */
#include "plugin/AudioThreads.h"

#include <juce_core/juce_core.h>

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
#include <pthread.h>
#include <sched.h>
#endif

namespace
{
std::uintptr_t currentThread() noexcept { return reinterpret_cast<std::uintptr_t>(juce::Thread::getCurrentThreadId()); }

bool scheduledInRealTime() noexcept
{
#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
    int policy = SCHED_OTHER;
    sched_param parameters{};
    if (pthread_getschedparam(pthread_self(), &policy, &parameters) != 0)
        return false;
    return policy == SCHED_FIFO || policy == SCHED_RR;
#else
    return false;
#endif
}
} // namespace

void AudioThreads::prepared() noexcept
{
    for (auto& slot : threads)
        slot.store(0, std::memory_order_relaxed);
    next = 0;
    preparer.store(currentThread(), std::memory_order_relaxed);
}

void AudioThreads::noteCurrent() noexcept
{
    const auto self = currentThread();
    if (self == preparer.load(std::memory_order_relaxed))
        return;
    for (const auto& slot : threads)
        if (slot.load(std::memory_order_relaxed) == self)
            return;
    // Reached only by a thread not yet in the ring. Once the eight slots are full, a ninth thread
    // replaces the oldest entry.
    threads[next].store(self, std::memory_order_relaxed);
    next = (next + 1) % kSlots;
}

bool AudioThreads::isCurrent() const noexcept
{
    const auto self = currentThread();
    for (const auto& slot : threads)
        if (slot.load(std::memory_order_relaxed) == self)
            return true;
    // Catches a real-time thread that has not played a block yet; on other platforms only the ring
    // decides.
    return scheduledInRealTime();
}
