/*
 * Runs the render command in-process on WAV files made in a temporary folder, then reads back what
 * it wrote and compares it with values worked out by hand. The fixture writes the standard input
 * before a test body starts, and the helpers run the tool, make further inputs and open results.
 * Most positions rest on one sum: 88200 frames at 44100 Hz and 120 bpm are four beats of 22050
 * samples. Because the input is a constant 0.5, the RMS of a stretch shows directly how far the
 * gate was open there. Failing runs are judged by exit code, error text and the files left
 * untouched.
 */
#include "cli/Tool.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <sstream>

namespace
{
// A folder with a two-second stereo 16-bit WAV of constant level 0.5.
class RenderCommand : public ::testing::Test
{
protected:
    // Only picks an unused path and creates nothing there, so SetUp can make a directory of that
    // name. The next two members are built from this one, so their order matters.
    juce::TemporaryFile folderFile;
    juce::File folder = folderFile.getFile();
    juce::File input = folder.getChildFile("in.wav");
    std::ostringstream out;
    std::ostringstream err;

    void SetUp() override
    {
        ASSERT_TRUE(folder.createDirectory());
        juce::AudioBuffer<float> buffer(2, 88200);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(c), 0.5f, buffer.getNumSamples());
        juce::WavAudioFormat wav;
        // The writer owns the stream and completes the WAV header when it is destroyed at the end
        // of SetUp, so the file is whole before a test renders it.
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(new juce::FileOutputStream(input), 44100.0, 2, 16, {}, 0));
        ASSERT_NE(writer, nullptr);
        writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples());
    }

    // Empties the folder before folderFile is destroyed, since deleting a single path does not
    // remove a directory that still holds files.
    void TearDown() override { folder.deleteRecursively(); }

    // Takes the options by value because it puts the command name in front of them, and returns
    // the tool's exit code. The tests expect 0 for success, 1 for a pattern that does not parse
    // and 2 for bad input.
    int run(std::vector<std::string> args)
    {
        // Without clearing, a test that runs the tool repeatedly would find earlier messages in
        // err, and counting the lines of one message would fail.
        out.str({});
        err.str({});
        args.insert(args.begin(), "render");
        return varnel::cli::runTool(args, out, err);
    }

    std::string path(const char* name) const { return folder.getChildFile(name).getFullPathName().toStdString(); }

    // Writes `name`: `channels` channels of `length` samples at `rate`, at
    // `level`, with a short hit at `hit` (none when negative).
    std::string writeWav(const char* name, int channels, int length, double rate, float level, int hit) const
    {
        juce::AudioBuffer<float> buffer(channels, length);
        for (int c = 0; c < channels; ++c)
        {
            // A new AudioBuffer holds undefined samples, so the fill must come before the hit is
            // added on top.
            juce::FloatVectorOperations::fill(buffer.getWritePointer(c), level, length);
            // The hit alternates in sign and decays by a factor e every 8 samples. On a level of
            // 0.5 it starts 0.9, 0.147 and so stays within full scale. The caller must leave 32
            // samples after `hit`.
            for (int i = 0; hit >= 0 && i < 32; ++i)
                buffer.addSample(c, hit + i, (i % 2 == 0 ? 0.4f : -0.4f) * std::exp(-static_cast<float>(i) / 8.0f));
        }
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(new juce::FileOutputStream(folder.getChildFile(name)), rate,
                                static_cast<unsigned int>(channels), 16, {}, 0));
        // An ASSERT returns without a value and so cannot be used in a function that returns a
        // string, hence the EXPECT followed by a test for null.
        EXPECT_NE(writer, nullptr);
        if (writer != nullptr)
            writer->writeFromAudioSampleBuffer(buffer, 0, length);
        return path(name);
    }

    // Gives null when the file cannot be read as WAV, so callers assert on it before use. A reader
    // that is returned owns its stream.
    static std::unique_ptr<juce::AudioFormatReader> readerFor(const std::string& file)
    {
        juce::WavAudioFormat wav;
        return std::unique_ptr<juce::AudioFormatReader>(
            wav.createReaderFor(new juce::FileInputStream(juce::File(file)), true));
    }
};

