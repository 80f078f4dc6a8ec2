/*
 * Runs single moves on small pattern texts and compares the text written back. Each case names a
 * move, a text and a site number; the helpers read the text into a tree, gather its words and
 * sites, apply the move with a seeded generator and write the tree out again. The tests cover
 * refusals, results for one seed, the full set of results over many seeds, and how often a chance
 * move goes ahead. The last test calls the number nudge directly on modifier strings.
 */
#include "mutate/Moves.h"

#include <gtest/gtest.h>

#include <set>

using namespace orvane;
using namespace orvane::mutation;

namespace
{

struct Outcome
{
    // The move's own report, not a comparison of texts. The two can disagree: Strip on "x:3"
    // reports a change and leaves the text alone, while Echo can report none after rewriting it.
    bool changed = false;
    std::string text;
};

// Applies `move` at site number `site` (in collect order) of `text`.
Outcome run(Move move, std::string_view text, std::size_t site, std::uint32_t seed)
{
    Seq tree = readText(text);
    Vocab vocab;
    // The words are taken before the move, so it can draw only on what the original text held.
    collectWords(tree, vocab);
    std::vector<Site> sites;
    // A group comes before its contents: in "[a [b c]]" the sites are 0 the whole, 1 a, 2 [b c]
    // and 3 b. A wrong number in a table makes at() throw.
    collect(tree, sites, 0);
    Rng rng(seed);
    const bool changed = apply(move, sites.at(site), rng, vocab);
    return {changed, written(tree)};
}

// Every text the move gives over many seeds.
std::set<std::string> outcomes(Move move, std::string_view text, std::size_t site)
{
    std::set<std::string> seen;
    for (std::uint32_t seed = 0; seed < 200; ++seed)
    {
        const Outcome o = run(move, text, site, seed);
        // Holds for every seed, so a move tested this way must report a change even when its draw
        // gives back the same text.
        EXPECT_TRUE(o.changed) << text;
        seen.insert(o.text);
    }
    return seen;
}

using Texts = std::set<std::string>;

} // namespace

TEST(Moves, DoNothingWhenTheirConditionsFail)
{
    struct Case
    {
        Move move;
        const char* text;
        std::size_t site;
    };
    // One seed is enough here, as these refusals are meant to come from the text and the site, not
    // from a draw. For instance, Rotate turns down two items and Insert turns down a row of eight.
    const Case cases[] = {
        {Move::Toggle, "x _", 1},
        {Move::Subdivide, "[a [b c]]", 3}, // depth 2
        {Move::Subdivide, "x _", 1},
        {Move::Decorate, "x?", 0},
        {Move::Decorate, "~", 0},
        {Move::Nudge, "x", 0},
        {Move::Nudge, "x^0.5", 0},
        {Move::Strip, "[x y]", 0},
        {Move::Swap, "x", 0},
        {Move::Swap, "x x", 0},
        {Move::Swap, "x*2 ~ x*2", 2},
        {Move::Alternate, "[x y]", 1}, // depth 1
        {Move::Unwrap, "[x, y]", 0},
        {Move::Unwrap, "x", 0},
        {Move::Insert, "a b c d e f g h", 0},
        {Move::Insert, "[x]", 1},
        {Move::Delay, "~ x", 0},
        {Move::Delay, "[[x]]", 2},
        {Move::Anticipate, "x ~", 1},
        {Move::Anticipate, "~ [x]", 0},
        {Move::Anticipate, "~ ~", 0},
        {Move::FillEnd, "x ~ x [x x]", 0},
        {Move::FillEnd, "[x ~ x]", 1},
        {Move::GhostRest, "x", 0},
        {Move::RollHit, "x?", 0},
        {Move::Thin, "~ x", 0},
        {Move::Echo, "x ~ x", 0},
        {Move::Echo, "[x ~]", 1},
        {Move::Rotate, "x y", 0},
        {Move::Rotate, "[x y z]", 1},
    };
    for (const Case& c : cases)
    {
        const Outcome o = run(c.move, c.text, c.site, 1);
        EXPECT_FALSE(o.changed) << static_cast<int>(c.move) << " " << c.text;
        // Compared with the text after a plain read and write, so any respelling by that round
        // trip is not taken for an effect of the move.
        EXPECT_EQ(o.text, written(readText(c.text))) << static_cast<int>(c.move) << " " << c.text;
    }
}

