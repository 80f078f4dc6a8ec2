/*
 * Implements the command line's render and preset listing on top of the plug-in's own processor.
 * render reads its options, opens the input or sets a length for an audition sound, configures a
 * VarnelProcessor, then pulls it block by block under a simulated play head while it writes audio
 * and collects MIDI. Output goes to temporary files that replace the targets only once complete.
 * The return value is the exit code: 0 for success, 1 when the processor reports an error for the
 * preset or pattern, 2 for bad arguments or file trouble. Results go to `out`, problems and
 * progress to `err`.
 */
#include "plugin/CliCommands.h"

#include "plugin/VarnelProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <map>
#include <optional>
#include <ostream>

namespace varnelcli
{
namespace
{
constexpr int kBlockSize = 512;
constexpr double kAuditionRate = 48000.0;
constexpr int kMidiTicksPerQuarter = 960;

// A host that plays from beat 0 at a fixed tempo.
class RenderPlayHead final : public juce::AudioPlayHead
{
public:
    RenderPlayHead(double bpmIn, double rateIn) : bpm(bpmIn), rate(rateIn) {}

    // Time is derived from `frame` on each call, so no rounding error builds up over a long
    // render. At 120 BPM and 48 kHz, frame 48000 is 1 second and quarter note 2.0.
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
    // Position of the block about to be played; render sets it before each processBlock call.
    juce::int64 frame = 0;
};

// What readOptions collects. hasPattern tells an empty --pattern from an absent one, so an empty
// text is still handed to the processor. `sets` keeps command-line order, so a later assignment to
// the same parameter wins.
struct Options
{
    juce::String in, out, pattern, preset, midiOut, audition;
    bool hasPattern = false;
    double bpm = 120.0;
    std::optional<double> seconds;
    std::vector<juce::String> sets;
};

// Parses a number that fills the whole text.
std::optional<double> numberOf(const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return std::nullopt;
    // Points into `trimmed`, which therefore has to stay alive until the end pointer has been
    // tested.
    const auto* start = trimmed.toRawUTF8();
    char* end = nullptr;
    const double value = std::strtod(start, &end);
    // "12abc" stops at the 'a' and is refused; strtod also reads "inf" and "nan", which the finite
    // test turns away.
    if (end == start || *end != '\0' || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// A relative path counts from the working directory; getChildFile takes an absolute one as it is.
juce::File fileOf(const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(path);
}

// An exact match in either list beats a match that ignores case, and within a pass the factory
// presets come first. The result may point into `user`, so that list must outlive it and stay
// unchanged.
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

// Takes a plain value and normalises it, since setValueNotifyingHost expects 0 to 1. An unknown ID
// is passed over in silence, so this suits only the fixed IDs used here; applySet reports unknown
// ones.
void setParameter(VarnelProcessor& processor, const char* id, float value)
{
    if (auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(processor.parameters.getParameter(id)))
        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

// Applies one `--set ID=VALUE`; an error line on failure.
std::optional<juce::String> applySet(VarnelProcessor& processor, const juce::String& assignment)
{
    // Splits at the first '=', so any further '=' belongs to the value.
    const auto id = assignment.upToFirstOccurrenceOf("=", false, false).trim();
    if (!assignment.containsChar('=') || id.isEmpty())
        return "--set wants ID=VALUE, as in --set attack=10; got \"" + assignment + "\"";
    const auto text = assignment.fromFirstOccurrenceOf("=", false, false).trim();
    auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(processor.parameters.getParameter(id));
    if (parameter == nullptr)
    {
        juce::StringArray ids;
        for (auto* p : processor.getParameters())
            if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(p))
                ids.add(withId->paramID);
        return "unknown parameter \"" + id + "\"; the parameters are " + ids.joinIntoString(", ");
    }

    std::optional<double> value;
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(parameter))
    {
        // A choice's name, in any case, goes before its index. With three choices the indices 0 to
        // 2 pass; "3" is out of range, and "1.5" leaves `value` empty because it is not whole.
        const int index = choice->choices.indexOf(text, true);
        if (index >= 0)
            value = index;
        else if (const auto number = numberOf(text); number && *number == std::floor(*number))
            value = *number;
        if (!value || *value < 0 || *value > choice->choices.size() - 1)
            return "value \"" + text + "\" out of range for " + id + ": give an index 0 to " +
                   juce::String(choice->choices.size() - 1) + " or one of \"" +
                   choice->choices.joinIntoString("\", \"") + "\"";
    }
    else if (dynamic_cast<juce::AudioParameterBool*>(parameter) != nullptr)
    {
        const auto lower = text.toLowerCase();
        if (lower == "1" || lower == "on" || lower == "true")
            value = 1.0;
        else if (lower == "0" || lower == "off" || lower == "false")
            value = 0.0;
        else
            return "value \"" + text + "\" out of range for " + id + ": give on or off (1 or 0)";
    }
    else
    {
        // The range is tested here because the conversion below would pull an outside number to
        // the nearest end without a word.
        const auto& range = parameter->getNormalisableRange();
        value = numberOf(text);
        if (!value || *value < range.start || *value > range.end)
            return "value \"" + text + "\" out of range for " + id + ": give a number from " +
                   juce::String(range.start) + " to " + juce::String(range.end);
    }
    // At this point `value` is set: a choice index, 0 or 1 for a switch, or a number in the
    // parameter's own units.
    parameter->setValueNotifyingHost(parameter->convertTo0to1(static_cast<float>(*value)));
    return std::nullopt;
}

// Reads the options; an error line on failure.
std::optional<juce::String> readOptions(const std::vector<std::string>& args, Options& options)
{
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        const juce::String flag = juce::String::fromUTF8(args[i].c_str());
        // Moves `i` on to the value, so the loop's own increment then skips it. The next word is
        // taken whatever it looks like: in "--out --in" the output is named "--in".
        const auto needValue = [&]() -> std::optional<juce::String> {
            if (i + 1 >= args.size())
                return std::nullopt;
            return juce::String::fromUTF8(args[++i].c_str());
        };
        std::optional<juce::String> value;
        if (flag == "--in" || flag == "--out" || flag == "--pattern" || flag == "--preset" || flag == "--bpm" ||
            flag == "--set" || flag == "--midi-out" || flag == "--audition" || flag == "--seconds")
        {
            value = needValue();
            if (!value)
                return flag + " wants a value";
        }
        else
        {
            // Unknown words end here, so the chain below handles known options only. A new option
            // has to be added both to the test above and to that chain.
            return "unknown option \"" + flag +
                   "\"; use render --in IN.wav --out OUT.wav [--pattern TEXT] [--preset NAME] [--bpm BPM] "
                   "[--set ID=VALUE]... [--midi-out OUT.mid], or --audition pad|noise --seconds S instead of --in";
        }

        // A repeated option overwrites the earlier one; only --set accumulates.
        if (flag == "--in")
            options.in = *value;
        else if (flag == "--out")
            options.out = *value;
        else if (flag == "--pattern")
        {
            options.pattern = *value;
            options.hasPattern = true;
        }
        else if (flag == "--preset")
            options.preset = *value;
        else if (flag == "--midi-out")
            options.midiOut = *value;
        else if (flag == "--set")
            options.sets.push_back(*value);
        else if (flag == "--audition")
        {
            if (*value != "pad" && *value != "noise")
                return "--audition wants pad or noise, not \"" + *value + "\"";
            options.audition = *value;
        }
        else if (flag == "--bpm")
        {
            const auto bpm = numberOf(*value);
            if (!bpm || *bpm <= 0.0 || *bpm > 1000.0)
                return "--bpm wants a tempo above 0 and at most 1000, as in --bpm 120; got \"" + *value + "\"";
            options.bpm = *bpm;
        }
        else if (flag == "--seconds")
        {
            const auto seconds = numberOf(*value);
            if (!seconds || *seconds <= 0.0 || *seconds > 3600.0)
                return "--seconds wants a duration above 0 and at most 3600, as in --seconds 8; got \"" + *value +
                       "\"";
            options.seconds = *seconds;
        }
    }

    // Checks that involve several options wait until the loop is done, because options may come in
    // any order.
    if (options.out.isEmpty())
        return "render wants --out OUT.wav";
    if (options.in.isNotEmpty() && options.audition.isNotEmpty())
        return "give either --in or --audition, not both";
    if (options.in.isEmpty() && options.audition.isEmpty())
        return "render wants --in IN.wav, or --audition pad|noise --seconds S";
    if (options.audition.isNotEmpty() && !options.seconds)
        return "--audition wants --seconds S";
    return std::nullopt;
}

// Draws a progress bar on the error stream.
class Progress
{
public:
    // Holds a reference to the stream, which must outlive the bar.
    Progress(std::ostream& errIn, juce::int64 totalIn, bool enabledIn) : err(errIn), total(totalIn), enabled(enabledIn) {}

