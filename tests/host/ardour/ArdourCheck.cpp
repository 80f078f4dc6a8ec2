// The Ardour host test's helper (see run-ardour-test.sh).
//
//   ardour-check prepare SESSION.ardour INPUT.wav PATTERN [KICK.wav [HITS.wav]]
//       Edits a saved session: INPUT as a region at sample 0 on every audio
//       track, the session range over it, and PATTERN in the saved state of
//       the plug-in on every track whose name ends in "-pattern" (the LV2
//       state file, or the VST3 chunk in the session file). With KICK: KICK
//       in place of INPUT on the track "kick", and PATTERN with the Audio
//       trigger on every track whose name ends in "-sidechain". With HITS:
//       HITS in place of INPUT, and PATTERN with the Audio trigger, on every
//       track whose name ends in "-trigger".
//
//   ardour-check clicks OUT.wav SAMPLES BPM [--over IN.wav] BEAT...
//       Writes a stereo 48 kHz float WAV of SAMPLES samples: silence (or IN)
//       with a short decaying burst added at the start of each BEAT (counted
//       from 0).
//
//   ardour-check same --from SAMPLE --tolerance T REF.wav NAME=OUT.wav...
//       Prints each output's largest difference from the reference, sample by
//       sample from SAMPLE on, and exits 1 when one exceeds T.
//
//   ardour-check sane OUT.wav SAMPLES
//       Exits 0 when OUT.wav has SAMPLES samples, all numbers within full
//       scale.
//
//   ardour-check levels --bpm BPM --input IN.wav --reference REF.wav
//                       --tolerance T [--start SAMPLE] NAME=OUT.wav...
//       Prints the RMS of each beat (100 to 400 ms into it) of the reference
//       and of every output, divided by the input's, and exits 1 when an
//       output's differs from the reference's by more than T at any beat.
//       Outputs after --start begin at that sample of the input (an export
//       from a later point); the beats before it are not measured.

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <optional>
#include <vector>

namespace
{
// Prints the message and hands back 2, so that a caller can write return fail(...) and end the
// program with it. 2 stays apart from the 1 that levels and same return when files were read but
// differ by more than the tolerance.
int fail(const juce::String& message)
{
    std::cerr << "ardour-check: " << message << "\n";
    return 2;
}

std::unique_ptr<juce::AudioFormatReader> readerFor(const juce::File& file)
{
    // One manager serves every call. The formats are registered on the first call only, since
    // registering them again would add each a second time.
    static juce::AudioFormatManager formats;
    if (formats.getNumKnownFormats() == 0)
        formats.registerBasicFormats();
    // Null when the file is missing or no registered format can read it, so every caller tests the
    // result before using it. The manager hands over ownership, which the unique_ptr takes.
    return std::unique_ptr<juce::AudioFormatReader>(formats.createReaderFor(file));
}

// ---------------------------------------------------------------------------
// The plug-in's state, as the framework saves it: the STATE element in its
// binary block, with whatever the format wrapper appends after it.

// The state in `state` with its pattern replaced (and its trigger set to
// "Audio" when `audioTrigger`); false when it holds none.
bool replacePattern(juce::MemoryBlock& state, const juce::String& pattern, bool audioTrigger)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize()));
    if (xml == nullptr || !xml->hasTagName("STATE"))
        return false;
    // The block is an 8-byte header (magic, size) and the text; the VST3
    // wrapper appends private data after it, which stays as it is.
    const auto textSize =
        static_cast<std::size_t>(juce::ByteOrder::littleEndianInt(static_cast<const char*>(state.getData()) + 4));
    // Everything from this offset on is the tail that must survive the edit. A size field that
    // claims more than the block holds is refused, as the tail's length, state.getSize() -
    // stateSize, would otherwise wrap round to a huge unsigned number.
    const auto stateSize = 8 + textSize;
    if (stateSize > state.getSize())
        return false;
    xml->setAttribute("pattern", pattern);
    if (audioTrigger)
    {
        // A state without a trigger parameter gets a new PARAM element instead of being refused.
        // Without audioTrigger the saved trigger, whatever it is, is left alone.
        auto* trigger = xml->getChildByAttribute("id", "trigger");
        if (trigger == nullptr)
        {
            trigger = xml->createNewChildElement("PARAM");
            trigger->setAttribute("id", "trigger");
        }
        trigger->setAttribute("value", 2); // "Audio"
    }
    // Built in a block of its own because the tail is still read from the old state; only then
    // does it replace the state. The new text may differ in length, so callers must not rely on
    // the old size.
    juce::MemoryBlock replaced;
    juce::AudioProcessor::copyXmlToBinary(*xml, replaced);
    replaced.append(static_cast<const char*>(state.getData()) + stateSize, state.getSize() - stateSize);
    state = replaced;
    return true;
}