// Neither tempo nor cycle is given, so this also pins the defaults: 120 bpm, with the four steps
// spread over four beats. The output must keep the input's rate, channels, bit depth and length.
TEST_F(RenderCommand, GatesInTimeAndWritesTheNotes)
{
    ASSERT_EQ(run({"--in", input.getFullPathName().toStdString(), "--out", path("out.wav"), "--pattern", "x ~ x ~",
                   "--midi-out", path("out.mid")}),
              0)
        << err.str();

    const auto reader = readerFor(path("out.wav"));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->sampleRate, 44100.0);
    EXPECT_EQ(reader->numChannels, 2u);
    EXPECT_EQ(reader->bitsPerSample, 16u);
    ASSERT_EQ(reader->lengthInSamples, 88200);
    juce::AudioBuffer<float> audio(2, 88200);
    reader->read(&audio, 0, 88200, 0, true, true);
    const int beat = 22050; // 120 bpm
    for (int b = 0; b < 4; ++b)
    {
        // Measures only the second half of each beat, where the default attack and release have
        // run out. For beat 2 that is 11025 samples from 33075.
        const float rms = audio.getRMSLevel(0, b * beat + beat / 2, beat / 2);
        if (b % 2 == 0)
            EXPECT_NEAR(rms, 0.5f, 1e-3f) << "beat " << b + 1;
        else
            EXPECT_LT(rms, 1e-3f) << "beat " << b + 1;
    }

    juce::MidiFile midi;
    juce::FileInputStream stream(juce::File(path("out.mid")));
    ASSERT_TRUE(midi.readFrom(stream));
    // A positive time format is ticks per quarter note, while a negative one would mean SMPTE
    // time. Dividing time stamps by it below is only right for the former.
    const int ticks = midi.getTimeFormat();
    ASSERT_GT(ticks, 0);
    ASSERT_EQ(midi.getNumTracks(), 1);
    juce::MidiMessageSequence tempos;
    midi.findAllTempoEvents(tempos);
    ASSERT_EQ(tempos.getNumEvents(), 1);
    EXPECT_DOUBLE_EQ(tempos.getEventPointer(0)->message.getTempoSecondsPerQuarterNote(), 0.5);

    // Pairs of position in beats and on or off. Each x lasts its whole step, so the first note
    // ends at beat position 1, where the rest begins.
    std::vector<std::pair<double, bool>> notes;
    for (const auto* holder : *midi.getTrack(0))
        if (holder->message.isNoteOnOrOff())
        {
            EXPECT_EQ(holder->message.getNoteNumber(), 60);
            EXPECT_EQ(holder->message.getChannel(), 1);
            notes.emplace_back(holder->message.getTimeStamp() / ticks, holder->message.isNoteOn());
        }
    const std::vector<std::pair<double, bool>> expected{{0.0, true}, {1.0, false}, {2.0, true}, {3.0, false}};
    EXPECT_EQ(notes, expected);
}

// Levels are heard and sent: with 1 ms envelopes each beat of «x x. x^0.25 x»
// keeps 1, 0.5, 0.25 and 1 of the input's RMS, and the notes carry velocities
// 100, 50, 25 and 100; with --set dynamics=0 every beat is full and every note
// 100, as before levels were heard.
TEST_F(RenderCommand, LevelsAreHeardAndSentAsFarAsDynamicsReach)
{
    struct Row
    {
        const char* dynamics;
        std::array<float, 4> levels;
        std::array<int, 4> velocities;
    };
    for (const Row& row : {Row{"1", {1.0f, 0.5f, 0.25f, 1.0f}, {100, 50, 25, 100}},
                           Row{"0", {1.0f, 1.0f, 1.0f, 1.0f}, {100, 100, 100, 100}}})
    {
        SCOPED_TRACE(row.dynamics);
        ASSERT_EQ(run({"--in", input.getFullPathName().toStdString(), "--out", path("out.wav"), "--pattern",
                       "x x. x^0.25 x", "--set", "attack=1", "--set", "release=1", "--set",
                       std::string("dynamics=") + row.dynamics, "--midi-out", path("out.mid")}),
                  0)
            << err.str();
        const auto reader = readerFor(path("out.wav"));
        ASSERT_NE(reader, nullptr);
        juce::AudioBuffer<float> audio(2, 88200);
        reader->read(&audio, 0, 88200, 0, true, true);
        const int beat = 22050; // 120 bpm
        // The whole beat is measured, ramps and the previous beat's tail included, which 1 ms
        // envelopes keep small. The tolerance is 2 % of the expected level: beat 3 at level 0.25
        // must give 0.125 within 0.0025.
        for (int b = 0; b < 4; ++b)
            EXPECT_NEAR(audio.getRMSLevel(0, b * beat, beat), 0.5f * row.levels[static_cast<std::size_t>(b)],
                        0.02f * 0.5f * row.levels[static_cast<std::size_t>(b)])
                << "beat " << b + 1;

        juce::MidiFile midi;
        juce::FileInputStream stream(juce::File(path("out.mid")));
        ASSERT_TRUE(midi.readFrom(stream));
        std::vector<int> velocities;
        // Note-offs are skipped, and the track is in time order, so the velocities line up with
        // the steps of the pattern.
        for (const auto* holder : *midi.getTrack(0))
            if (holder->message.isNoteOn())
                velocities.push_back(holder->message.getVelocity());
        EXPECT_EQ(velocities, std::vector<int>(row.velocities.begin(), row.velocities.end()));
    }
}

