// How well the onset detector hears real drums: loops built from the sampled
// kits of Debian's hydrogen-drumkits at known onset times (several kits, 70 to
// 180 bpm, straight and swung, with quiet ghost notes and a bass or pad under
// them), run through the detector in blocks as the plug-in would. Reports the
// F-measure within +-10 ms on loops of kicks and snares and on full loops of
// every hit, false restarts per minute on a sustained pad and on noise alone,
// the detector's latency (confirmation sample minus true onset: the gate's
// where it takes no look-ahead and restarts on confirmation, beside a
// side-chain bus and in the LV2; also on drums with nothing under them, as a
// side-chain carries kicks and snares or a whole kit) and the gate's with the
// look-ahead: where the delayed output restarts (the estimated onset, or the confirmation when it
// comes later than the look-ahead) minus where the true onset arrives there. Kits are split
// into a tuning set and a held-out set, reported apart.
//
// usage: varnel_drum_bench [DRUMKIT_FOLDER] (default /usr/share/hydrogen/data/drumkits)
// VARNEL_DRUM_BENCH_VERBOSE=1 adds recall by instrument and where stray detections fall.
// Samples are read through sox (resampled to 48 kHz, stereo). Exits 1 when a
// target is missed. bench/drums/drum-bench.sh installs the kits, builds and runs it.

#include "gate/Lookahead.h"
#include "gate/OnsetDetector.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using namespace orvane;
namespace fs = std::filesystem;

constexpr double kRate = 48000.0;
constexpr double kTolerance = 0.010; // seconds either side

struct Stereo
{
    std::vector<float> left, right;
    std::size_t size() const { return left.size(); }
    void resize(std::size_t n)
    {
        left.resize(n);
        right.resize(n);
    }
};

// A drum sample, with the sample index of its own onset: the first sample
// within 30 dB of its peak.
struct Sample
{
    Stereo audio;
    std::size_t onset = 0;
};