// Ardour keeps a VST3 plug-in's state as a preset stream: "VST3", a version,
// the class id, the offset of a chunk list; the chunks; then "List", their
// count and per chunk an id, an offset and a size. The component's chunk
// ("Comp") is the processor's state.
std::optional<juce::MemoryBlock> withPatternInVst3Chunk(const juce::MemoryBlock& stream, const juce::String& pattern,
                                                        bool audioTrigger)
{
    // 48 bytes: the tag, the version, the class id and the list offset. The offset field therefore
    // fills bytes 40 to 47, which is why kHeader - 8 is used to read and to write it, and the
    // first chunk is written at byte 48.
    constexpr std::size_t kHeader = 4 + 4 + 32 + 8;
    // Reads the caller's bytes in place without copying them, so the stream must stay unchanged
    // until the chunks have been copied out below.
    juce::MemoryInputStream in(stream, false);
    if (stream.getSize() < kHeader || stream.toString().substring(0, 4) != "VST3")
        return std::nullopt;
    in.setPosition(kHeader - 8);
    // An offset that doesn't lead to the list shows up in the tag test that follows, so nothing is
    // read as a chunk entry unless "List" stands there.
    const auto listAt = in.readInt64();
    in.setPosition(listAt);
    char tag[4];
    if (in.read(tag, 4) != 4 || juce::String(tag, 4) != "List")
        return std::nullopt;
    struct Chunk
    {
        juce::String id;
        juce::MemoryBlock data;
    };
    // A negative count is taken as 0. The loop then finds no "Comp" chunk and the function returns
    // nullopt, as it does for a stream whose component state can't be patched.
    std::vector<Chunk> chunks(static_cast<std::size_t>(std::max(0, in.readInt())));
    bool found = false;
    for (auto& chunk : chunks)
    {
        if (in.read(tag, 4) != 4)
            return std::nullopt;
        // The id is kept with a copy of the chunk's bytes, so that chunks other than "Comp" go
        // back out unchanged and in the same order.
        chunk.id = juce::String(tag, 4);
        const auto offset = in.readInt64();
        const auto size = in.readInt64();
        if (offset < 0 || size < 0 || static_cast<std::size_t>(offset + size) > stream.getSize())
            return std::nullopt;
        chunk.data.append(static_cast<const char*>(stream.getData()) + offset, static_cast<std::size_t>(size));
        if (chunk.id == "Comp")
            found = replacePattern(chunk.data, pattern, audioTrigger);
    }
    if (!found)
        return std::nullopt;

    // The stream is rebuilt rather than patched in place, since a new pattern can change the size
    // of "Comp" and so move all that follows. Example: chunks of 100 and 20 bytes lie at 48 and
    // 148 with the list at 168; when the first grows to 110, the second moves to 158 and the list
    // to 178.
    juce::MemoryOutputStream out;
    // The tag, version and class id are copied as they were. The list offset comes next and has to
    // be known before any chunk is written, hence the sum over the sizes first.
    out.write(stream.getData(), kHeader - 8);
    std::int64_t at = kHeader;
    for (const auto& chunk : chunks)
        at += static_cast<std::int64_t>(chunk.data.getSize());
    out.writeInt64(at);
    for (const auto& chunk : chunks)
        out << chunk.data;
    out.write("List", 4);
    out.writeInt(static_cast<int>(chunks.size()));
    // Starts again at the first chunk and adds the sizes in the order in which the data was
    // written above; the two loops must keep the same order or the offsets point into the wrong
    // chunks.
    at = kHeader;
    for (const auto& chunk : chunks)
    {
        out.write(chunk.id.toRawUTF8(), 4);
        out.writeInt64(at);
        out.writeInt64(static_cast<std::int64_t>(chunk.data.getSize()));
        at += static_cast<std::int64_t>(chunk.data.getSize());
    }
    return out.getMemoryBlock();
}

