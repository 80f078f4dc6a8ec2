/*
 * Runs the plug-in's processor offline over an audio file or its own audition sound and writes the
 * result as audio, and as MIDI when asked. A render checks the options, opens the inputs, sets up
 * the processor, then pushes blocks through it while a play head and a count of timer ticks stand
 * in for a host's transport and message loop. The setup order matters: settings first, then the
 * bus layout and preparation, then the blocks. Both outputs are written to temporary files that
 * replace their targets once complete. Setting a parameter by name or by its displayed text is
 * also done here, for --set and for the render's own settings.
 */
#include "cli/RenderCommand.h"

#include "cli/Command.h"

#include "pattern/Parser.h"
#include "plugin/VarnelProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <ostream>

namespace varnel::cli
{
namespace
{
constexpr int kBlockSize = 512;
constexpr double kAuditionRate = 48000.0;
// No message loop runs offline: the processor's timer (which evolves the
// pattern) ticks every this many seconds of rendered audio instead.
constexpr double kTimerSeconds = 0.025;
constexpr int kMidiTicksPerQuarter = 960;

// A host that plays from beat 0 at a fixed tempo.
class RenderPlayHead final : public juce::AudioPlayHead
{
public:
    RenderPlayHead(double bpmIn, double rateIn) : bpm(bpmIn), rate(rateIn) {}

    // The position follows from `frame`, which playThrough sets to the block's first frame before
    // each processBlock. At 120 bpm and 48000 Hz, frame 24000 is 0.5 seconds and quarter note 1.0.
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm(bpm);
        info.setTimeInSamples(frame);
        info.setTimeInSeconds(static_cast<double>(frame) / rate);
        info.setPpqPosition(static_cast<double>(frame) / rate * bpm / 60.0);
        info.setIsPlaying(true);
        return info;
    }