std::string quoted(const std::string& text)
{
    std::string q = "'";
    for (char c : text)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

bool load(const fs::path& path, Sample& out)
{
    const std::string command =
        "sox " + quoted(path.string()) + " -t raw -e floating-point -b 32 -c 2 -r 48000 - 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return false;
    std::vector<float> frames;
    std::array<float, 4096> chunk{};
    std::size_t got = 0;
    while ((got = std::fread(chunk.data(), sizeof(float), chunk.size(), pipe)) > 0)
        frames.insert(frames.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
    if (pclose(pipe) != 0 || frames.size() < 2)
        return false;
    out.audio.resize(frames.size() / 2);
    float peak = 0.0f;
    for (std::size_t i = 0; i < out.audio.size(); ++i)
    {
        out.audio.left[i] = frames[2 * i];
        out.audio.right[i] = frames[2 * i + 1];
        peak = std::max({peak, std::abs(frames[2 * i]), std::abs(frames[2 * i + 1])});
    }
    if (peak <= 0.0f)
        return false;
    for (std::size_t i = 0; i < out.audio.size(); ++i)
        if (std::max(std::abs(out.audio.left[i]), std::abs(out.audio.right[i])) > 0.0316f * peak)
        {
            out.onset = i;
            break;
        }
    // Level the samples so that a kit's loudest layer peaks at 1.
    for (std::size_t i = 0; i < out.audio.size(); ++i)
    {
        out.audio.left[i] /= peak;
        out.audio.right[i] /= peak;
    }
    return true;
}

// An instrument's layers, softest first, each with its relative level.
struct Instrument
{
    std::vector<Sample> layers;
    bool empty() const { return layers.empty(); }
    const Sample& hard() const { return layers.back(); }
    const Sample& soft() const { return layers.front(); }
};

enum Part
{
    kKick,
    kSnare,
    kHat,
    kPartCount
};

struct Kit
{
    std::string name;
    bool heldOut = false;
    std::array<Instrument, kPartCount> parts;
};

// The first instrument of the kit's description whose name matches `want`
// and not `avoid`; its layers sorted by their velocity range.
Instrument findInstrument(const fs::path& folder, const std::string& xml, const std::regex& want,
                          const std::regex& avoid)
{
    static const std::regex nameTag("<name>([^<]*)</name>");
    static const std::regex layerTag("<layer>[\\s\\S]*?<filename>([^<]*)</filename>[\\s\\S]*?<max>([^<]*)</max>");
    std::size_t at = 0;
    while ((at = xml.find("<instrument>", at)) != std::string::npos)
    {
        const std::size_t end = xml.find("</instrument>", at);
        const std::string body = xml.substr(at, end - at);
        at = end;
        std::smatch name;
        if (!std::regex_search(body, name, nameTag) || !std::regex_search(name[1].str(), want)
            || std::regex_search(name[1].str(), avoid))
            continue;
        std::vector<std::pair<double, std::string>> files;
        for (auto it = std::sregex_iterator(body.begin(), body.end(), layerTag); it != std::sregex_iterator(); ++it)
            files.emplace_back(std::stod((*it)[2].str()), (*it)[1].str());
        static const std::regex fileTag("<filename>([^<]*)</filename>");
        std::smatch single;
        if (files.empty() && std::regex_search(body, single, fileTag)) // the older format: one sample, no layers
            files.emplace_back(1.0, single[1].str());
        std::sort(files.begin(), files.end());
        Instrument instrument;
        for (const auto& [velocity, file] : files)
        {
            Sample s;
            if (load(folder / file, s))
                instrument.layers.push_back(std::move(s));
        }
        if (!instrument.empty())
            return instrument;
    }
    return {};
}

std::vector<Kit> loadKits(const fs::path& root)
{
    // Tuning set, then the held-out set the detector was never tuned on.
    const std::vector<std::pair<std::string, bool>> names{
        {"The Black Pearl 1.0", false}, {"ElectricEmpireKit", false}, {"Millo_MultiLayered2", false},
        {"BJA_Pacific", false},         {"Audiophob", false},         {"ColomboAcousticDrumkit", true},
        {"ForzeeStereo", true},         {"HardElectro1", true},       {"Millo_MultiLayered3", true},
        {"VariBreaks", true},           {"rumpf_kit_z01_h2", true},   {"Millo-Drums_v.1", true},
    };
    const auto icase = std::regex::icase | std::regex::ECMAScript;
    const std::regex kick("kick|bass ?drum|bassdrum", icase), snare("snare", icase),
        hat("closed|hat.*cl|hh ?cl|closed hh|hat closed", icase);
    const std::regex noKick("^$"), noSnare("roll|rim|stick", icase), noHat("open|pedal|semi|swish|choke", icase);
    std::vector<Kit> kits;
    for (const auto& [name, heldOut] : names)
    {
        const fs::path folder = root / name;
        std::ifstream in(folder / "drumkit.xml");
        if (!in)
        {
            std::fprintf(stderr, "no kit %s\n", name.c_str());
            continue;
        }
        std::stringstream text;
        text << in.rdbuf();
        Kit kit;
        kit.name = name;
        kit.heldOut = heldOut;
        kit.parts[kKick] = findInstrument(folder, text.str(), kick, noKick);
        kit.parts[kSnare] = findInstrument(folder, text.str(), snare, noSnare);
        kit.parts[kHat] = findInstrument(folder, text.str(), hat, noHat);
        if (kit.parts[kKick].empty() || kit.parts[kSnare].empty() || kit.parts[kHat].empty())
        {
            std::fprintf(stderr, "kit %s lacks a kick, snare or closed hat\n", name.c_str());
            continue;
        }
        kits.push_back(std::move(kit));
    }
    return kits;
}

// --- Beds: what plays under the drums.

// A sum of the first harmonics of a sawtooth, from a table.
double saw(double phase)
{
    static const std::vector<float> table = [] {
        std::vector<float> t(4096);
        for (std::size_t i = 0; i < t.size(); ++i)
            for (int k = 1; k <= 8; ++k)
                t[i] += static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * k * static_cast<double>(i) / 4096.0)
                                           / k);
        return t;
    }();
    return table[static_cast<std::size_t>(phase * 4096.0) & 4095];
}