// The LV2 wrapper stores the state as one string property, the block in the
// framework's own base-64 form.
bool setPatternInLv2StateFile(const juce::File& file, const juce::String& pattern, bool audioTrigger)
{
    const auto text = file.loadFileAsString();
    // Each search starts where the one before ended and passes a -1 on, so the single test of
    // close covers a missing key and a missing quote alike. The base-64 text contains no quotes,
    // so the next quote ends the value.
    const auto key = text.indexOf("StateString>");
    const auto open = key < 0 ? -1 : text.indexOf(key, "\"");
    const auto close = open < 0 ? -1 : text.indexOf(open + 1, "\"");
    if (close < 0)
        return false;
    // MemoryBlock's own base-64 form carries the block's size and uses another alphabet than
    // juce::Base64, which the VST3 chunk uses. The two can't be exchanged.
    juce::MemoryBlock state;
    if (!state.fromBase64Encoding(text.substring(open + 1, close)) || !replacePattern(state, pattern, audioTrigger))
        return false;
    // Only the text between the quotes changes. The file is written only after the state has been
    // decoded and patched, so a failure before this point leaves it as it was.
    return file.replaceWithText(text.substring(0, open + 1) + state.toBase64Encoding() + text.substring(close));
}

// ---------------------------------------------------------------------------
// prepare

