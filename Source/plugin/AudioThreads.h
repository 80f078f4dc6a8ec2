#pragma once

// The threads that play a processor's blocks, so that work that must never run
// on one (a program change, which parses, allocates and writes the message
// side's state) can tell that it was called there. Hosts do call from their
// audio threads: Ardour, for one, turns a MIDI program change into a VST3
// program change on the thread that is about to play the plug-in's block.
//
// An audio thread is one that has played a block since the last
// prepareToPlay and is not the thread that called it, or one that runs under
// a real-time scheduling policy. The thread that prepares is left out because
// hosts play a few blocks on their message thread before playing starts
// (Ardour measures an LV2 plug-in's latency so, on the thread that then loads
// its presets), and test programs and offline renders play on the thread that
// prepared.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

class AudioThreads
{
public:
    // [prepareToPlay] Forgets the threads remembered so far and notes the
    // calling one as the thread that prepares.
    void prepared() noexcept;

    // [audio thread] Remembers the calling thread, unless it prepared, among
    // the last kSlots distinct ones (a host may play a plug-in on any of its
    // workers). Wait-free, allocates nothing.
    void noteCurrent() noexcept;

    // [any thread] The calling thread is an audio thread as described above.
    // A thread that ended leaves its identity behind, and the system may give
    // it to a new thread, which then counts as an audio thread too until the
    // next prepareToPlay: at worst a program change from it is refused.
    bool isCurrent() const noexcept;

    static constexpr std::size_t kSlots = 8;

private:
    // Thread identities (0: none). Written by the thread that prepares, before
    // blocks are played, and then by the audio thread, one block at a time;
    // readers on other threads only compare, so relaxed order is enough.
    std::array<std::atomic<std::uintptr_t>, kSlots> threads{};
    std::atomic<std::uintptr_t> preparer{0};
    std::size_t next = 0; // the slot written next
};