// A MIDI file's keys play the text's definitions: held from beat 2 to 3, the
// first definition opens the silent main line; latched from beat 3 on, the
// one-shot plays its one cycle (a beat) and then stays closed.
TEST_F(RenderCommand, MidiInPlaysSlotsAsAHostsKeysWould)
{
    juce::MidiMessageSequence track;
    // Beats count from 0 here, so position 1.0 is the start of beat 2.
    const auto key = [&](double beat, int note, bool on) {
        auto message = on ? juce::MidiMessage::noteOn(1, note, static_cast<juce::uint8>(100))
                          : juce::MidiMessage::noteOff(1, note);
        // The factor must equal the ticks per quarter note set on the file below; position 2.0
        // becomes tick 1920.
        message.setTimeStamp(beat * 960.0);
        track.addEvent(message);
    };
    key(1.0, 36, true);
    key(2.0, 36, false);
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote(960);
    midi.addTrack(track);
    const auto keys = folder.getChildFile("keys.mid");
    {
        // The scope closes the stream, so the file is fully written before the tool opens it.
        juce::FileOutputStream stream(keys);
        ASSERT_TRUE(midi.writeTo(stream));
    }
    struct Row
    {
        const char* mode;
        const char* text;
        std::array<bool, 4> open; // the second half of each beat
    };
    // The first two rows sound alike for different reasons: in Hold the note-off at position 2
    // closes the gate, in Latch the one-shot's cycle of one beat has ended. The third row shows
    // that a latched plain definition ignores the note-off and stays open to the end.
    for (const Row& row : {Row{"Hold", "~\nopen = x", {false, true, false, false}},
                           Row{"Latch", "~\nopen_once = x", {false, true, false, false}},
                           Row{"Latch", "~\nopen = x", {false, true, true, true}}})
    {
        SCOPED_TRACE(std::string(row.mode) + ": " + row.text);
        ASSERT_EQ(run({"--in", input.getFullPathName().toStdString(), "--out", path("out.wav"), "--pattern", row.text,
                       "--set", "trigger=MIDI slots", "--set", std::string("slotmode=") + row.mode, "--set",
                       "cycle=1 beat", "--midi-in", keys.getFullPathName().toStdString()}),
                  0)
            << err.str();
        const auto reader = readerFor(path("out.wav"));
        ASSERT_NE(reader, nullptr);
        juce::AudioBuffer<float> audio(2, 88200);
        reader->read(&audio, 0, 88200, 0, true, true);
        const int beat = 22050; // 120 bpm
        for (int b = 0; b < 4; ++b)
            EXPECT_NEAR(audio.getRMSLevel(0, b * beat + beat / 2, beat / 2),
                        row.open[static_cast<std::size_t>(b)] ? 0.5f : 0.0f, 1e-3f)
                << "beat " << b + 1;
    }
    // A WAV given as the MIDI file is bad input, so the run must end with 2 and say what is wrong
    // with it.
    EXPECT_EQ(run({"--in", input.getFullPathName().toStdString(), "--out", path("out.wav"), "--midi-in",
                   input.getFullPathName().toStdString()}),
              2);
    EXPECT_NE(err.str().find("not a standard MIDI file"), std::string::npos) << err.str();
}

// The output already exists with known text, so the test would notice if the tool opened or
// emptied it before parsing the pattern. Positions in the message count from 1: in "x *2" the star
// is character 3.
TEST_F(RenderCommand, PatternThatDoesNotParseWritesNothing)
{
    const auto existing = folder.getChildFile("keep.wav");
    ASSERT_TRUE(existing.replaceWithText("keep"));
    EXPECT_EQ(run({"--in", input.getFullPathName().toStdString(), "--out", path("keep.wav"), "--pattern", "x *2"}), 1);
    EXPECT_NE(err.str().find("  (at 3)\n"), std::string::npos) << err.str();
    EXPECT_EQ(existing.loadFileAsString(), "keep");
}