int prepare(const juce::File& sessionFile, const juce::File& input, const juce::String& pattern,
            const std::optional<juce::File>& kick, const std::optional<juce::File>& hits)
{
    auto session = juce::XmlDocument::parse(sessionFile);
    if (session == nullptr || !session->hasTagName("Session"))
        return fail("cannot read the session " + sessionFile.getFullPathName());
    // The reader serves only for the channel count and the length. Two channels are required
    // because addSources and addRegion below always write exactly two sources for a file.
    const auto reader = readerFor(input);
    if (reader == nullptr || reader->numChannels != 2)
        return fail("the input must be a stereo audio file: " + input.getFullPathName());
    // KICK and HITS must match INPUT's length because every region, and the session range, is
    // given the one length computed from INPUT.
    for (const auto& [file, what] : {std::pair{kick, "kick"}, std::pair{hits, "hits"}})
    {
        if (!file)
            continue;
        const auto fileReader = readerFor(*file);
        if (fileReader == nullptr || fileReader->numChannels != 2
            || fileReader->lengthInSamples != reader->lengthInSamples)
            return fail(juce::String("the ") + what
                        + " must be a stereo audio file as long as the input: " + file->getFullPathName());
    }

    // All six sections are looked up before anything is edited, so a session that lacks one is
    // refused while it is still untouched.
    auto* const sources = session->getChildByName("Sources");
    auto* const regions = session->getChildByName("Regions");
    auto* const locations = session->getChildByName("Locations");
    auto* const playlists = session->getChildByName("Playlists");
    auto* const routes = session->getChildByName("Routes");
    auto* const tempoMap = session->getChildByName("TempoMap");
    if (!sources || !regions || !locations || !playlists || !routes || !tempoMap)
        return fail("the session lacks a section this test edits");

    // Times are in the tempo map's superclock units.
    const auto samples = reader->lengthInSamples;
    // Whole superclocks per sample, by integer division: 282240000 per second at 48000 Hz gives
    // 5880. An input of 96000 samples then has the length "a564480000".
    const auto perSample = tempoMap->getStringAttribute("superclocks-per-second").getLargeIntValue()
                           / session->getStringAttribute("sample-rate").getLargeIntValue();
    const auto length = "a" + juce::String(samples * perSample);

    // New ids above every id the session has used.
    auto nextId = session->getStringAttribute("id-counter").getLargeIntValue() + 1000;
    // Every new source, region and location takes its id here. nextId must be saved to the session
    // after the last call, which is why id-counter is set only once the range has its id.
    const auto newId = [&nextId] { return juce::String(nextId++); };

    // The two channels of a file as sources.
    using SourceIds = std::array<juce::String, 2>;
    // Writes two Source elements with the same path, told apart by their channel, 0 or 1, and
    // returns their ids for addRegion. It is called once per file, so that all regions of a file
    // refer to the same pair.
    const auto addSources = [&](const juce::File& file) {
        SourceIds ids;
        for (int channel = 0; channel < 2; ++channel)
        {
            ids[static_cast<std::size_t>(channel)] = newId();
            auto* source = sources->createNewChildElement("Source");
            source->setAttribute("name", file.getFullPathName());
            source->setAttribute("take-id", "");
            source->setAttribute("type", "audio");
            source->setAttribute("flags", "");
            source->setAttribute("id", ids[static_cast<std::size_t>(channel)]);
            source->setAttribute("natural-position", "a0");
            source->setAttribute("channel", channel);
            source->setAttribute("origin", "");
            source->setAttribute("gain", "1");
        }
        return ids;
    };
    // Serves both for the whole-file region in the Regions section and for the region placed on a
    // playlist. Both start at 0 with fades off and a gain of 1, so that the track plays the file's
    // own samples and the levels measured later aren't altered by the region.
    const auto addRegion = [&](juce::XmlElement& parent, bool wholeFile, const juce::File& file,
                               const SourceIds& sourceIds) {
        auto* region = parent.createNewChildElement("Region");
        region->setAttribute("name", file.getFileNameWithoutExtension());
        region->setAttribute("whole-file", wholeFile ? "1" : "0");
        region->setAttribute("start", "a0");
        region->setAttribute("length", length + "@a0");
        region->setAttribute("sync-position", "a0");
        region->setAttribute("ancestral-start", "a0");
        region->setAttribute("ancestral-length", "a0@a0");
        region->setAttribute("stretch", "1");
        region->setAttribute("shift", "1");
        region->setAttribute("layering-index", "0");
        region->setAttribute("fade-in-active", "0");
        region->setAttribute("fade-out-active", "0");
        region->setAttribute("scale-amplitude", "1");
        region->setAttribute("id", newId());
        region->setAttribute("type", "audio");
        region->setAttribute("source-0", sourceIds[0]);
        region->setAttribute("source-1", sourceIds[1]);
        region->setAttribute("master-source-0", sourceIds[0]);
        region->setAttribute("master-source-1", sourceIds[1]);
        region->setAttribute("channels", "2");
    };
    const auto inputIds = addSources(input);
    addRegion(*regions, true, input, inputIds);
    // Playlists name their track by id and not by name, so the ids of the tracks that get another
    // file are collected from the routes first.
    juce::String kickTrackId;
    for (auto* route : routes->getChildWithTagNameIterator("Route"))
        if (route->getStringAttribute("name") == "kick")
            kickTrackId = route->getStringAttribute("id");
    // Without KICK this is only a stand-by value: the branch that uses kickIds also requires kick.
    // The same holds for hitsIds.
    const auto kickIds = kick ? addSources(*kick) : inputIds;
    if (kick)
        addRegion(*regions, true, *kick, kickIds);
    const auto hitsIds = hits ? addSources(*hits) : inputIds;
    if (hits)
        addRegion(*regions, true, *hits, hitsIds);
    std::vector<juce::String> triggerTrackIds;
    for (auto* route : routes->getChildWithTagNameIterator("Route"))
        if (route->getStringAttribute("name").endsWith("-trigger"))
            triggerTrackIds.push_back(route->getStringAttribute("id"));
    for (auto* playlist : playlists->getChildWithTagNameIterator("Playlist"))
        if (playlist->getStringAttribute("type") == "audio")
        {
            // The kick track is tested first, then the "-trigger" tracks, and every other audio
            // playlist gets INPUT. A "-sidechain" track therefore still plays INPUT; KICK changes
            // only its plug-in's trigger.
            const auto track = playlist->getStringAttribute("orig-track-id");
            if (kick && track == kickTrackId)
                addRegion(*playlist, false, *kick, kickIds);
            else if (hits && std::find(triggerTrackIds.begin(), triggerTrackIds.end(), track) != triggerTrackIds.end())
                addRegion(*playlist, false, *hits, hitsIds);
            else
                addRegion(*playlist, false, input, inputIds);
        }

    auto* range = locations->createNewChildElement("Location");
    range->setAttribute("id", newId());
    range->setAttribute("name", "session");
    range->setAttribute("start", "a0");
    range->setAttribute("end", length);
    range->setAttribute("flags", "IsSessionRange");
    range->setAttribute("locked", "0");
    range->setAttribute("timestamp", "0");
    range->setAttribute("cue", "0");
    // Comes after the last newId call, so the stored counter lies above every id written here.
    session->setAttribute("id-counter", juce::String(nextId));

    // Counts the plug-ins really changed. A session where none was found is an error, as the test
    // would otherwise run on plug-ins without the pattern.
    int patterned = 0;
    for (auto* route : routes->getChildWithTagNameIterator("Route"))
    {
        const auto& name = route->getStringAttribute("name");
        // The suffix counts only when its file was given: "a-sidechain" without KICK is skipped
        // altogether, while "a-pattern" always gets the pattern and keeps its saved trigger.
        const bool audioTrigger = (kick && name.endsWith("-sidechain")) || (hits && name.endsWith("-trigger"));
        if (!name.endsWith("-pattern") && !audioTrigger)
            continue;
        // Processors of other types on the track are passed over, and each VST3 or LV2 plug-in
        // found is patched, should there be more than one.
        for (auto* processor : route->getChildWithTagNameIterator("Processor"))
        {
            const auto type = processor->getStringAttribute("type");
            if (type == "vst3")
            {
                auto* chunk = processor->getChildByName("vst3")
                                  ? processor->getChildByName("vst3")->getChildByName("chunk")
                                  : nullptr;
                juce::MemoryOutputStream decoded;
                if (chunk == nullptr || !juce::Base64::convertFromBase64(decoded, chunk->getAllSubText().trim()))
                    return fail("no VST3 chunk on " + route->getStringAttribute("name"));
                const auto replaced = withPatternInVst3Chunk(decoded.getMemoryBlock(), pattern, audioTrigger);
                if (!replaced)
                    return fail("the VST3 chunk on " + route->getStringAttribute("name") + " holds no plug-in state");
                // addTextElement appends, so the old text has to go first; otherwise the chunk
                // would hold both encodings one after the other.
                chunk->deleteAllTextElements();
                chunk->addTextElement(juce::Base64::toBase64(replaced->getData(), replaced->getSize()));
                ++patterned;
            }
            else if (type == "lv2")
            {
                const auto* lv2 = processor->getChildByName("lv2");
                // An LV2 plug-in's state lies outside the session file, under plugins, the
                // processor's id and its state directory. The path is put together even when the
                // lv2 element is missing, so that the error message can show it; the test below
                // then fails before the file is touched.
                const auto file = sessionFile.getSiblingFile("plugins")
                                      .getChildFile(processor->getStringAttribute("id"))
                                      .getChildFile(lv2 ? lv2->getStringAttribute("state-dir") : juce::String())
                                      .getChildFile("state.ttl");
                if (lv2 == nullptr || !setPatternInLv2StateFile(file, pattern, audioTrigger))
                    return fail("cannot set the pattern in " + file.getFullPathName());
                ++patterned;
            }
        }
    }
    if (patterned == 0)
        return fail("no plug-in on a track named ...-pattern, ...-sidechain or ...-trigger");
    // The session is saved last, so any failure above leaves the session file as it was. LV2 state
    // files already rewritten by then stay changed.
    if (!session->writeTo(sessionFile))
        return fail("cannot write " + sessionFile.getFullPathName());
    return 0;
}