TEST(Moves, FixedResults)
{
    struct Case
    {
        Move move;
        const char* text;
        std::size_t site;
        const char* expected;
    };
    // Modifiers explain most of these results. Strip cuts from the last modifier that is not a ':'
    // to the end, so "x@2:3" loses both and becomes "x". Unwrap keeps the first item that is
    // neither rest nor hold and hands it the group's modifiers: "[~ y z]*2" gives "y*2". Delay
    // leaves them outside the new group, while Anticipate carries the hit's along and drops the
    // rest's.
    const Case cases[] = {
        {Move::Toggle, "x?0.5 ~", 0, "~?0.5 ~"},
        {Move::Toggle, "kick ~ ~ snare", 1, "kick kick ~ snare"},
        {Move::Toggle, "~ ~ snare", 0, "snare ~ snare"},
        {Move::Toggle, "~*2", 0, "x*2"}, // empty vocabulary
        {Move::Strip, "x*2@3", 0, "x*2"},
        {Move::Strip, "x:3", 0, "x:3"}, // a ':' is not stripped, yet the move counts
        {Move::Strip, "x@2:3", 0, "x"},
        {Move::Strip, "[x y](3,8)?", 0, "[x y](3,8)"},
        {Move::Swap, "x y z", 2, "z y x"},
        {Move::Swap, "x [y z]", 0, "[y z] x"},
        {Move::Unwrap, "[~ y z]*2", 0, "y*2"},
        {Move::Unwrap, "<~ _>!2", 0, "~!2"},
        {Move::Unwrap, "[a?]@2", 0, "a?@2"},
        {Move::Delay, "x*2", 0, "[~ x]*2"},
        {Move::Delay, "[a b?]", 2, "[a [~ b]?]"},
        {Move::Anticipate, "~ x", 0, "[~ x] ~"},
        {Move::Anticipate, "~?0.5 k*2", 0, "[~ k*2] ~"},
        {Move::Thin, "x x", 0, "~ x"},
        {Move::Thin, "_ x?", 1, "_ ~"}, // a hold is a busy neighbour
    };
    for (const Case& c : cases)
    {
        const Outcome o = run(c.move, c.text, c.site, 1);
        EXPECT_TRUE(o.changed) << c.text;
        EXPECT_EQ(o.text, c.expected) << static_cast<int>(c.move) << " " << c.text;
    }
}