TEST_F(RenderCommand, BadInputNamesTheCulpritAndExitsTwo)
{
    ASSERT_TRUE(folder.getChildFile("text.wav").replaceWithText("not audio"));
    {
        // The scope destroys the writer, which completes the four-channel file before the cases
        // use it.
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(new juce::FileOutputStream(folder.getChildFile("quad.wav")), 44100.0, 4, 16, {}, 0));
        juce::AudioBuffer<float> silence(4, 100);
        silence.clear();
        writer->writeFromAudioSampleBuffer(silence, 0, 100);
    }
    const auto in = input.getFullPathName().toStdString();
    // A sound stereo file whose only defect as a side-chain is its 48000 Hz against the input's
    // 44100.
    const auto otherRate = writeWav("48k.wav", 2, 4800, 48000.0, 0.0f, -1);
    const struct
    {
        std::vector<std::string> args;
        // Text the error must contain: the file, option, parameter or value at fault.
        const char* culprit;
    } cases[] = {
        {{"--in", path("missing.wav"), "--out", path("o.wav")}, "missing.wav"},
        {{"--in", path("text.wav"), "--out", path("o.wav")}, "text.wav"},
        {{"--in", path("quad.wav"), "--out", path("o.wav")}, "quad.wav"},
        {{"--in", in, "--out", path("o.wav"), "--preset", "No such preset"}, "No such preset"},
        {{"--in", in, "--out", path("o.wav"), "--set", "loudness=3"}, "loudness"},
        {{"--in", in, "--out", path("o.wav"), "--set", "attack=500"}, "attack"},
        {{"--in", in, "--out", path("o.wav"), "--set", "cycle=8 bars"}, "cycle"},
        {{"--in", in, "--out", path("o.wav"), "--bpm", "fast"}, "fast"},
        {{"--in", in, "--out", path("o.wav"), "--loud"}, "--loud"},
        {{"--out", path("o.wav")}, "--in"},
        {{"--in", in, "--out", path("o.wav"), "--sidechain", path("none.wav")}, "none.wav"},
        {{"--in", in, "--out", path("o.wav"), "--sidechain", path("quad.wav")}, "quad.wav"},
        {{"--in", in, "--out", path("o.wav"), "--sidechain", otherRate}, "48k.wav"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(run(c.args), 2) << c.culprit;
        const auto message = err.str();
        EXPECT_NE(message.find(c.culprit), std::string::npos) << message;
        // One newline means the complaint is a single line, without a usage text after it.
        EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    }
    // All cases name the same output, so one check at the end shows that no refused run created
    // it.
    EXPECT_FALSE(folder.getChildFile("o.wav").exists());
}