// ---------------------------------------------------------------------------
// levels

// Per beat, the RMS over all channels from 100 to 400 ms into the beat, for
// a file whose first sample is the input's sample `start`; not a number for
// the beats it starts after.
std::optional<std::vector<double>> beatLevels(const juce::File& file, double bpm, int beats, juce::int64 start)
{
    const auto reader = readerFor(file);
    if (reader == nullptr)
        return std::nullopt;
    const double rate = reader->sampleRate;
    // At 48000 Hz and 120 BPM a beat is 24000 samples, and the window runs from 4800 to 19200
    // samples into it. It stays inside its beat up to 150 BPM, where a beat lasts just 400 ms.
    const double beatSamples = rate * 60.0 / bpm;
    const auto from = static_cast<int>(std::lround(0.1 * rate));
    const auto to = static_cast<int>(std::lround(0.4 * rate));
    // The file must reach the end of the last beat's window. With 4 beats as above that is 72000 +
    // 19200 = 91200 on the input's axis, so a file with start 24000 needs at least 67200 samples.
    if (start + reader->lengthInSamples < std::llround((beats - 1) * beatSamples) + to)
        return std::nullopt;
    juce::AudioBuffer<float> buffer(static_cast<int>(reader->numChannels), to - from);
    std::vector<double> levels;
    for (int beat = 0; beat < beats; ++beat)
    {
        // Turns the window's place in the input into one in this file. With start 24000, beat 0
        // gives 4800 - 24000, which is negative and so not measured, and beat 1 gives 4800. The
        // NaN keeps its place in the list, so that index and beat number still agree.
        const auto at = static_cast<juce::int64>(std::llround(beat * beatSamples)) + from - start;
        if (at < 0)
        {
            levels.push_back(std::nan(""));
            continue;
        }
        reader->read(&buffer, 0, buffer.getNumSamples(), at, true, true);
        double sum = 0.0;
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                sum += static_cast<double>(buffer.getSample(channel, i)) * buffer.getSample(channel, i);
        // Dividing by channels times samples gives a mean, so files with different channel counts
        // can be compared.
        levels.push_back(std::sqrt(sum / (buffer.getNumChannels() * buffer.getNumSamples())));
    }
    return levels;
}

