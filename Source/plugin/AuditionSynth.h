#pragma once

// The audition sounds that can replace the input: a slowly filtered pad chord
// (A minor ninth over eighteen detuned sawtooth voices) and pink noise. No
// framework code: it writes plain channel pointers.

#include <array>
#include <cstdint>

class AuditionSynth
{
public:
    enum class Sound
    {
        pad,
        noise
    };

    // Prepared for 44.1 kHz.
    AuditionSynth() noexcept;

    // [message thread, audio stopped] Sets the sample rate and puts the pad
    // in its starting state. A rate that is not a positive finite number is
    // ignored (the previous rate stays).
    void prepare(double newSampleRate) noexcept;

    // [audio stopped] Puts the pad in its starting state. The noise generator
    // runs on from where it was.
    void reset() noexcept;

    // [audio thread] Writes `numSamples` samples of `sound` over the channels:
    // the left value, clamped to [-1, 1], into every even-numbered channel,
    // the right value into every odd-numbered one. Never allocates, locks or
    // waits.
    void process(Sound sound, float* const* channels, int numChannels, int numSamples) noexcept;

private:
    struct Frame
    {
        float left = 0.0f;
        float right = 0.0f;
    };

    // One sawtooth voice of the pad, with a slow pitch wobble.
    struct PadVoice
    {
        double phase = 0.0;       // 0 to 1
        double step = 0.0;        // frequency / sample rate
        double wobblePhase = 0.0; // 0 to 1
        double wobbleStep = 0.0;  // wobble rate / sample rate
        double wobbleDepth = 0.0; // octaves
        double gainLeft = 0.0;    // constant-power pan gains, cos and sin of (pan + 1) pi / 4
        double gainRight = 0.0;
    };

    Frame padFrame() noexcept;
    Frame noiseFrame() noexcept;

    double sampleRate = 44100.0;
    std::array<PadVoice, 18> padVoices{};
    double padSweepPhase = 0.0; // 0 to 1, the slow sweep of the pad's filter
    double padSweepStep = 0.0;
    std::array<double, 4> padFilter{}; // left stage 1, left stage 2, right stage 1, right stage 2
    std::uint32_t noiseState = 0x12345678u;
    std::array<double, 3> pinkState{}; // b0, b1, b2
};