// «x ~» at one beat per cycle (22050 samples at 120 bpm) is open over
// [0, 11025), [22050, 33075) by the clock alone. A hit at 15000 restarts it:
// open over [15000, 26025), closed until 37050. The file lines up with the
// input: without a side-chain the trigger delays the audio by a look-ahead,
// which the render takes back out.
TEST_F(RenderCommand, AudioTriggerRestartsOnHitsOfTheSideChainOrTheInput)
{
    // Lies inside the clock's closed half, [11025, 22050), so a restart is heard at once as sound
    // where there would be silence.
    constexpr int kHit = 15000;
    const auto plain = input.getFullPathName().toStdString();
    const auto hitInput = writeWav("hit-in.wav", 2, 88200, 44100.0, 0.5f, kHit);
    // Mono and shorter than the input: silent after its end.
    const auto sideChain = writeWav("side.wav", 1, 30000, 44100.0, 0.0f, kHit);
    const auto silentSide = writeWav("silent-side.wav", 2, 88200, 44100.0, 0.0f, -1);
    const struct
    {
        const char* name;
        std::vector<std::string> args;
        bool restarts;
        bool lookahead = false; // no side-chain: the hit restarts on its own sample
    } cases[] = {
        {"side-chain", {"--in", plain, "--sidechain", sideChain}, true},
        {"input", {"--in", hitInput}, true, true},
        {"input beside a silent side-chain", {"--in", hitInput, "--sidechain", silentSide}, true},
        {"no hit", {"--in", plain}, false},
        {"trigger Free", {"--in", plain, "--sidechain", sideChain, "--set", "trigger=Free"}, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The case's own options last: its --set comes after trigger=Audio.
        std::vector<std::string> args{"--out", path("out.wav"), "--pattern", "x ~",        "--set", "cycle=1 beat",
                                      "--set", "release=1",     "--set",     "attack=0.1", "--set", "trigger=Audio"};
        // The later --set wins, which is how the last case turns the trigger back to Free.
        args.insert(args.end(), c.args.begin(), c.args.end());
        ASSERT_EQ(run(args), 0) << err.str();

        const auto reader = readerFor(path("out.wav"));
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->numChannels, 2u);
        ASSERT_EQ(reader->lengthInSamples, 88200);
        juce::AudioBuffer<float> audio(2, 88200);
        reader->read(&audio, 0, 88200, 0, true, true);
        // Both windows keep 500 samples clear of the edges at either end. This one covers [15500,
        // 21550), which is open only after a restart; the next covers [26525, 32575), which is
        // open only without one.
        const float afterHit = audio.getRMSLevel(1, kHit + 500, 22050 - kHit - 1000); // closed by the clock
        const float beyond = audio.getRMSLevel(1, 26025 + 500, 33075 - 26025 - 1000); // open by the clock
        // The first sample from `from` on on the other side of half the level.
        const auto edgeAfter = [&](int from, bool open) {
            // Returns the first index at or after `from` that is open or closed as asked, or -1 if
            // there is none. The lower bounds below reject that -1, so each upper bound needs its
            // partner.
            for (int i = from; i < 88200; ++i)
                if ((std::abs(audio.getSample(1, i)) > 0.25f) == open)
                    return i;
            return -1;
        };
        // The clock's first closing; the 1 ms release takes 33 samples to half.
        EXPECT_GE(edgeAfter(100, false), 11025);
        // The search starts at 100 to get past the opening attack. The closing at 11025 plus 33
        // samples of release gives 11058, within the limit of 11065.
        EXPECT_LE(edgeAfter(100, false), 11025 + 40);
        if (c.restarts)
        {
            EXPECT_NEAR(afterHit, 0.5f, 1e-2f);
            EXPECT_LT(beyond, 1e-3f);
            // Open on the hit's own sample (placed within a few samples)
            // with the look-ahead, within 5 ms of it without; closed again
            // half a cycle after the hit.
            const int opened = edgeAfter(11025 + 100, true);
            EXPECT_GE(opened, kHit - 4);
            // 221 samples are 5 ms at 44100 Hz, rounded up from 220.5.
            EXPECT_LE(opened, c.lookahead ? kHit + 8 : kHit + 221);
            // Starts 300 samples after the hit because the hit itself swings the signal below 0.25
            // (0.5 - 0.353 = 0.147), which would pass for a closing. The expected one is 15000 +
            // 11025 = 26025.
            EXPECT_GE(edgeAfter(kHit + 300, false), 26025 - 4);
            EXPECT_LE(edgeAfter(kHit + 300, false), 26025 + 48);
        }
        else
        {
            // The same windows with the results reversed: the clock alone decides.
            EXPECT_LT(afterHit, 1e-3f);
            EXPECT_NEAR(beyond, 0.5f, 1e-2f);
        }
    }
}

// Without --in there is no source format to keep, so the result is 48 kHz and 32-bit float,
// whereas the 16-bit input of the first test gave a 16-bit file.
TEST_F(RenderCommand, AuditionLastsTheGivenSecondsAsFloatWav)
{
    ASSERT_EQ(run({"--audition", "noise", "--seconds", "0.25", "--out", path("noise.wav"), "--preset", "Eighths",
                   "--set", "cycle=1 beat", "--set", "mix=0"}),
              0)
        << err.str();
    const auto reader = readerFor(path("noise.wav"));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->lengthInSamples, 12000); // round(0.25 s x 48 kHz)
    EXPECT_TRUE(reader->usesFloatingPointData);
    EXPECT_EQ(reader->bitsPerSample, 32u);
    juce::AudioBuffer<float> audio(2, 12000);
    reader->read(&audio, 0, 12000, 0, true, true);
    EXPECT_GT(audio.getRMSLevel(0, 0, 12000), 0.01f); // mix 0: the noise passes whole
}
} // namespace