// One line of the printed table: the name padded to 14 characters, then each value with three
// decimals. The dash for a beat not measured is as wide as a value such as 0.500, which keeps the
// columns aligned.
juce::String row(const juce::String& name, const std::vector<double>& values)
{
    auto line = name.paddedRight(' ', 14);
    for (const auto value : values)
        line << " " << (std::isnan(value) ? juce::String("  -  ") : juce::String(value, 3));
    return line;
}

int levels(const juce::StringArray& args)
{
    struct Output
    {
        juce::String name;
        juce::File file;
        juce::int64 start = 0;
    };
    double bpm = 0.0;
    double tolerance = 0.0;
    juce::int64 start = 0;
    juce::File input, reference;
    std::vector<Output> outputs;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        // An option given last, without its value, matches none of the option branches and ends as
        // an unknown argument.
        const bool hasValue = i + 1 < args.size();
        if (arg == "--bpm" && hasValue)
            bpm = args[++i].getDoubleValue();
        else if (arg == "--tolerance" && hasValue)
            tolerance = args[++i].getDoubleValue();
        else if (arg == "--input" && hasValue)
            input = juce::File(args[++i]);
        else if (arg == "--reference" && hasValue)
            reference = juce::File(args[++i]);
        else if (arg == "--start" && hasValue)
            start = args[++i].getLargeIntValue();
        else if (arg.contains("="))
            outputs.push_back({arg.upToFirstOccurrenceOf("=", false, false),
                               juce::File(arg.fromFirstOccurrenceOf("=", false, false)), start});
        else
            return fail("unknown argument " + arg);
    }
    // Text that isn't a number reads as 0, so this catches a mistyped tempo or tolerance as well
    // as a missing one. It also means that a tolerance of exactly 0 can't be asked for.
    if (bpm <= 0.0 || tolerance <= 0.0 || outputs.empty())
        return fail("levels needs --bpm, --tolerance, --input, --reference and NAME=FILE");

    const auto inputReader = readerFor(input);
    if (inputReader == nullptr)
        return fail("cannot read " + input.getFullPathName());
    const double beatSamples = inputReader->sampleRate * 60.0 / bpm;
    // Only whole beats count: 100000 samples at 24000 per beat give 4, and the rest is ignored.
    // The same count is used for the reference and all outputs, so their lists have equal length.
    const int beats = static_cast<int>(std::floor(static_cast<double>(inputReader->lengthInSamples) / beatSamples));
    const auto dry = beatLevels(input, bpm, beats, 0);
    if (!dry || beats < 1)
        return fail("the input is shorter than a beat");
    // Dividing by the input's level at the same beat leaves the gain applied there: 0.25 from an
    // input of 0.5 gives 0.5. The NaN of a beat before `from` stays NaN.
    const auto ratios = [&](const juce::File& file, juce::int64 from) -> std::optional<std::vector<double>> {
        auto wet = beatLevels(file, bpm, beats, from);
        if (!wet)
            return std::nullopt;
        for (std::size_t beat = 0; beat < wet->size(); ++beat)
            (*wet)[beat] /= (*dry)[beat];
        return wet;
    };

    // An unreadable or too short reference ends the run with 2, as there is nothing to compare
    // with. An output with the same trouble only counts as a mismatch, and the others are still
    // measured and printed.
    const auto expected = ratios(reference, 0);
    if (!expected)
        return fail("cannot read " + reference.getFullPathName() + " over " + juce::String(beats) + " beats");
    std::cout << row("varnel render", *expected) << "\n";
    bool allMatch = true;
    for (const auto& output : outputs)
    {
        const auto got = ratios(output.file, output.start);
        if (!got)
        {
            std::cout << output.name.paddedRight(' ', 14) << " cannot read " << output.file.getFullPathName()
                      << " over " << beats << " beats\n";
            allMatch = false;
            continue;
        }
        // The largest difference over the beats that were measured; those before the output's
        // start are left out. A difference equal to the tolerance still matches.
        double worst = 0.0;
        for (std::size_t beat = 0; beat < got->size(); ++beat)
            if (!std::isnan((*got)[beat]))
                worst = std::max(worst, std::abs((*got)[beat] - (*expected)[beat]));
        const bool match = worst <= tolerance;
        allMatch = allMatch && match;
        std::cout << row(output.name, *got) << "   largest difference " << juce::String(worst, 4)
                  << (match ? "" : "  DIFFERS") << "\n";
    }
    return allMatch ? 0 : 1;
}
// An export as Ardour should have written it: `samples` long, every sample a
// number of at most full scale. (Ardour 7.3 now and then corrupts its heap
// around the export and writes garbage.)
int sane(const juce::File& file, juce::int64 samples)
{
    const auto reader = readerFor(file);
    if (reader == nullptr)
        return fail("cannot read " + file.getFullPathName());
    if (reader->lengthInSamples != samples)
        return fail(file.getFullPathName() + " has " + juce::String(reader->lengthInSamples) + " samples, not "
                    + juce::String(samples));
    // The length was compared first, so the buffer has the file's exact size and the read covers
    // all of it.
    juce::AudioBuffer<float> buffer(static_cast<int>(reader->numChannels), static_cast<int>(samples));
    reader->read(&buffer, 0, buffer.getNumSamples(), 0, true, true);
    // The comparison is negated on purpose: NaN fails every comparison, so !(x <= 1) rejects it,
    // where x > 1 would let it through. Exactly 1.0 passes. The first bad sample ends the check
    // with 2.
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (!(std::abs(buffer.getSample(channel, i)) <= 1.0f))
                return fail(file.getFullPathName() + " holds " + juce::String(buffer.getSample(channel, i))
                            + " at sample " + juce::String(i));
    return 0;
}
// clicks
int clicks(const juce::File& file, int samples, double bpm, const std::optional<juce::File>& over,
           const juce::StringArray& beats)
{
    // The output's rate is fixed, and IN is copied sample for sample without resampling, so beats
    // fall at the right times only on a 48 kHz IN.
    constexpr double kRate = 48000.0;
    juce::AudioBuffer<float> buffer(2, samples);
    buffer.clear();
    if (over)
    {
        const auto reader = readerFor(*over);
        if (reader == nullptr || reader->numChannels != 2)
            return fail("cannot read a stereo file " + over->getFullPathName());
        reader->read(&buffer, 0, samples, 0, true, true);
    }
    for (const auto& beat : beats)
    {
        // Beat 1.5 at 120 BPM is 0.75 s, sample 36000. A beat past the end adds nothing, and a
        // burst near the end is cut off there.
        const auto at = static_cast<int>(std::lround(beat.getDoubleValue() * 60.0 / bpm * kRate));
        // 96 samples are 2 ms. The sign flips at each sample and the size falls from 0.8 by a
        // factor of e every 24 samples, to about 0.015 at the end. The burst is added, so it sits
        // on top of IN and of any overlapping burst.
        for (int i = 0; i < 96 && at + i < samples; ++i)
            for (int channel = 0; channel < 2; ++channel)
                buffer.addSample(channel, at + i,
                                 (i % 2 == 0 ? 0.8f : -0.8f) * std::exp(-static_cast<float>(i) / 24.0f));
    }
    // FileOutputStream opens an existing file at its end, so an old file has to be deleted or the
    // new WAV would be appended to it.
    file.deleteFile();
    juce::WavAudioFormat wav;
    // 32 bits per sample makes JUCE write floats, so sums above full scale aren't clipped. The
    // writer owns the stream and completes the file when it is destroyed on return.
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(new juce::FileOutputStream(file), kRate, 2, 32, {}, 0));
    if (writer == nullptr || !writer->writeFromAudioSampleBuffer(buffer, 0, samples))
        return fail("cannot write " + file.getFullPathName());
    return 0;
}
// ---------------------------------------------------------------------------
// same