TEST(Moves, DrawFromTheirTables)
{
    struct Case
    {
        Move move;
        const char* text;
        std::size_t site;
        Texts expected; // every outcome, each reached by some seed
    };
    // The sets must match exactly: a text outside the list fails, and so does a listed one that
    // none of the 200 seeds reaches. Echo on "x ~ x x" first copies the front half to give "x ~ x
    // ~", then varies one of the last two items: the hit becomes "~" or "[x x]", or the rest
    // becomes "x".
    const Case cases[] = {
        {Move::Subdivide, "k@2", 0, {"[k k]@2", "[k ~]@2", "[k k k]@2", "[k ~ k]@2", "[k [k k]]@2"}},
        {Move::Subdivide, "a ~", 1, {"a [~ a]", "a [~ ~ a]"}},
        {Move::Decorate, "k", 0, {"k*2", "k?", "k?0.7", "k(3,8)", "k(5,8)", "k(3,7)"}},
        {Move::Nudge, "x*2@3", 0, {"x*3@3", "x*2@3"}},
        {Move::Nudge, "x*4", 0, {"x*3", "x*4"}},
        {Move::Nudge, "x!", 0, {"x!2"}},
        {Move::Nudge, "x@1.5", 0, {"x@2.5"}},
        {Move::Nudge,
         "x(3,8)?",
         0,
         {"x(3,8)?", "x(5,8)?", "x(2,5)?", "x(3,7)?", "x(4,7)?", "x(5,12)?", "x(7,16)?", "x(3,8,2)?", "x(5,8,3)?"}},
        {Move::Nudge, "x?0.5.^2", 0, {"x?^2", "x?0.3^2", "x?0.7^2", "x?0.85^2"}},
        {Move::Alternate, "k ~", 1, {"k <~ k>"}},
        {Move::Alternate, "k?", 0, {"<k? [k k]>", "<k? ~>"}},
        {Move::Insert, "a ~", 1, {"a ~ a", "a ~ ~"}},
        {Move::FillEnd,
         "k ~ ~ ~",
         1,
         {"k ~ ~ [k k k k]", "k ~ ~ [k k k]", "k ~ ~ [~ k k]", "k ~ ~ [k [k k]]", "k ~ ~ [k ~ k k]",
          "k ~ ~ [~ [k k k]]"}},
        {Move::GhostRest, "k ~", 1, {"k k?0.3", "k k?0.5", "k [~ k?0.4]", "k [k?0.3 ~]"}},
        {Move::RollHit, "k", 0, {"k*2", "k*3", "k*4", "[k k k]", "[k k k k]"}},
        {Move::Echo, "x ~ x x", 0, {"x ~ ~ ~", "x ~ [x x] ~", "x ~ x x"}},
        {Move::Rotate, "x y z", 0, {"y z x", "z x y"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(outcomes(c.move, c.text, c.site), c.expected) << static_cast<int>(c.move) << " " << c.text;
}

TEST(Moves, ThinWithQuietNeighboursGoesOnOneTimeInThree)
{
    int thinned = 0;
    for (std::uint32_t seed = 0; seed < 300; ++seed)
    {
        const Outcome o = run(Move::Thin, "~ x ~", 1, seed);
        EXPECT_EQ(o.changed, o.text == "~ ~ ~");
        thinned += o.changed ? 1 : 0;
    }
    // A third of 300 seeds is 100, and the band leaves 40 either way. The seeds are fixed, so the
    // count does not vary between runs.
    EXPECT_GT(thinned, 60);
    EXPECT_LT(thinned, 140);
}

TEST(Moves, EchoWithAHoldToVaryReportsNoChangeButKeepsTheCopy)
{
    // «x _ y z»: the copy gives «x _ x _»; whichever of the last two is picked
    // (a hit or the hold) decides the report.
    for (std::uint32_t seed = 0; seed < 50; ++seed)
    {
        const Outcome o = run(Move::Echo, "x _ y z", 0, seed);
        if (!o.changed)
        {
            EXPECT_EQ(o.text, "x _ x _");
        }
    }
    // Only the first ten characters are compared, which shows the group copied whole to the third
    // place and leaves the varied fourth item open.
    const Outcome group = run(Move::Echo, "[a] b [a] c", 0, 3);
    EXPECT_EQ(group.text.substr(0, 10), "[a] b [a] ");
}

TEST(Moves, NudgeNumber)
{
    struct Case
    {
        const char* mods;
        char ch;
        int maximum;
        Texts expected;
    };
    // The number moves by one and stays within 2 and the maximum: "*2" never drops to "*1", and
    // "*9" lands on 4. A bare "!" becomes "!2", and digits too long for an integer also end at the
    // maximum. Only the number behind the given character changes.
    const Case cases[] = {
        {"*2", '*', 4, {"*3", "*2"}},
        {"*4", '*', 4, {"*3", "*4"}},
        {"*9", '*', 4, {"*4"}},
        {"!", '!', 3, {"!2"}},
        {"@1.5", '@', 4, {"@2.5"}},
        {"?0.5*3@2", '@', 4, {"?0.5*3@3", "?0.5*3@2"}},
        {"*99999999999999999999999", '*', 4, {"*4"}},
    };
    for (const Case& c : cases)
    {
        Texts seen;
        for (std::uint32_t seed = 0; seed < 64; ++seed)
        {
            // A fresh copy for each seed, since the nudge edits the string in place and would
            // otherwise build on the previous result.
            std::string mods = c.mods;
            Rng rng(seed);
            EXPECT_TRUE(nudgeNumber(mods, c.ch, c.maximum, rng));
            seen.insert(mods);
        }
        EXPECT_EQ(seen, c.expected) << c.mods;
    }
    // Without the character there is nothing to nudge: the call reports false and the string stays
    // as it was.
    std::string none = "?0.3";
    Rng rng(1);
    EXPECT_FALSE(nudgeNumber(none, '*', 4, rng));
    EXPECT_EQ(none, "?0.3");
}