    void update(juce::int64 done)
    {
        if (!enabled || total <= 0)
            return;
        // Redraws only when the whole percentage changes, so a long render prints at most 101 bars
        // however many blocks it has.
        const int percent = static_cast<int>(done * 100 / total);
        if (percent == shown)
            return;
        shown = percent;
        // The bar is 30 characters wide: 50 % fills 15 of them, 99 % fills 29. The leading
        // carriage return draws it over the previous one.
        const int filled = percent * 30 / 100;
        err << "\rrendering [" << std::string(static_cast<std::size_t>(filled), '#')
            << std::string(static_cast<std::size_t>(30 - filled), '.') << "] " << percent << " %" << std::flush;
    }

    // Ends the bar's line, but only if a bar was drawn; otherwise a stray blank line would appear.
    void finish()
    {
        if (enabled && shown >= 0)
            err << "\n";
    }

private:
    std::ostream& err;
    juce::int64 total;
    bool enabled;
    int shown = -1;
};

// Expects time stamps in samples and writes them as ticks, preceded by a tempo event. Returns
// false when the file cannot be written, and the target then keeps its old content.
bool writeMidiFile(const juce::File& file, const juce::MidiMessageSequence& notes, double bpm, double rate)
{
    juce::MidiMessageSequence track;
    // MIDI stores tempo as microseconds per quarter note: 120 BPM becomes 500000.
    auto tempoEvent = juce::MidiMessage::tempoMetaEvent(juce::roundToInt(60000000.0 / bpm));
    tempoEvent.setTimeStamp(0.0);
    track.addEvent(tempoEvent);
    // At 120 BPM and 48 kHz this is 0.04, so a note at sample 24000 lands on tick 960, one quarter
    // note in.
    const double ticksPerSample = bpm / 60.0 / rate * kMidiTicksPerQuarter;
    double last = 0.0;
    for (const auto* holder : notes)
    {
        auto message = holder->message;
        message.setTimeStamp(std::round(message.getTimeStamp() * ticksPerSample));
        last = message.getTimeStamp();
        track.addEvent(message);
    }
    // The sequence is sorted by time, so `last` holds the latest tick and the track ends with its
    // final event.
    auto end = juce::MidiMessage::endOfTrack();
    end.setTimeStamp(last);
    track.addEvent(end);
    track.updateMatchedPairs();

    juce::MidiFile midiFile;
    midiFile.setTicksPerQuarterNote(kMidiTicksPerQuarter);
    midiFile.addTrack(track);

    juce::TemporaryFile temporary(file);
    {
        juce::FileOutputStream stream(temporary.getFile());
        if (!stream.openedOk() || !midiFile.writeTo(stream, 1))
            return false;
        // Flushing first brings a failed buffered write to light before the status is read. The
        // enclosing scope then closes the file, so that it can be moved.
        stream.flush();
        if (stream.getStatus().failed())
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}
} // namespace

// Passes on the processor's own options, so that text checked from the command line follows the
// same rules as in the plug-in.
const orvane::ParseOptions& gateParseOptions() { return VarnelProcessor::gateOptions(); }

int render(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    Options options;
    if (const auto problem = readOptions(args, options))
    {
        err << "varnel render: " << problem->toStdString() << "\n";
        return 2;
    }

    // Has to exist before the processor and outlive it, since JUCE's message system must be
    // running for both its construction and destruction.
    juce::ScopedJuceInitialiser_GUI juce;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    std::unique_ptr<juce::AudioFormatReader> reader;
    double rate = kAuditionRate;
    int channels = 2;
    juce::int64 frames = 0;
    if (options.in.isNotEmpty())
    {
        const auto inFile = fileOf(options.in);
        if (!inFile.existsAsFile())
        {
            err << "varnel render: cannot read \"" << options.in.toStdString() << "\": no such file\n";
            return 2;
        }
        reader.reset(formats.createReaderFor(inFile));
        if (reader == nullptr || reader->numChannels < 1 || reader->sampleRate <= 0.0)
        {
            err << "varnel render: cannot read \"" << options.in.toStdString()
                << "\": not an audio file in a supported format (WAV, AIFF, FLAC, Ogg Vorbis)\n";
            return 2;
        }
        if (reader->numChannels > 2)
        {
            err << "varnel render: \"" << options.in.toStdString() << "\" has " << reader->numChannels
                << " channels; Varnel takes mono or stereo\n";
            return 2;
        }
        rate = reader->sampleRate;
        channels = static_cast<int>(reader->numChannels);
        frames = reader->lengthInSamples;
    }
    else
    {
        // readOptions has made sure that `seconds` is set on this path. 8 seconds at 48 kHz give
        // 384000 frames.
        frames = static_cast<juce::int64>(std::llround(*options.seconds * rate));
    }

    const auto outFile = fileOf(options.out);
    // An unknown or missing extension falls back to WAV data under the name as given.
    auto* outFormat = formats.findFormatForFileExtension(outFile.getFileExtension());
    if (outFormat == nullptr)
        outFormat = formats.findFormatForFileExtension(".wav");

    VarnelProcessor processor;

    // Defaults, then the preset, then --pattern, then --audition, then each --set.
    if (options.preset.isNotEmpty())
    {
        // Searches the processor's own list of user presets, so the pointer is good for as long as
        // that list is left alone.
        const auto* preset = findPreset(options.preset, processor.userPresets);
        if (preset == nullptr)
        {
            err << "varnel render: unknown preset \"" << options.preset.toStdString()
                << "\"; `varnel presets` lists them\n";
            return 2;
        }
        processor.applyPreset(*preset);
    }
    if (options.hasPattern)
        processor.setPatternText(options.pattern);
    // Checked before any audio file is opened for writing, so a bad pattern leaves no output. The
    // position is stored from 0 and printed from 1.
    if (processor.lastError.isNotEmpty())
    {
        err << processor.lastError.toStdString() << "  (at " << processor.errorPosition + 1 << ")\n";
        return 1;
    }
    if (options.audition.isNotEmpty())
        setParameter(processor, params::idOf(params::audition), options.audition == "pad" ? 1.0f : 2.0f);
    if (options.midiOut.isNotEmpty())
        setParameter(processor, params::idOf(params::midiOut), 1.0f);
    for (const auto& assignment : options.sets)
    {
        if (const auto problem = applySet(processor, assignment))
        {
            err << "varnel render: " << problem->toStdString() << "\n";
            return 2;
        }
    }

    // Render into a temporary file next to the output, moved into place at the end.
    juce::TemporaryFile temporary(outFile);
    std::unique_ptr<juce::AudioFormatWriter> writer;
    {
        // Keeps the input's bit depth where the output format offers it, and otherwise takes the
        // last depth in the format's list: a 32-bit source written as FLAC gets 24.
        const int bits = reader != nullptr ? static_cast<int>(reader->bitsPerSample) : 32;
        auto possible = outFormat->getPossibleBitDepths();
        const int chosenBits = possible.contains(bits) ? bits : possible[possible.size() - 1];
        auto stream = std::make_unique<juce::FileOutputStream>(temporary.getFile());
        if (!stream->openedOk())
        {
            err << "varnel render: cannot write \"" << options.out.toStdString() << "\"\n";
            return 2;
        }
        // The stream stays in its unique_ptr until the writer exists, because a failed call does
        // not take it over. Releasing it earlier would leak it on failure; not releasing it
        // afterwards would delete it twice.
        writer.reset(outFormat->createWriterFor(stream.get(), rate, static_cast<unsigned int>(channels), chosenBits,
                                                {}, 0));
        if (writer == nullptr)
        {
            err << "varnel render: cannot write \"" << options.out.toStdString() << "\" as "
                << outFormat->getFormatName().toStdString() << " with " << channels << " channels at " << rate
                << " Hz\n";
            return 2;
        }
        stream.release(); // the writer owns it now
    }

    RenderPlayHead playHead(options.bpm, rate);
    processor.setPlayHead(&playHead);
    // Channel counts and rate are set before prepareToPlay, so the processor can size its state
    // from them.
    processor.setPlayConfigDetails(channels, channels, rate, kBlockSize);
    processor.prepareToPlay(rate, kBlockSize);

    juce::AudioBuffer<float> buffer(channels, kBlockSize);
    juce::MidiBuffer midi;
    midi.ensureSize(4096);
    juce::MidiMessageSequence notes;
    // The bar appears only for more than ten seconds of audio, which is over 480000 frames at 48
    // kHz.
    Progress progress(err, frames, frames > static_cast<juce::int64>(rate * 10.0));

    for (juce::int64 done = 0; done < frames;)
    {
        // The last block may be shorter: 1300 frames are played as 512, 512 and 276.
        const int n = static_cast<int>(std::min<juce::int64>(kBlockSize, frames - done));
        // The last argument keeps the allocated memory, so a shorter final block does not allocate
        // again.
        buffer.setSize(channels, n, false, false, true);
        // processBlock works in place and leaves its output in the buffer, so each round has to
        // refill it or clear it.
        if (reader != nullptr)
            reader->read(&buffer, 0, n, done, true, true);
        else
            buffer.clear();
        playHead.frame = done;
        // Without this the events of the previous block would be collected a second time.
        midi.clear();
        processor.processBlock(buffer, midi);
        for (const auto event : midi)
        {
            auto message = event.getMessage();
            // Event positions count from the start of their block; adding `done` places them in
            // the whole render, so position 100 in the block at 1024 becomes 1124.
            message.setTimeStamp(static_cast<double>(done + event.samplePosition));
            notes.addEvent(message);
        }
        if (!writer->writeFromAudioSampleBuffer(buffer, 0, n))
        {
            err << "varnel render: writing \"" << options.out.toStdString() << "\" failed\n";
            return 2;
        }
        done += n;
        progress.update(done);
    }
    progress.finish();
    processor.releaseResources();
    // A note still on when the audio ends gets its note-off at the last frame, so it does not hang
    // in the MIDI file.
    if (processor.midiNoteOn)
    {
        auto noteOff = juce::MidiMessage::noteOff(1, 60, static_cast<juce::uint8>(0));
        noteOff.setTimeStamp(static_cast<double>(frames));
        notes.addEvent(noteOff);
    }

    // Destroying the writer completes the file's header and closes it, which must happen before
    // the file is moved into place.
    writer.reset();
    if (!temporary.overwriteTargetFileWithTemporary())
    {
        err << "varnel render: cannot write \"" << options.out.toStdString() << "\"\n";
        return 2;
    }
    // Comes after the audio is in place, so a failure here returns 2 although the audio file has
    // been written. The notes are collected in any case and dropped when no MIDI file is wanted.
    if (options.midiOut.isNotEmpty() && !writeMidiFile(fileOf(options.midiOut), notes, options.bpm, rate))
    {
        err << "varnel render: cannot write \"" << options.midiOut.toStdString() << "\"\n";
        return 2;
    }
    out << "wrote " << outFile.getFullPathName().toStdString() << " (" << frames << " frames, " << channels
        << " channels, " << rate << " Hz)\n";
    return 0;
}

// Lists the factory presets and then the user's, with name and pattern, under category headings.
// It loads the user presets itself and needs no processor.
int presets(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    if (!args.empty())
    {
        err << "varnel presets: takes no arguments\n";
        return 2;
    }
    const auto user = loadUserPresets();
    juce::String category;
    for (const auto* list : {&factoryPresets(), &user})
    {
        for (const auto& preset : *list)
        {
            // A heading is printed when the category differs from that of the preset before, so
            // presets of one category must stand together to share one. The comparison carries
            // over from the factory list to the user's.
            if (preset.category != category)
            {
                category = preset.category;
                out << category.toStdString() << "\n";
            }
            // Names are padded to 22 characters to line up the patterns; a longer name is printed
            // whole and pushes its pattern to the right.
            out << "  " << preset.name.paddedRight(' ', 22).toStdString() << "  " << preset.pattern.toStdString()
                << "\n";
        }
    }
    if (user.empty())
        out << "(no user presets in " << userPresetFolder().getFullPathName().toStdString() << ")\n";
    return 0;
}

} // namespace varnelcli