int same(const juce::StringArray& args)
{
    juce::int64 from = 0;
    double tolerance = 0.0;
    juce::File reference;
    std::vector<std::pair<juce::String, juce::File>> outputs;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        // Order matters: an argument with "=" is taken as an output before it could be the
        // reference, so the reference's path must not contain one. The first plain argument
        // becomes the reference and a second is refused.
        if (arg == "--from" && hasValue)
            from = args[++i].getLargeIntValue();
        else if (arg == "--tolerance" && hasValue)
            tolerance = args[++i].getDoubleValue();
        else if (arg.contains("="))
            outputs.emplace_back(arg.upToFirstOccurrenceOf("=", false, false),
                                 juce::File(arg.fromFirstOccurrenceOf("=", false, false)));
        else if (reference == juce::File())
            reference = juce::File(arg);
        else
            return fail("unknown argument " + arg);
    }
    // Loads the whole file, whatever its channel count; nullopt when it can't be read.
    const auto read = [](const juce::File& file) -> std::optional<juce::AudioBuffer<float>> {
        const auto reader = readerFor(file);
        if (reader == nullptr)
            return std::nullopt;
        juce::AudioBuffer<float> buffer(static_cast<int>(reader->numChannels),
                                        static_cast<int>(reader->lengthInSamples));
        reader->read(&buffer, 0, buffer.getNumSamples(), 0, true, true);
        return buffer;
    };
    const auto expected = read(reference);
    if (!expected || tolerance <= 0.0 || outputs.empty())
        return fail("same needs --tolerance, a readable REF.wav and NAME=OUT.wav");
    bool allMatch = true;
    for (const auto& [name, file] : outputs)
    {
        // Another channel count or length counts as a mismatch, and also keeps the loops below
        // within both buffers. The remaining outputs are still compared.
        const auto got = read(file);
        if (!got || got->getNumChannels() != expected->getNumChannels()
            || got->getNumSamples() != expected->getNumSamples())
        {
            std::cout << name << ": cannot read " << file.getFullPathName() << " as long as the reference\n";
            allMatch = false;
            continue;
        }
        // Only a strictly larger difference replaces the worst, so of equal ones the first met is
        // reported, channel 0 before channel 1. For identical files the line shows 0 at sample
        // `from`.
        double worst = 0.0;
        juce::int64 worstAt = from;
        for (int channel = 0; channel < got->getNumChannels(); ++channel)
            for (auto i = static_cast<int>(from); i < got->getNumSamples(); ++i)
                if (const double d = std::abs(got->getSample(channel, i) - expected->getSample(channel, i)); d > worst)
                {
                    worst = d;
                    worstAt = i;
                }
        const bool match = worst <= tolerance;
        allMatch = allMatch && match;
        std::cout << name << ": largest difference " << juce::String(worst, 6) << " at sample " << worstAt
                  << (match ? "" : "  DIFFERS") << "\n";
    }
    return allMatch ? 0 : 1;
}
} // namespace

