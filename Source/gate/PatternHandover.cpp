#include "gate/PatternHandover.h"

namespace orvane
{

PatternHandover::~PatternHandover()
{
    // The audio thread is stopped: relaxed is enough, nothing else touches the slots.
    delete retired.exchange(nullptr, std::memory_order_relaxed);
    delete pending.exchange(nullptr, std::memory_order_relaxed);
}

std::uint64_t PatternHandover::submit(std::unique_ptr<const Pattern> pattern, long long fromCycle)
{
    collectGarbage();
    const std::uint64_t number = pattern ? ++handoversMade : 0;
    Parcel* next = pattern ? new Parcel{std::move(pattern), fromCycle, number} : nullptr;
    // Sequentially consistent exchange: releases the parcel (pattern and
    // from-cycle together) to the audio thread and acquires the one it
    // replaces, which the audio thread never took (an exchange hands each
    // pointer to exactly one side).
    freeReplaced(pending.exchange(next, std::memory_order_seq_cst));
    // The audio thread may have taken the earlier parcel between the
    // collection above and the exchange, filling the retired slot; while it is
    // full the new pattern is not taken, and nothing else may empty it soon
    // (without an open editor, only the next hand-over would). Once this
    // collection is done, the retired slot fills again only as the audio
    // thread takes this pattern, which empties the pending slot.
    collectGarbage();
    return number;
}

void PatternHandover::freeReplaced(Parcel* replaced)
{
    if (replaced == nullptr)
        return;
    // Sequentially consistent, paired with takeIfDue: either this load sees
    // the audio thread's notice that it is reading `replaced`, or that
    // thread's check of the pending slot, which comes later, no longer finds
    // `replaced` there and leaves it alone.
    if (pendingBeingRead.load(std::memory_order_seq_cst) == replaced)
        replacedWhileRead.reset(replaced); // any earlier one is not the one being read
    else
        delete replaced;
}

void PatternHandover::collectGarbage()
{
    // Acquires the audio thread's last reads of the pattern before it let go.
    delete retired.exchange(nullptr, std::memory_order_seq_cst);
    // Out of the pending slot, so never read again once the read that kept it is over.
    if (replacedWhileRead != nullptr && pendingBeingRead.load(std::memory_order_seq_cst) != replacedWhileRead.get())
        replacedWhileRead.reset();
}

// Only this thread fills the retired slot and only the message thread
// empties it, so a slot seen empty stays empty until we fill it.
//
// The from-cycle is read from a parcel the message thread may replace and
// free at any moment, so the read is announced first (pendingBeingRead) and
// the slot checked again: if it still holds the same parcel, the message
// thread's exchange has not happened yet and its later look at the notice will
// keep the parcel alive (see freeReplaced). The compare-exchange then takes
// exactly the parcel whose from-cycle was read, or nothing.
bool PatternHandover::takeIfDue(bool atBoundary, std::int64_t cycleCount) noexcept
{
    if (retired.load(std::memory_order_acquire) != nullptr)
        return false;
    Parcel* next = pending.load(std::memory_order_acquire);
    if (next == nullptr)
        return false;

    Parcel* taken = nullptr;
    pendingBeingRead.store(next, std::memory_order_seq_cst);
    if (pending.load(std::memory_order_seq_cst) == next)
    {
        const std::int64_t from = next->fromCycle;
        const bool due = from < 0 || (atBoundary && cycleCount >= from);
        Parcel* expected = next;
        if (due && pending.compare_exchange_strong(expected, nullptr, std::memory_order_seq_cst))
            taken = next;
    }
    // Release: our read of the from-cycle happens before the message thread
    // frees the parcel on seeing the notice gone.
    pendingBeingRead.store(nullptr, std::memory_order_release);
    if (taken == nullptr)
        return false;

    // The parcel carries the pattern we played until now back to the message
    // thread; releases our reads of it to the thread that frees it.
    live.swap(taken->pattern);
    const std::uint64_t number = taken->number;
    retired.exchange(taken, std::memory_order_seq_cst);
    // Release: whoever sees the number sees the pattern playing.
    lastTaken.store(number, std::memory_order_release);
    return true;
}

} // namespace orvane