double midiHz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

// Voices that change note every `noteSeconds`, the new note fading in over
// `fadeSeconds` while the one before fades out; each voice keeps its phase.
// `tone(phase)` gives a voice's waveform.
template <typename Notes, typename Tone>
void addVoices(Stereo& out, double noteSeconds, double fadeSeconds, int voices, float level, Notes notesOf, Tone tone)
{
    std::vector<double> phase(static_cast<std::size_t>(2 * voices));
    for (std::size_t i = 0; i < out.size(); ++i)
    {
        const double t = static_cast<double>(i) / kRate;
        const auto note = static_cast<std::size_t>(t / noteSeconds);
        const double in = std::min(1.0, (t - static_cast<double>(note) * noteSeconds) / fadeSeconds);
        double y = 0.0;
        for (std::size_t c = 0; c < 2; ++c) // the note fading in, and the one before fading out
        {
            if (c == 1 && note == 0)
                continue;
            const std::size_t which = note - c;
            const double weight = c == 0 ? in : 1.0 - in;
            for (int v = 0; v < voices; ++v)
            {
                double& ph = phase[(which % 2) * static_cast<std::size_t>(voices) + static_cast<std::size_t>(v)];
                ph += notesOf(which, v) / kRate;
                ph -= std::floor(ph);
                y += weight * tone(ph);
            }
        }
        out.left[i] += level * static_cast<float>(y);
        out.right[i] += level * static_cast<float>(y);
    }
}

// A slow-attack pad of three detuned chord tones, changing chord every
// `chordSeconds`, at about `level` peak.
void addPad(Stereo& out, double chordSeconds, float level, unsigned seed)
{
    const std::array<std::array<int, 3>, 4> chords{{{57, 60, 64}, {53, 57, 60}, {55, 59, 62}, {52, 55, 59}}};
    addVoices(
        out, chordSeconds, 0.4, 3, level / 3.0f,
        [&](std::size_t which, int v) {
            return midiHz(chords[(which + seed) % chords.size()][static_cast<std::size_t>(v)])
                   * (1.0 + 0.003 * (v + 1));
        },
        [](double ph) { return saw(ph); });
}

// A legato bass line, a note per half bar, sine and octave, notes crossing
// over 30 ms.
void addBass(Stereo& out, double barSeconds, float level, unsigned seed)
{
    std::mt19937 rng(seed);
    const std::array<int, 5> notes{33, 36, 38, 40, 43};
    std::vector<int> line(static_cast<std::size_t>(static_cast<double>(out.size()) / kRate / (barSeconds / 2.0)) + 2);
    for (int& n : line)
        n = notes[rng() % notes.size()];
    addVoices(
        out, barSeconds / 2.0, 0.03, 1, level, [&](std::size_t which, int) { return midiHz(line[which]); },
        [](double ph) {
            const double p = 2.0 * std::numbers::pi * ph;
            return std::sin(p) + 0.3 * std::sin(2.0 * p);
        });
}

// --- Loops.

struct Hit
{
    double time; // seconds, where the sample is placed
    Part part;
    bool ghost;
    float gain;
};

struct Loop
{
    std::vector<Hit> hits;
    double seconds = 0.0;
    double barSeconds = 0.0;
};