int main(int argc, char** argv)
{
    // Converting from UTF-8 keeps paths and patterns with non-ASCII characters intact.
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));
    if (args.size() >= 4 && args.size() <= 6 && args[0] == "prepare")
    {
        // Trailing files are told apart by position alone, KICK at 4 and HITS at 5, so HITS can't
        // be given without KICK.
        const auto optionalFile = [&](int index) {
            return args.size() > index ? std::optional<juce::File>(juce::File(args[index])) : std::nullopt;
        };
        return prepare(juce::File(args[1]), juce::File(args[2]), args[3], optionalFile(4), optionalFile(5));
    }
    if (args.size() >= 4 && args[0] == "clicks")
    {
        // The fixed arguments are read before removeRange, which shifts the rest down: args[0] is
        // then either --over or the first beat. With no beats left, clicks writes plain silence or
        // IN.
        const auto file = juce::File(args[1]);
        const int samples = args[2].getIntValue();
        const double bpm = args[3].getDoubleValue();
        args.removeRange(0, 4);
        std::optional<juce::File> over;
        if (args.size() >= 2 && args[0] == "--over")
        {
            over = juce::File(args[1]);
            args.removeRange(0, 2);
        }
        return clicks(file, samples, bpm, over, args);
    }
    if (!args.isEmpty() && args[0] == "same")
    {
        // Removes the mode's name, as the loop in same would otherwise take it for the reference
        // file.
        args.remove(0);
        return same(args);
    }
    if (args.size() == 3 && args[0] == "sane")
        return sane(juce::File(args[1]), args[2].getLargeIntValue());
    if (!args.isEmpty() && args[0] == "levels")
    {
        args.remove(0);
        return levels(args);
    }
    // Reached by an unknown mode and by a known one with the wrong number of arguments; both end
    // with 2.
    return fail("use: prepare SESSION.ardour INPUT.wav PATTERN [KICK.wav [HITS.wav]] | "
                "clicks OUT.wav SAMPLES BPM [--over IN.wav] BEAT... | sane OUT.wav SAMPLES | levels --bpm BPM "
                "--input IN.wav --reference REF.wav --tolerance T [--start SAMPLE] NAME=OUT.wav... | "
                "same --from SAMPLE --tolerance T REF.wav NAME=OUT.wav...");
}