    double bpm;
    double rate;
    juce::int64 frame = 0;
};

struct RenderOptions
{
    std::string in, out, pattern, preset, midiOut, audition, sideChain, midiIn;
    double bpm = 120.0;
    double seconds = 0.0;
    long long seed = 0;
    std::vector<std::string> sets;
    // Given on the command line.
    CLI::Option* patternGiven = nullptr;
    // These pointers tell an option that was given from one left at its default. CLI11's
    // subcommand owns the options, so it must still exist when the runner is called.
    CLI::Option* secondsGiven = nullptr;
    CLI::Option* seedGiven = nullptr;
};

// A finite number that fills the whole (trimmed) text: no hexadecimal, no
// "inf", no trailing words.
std::optional<double> numberIn(const juce::String& text)
{
    // from_chars ignores the locale and stops at the first character it cannot use. For "0x10" it
    // reads 0 and stops at the x, so the end-pointer test refuses the text; "inf" is read in full
    // and refused by isfinite.
    const std::string s = text.trim().toStdString();
    double value = 0.0;
    const auto result = std::from_chars(s.data(), s.data() + s.size(), value);
    if (s.empty() || result.ec != std::errc() || result.ptr != s.data() + s.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

juce::File fileOf(const std::string& path)
{
    // A relative path is taken from the working directory; an absolute one is used as it is.
    return juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(path.c_str()));
}

// Looks for an exact name in both lists before trying again without regard to case, so a user
// preset spelled exactly as asked wins over a factory one that differs in case. Within each pass
// the factory list comes first. The pointer leads into one of the lists and holds as long as that
// list is unchanged; null means no match.
const Preset* findPreset(const juce::String& name, const std::vector<Preset>& user)
{
    for (const auto* list : {&factoryPresets(), &user})
        for (const auto& preset : *list)
            if (preset.name == name)
                return &preset;
    for (const auto* list : {&factoryPresets(), &user})
        for (const auto& preset : *list)
            if (preset.name.equalsIgnoreCase(name))
                return &preset;
    return nullptr;
}

// One `--set ID=VALUE`.
void applyAssignment(VarnelProcessor& processor, const juce::String& assignment)
{
    // Splits at the first '=', so the value may contain more of them. A text without '=' or with
    // nothing before it is refused here, while an empty value is passed on for applySetting to
    // judge.
    const auto id = assignment.upToFirstOccurrenceOf("=", false, false).trim();
    if (!assignment.containsChar('=') || id.isEmpty())
        throw UsageError(("--set wants ID=VALUE, as in --set attack=10; got \"" + assignment + "\"").toStdString());
    applySetting(processor, id, assignment.fromFirstOccurrenceOf("=", false, false).trim());
}

// Draws a progress bar on the error stream.
class Progress
{
public:
    Progress(std::ostream& errIn, juce::int64 totalIn, bool enabledIn) : err(errIn), total(totalIn), enabled(enabledIn)
    {
    }

    void update(juce::int64 done)
    {
        if (!enabled || total <= 0)
            return;
        const int percent = static_cast<int>(done * 100 / total);
        // Redraws only when the whole percentage changes, so a long render does not flood the
        // stream with a line per block.
        if (percent == shown)
            return;
        shown = percent;
        // The bar is 30 characters wide: 50 percent fills 15 of them, 99 percent 29, and it is
        // full only at 100.
        const int filled = percent * 30 / 100;
        err << "\rrendering [" << std::string(static_cast<std::size_t>(filled), '#')
            << std::string(static_cast<std::size_t>(30 - filled), '.') << "] " << percent << " %" << std::flush;
    }

    void finish()
    {
        // The bar is redrawn on one line with a carriage return, so that line has to be ended
        // before other output, but only if a bar was drawn at all.
        if (enabled && shown >= 0)
            err << "\n";
    }

private:
    std::ostream& err;
    juce::int64 total;
    bool enabled;
    int shown = -1;
};

// Writes the notes, whose timestamps are output frames, as a one-track MIDI file that starts with
// the tempo. Returns false on any failure to write, leaving the message to the caller.
bool writeMidiFile(const juce::File& file, const juce::MidiMessageSequence& notes, double bpm, double rate)
{
    juce::MidiMessageSequence track;
    // MIDI gives tempo in microseconds per quarter note: 120 bpm becomes 500000.
    auto tempoEvent = juce::MidiMessage::tempoMetaEvent(juce::roundToInt(60000000.0 / bpm));
    tempoEvent.setTimeStamp(0.0);
    track.addEvent(tempoEvent);
    // At 120 bpm and 48000 Hz this is 0.04 ticks per frame, so a note at frame 24000 lands on tick
    // 960, one quarter note in.
    const double ticksPerSample = bpm / 60.0 / rate * kMidiTicksPerQuarter;
    double last = 0.0;
    for (const auto* holder : notes)
    {
        auto message = holder->message;
        message.setTimeStamp(std::round(message.getTimeStamp() * ticksPerSample));
        // The sequence is in time order, so after the loop this is the latest event's tick and the
        // end-of-track event cannot precede a note. Without notes it stays 0.
        last = message.getTimeStamp();
        track.addEvent(message);
    }
    auto end = juce::MidiMessage::endOfTrack();
    end.setTimeStamp(last);
    track.addEvent(end);
    track.updateMatchedPairs();

    juce::MidiFile midiFile;
    midiFile.setTicksPerQuarterNote(kMidiTicksPerQuarter);
    midiFile.addTrack(track);

    // The block below closes the stream before the temporary file is moved over the target. The
    // status is read after flush because a failed write of buffered bytes may show up only then.
    juce::TemporaryFile temporary(file);
    {
        juce::FileOutputStream stream(temporary.getFile());
        if (!stream.openedOk() || !midiFile.writeTo(stream, 1))
            return false;
        stream.flush();
        if (stream.getStatus().failed())
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}

[[noreturn]] void cannotWrite(const std::string& path) { throw UsageError("cannot write \"" + path + "\""); }

// Checks the rules that involve several options, or a range CLI11 was not told about, before JUCE
// is started or a file opened. The range tests are written as negations so that NaN is refused
// too.
void checkOptions(const RenderOptions& options)
{
    const bool audition = !options.audition.empty();
    if (!options.in.empty() && audition)
        throw UsageError("give either --in or --audition, not both");
    if (options.in.empty() && !audition)
        throw UsageError("render wants --in IN.wav, or --audition pad|noise --seconds S");
    if (audition && options.secondsGiven->count() == 0)
        throw UsageError("--audition wants --seconds S");
    if (!(options.bpm > 0.0 && options.bpm <= 1000.0))
        throw UsageError("--bpm wants a tempo above 0 and at most 1000, as in --bpm 120");
    if (options.secondsGiven->count() > 0 && !(options.seconds > 0.0 && options.seconds <= 3600.0))
        throw UsageError("--seconds wants a duration above 0 and at most 3600, as in --seconds 8");
}

// What the render plays: the input file (or an audition's length at its
// rate) and the side-chain file, which plays from the start beside the
// input and is silent after its end.
struct RenderInput
{
    std::unique_ptr<juce::AudioFormatReader> reader;     // null for an audition
    std::unique_ptr<juce::AudioFormatReader> sideReader; // null without --sidechain
    double rate = kAuditionRate;
    int channels = 2;
    int sideChannels = 0;
    juce::int64 frames = 0;
};

// Opens an input file, or says why it cannot be one.
std::unique_ptr<juce::AudioFormatReader> openInput(juce::AudioFormatManager& formats, const std::string& path)
{
    const auto file = fileOf(path);
    if (!file.existsAsFile())
        throw UsageError("cannot read \"" + path + "\": no such file");
    std::unique_ptr<juce::AudioFormatReader> opened(formats.createReaderFor(file));
    if (opened == nullptr || opened->numChannels < 1 || opened->sampleRate <= 0.0)
        throw UsageError("cannot read \"" + path
                         + "\": not an audio file in a supported format (WAV, AIFF, FLAC, Ogg Vorbis)");
    if (opened->numChannels > 2)
        throw UsageError("\"" + path + "\" has " + std::to_string(opened->numChannels)
                         + " channels; Varnel takes mono or stereo");
    return opened;
}

// Fixes the rate, channel count and length of the whole render. A file brings its own; an audition
// has no reader and keeps the defaults of 48000 Hz and two channels, so 8 seconds come to 384000
// frames.
RenderInput openInputs(const RenderOptions& options, juce::AudioFormatManager& formats)
{
    RenderInput input;
    if (options.audition.empty())
    {
        input.reader = openInput(formats, options.in);
        input.rate = input.reader->sampleRate;
        input.channels = static_cast<int>(input.reader->numChannels);
        input.frames = input.reader->lengthInSamples;
    }
    else
    {
        input.frames = static_cast<juce::int64>(std::llround(options.seconds * input.rate));
    }
    if (!options.sideChain.empty())
    {
        input.sideReader = openInput(formats, options.sideChain);
        // No resampling is done and both files are read at the same frame positions, so differing
        // rates would let the side-chain drift against the input.
        if (input.sideReader->sampleRate != input.rate)
            throw UsageError("\"" + options.sideChain + "\" runs at "
                             + juce::String(input.sideReader->sampleRate).toStdString() + " Hz, the input at "
                             + juce::String(input.rate).toStdString() + " Hz; give a side-chain at the input's rate");
        input.sideChannels = static_cast<int>(input.sideReader->numChannels);
    }
    return input;
}

// The note-ons and note-offs of a standard MIDI file, stamped with the input's
// frames: its beats at the render's tempo, as a host plays a MIDI clip at the
// song's tempo (a file timed in SMPTE frames plays at its own seconds).
juce::MidiMessageSequence readMidiIn(const std::string& path, double bpm, double rate)
{
    const auto file = fileOf(path);
    if (!file.existsAsFile())
        throw UsageError("cannot read \"" + path + "\": no such file");
    juce::FileInputStream stream(file);
    juce::MidiFile midiFile;
    if (!stream.openedOk() || !midiFile.readFrom(stream))
        throw UsageError("cannot read \"" + path + "\": not a standard MIDI file");
    // A positive value is the number of ticks per quarter note. A negative one marks SMPTE timing,
    // where the ticks are turned into seconds here and --bpm plays no part.
    const int ticksPerBeat = midiFile.getTimeFormat();
    if (ticksPerBeat <= 0)
        midiFile.convertTimestampTicksToSeconds();
    juce::MidiMessageSequence notes;
    for (int t = 0; t < midiFile.getNumTracks(); ++t)
        for (const auto* holder : *midiFile.getTrack(t))
        {
            if (!holder->message.isNoteOnOrOff())
                continue;
            auto message = holder->message;
            // With 960 ticks per beat at 120 bpm, tick 960 is 0.5 seconds, or frame 24000 at 48000
            // Hz. Tempo changes stored in the file are not applied here.
            const double seconds =
                ticksPerBeat > 0 ? message.getTimeStamp() / ticksPerBeat * 60.0 / bpm : message.getTimeStamp();
            message.setTimeStamp(std::max(0.0, std::round(seconds * rate)));
            notes.addEvent(message);
        }
    // playThrough walks the sequence once, forwards, so the notes merged from all tracks must be
    // in time order.
    notes.sort();
    return notes;
}

// Defaults, then the preset, then --pattern, then --audition, then each
// --set. False when the pattern does not parse; its error is printed.
bool applyOptions(VarnelProcessor& processor, const RenderOptions& options, std::ostream& err)
{
    // Seeded before anything else touches the processor. Without --seed the generator keeps the
    // state it was constructed with.
    if (options.seedGiven->count() > 0)
        processor.random.setSeed(options.seed);
    if (!options.preset.empty())
    {
        const auto* preset = findPreset(juce::String::fromUTF8(options.preset.c_str()), processor.userPresets);
        if (preset == nullptr)
            throw UsageError("unknown preset \"" + options.preset + "\"; `varnel presets` lists them");
        processor.applyPreset(*preset);
    }
    if (options.patternGiven->count() > 0)
        processor.setPatternText(juce::String::fromUTF8(options.pattern.c_str()));
    // Tested once, after both the preset and --pattern, so an error in the text of either ends the
    // render. The position is counted from 0 and printed from 1.
    if (processor.lastError.isNotEmpty())
    {
        err << processor.lastError.toStdString() << "  (at " << processor.errorPosition + 1 << ")\n";
        return false;
    }
    if (!options.audition.empty())
        applySetting(processor, params::idOf(params::audition), juce::String::fromUTF8(options.audition.c_str()));
    // Asking for a MIDI file switches the processor's MIDI output on. This comes before the
    // assignments, so a --set midiout=off still has the last word.
    if (!options.midiOut.empty())
        applySetting(processor, params::idOf(params::midiOut), "on");
    for (const auto& assignment : options.sets)
        applyAssignment(processor, juce::String::fromUTF8(assignment.c_str()));
    return true;
}

// A writer into `file` in `format`, at the input's bit depth where the format
// has it (32 for an audition), else the format's deepest.
std::unique_ptr<juce::AudioFormatWriter> openWriter(juce::AudioFormat& format, const juce::File& file,
                                                    const RenderInput& input, const std::string& outName)
{
    // A 16-bit input written as WAV stays at 16 bits. An audition asks for 32, and where the
    // format lacks that, as FLAC does, the last depth in the list is taken.
    const int bits = input.reader != nullptr ? static_cast<int>(input.reader->bitsPerSample) : 32;
    auto possible = format.getPossibleBitDepths();
    const int chosenBits = possible.contains(bits) ? bits : possible[possible.size() - 1];
    auto stream = std::make_unique<juce::FileOutputStream>(file);
    if (!stream->openedOk())
        cannotWrite(outName);
    // createWriterFor takes over the stream only when it succeeds. Until then the unique_ptr keeps
    // it, so a refused format does not leak the open file.
    std::unique_ptr<juce::AudioFormatWriter> writer(
        format.createWriterFor(stream.get(), input.rate, static_cast<unsigned int>(input.channels), chosenBits, {}, 0));
    if (writer == nullptr)
        throw UsageError("cannot write \"" + outName + "\" as " + format.getFormatName().toStdString() + " with "
                         + std::to_string(input.channels) + " channels at " + juce::String(input.rate).toStdString()
                         + " Hz");
    stream.release(); // the writer owns it now
    return writer;
}

// The processor's buses for the input and side-chain, and its preparation
// for blocks of kBlockSize at the input's rate, under the render's play head.
void prepareProcessor(VarnelProcessor& processor, RenderPlayHead& playHead, const RenderInput& input)
{
    processor.setPlayHead(&playHead);
    // Input and output get the same channel set. The side-chain bus is disabled with an empty set
    // when there is no side-chain file, which keeps the processor's channel count equal to that of
    // playThrough's buffer.
    auto layout = processor.getBusesLayout();
    layout.getChannelSet(true, 0) = juce::AudioChannelSet::canonicalChannelSet(input.channels);
    layout.getChannelSet(false, 0) = juce::AudioChannelSet::canonicalChannelSet(input.channels);
    layout.getChannelSet(true, VarnelProcessor::kSideChainBus) =
        input.sideChannels > 0 ? juce::AudioChannelSet::canonicalChannelSet(input.sideChannels)
                               : juce::AudioChannelSet();
    if (!processor.setBusesLayout(layout))
        throw UsageError("the plug-in refused " + std::to_string(input.channels) + " channels with a side-chain of "
                         + std::to_string(input.sideChannels));
    // prepareToPlay does not record the rate and block size in the base class by itself; a host
    // sets them first, and so does this.
    processor.setRateAndBufferSizeDetails(input.rate, kBlockSize);
    processor.prepareToPlay(input.rate, kBlockSize);
}

// Plays the input through the processor block by block into the writer,
// ticking its timer as the audio's time passes; returns the MIDI it sent,
// stamped with the output's frames. The audio trigger's look-ahead delays the
// output: the render plays that much further and leaves the first samples
// out, so the file lines up with its input as a host compensating the
// latency would play it.
juce::MidiMessageSequence playThrough(VarnelProcessor& processor, RenderPlayHead& playHead, RenderInput& input,
                                      const juce::MidiMessageSequence& midiIn, juce::AudioFormatWriter& writer,
                                      Progress& progress, const std::string& outName)
{
    int nextIn = 0; // the next event of midiIn
    const int channels = input.channels;
    const int sideChannels = input.sideChannels;
    // The main channels first, then the side-chain's, as a host lays them out.
    juce::AudioBuffer<float> buffer(channels + sideChannels, kBlockSize);
    juce::MidiBuffer midi;
    midi.ensureSize(4096);
    juce::MidiMessageSequence notes;
    juce::int64 ticks = 0; // timer ticks so far

    const int latency = std::max(0, processor.getLatencySamples());
    // The extra frames push the delayed tail out of the processor. Reads past a file's end give
    // silence, so the input is padded while they run.
    const juce::int64 processed = input.frames + latency;
    for (juce::int64 done = 0; done < processed;)
    {
        // The last block takes what remains: 1000 frames run as 512 and 488.
        const int n = static_cast<int>(std::min<juce::int64>(kBlockSize, processed - done));
        // Resized to the exact length so that the processor sees the short last block as such; the
        // final argument lets the buffer keep its memory instead of allocating again.
        buffer.setSize(channels + sideChannels, n, false, false, true);
        buffer.clear();
        if (input.reader != nullptr)
        {
            // This buffer refers to the main channels' memory and copies nothing, so the reader
            // fills the processor's buffer directly. The side-chain does the same from the pointer
            // after the main channels.
            juce::AudioBuffer<float> main(buffer.getArrayOfWritePointers(), channels, n);
            input.reader->read(&main, 0, n, done, true, true);
        }
        if (input.sideReader != nullptr)
        {
            juce::AudioBuffer<float> side(buffer.getArrayOfWritePointers() + channels, sideChannels, n);
            input.sideReader->read(&side, 0, n, done, true, true);
        }
        playHead.frame = done;
        midi.clear();
        // Hands over the notes that fall inside this block and leaves the rest for later ones.
        // Earlier notes are already consumed, so the offset `at - done` stays within 0 to n-1.
        // Notes stamped at or beyond `processed` are not played.
        for (; nextIn < midiIn.getNumEvents(); ++nextIn)
        {
            const auto& message = midiIn.getEventPointer(nextIn)->message;
            const auto at = static_cast<juce::int64>(message.getTimeStamp());
            if (at >= done + n)
                break;
            midi.addEvent(message, static_cast<int>(at - done));
        }
        processor.processBlock(buffer, midi);
        // processBlock uses the same buffer for input and output, so what it holds now is taken as
        // the processor's MIDI output.
        for (const auto event : midi)
        {
            auto message = event.getMessage();
            // Moved back by the latency to match the trimmed audio: with a latency of 240, an
            // event at frame 300 is stamped 60, and one at frame 100 is held at 0.
            message.setTimeStamp(static_cast<double>(std::max<juce::int64>(0, done + event.samplePosition - latency)));
            notes.addEvent(message);
        }
        // How much of this block belongs to the latency. With a latency of 240 the first block of
        // 512 skips 240 frames and writes 272, and later blocks skip none, so the file ends up
        // exactly input.frames long.
        const int skip = static_cast<int>(std::clamp<juce::int64>(latency - done, 0, n));
        std::array<const float*, 2> written{};
        for (int c = 0; c < channels; ++c)
            written[static_cast<std::size_t>(c)] = buffer.getReadPointer(c, skip);
        if (skip < n && !writer.writeFromFloatArrays(written.data(), channels, n - skip))
            throw UsageError("writing \"" + outName + "\" failed");
        done += n;
        // Every tick whose time the audio has reached, as a host's message
        // loop would have run it meanwhile.
        while (static_cast<double>(ticks + 1) * kTimerSeconds * input.rate <= static_cast<double>(done))
        {
            processor.timerCallback();
            ++ticks;
        }
        // Capped at the input's length, so the latency's extra frames do not carry the bar past
        // 100 percent.
        progress.update(std::min(done, input.frames));
    }
    return notes;
}

// Runs the whole render and returns 0, or 1 when the pattern does not parse; other failures throw
// UsageError. The order of the locals matters, as they are destroyed in reverse: the processor
// goes before the JUCE initialiser, and the writer before the temporary file it writes to.
int render(const RenderOptions& options, std::ostream& out, std::ostream& err)
{
    checkOptions(options);
    juce::ScopedJuceInitialiser_GUI juce;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    RenderInput input = openInputs(options, formats);

    const auto outFile = fileOf(options.out);
    // The output's extension picks the format; a missing or unknown one falls back to WAV, and the
    // file name stays as given.
    auto* outFormat = formats.findFormatForFileExtension(outFile.getFileExtension());
    if (outFormat == nullptr)
        outFormat = formats.findFormatForFileExtension(".wav");

    const auto midiIn =
        options.midiIn.empty() ? juce::MidiMessageSequence() : readMidiIn(options.midiIn, options.bpm, input.rate);
    VarnelProcessor processor;
    // Returns before the temporary file is set up, so a pattern error leaves an existing output
    // file untouched.
    if (!applyOptions(processor, options, err))
        return 1;

    // Render into a temporary file next to the output, moved into place at the end.
    juce::TemporaryFile temporary(outFile);
    auto writer = openWriter(*outFormat, temporary.getFile(), input, options.out);
    RenderPlayHead playHead(options.bpm, input.rate);
    prepareProcessor(processor, playHead, input);
    // The bar is shown only for renders of more than 10 seconds of audio.
    Progress progress(err, input.frames, input.frames > static_cast<juce::int64>(input.rate * 10.0));
    juce::MidiMessageSequence notes = playThrough(processor, playHead, input, midiIn, *writer, progress, options.out);
    progress.finish();
    processor.releaseResources();
    // A note still sounding when the input ends is closed at its last frame boundary, so the MIDI
    // file has no hanging note.
    if (processor.midiNoteOn)
    {
        auto noteOff = juce::MidiMessage::noteOff(1, 60, static_cast<juce::uint8>(0));
        noteOff.setTimeStamp(static_cast<double>(input.frames));
        notes.addEvent(noteOff);
    }

    // Destroying the writer completes the file and closes it, which must happen before it is moved
    // over the target.
    writer.reset();
    if (!temporary.overwriteTargetFileWithTemporary())
        cannotWrite(options.out);
    // Written after the audio is in place, so a failure here still leaves the finished audio file.
    if (!options.midiOut.empty() && !writeMidiFile(fileOf(options.midiOut), notes, options.bpm, input.rate))
        cannotWrite(options.midiOut);
    out << "wrote " << outFile.getFullPathName().toStdString() << " (" << input.frames << " frames, " << input.channels
        << " channels, " << input.rate << " Hz)\n";
    return 0;
}

} // namespace

namespace
{
// A name as it is compared: lower case, without spaces, '_' or '-'.
std::string settingKey(const juce::String& name) { return name.toLowerCase().removeCharacters(" _-").toStdString(); }

// The names a parameter answers to, by key: its identifier and name, and the
// window's labels where they differ ("Source", "BPM").
const std::map<std::string, params::Param>& settingNames()
{
    // Built once, on first use. emplace keeps an entry that is already there, so the table's own
    // identifiers and names take precedence over the two labels added at the end, and earlier rows
    // over later ones.
    static const auto names = [] {
        std::map<std::string, params::Param> map;
        for (const auto& row : params::kTable)
        {
            map.emplace(settingKey(row.id), row.param);
            map.emplace(settingKey(row.name), row.param);
        }
        map.emplace("source", params::audition);
        map.emplace("bpm", params::tempo);
        return map;
    }();
    return names;
}

// A number as the window shows it for the parameter `row`: "20 ms", "40 %"
// (a fraction for the 0..1 knobs), "L 40" or "R 40 %" or "centre" for the
// stereo offset, "96 bpm"; a plain number as it is.
std::optional<double> shownNumberIn(const params::Row& row, juce::String text)
{
    text = text.trim();
    // A plain number is taken in the parameter's own units. For a knob shown in percent, "0.4" and
    // "40 %" both give 0.4, while "40" stays 40 and is left to the caller's range check.
    if (const auto plain = numberIn(text))
        return plain;
    const auto lower = text.toLowerCase();
    // A unit is accepted only on a parameter that displays its value with it, told by its text
    // function. "40 %" on a parameter shown in ms falls through and gives nothing.
    if (row.toText == params::msLabel && lower.endsWith("ms"))
        return numberIn(text.dropLastCharacters(2));
    if (row.toText == params::tempoLabel && lower.endsWith("bpm"))
        return numberIn(text.dropLastCharacters(3));
    if (row.toText == params::pctLabel && lower.endsWith("%"))
    {
        const auto percent = numberIn(text.dropLastCharacters(1));
        return percent ? std::optional<double>(*percent / 100.0) : std::nullopt;
    }
    if (row.toText == params::stereoLabel)
    {
        if (lower == "centre" || lower == "center")
            return 0.0;
        if (lower.startsWith("l") || lower.startsWith("r"))
        {
            // The letter carries the sign, left being negative: "L 40" gives -0.4 and "R +25 %"
            // gives 0.25. A negative number after the letter is refused, as it would contradict
            // the side.
            auto rest = text.substring(1).trim();
            if (rest.startsWith("+"))
                rest = rest.substring(1);
            if (rest.endsWith("%"))
                rest = rest.dropLastCharacters(1);
            const auto percent = numberIn(rest);
            if (!percent || *percent < 0.0)
                return std::nullopt;
            return (lower.startsWith("l") ? -1.0 : 1.0) * *percent / 100.0;
        }
    }
    return std::nullopt;
}
} // namespace

// Finds the parameter by any of its names, reads the text according to the parameter's type, and
// notifies the host of the new value. An unknown name or unusable value throws UsageError before
// the parameter is touched.
void applySetting(VarnelProcessor& processor, const juce::String& name, const juce::String& text)
{
    const auto& names = settingNames();
    const auto found = names.find(settingKey(name));
    if (found == names.end())
    {
        std::vector<std::string> candidates;
        for (const auto& row : params::kTable)
            candidates.push_back(row.id);
        for (const auto& [key, param] : names)
            candidates.push_back(key);
        // The name is compared in the same reduced form as the map's keys, and the suggestion is
        // left out when nothing close is found.
        const auto closest = orvane::closestTo(settingKey(name), candidates);
        juce::StringArray ids;
        for (const auto& row : params::kTable)
            ids.add(row.id);
        throw UsageError(("unknown parameter \"" + name + "\""
                          + (closest.empty() ? juce::String() : "; did you mean " + juce::String(closest) + "?")
                          + " The parameters are " + ids.joinIntoString(", "))
                             .toStdString());
    }
    // Indexes the table by the parameter's enum value, so the rows must stand in the order of that
    // enum.
    const auto& row = params::kTable[found->second];
    const juce::String id = row.id;
    auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(processor.parameters.getParameter(id));
    jassert(parameter != nullptr);
    // Throws in every case, so the branches that call it do not go on to set the parameter with
    // the initial 0.
    const auto refuse = [&](const juce::String& takes) {
        throw UsageError(("value \"" + text + "\" out of range for " + id + ": " + takes).toStdString());
    };

    // The value in the parameter's own type: the range's ends are floats, and
    // a double compared with them would refuse the lowest value (0.1 < 0.1f).
    float value = 0.0f;
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(parameter))
    {
        const int last = choice->choices.size() - 1;
        // The choice's text, in any case, is tried before the index, so a choice whose text is
        // itself a number is picked by that text. As an index, "2" is accepted but "2.5" is not.
        const int named = choice->choices.indexOf(text, true);
        const auto number = numberIn(text);
        if (named >= 0)
            value = static_cast<float>(named);
        else if (number && *number == std::floor(*number) && *number >= 0.0 && *number <= last)
            value = static_cast<float>(*number);
        else
            refuse("give an index 0 to " + juce::String(last) + " or one of \""
                   + choice->choices.joinIntoString("\", \"") + "\"");
    }
    else if (dynamic_cast<juce::AudioParameterBool*>(parameter) != nullptr)
    {
        const auto lower = text.toLowerCase();
        if (lower == "1" || lower == "on" || lower == "true")
            value = 1.0f;
        else if (lower == "0" || lower == "off" || lower == "false")
            value = 0.0f;
        else
            refuse("give on or off (1 or 0)");
    }
    else
    {
        const auto& range = parameter->getNormalisableRange();
        const auto number = shownNumberIn(row, text);
        if (number)
            value = static_cast<float>(*number);
        if (!number || !(value >= range.start && value <= range.end))
            refuse("give a number from " + juce::String(range.start) + " to " + juce::String(range.end));
    }
    // The host-facing setter works on 0 to 1, so the value is converted through the parameter's
    // own range, after the checks above.
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

Runner defineRender(CLI::App& command)
{
    command.footer("Runs the plug-in offline over IN.wav (or over its pad or noise sound) in blocks of 512,\n"
                   "as a host playing from beat 0 at BPM would, and ticks its timer every 25 ms of audio (so\n"
                   "Evolve evolves; --seed makes that repeatable). Applied in order: the preset, the pattern,\n"
                   "the audition, each --set. Writes the input's format, or 32-bit float WAV for an audition.\n"
                   "With --set trigger=Audio each hit restarts the cycle: the hits of --sidechain FILE (played\n"
                   "from the start beside the input, at its rate), or else of the input itself (through the\n"
                   "trigger's 5 ms look-ahead, which the render takes back out: the output lines up with the input).\n"
                   "With --midi-in FILE.mid the file's notes play into the plug-in at their beats (at BPM): with\n"
                   "--set trigger=\"MIDI slots\" keys from C1 up play the text's definitions (name = ...).\n"
                   "A pattern that does not parse prints its error and exits 1.\n"
                   "Examples:\n"
                   "  varnel render --in loop.wav --out gated.wav --pattern 'x(3,8)'\n"
                   "  varnel render --in loop.wav --out gated.wav --set evolve=\"Every 2\" --seed 7\n"
                   "  varnel render --audition pad --seconds 8 --out pad.wav\n"
                   "  varnel render --in pad.wav --out gated.wav --set trigger=Audio --sidechain drums.wav\n"
                   "  varnel render --in loop.wav --out live.wav --pattern \"$(cat set.txt)\" \\\n"
                   "      --set trigger=\"MIDI slots\" --midi-in keys.mid");
    // CLI11 writes into these fields after this function has returned, so they live in a shared
    // object that the runner holds too.
    auto options = std::make_shared<RenderOptions>();
    command.add_option("--in", options->in, "The audio file to run through the gate (WAV, AIFF, FLAC, Ogg Vorbis)")
        ->type_name("IN.wav");
    command.add_option("--out", options->out, "The file to write")->type_name("OUT.wav")->required();
    options->patternGiven = command.add_option("--pattern", options->pattern, "The pattern text")->type_name("TEXT");
    command.add_option("--preset", options->preset, "A factory or user preset (`varnel presets` lists them)")
        ->type_name("NAME");
    command.add_option("--bpm", options->bpm, "The host's tempo, above 0 and at most 1000")
        ->type_name("BPM")
        ->capture_default_str();
    // One value per --set, so the option does not swallow the arguments after it. take_all
    // collects the repeats in the order given, which is the order they are applied in: of two
    // settings for one parameter the later wins.
    command
        .add_option("--set", options->sets,
                    "A parameter (its ID or the window's name for it) and a value in its own units or as the "
                    "window shows it: --set attack=10, --set release=\"15 ms\", --set cycle=\"2 bars\", "
                    "--set source=Pad, --set stereo=\"L 40\", --set bpm=96, --set midiout=on; may be repeated")
        ->type_name("ID=VALUE")
        ->allow_extra_args(false)
        ->take_all();
    command.add_option("--midi-out", options->midiOut, "Also write the gate's notes as a MIDI file")
        ->type_name("OUT.mid");
    command
        .add_option("--midi-in", options->midiIn,
                    "A standard MIDI file whose notes play into the plug-in (MIDI note trigger, MIDI slots)")
        ->type_name("FILE.mid");
    command
        .add_option("--sidechain", options->sideChain,
                    "An audio file fed to the side-chain input, where the Audio trigger listens (mono or stereo)")
        ->type_name("FILE.wav");
    command.add_option("--audition", options->audition, "Render the plug-in's own sound in place of --in")
        ->type_name("pad|noise")
        ->check(CLI::IsMember({"pad", "noise"}));
    options->secondsGiven =
        command.add_option("--seconds", options->seconds, "How long an audition lasts")->type_name("S");
    options->seedGiven = command
                             .add_option("--seed", options->seed,
                                         "Seeds the random generator of Evolve, so that the same input and seed "
                                         "give the same file")
                             ->type_name("N")
                             ->check(wholeNumber(0, UINT32_MAX));

    return [options](std::ostream& out, std::ostream& err) { return render(*options, out, err); };
}

} // namespace varnel::cli