// A groove over 16th notes: kicks on 1 and 3 with syncopations, snares on 2
// and 4, ghost notes between, hats on 8ths (16ths below 120 bpm). Swing
// delays the off 16ths (or the off 8ths when the hats play 8ths); each hit
// is placed up to 4 ms off the grid.
Loop makeLoop(double bpm, bool swung, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Loop loop;
    loop.barSeconds = 4.0 * 60.0 / bpm;
    const int bars = std::max(4, static_cast<int>(std::ceil(24.0 / loop.barSeconds)));
    loop.seconds = bars * loop.barSeconds + 1.0;
    const double step = loop.barSeconds / 16.0;
    const bool sixteenthHats = bpm < 120.0;
    // Swing: the off-beat of each 16th pair (8th pair with 8th hats) moves
    // from half the pair to `ratio` of it, the steps between moving with it.
    const double ratio = swung ? 0.56 + 0.06 * unit(rng) : 0.5;
    const int pair = sixteenthHats ? 2 : 4;
    auto swungStep = [&](int s) {
        const double u = static_cast<double>(s % pair) / pair;
        const double warped = u < 0.5 ? u * 2.0 * ratio : ratio + (u - 0.5) * 2.0 * (1.0 - ratio);
        return (s / pair + warped) * pair;
    };
    for (int bar = 0; bar < bars; ++bar)
    {
        std::array<bool, 16> kick{}, snare{};
        kick[0] = kick[8] = true;
        for (int s : {3, 6, 10, 11, 14})
            kick[static_cast<std::size_t>(s)] = unit(rng) < 0.2;
        snare[4] = snare[12] = true;
        for (int s = 0; s < 16; ++s)
        {
            const double t = 0.1 + bar * loop.barSeconds + swungStep(s) * step + (unit(rng) - 0.5) * 0.008;
            const auto k = static_cast<std::size_t>(s);
            if (kick[k])
                loop.hits.push_back({t, kKick, false, static_cast<float>(0.7 + 0.3 * unit(rng))});
            if (snare[k])
                loop.hits.push_back({t, kSnare, false, static_cast<float>(0.7 + 0.3 * unit(rng))});
            else if (!kick[k] && s % 2 == 1 && unit(rng) < 0.3)
                loop.hits.push_back({t, kSnare, true, static_cast<float>(0.08 + 0.1 * unit(rng))});
            if (sixteenthHats || s % 2 == 0)
                loop.hits.push_back({t, kHat, false, static_cast<float>((s % 4 == 0 ? 0.35 : 0.2) + 0.1 * unit(rng))});
        }
    }
    return loop;
}

// A true onset: its time in seconds, and what sounds there (bits of 1 << Part,
// and kGhostBit for a ghost note).
struct Truth
{
    double time;
    unsigned what;
};
constexpr unsigned kGhostBit = 1u << kPartCount;

// Renders the loop's hits that `keep` accepts; returns the true onsets
// (hits closer than 15 ms merge into the earliest).
template <typename Keep>
std::vector<Truth> render(const Loop& loop, const Kit& kit, Keep keep, Stereo& out)
{
    out.resize(static_cast<std::size_t>(loop.seconds * kRate));
    std::vector<Truth> onsets;
    for (const Hit& hit : loop.hits)
    {
        if (!keep(hit))
            continue;
        const Instrument& instrument = kit.parts[hit.part];
        const Sample& s = hit.ghost         ? instrument.soft()
                          : hit.gain > 0.8f ? instrument.hard()
                                            : instrument.layers[instrument.layers.size() / 2];
        // Sample placed so that its own onset falls at the hit's time.
        const auto start =
            static_cast<std::int64_t>(std::llround(hit.time * kRate)) - static_cast<std::int64_t>(s.onset);
        for (std::size_t i = 0; i < s.audio.size(); ++i)
        {
            const std::int64_t at = start + static_cast<std::int64_t>(i);
            if (at < 0 || at >= static_cast<std::int64_t>(out.size()))
                continue;
            out.left[static_cast<std::size_t>(at)] += hit.gain * s.audio.left[i];
            out.right[static_cast<std::size_t>(at)] += hit.gain * s.audio.right[i];
        }
        onsets.push_back({static_cast<double>(start + static_cast<std::int64_t>(s.onset)) / kRate,
                          hit.ghost ? kGhostBit : 1u << hit.part});
    }
    std::sort(onsets.begin(), onsets.end(), [](const Truth& a, const Truth& b) { return a.time < b.time; });
    std::vector<Truth> merged;
    for (const Truth& t : onsets)
    {
        if (merged.empty() || t.time - merged.back().time > 0.015)
            merged.push_back(t);
        else
            merged.back().what |= t.what;
    }
    return merged;
}

