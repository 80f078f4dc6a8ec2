#pragma once

// Patterns crossing from the message thread to the audio thread without
// locks. The message thread puts a new pattern, with the cycle count it may
// start from, into the pending slot, both published by one exchange; the
// audio thread takes it when it is due, swaps in the pattern it played until
// then and hands that one back through the retired slot, where the message
// thread frees it. The audio thread only moves pointers, so it never
// allocates, frees or waits.

#include "pattern/Pattern.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace orvane
{

class PatternHandover
{
public:
    // What crosses: a pattern with the cycle it may start from and its number.
    struct Parcel
    {
        std::unique_ptr<const Pattern> pattern;
        std::int64_t fromCycle = -1; // a cycle count; negative: the next opportunity
        std::uint64_t number = 0;    // submit's count of hand-overs
    };

    PatternHandover() = default;
    // [message thread, audio stopped] Frees every pattern it holds.
    ~PatternHandover();

    PatternHandover(const PatternHandover&) = delete;
    PatternHandover& operator=(const PatternHandover&) = delete;

    // [message thread] Hands a pattern to the audio thread, due at once with a
    // negative `fromCycle`, otherwise at the first cycle boundary at which the
    // cycle count is at least `fromCycle` (see takeIfDue). A pattern still
    // waiting from an earlier call is freed here (or, while the audio thread
    // is reading its from-cycle, by the next call of this or collectGarbage);
    // so is a retired one, also one retired while this call runs, so the new
    // pattern never waits for a collection that may not come. A null pattern
    // withdraws a waiting one and leaves the playing one alone. Returns the
    // hand-over's number (rising from 1; 0 for a null pattern), which
    // lastTaken reports once the audio thread has taken it.
    std::uint64_t submit(std::unique_ptr<const Pattern> pattern, long long fromCycle);

    // [message thread] Frees the pattern the audio thread has stopped playing.
    void collectGarbage();

    // [audio thread] Takes the pending parcel when the retired slot is free
    // and the parcel is due: one for the next opportunity at once, one for a
    // cycle count only at a cycle boundary (`atBoundary`) where `cycleCount`
    // has reached it. True when it took one: `live` holds its pattern, and
    // the one played until then waits in the retired slot.
    bool takeIfDue(bool atBoundary, std::int64_t cycleCount) noexcept;

    // --- The slots, each owning what it points to. See submit and takeIfDue
    // for the orders.
    std::atomic<Parcel*> pending{nullptr};
    std::atomic<Parcel*> retired{nullptr};

    // The pattern the audio thread plays (null: none yet). [audio thread]
    std::unique_ptr<const Pattern> live;

    // The number of the last parcel the audio thread has taken (0: none).
    // Stored with release after the take, so a reader that acquires it sees
    // the pattern in `live`.
    std::atomic<std::uint64_t> lastTaken{0};

private:
    // [message thread] Frees a parcel taken out of the pending slot, or keeps
    // it until the audio thread has finished reading it.
    void freeReplaced(Parcel* replaced);

    // The pending parcel whose from-cycle the audio thread is reading (null
    // when none): while it is set, the message thread does not free that
    // parcel but keeps it in replacedWhileRead until the next collectGarbage
    // or submit finds the read over.
    std::atomic<const Parcel*> pendingBeingRead{nullptr};
    std::unique_ptr<Parcel> replacedWhileRead; // [message thread]
    std::uint64_t handoversMade = 0;           // [message thread]
};

} // namespace orvane
