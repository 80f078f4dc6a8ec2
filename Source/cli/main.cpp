// varnel: the command-line tool on the pattern core.

#include "cli/Commands.h"

#include <cstring>
#include <iostream>

#ifdef VARNEL_WITH_JUCE
#include "plugin/CliCommands.h"
#endif

namespace
{

const char* const kHelp = R"(varnel: pattern tools for the Varnel rhythmic gate

Usage:
  varnel events [--cycles N] [--from C] [--groove SWING,DRIFT,VARY] [--refuse FILE] TEXT
      Parse TEXT and print the events of cycles C .. C+N-1 (defaults: C 0,
      N 1; C may be negative), one JSON line per cycle. A text that does not
      parse prints {"error": ..., "position": ...} (byte offset from 0) and
      exits 1. --groove applies the gate's groove to each cycle: SWING and
      DRIFT between 0 and 1, VARY 1 to re-roll the drift every cycle or 0 to
      hold it. --refuse FILE reads a JSON object {"refuse": {"verb": "sentence"}}
      whose sentences refuse those words and verbs.
      Example: varnel events --cycles 2 "x ~ x [x x]"

  varnel period [--refuse FILE] TEXT
      Print the pattern's period bound and the cycles after which it really
      repeats: {"period": P, "effectivePeriod": Q}.
      Example: varnel period "<x ~ x*2>"

  varnel mutate [--seed S] [--intent NAME] [--count K] TEXT
      Print TEXT changed by the mutation engine, one line for each of the
      seeds S, S+1, ... S+K-1 (defaults: S 1, K 1). NAME is one of Surprise me
      (the default), Push, Fill, Ghost, Roll, Space, Answer, Shuffle, or a
      pitch intent, in any case. When nothing fits, the text is printed
      unchanged, "NAME: nothing fits this pattern" goes to standard error, and
      the exit code is 3 (for the last seed).
      Example: varnel mutate --intent push --count 4 "x ~ x x"

  varnel events --gate [--cycles N] [--from C] TEXT
      As events, parsing with the plug-in's own options (the note-only verbs
      are refused with the plug-in's sentence). Plug-in builds only.

  varnel render --in IN.wav --out OUT.wav [--pattern TEXT] [--preset NAME]
                [--bpm BPM] [--set ID=VALUE]... [--midi-out OUT.mid]
  varnel render --audition pad|noise --seconds S --out OUT.wav [...]
      Run the plug-in offline over IN.wav (or over its pad or noise sound) in
      blocks of 512, as a host playing from beat 0 at BPM (default 120) would.
      Applied in order: the preset, the pattern, the audition, each --set (a
      parameter ID and a value in its own units: --set attack=10,
      --set cycle="2 bars", --set midiout=on). Writes the input's format, or
      32-bit float WAV for an audition; --midi-out writes the gate's notes as
      a MIDI file. A pattern that does not parse prints its error and exits 1.
      Example: varnel render --in loop.wav --out gated.wav --pattern 'x(3,8)'
      Plug-in builds only.

  varnel presets
      List the factory and user presets by category. Plug-in builds only.

  varnel --help
      Show this help.

Exit codes: 0 success, 1 the pattern did not parse, 2 a usage error,
3 mutate found nothing that fits.
)";

struct Command
{
    const char* name;
    int (*run)(const varnel::cli::Arguments&);
};

constexpr Command kCommands[] = {
    {"events", varnel::cli::runEvents},
    {"period", varnel::cli::runPeriod},
    {"mutate", varnel::cli::runMutate},
#ifdef VARNEL_WITH_JUCE
    {"render", [](const varnel::cli::Arguments& args) { return varnelcli::render(args, std::cout, std::cerr); }},
    {"presets", [](const varnel::cli::Arguments& args) { return varnelcli::presets(args, std::cout, std::cerr); }},
#endif
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "varnel: missing command; try 'varnel --help'\n";
        return 2;
    }
    const std::string command = argv[1];
    if (command == "--help" || command == "-h" || command == "help")
    {
        std::cout << kHelp;
        return 0;
    }
    const varnel::cli::Arguments args(argv + 2, argv + argc);
    for (const Command& c : kCommands)
    {
        if (command != c.name)
            continue;
        try
        {
            return c.run(args);
        }
        catch (const varnel::cli::UsageError& error)
        {
            std::cerr << "varnel " << command << ": " << error.what() << "\n";
            return 2;
        }
    }
    std::cerr << "varnel: unknown command '" << command << "'; try 'varnel --help'\n";
    return 2;
}