// --- Running the detector.

struct Detection
{
    double onset;     // seconds, the estimate
    double confirmed; // seconds
};

std::vector<Detection> detect(const Stereo& audio, unsigned seed)
{
    OnsetDetector detector;
    detector.prepare(kRate);
    std::array<Onset, 32> out{};
    std::vector<Detection> found;
    std::mt19937 rng(seed);
    std::size_t start = 0;
    while (start < audio.size())
    {
        // Blocks of the sizes hosts use, changing now and then.
        const std::size_t block =
            std::min<std::size_t>(std::array<std::size_t, 5>{64, 128, 256, 512, 1024}[rng() % 5], audio.size() - start);
        const float* channels[] = {audio.left.data() + start, audio.right.data() + start};
        const int n = detector.process(channels, 2, static_cast<int>(block), out);
        for (int k = 0; k < n; ++k)
        {
            const auto at = static_cast<double>(start) + out[static_cast<std::size_t>(k)].sample;
            found.push_back({(at - out[static_cast<std::size_t>(k)].lag) / kRate, at / kRate});
        }
        start += block;
    }
    return found;
}

struct Score
{
    long truth = 0, detected = 0, matched = 0;
    std::vector<double> latency;                    // ms, confirmation minus true onset, of matched detections
    std::vector<double> gateLatency;                // ms, the output's restart minus the true onset's arrival
    std::vector<double> error;                      // ms, estimate minus true onset
    std::array<std::vector<double>, 4> kindLatency; // latency by what sounds there
    // Diagnostics: true onsets and matched ones by what sounds there (kick,
    // snare, ghost only, hat only); unmatched detections by their distance
    // after the true onset before them (10 ms bins up to 200 ms).
    std::array<long, 4> kindTruth{}, kindMatched{}, kindLate{}; // late: confirmed over 5 ms after
    std::array<long, 21> strayAfter{};

    void add(const Score& s)
    {
        truth += s.truth;
        detected += s.detected;
        matched += s.matched;
        latency.insert(latency.end(), s.latency.begin(), s.latency.end());
        gateLatency.insert(gateLatency.end(), s.gateLatency.begin(), s.gateLatency.end());
        for (std::size_t k = 0; k < kindTruth.size(); ++k)
        {
            kindTruth[k] += s.kindTruth[k];
            kindMatched[k] += s.kindMatched[k];
            kindLate[k] += s.kindLate[k];
        }
        for (std::size_t k = 0; k < strayAfter.size(); ++k)
            strayAfter[k] += s.strayAfter[k];
        error.insert(error.end(), s.error.begin(), s.error.end());
        for (std::size_t k = 0; k < kindLatency.size(); ++k)
            kindLatency[k].insert(kindLatency[k].end(), s.kindLatency[k].begin(), s.kindLatency[k].end());
    }
    double precision() const { return detected > 0 ? static_cast<double>(matched) / detected : 1.0; }
    double recall() const { return truth > 0 ? static_cast<double>(matched) / truth : 1.0; }
    double f() const { return truth + detected > 0 ? 2.0 * matched / static_cast<double>(truth + detected) : 1.0; }
};

std::size_t kindOf(unsigned what)
{
    return (what & (1u << kKick)) != 0 ? 0 : (what & (1u << kSnare)) != 0 ? 1 : (what & kGhostBit) != 0 ? 2 : 3;
}

// Each true onset takes the nearest unmatched detection within the tolerance.
Score score(const std::vector<Truth>& truth, const std::vector<Detection>& found)
{
    Score s;
    s.truth = static_cast<long>(truth.size());
    s.detected = static_cast<long>(found.size());
    std::vector<bool> used(found.size(), false);
    for (const Truth& t : truth)
    {
        ++s.kindTruth[kindOf(t.what)];
        std::ptrdiff_t best = -1;
        for (std::size_t k = 0; k < found.size(); ++k)
        {
            if (used[k] || std::abs(found[k].onset - t.time) > kTolerance)
                continue;
            if (best < 0
                || std::abs(found[k].onset - t.time) < std::abs(found[static_cast<std::size_t>(best)].onset - t.time))
                best = static_cast<std::ptrdiff_t>(k);
        }
        if (best < 0)
            continue;
        used[static_cast<std::size_t>(best)] = true;
        ++s.matched;
        ++s.kindMatched[kindOf(t.what)];
        if (found[static_cast<std::size_t>(best)].confirmed - t.time > 0.005)
        {
            ++s.kindLate[kindOf(t.what)];
            if (std::getenv("VARNEL_DRUM_BENCH_LATE") != nullptr)
                std::printf("    late: onset %.4f s (kind %u), estimate %+.2f ms, confirmed %+.2f ms\n", t.time, t.what,
                            (found[static_cast<std::size_t>(best)].onset - t.time) * 1000.0,
                            (found[static_cast<std::size_t>(best)].confirmed - t.time) * 1000.0);
        }
        s.latency.push_back((found[static_cast<std::size_t>(best)].confirmed - t.time) * 1000.0);
        s.kindLatency[kindOf(t.what)].push_back(s.latency.back());
        s.error.push_back((found[static_cast<std::size_t>(best)].onset - t.time) * 1000.0);
        s.gateLatency.push_back(std::max(s.error.back(), s.latency.back() - Lookahead::kSeconds * 1000.0));
    }
    for (std::size_t k = 0; k < found.size(); ++k)
    {
        if (used[k])
            continue;
        double after = 1.0;
        for (const Truth& t : truth)
            if (t.time <= found[k].onset)
                after = found[k].onset - t.time;
        ++s.strayAfter[std::min<std::size_t>(20, static_cast<std::size_t>(after * 100.0))];
    }
    return s;
}

void printDiagnostics(const char* title, const Score& s)
{
    const std::array<const char*, 4> kinds{"kick", "snare", "ghost", "hat"};
    std::printf("  %s: recall", title);
    for (std::size_t k = 0; k < kinds.size(); ++k)
        if (s.kindTruth[k] > 0)
            std::printf(" %s %.3f (%ld, %ld late)", kinds[k], static_cast<double>(s.kindMatched[k]) / s.kindTruth[k],
                        s.kindTruth[k], s.kindLate[k]);
    std::printf("; stray detections by 10 ms after the onset before:");
    for (long n : s.strayAfter)
        std::printf(" %ld", n);
    std::printf("\n");
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(
        std::min<double>(static_cast<double>(v.size() - 1), p * static_cast<double>(v.size())))];
}

// False restarts per minute on a steady signal (its first 100 ms, where the
// signal starts, not counted).
double falsePerMinute(const Stereo& audio, unsigned seed)
{
    const auto found = detect(audio, seed);
    if (std::getenv("VARNEL_DRUM_BENCH_STEADY") != nullptr)
        for (const Detection& d : found)
            std::printf("    steady signal %u: onset at %.4f s\n", seed, d.onset);
    const auto late = std::count_if(found.begin(), found.end(), [](const Detection& d) { return d.confirmed > 0.1; });
    return static_cast<double>(late) / (static_cast<double>(audio.size()) / kRate / 60.0);
}

} // namespace

int main(int argc, char** argv)
{
    const bool verbose = std::getenv("VARNEL_DRUM_BENCH_VERBOSE") != nullptr;
    // VARNEL_DRUM_BENCH_BED=0, 1 or 2: every loop over a bass, a pad or nothing.
    const int bedChoice = std::getenv("VARNEL_DRUM_BENCH_BED") ? std::atoi(std::getenv("VARNEL_DRUM_BENCH_BED")) : -1;
    const fs::path root = argc > 1 ? fs::path(argv[1]) : fs::path("/usr/share/hydrogen/data/drumkits");
    const bool steadyOnly = std::getenv("VARNEL_DRUM_BENCH_STEADY") != nullptr;
    const auto kits = steadyOnly ? std::vector<Kit>{} : loadKits(root);
    if (kits.empty() && !steadyOnly)
    {
        std::fprintf(stderr, "no drum kits under %s (Debian package hydrogen-drumkits)\n", root.c_str());
        return 2;
    }
    const std::vector<double> tempos{70.0, 92.0, 110.0, 128.0, 150.0, 180.0};

    std::printf("%-24s %5s  %-22s %-22s %s\n", "kit", "set", "kicks+snares F (P/R)", "all hits F (P/R)",
                "detector latency p99/max ms");
    std::array<Score, 2> kicksSnares, allHits; // [tuning, held out]
    // Drums with nothing under them, as a side-chain carries a trigger track
    // or a drum bus: [kicks and snares, every hit].
    std::array<Score, 2> alone;
    unsigned seed = 1;
    for (const Kit& kit : kits)
    {
        Score ks, all;
        for (double bpm : tempos)
            for (bool swung : {false, true})
            {
                ++seed;
                const Loop loop = makeLoop(bpm, swung, seed);
                for (int full = 0; full < 2; ++full)
                {
                    Stereo audio;
                    const auto truth = render(
                        loop, kit, [full](const Hit& h) { return full == 1 || (h.part != kHat && !h.ghost); }, audio);
                    const unsigned bed = bedChoice >= 0 ? static_cast<unsigned>(bedChoice)
                                                        : seed % 3; // a bass, a pad or nothing under the drums
                    switch (bed)
                    {
                    case 0: addBass(audio, loop.barSeconds, 0.3f, seed); break;
                    case 1: addPad(audio, 2.0 * loop.barSeconds, 0.25f, seed); break;
                    default: break;
                    }
                    const Score s = score(truth, detect(audio, seed));
                    (full == 1 ? all : ks).add(s);
                    if (bed == 2)
                        alone[static_cast<std::size_t>(full)].add(s);
                }
            }
        Score both = ks;
        both.add(all);
        std::printf("%-24s %5s  %.3f (%.3f/%.3f)    %.3f (%.3f/%.3f)    %.2f/%.2f\n", kit.name.c_str(),
                    kit.heldOut ? "held" : "tune", ks.f(), ks.precision(), ks.recall(), all.f(), all.precision(),
                    all.recall(), percentile(both.latency, 0.99), percentile(both.latency, 1.0));
        kicksSnares[kit.heldOut ? 1 : 0].add(ks);
        allHits[kit.heldOut ? 1 : 0].add(all);
    }

    bool ok = true;
    Score latency;
    for (int set = 0; set < 2; ++set)
    {
        std::printf("%s set: kicks+snares F = %.3f (%ld onsets), all hits F = %.3f (%ld onsets)\n",
                    set == 0 ? "tuning" : "held-out", kicksSnares[set].f(), kicksSnares[set].truth, allHits[set].f(),
                    allHits[set].truth);
        ok = ok && kicksSnares[set].f() >= 0.95 && allHits[set].f() >= 0.9;
        if (verbose)
        {
            printDiagnostics("kicks+snares", kicksSnares[set]);
            printDiagnostics("all hits", allHits[set]);
        }
        latency.add(kicksSnares[set]);
        latency.add(allHits[set]);
    }

    // Steady signals, a minute or more each.
    Stereo pad;
    pad.resize(static_cast<std::size_t>(120.0 * kRate));
    addPad(pad, 2.0, 0.5f, 7);
    Stereo bassAlone;
    bassAlone.resize(static_cast<std::size_t>(60.0 * kRate));
    addBass(bassAlone, 2.0, 0.5f, 3);
    Stereo white, pink;
    white.resize(static_cast<std::size_t>(60.0 * kRate));
    pink.resize(white.size());
    std::mt19937 rng(11);
    std::normal_distribution<float> gauss(0.0f, 1.0f);
    std::array<float, 3> poles{}; // a three-pole approximation of pink noise
    for (std::size_t i = 0; i < white.size(); ++i)
    {
        white.left[i] = 0.1f * gauss(rng);
        white.right[i] = 0.1f * gauss(rng);
        const float w = gauss(rng);
        poles[0] = 0.99765f * poles[0] + w * 0.0990460f;
        poles[1] = 0.96300f * poles[1] + w * 0.2965164f;
        poles[2] = 0.57000f * poles[2] + w * 1.0526913f;
        pink.left[i] = pink.right[i] = 0.05f * (poles[0] + poles[1] + poles[2] + w * 0.1848f);
    }
    const double padRate = falsePerMinute(pad, 1), bassRate = falsePerMinute(bassAlone, 2),
                 whiteRate = falsePerMinute(white, 3), pinkRate = falsePerMinute(pink, 4);
    std::printf("false restarts per minute: sustained pad %.2f, bass alone %.2f, white noise %.2f, pink noise %.2f\n",
                padRate, bassRate, whiteRate, pinkRate);
    ok = ok && padRate <= 1.0 && whiteRate <= 1.0 && pinkRate <= 1.0;

    const auto over5 = [](const std::vector<double>& ms) {
        return 100.0 * static_cast<double>(std::count_if(ms.begin(), ms.end(), [](double x) { return x > 5.0; }))
               / static_cast<double>(std::max<std::size_t>(1, ms.size()));
    };
    std::printf("detector latency (confirmation - true onset; the gate's without the look-ahead), ms: p50 %.2f, p99 "
                "%.2f, max %.2f, over 5 ms %.2f %%; "
                "onset estimate error, ms: p1 %.2f, p50 %.2f, p99 %.2f\n",
                percentile(latency.latency, 0.5), percentile(latency.latency, 0.99), percentile(latency.latency, 1.0),
                over5(latency.latency), percentile(latency.error, 0.01), percentile(latency.error, 0.5),
                percentile(latency.error, 0.99));
    std::printf("gate latency with the %.0f ms look-ahead (restart - true onset, in the delayed "
                "output), ms: p50 %.2f, p99 %.2f, max %.2f, over 5 ms %.2f %%\n",
                Lookahead::kSeconds * 1000.0, percentile(latency.gateLatency, 0.5),
                percentile(latency.gateLatency, 0.99), percentile(latency.gateLatency, 1.0),
                over5(latency.gateLatency));
    for (std::size_t full = 0; full < 2; ++full)
        std::printf("detector latency on %s alone (%zu onsets, as a side-chain carries them), ms: p50 %.2f, p99 "
                    "%.2f, max %.2f, over 5 ms %.2f %%\n",
                    full == 0 ? "kicks and snares" : "whole kits", alone[full].latency.size(),
                    percentile(alone[full].latency, 0.5), percentile(alone[full].latency, 0.99),
                    percentile(alone[full].latency, 1.0), over5(alone[full].latency));
    const std::array<const char*, 4> kinds{"kick", "snare", "ghost note", "hat"};
    std::printf("detector latency by what sounds at the onset (p99/max ms):");
    for (std::size_t k = 0; k < kinds.size(); ++k)
        std::printf(" %s %.2f/%.2f", kinds[k], percentile(latency.kindLatency[k], 0.99),
                    percentile(latency.kindLatency[k], 1.0));
    std::printf("\n");
    // The latency target holds for the gate with its look-ahead, and without
    // it for a side-chain's kicks and snares; on whole kits and on drums over
    // a bass or pad without the look-ahead the detector's own latency
    // applies, reported above.
    ok = ok && percentile(latency.gateLatency, 0.99) <= 5.0 && percentile(alone[0].latency, 0.99) <= 5.0;
    std::printf("%s\n", ok ? "targets met (latency: with the look-ahead, and on a side-chain's kicks and snares)"
                           : "TARGETS MISSED");
    return ok ? 0 : 1;
}
