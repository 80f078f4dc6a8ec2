/*
 * Checks the token tree that mutations work on: reading text into a Seq, tidying it, asking
 * questions of it and writing it back. Reading accepts any text and may drop what it can't place,
 * so a round trip gives a cleaned form and not always the same characters. The tests compare
 * mostly written text, and look into the token fields where two readings would print alike. The
 * last two tests work on raw text, dividing it into kept lines, definition bodies and the main
 * body before any tokens are read.
 */
#include "mutate/Tokens.h"
#include "pattern/Parser.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::mutation;

namespace
{

std::string roundTrip(std::string_view text) { return written(readText(text)); }

// Unlike roundTrip(), this runs normalise() between reading and writing, so a difference between
// the two shows what tidying alone did.
std::string tidied(std::string_view text)
{
    Seq seq = readText(text);
    normalise(seq);
    return written(seq);
}

} // namespace

TEST(Tokens, ReadsAndWritesBack)
{
    // The pairs show what reading loses. Blanks shrink to one, a modifier cut off from its word is
    // dropped ("x *2" gives "x"), and so is the "=" of a definition. A group has one separator, so
    // "[x | y, z]" comes back with '|' twice. An open bracket is closed on writing, but an open
    // parenthesis stays open.
    const std::pair<const char*, const char*> cases[] = {
        {"x  ~\tx", "x ~ x"},
        {"every(4,rev,x ~ x x)", "every(4,rev, x ~ x x)"},
        {"every(4, rev, x ~ x x) ~ x", "every(4, rev, x ~ x x) ~ x"},
        {"rev(x)*2 ~", "rev(x)*2 ~"},
        {"off(0.25, x ~)", "off(0.25, x ~)"},
        {"every(2, rev, x(3,8)) y", "every(2, rev, x(3,8)) y"},
        {"x(3,8,2)", "x(3,8,2)"},
        {"rev(x y", "rev(x y"},
        {"x?0.5. y", "x?0.5. y"},
        {"x *2", "x"},
        {"x& y", "x y"},
        {"x&*2 ~", "x ~"},
        {"x . y", "x y"},
        {"a = x x", "a x x"},
        {"[x | y, z]", "[x | y | z]"},
        {"[x,y ,  z]", "[x, y, z]"},
        {"<a [b c]>!2 ~@3 _", "<a [b c]>!2 ~@3 _"},
        {"c3'maj%ud8 x^0.5:2/3", "c3'maj%ud8 x^0.5:2/3"},
        {"x(3,8", "x(3,8"},
        {"[x y", "[x y]"},
        {"", ""},
        {" \n\t ", ""},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(roundTrip(text), expected) << text;
}

TEST(Tokens, ReadsVerbsGroupsAndModifiersIntoTheirFields)
{
    const Seq verb = readText("every(4,rev,x ~ x x)");
    ASSERT_EQ(verb.size(), 1u);
    EXPECT_EQ(verb[0].kind, Tok::Verb);
    // The text of a verb is everything up to its last argument, with one blank put after the last
    // comma. Only that last argument becomes child tokens, so mutations never touch the "4" or the
    // "rev".
    EXPECT_EQ(verb[0].text, "every(4,rev, ");
    ASSERT_EQ(verb[0].kids.size(), 1u);
    EXPECT_EQ(verb[0].kids[0].size(), 4u);

    const Seq plain = readText("rev(x ~)");
    EXPECT_EQ(plain[0].text, "rev(");

    const Seq euclid = readText("x(3,8,2)");
    ASSERT_EQ(euclid.size(), 1u);
    EXPECT_EQ(euclid[0].kind, Tok::Leaf);
    // Parentheses with numbers after a word are a modifier and give no children, which is what
    // separates "x(3,8,2)" from a verb call.
    EXPECT_EQ(euclid[0].mods, "(3,8,2)");

    const Seq unclosed = readText("rev(x y");
    ASSERT_EQ(unclosed.size(), 1u);
    EXPECT_EQ(unclosed[0].kind, Tok::Leaf);
    EXPECT_EQ(unclosed[0].text, "rev");
    // Without the closing parenthesis there is no verb. The name stays a leaf and the rest of the
    // text, blanks included, goes into its modifiers, so writing gives back the same text, which
    // still does not parse.
    EXPECT_EQ(unclosed[0].mods, "(x y");

    const Seq choice = readText("[x | y, z]");
    ASSERT_EQ(choice.size(), 1u);
    EXPECT_EQ(choice[0].sep, '|');
    EXPECT_EQ(choice[0].kids.size(), 3u);
}

TEST(Tokens, ArpeggioModifiersEndWhereTheParserEndsThem)
{
    // The mode letters ("ud", "du" or one letter), then a count: a letter
    // after them is the next step, as the parser reads it.
    struct Case
    {
        const char* text;
        std::vector<std::string> texts; // each token's text then mods
    };
    // In "y%oramp" the mode is the single letter "o", and "ramp" starts a new step. In "x%x" the
    // second "x" is no mode letter, so the modifier ends right after the "%".
    const Case cases[] = {
        {"c%ud8 e", {"c%ud8", "e"}}, {"y%oramp", {"y%o", "ramp"}}, {"x%x", {"x%", "x"}},
        {"x%u4. y", {"x%u4.", "y"}}, {"x%.5", {"x%.", "5"}},
    };
    for (const Case& c : cases)
    {
        std::vector<std::string> texts;
        for (const Tok& tok : readText(c.text))
            texts.push_back(tok.text + tok.mods);
        EXPECT_EQ(texts, c.texts) << c.text;
        // Compares only whether both forms parse. If reading ended a modifier at another place
        // than the parser, the blank added on writing could turn a valid text into a broken one or
        // the reverse.
        EXPECT_EQ(orvane::parse(c.text, {}).ok, orvane::parse(written(readText(c.text)), {}).ok) << c.text;
    }
}

TEST(Tokens, DeepNestingIsCutNotRecursedWithoutEnd)
{
    // Brackets and verb calls each open a child sequence, so both are tried far beyond the limit.
    // The bound on the tree also bounds functions that walk it by recursion, such as maxDepth().
    const std::string deep(5000, '[');
    const Seq seq = readText(deep + "x");
    EXPECT_LE(maxDepth(seq, 0), kMaxReadDepth);
    std::string verbs;
    for (int k = 0; k < 3000; ++k)
        verbs += "rev(";
    EXPECT_LE(maxDepth(readText(verbs + "x" + std::string(3000, ')')), 0), kMaxReadDepth);
}

TEST(Tokens, NormaliseTidies)
{
    // The rules work together: "[x, ~ ~]" loses its silent part, and the group left with one step
    // is unwrapped to "x". "[~ ~, ~]" stays, as neither part sounds and they differ. An outer
    // modifier moves onto the step only if that has none, so "[x*2]*3" keeps its brackets. A
    // choice keeps equal parts.
    const std::pair<const char*, const char*> cases[] = {
        {"[x ~ x, ~ ~]", "[x ~ x]"},
        {"[x x, x x]", "[x x]"},
        {"~!3 ~?0.5", "~ ~"},
        {"[x, ~ ~]", "x"},
        {"[~, ~]", "~"},
        {"[~ ~, ~]", "[~ ~, ~]"},
        {"[x]*2", "x*2"},
        {"<x>", "x"},
        {"[~ ~]?", "~"},
        {"[x*2]*3", "[x*2]*3"},
        {"[[x]] y", "x y"},
        {"[x | x]", "[x | x]"},
        {"rev([x] ~!2)", "rev(x ~)"},
        {"[] <>", "~ ~"},
        {"[x, y, x]", "[x, y]"},
        {"<[x] y>", "<x y>"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(tidied(text), expected) << text;
}

TEST(Tokens, CollectListsSitesInReadingOrderWithoutVerbs)
{
    Seq seq = readText("x [y ~] every(2, rev, z)");
    std::vector<Site> sites;
    collect(seq, sites, 0);
    // A group comes before its contents. The verb itself is no site, yet it adds a level, so "z"
    // has depth 1.
    const std::pair<const char*, int> expected[] = {{"x", 0}, {"[y ~]", 0}, {"y", 1}, {"~", 1}, {"z", 1}};
    ASSERT_EQ(sites.size(), std::size(expected));
    for (std::size_t k = 0; k < sites.size(); ++k)
    {
        std::string text;
        // A site holds a pointer to its sequence and an index into it. The tree must therefore
        // outlive the list, and adding or removing tokens would make the sites stale.
        write(Seq{(*sites[k].seq)[sites[k].index]}, text);
        EXPECT_EQ(text, expected[k].first) << k;
        EXPECT_EQ(sites[k].depth, expected[k].second) << k;
    }
}

TEST(Tokens, ComplexityAndDepth)
{
    struct Case
    {
        const char* text;
        int complexity;
        int depth;
    };
    // The figures fit one rule: a token that is no rest or hold costs its depth plus one, and one
    // more if it has modifiers. "[x [x x]]" is 1 for the outer group, 2 for its "x", 2 for the
    // inner group and 3 for each inner "x", 11 together.
    const Case cases[] = {
        {"x ~ x", 2, 0},  {"x*2 x", 3, 0},      {"[x x]", 5, 1},   {"x [x x] x", 7, 1},
        {"rev(x)", 3, 1}, {"[x [x x]]", 11, 2}, {"~ _ ~*2", 0, 0}, {"<x ~>?", 4, 1},
    };
    for (const Case& c : cases)
    {
        const Seq seq = readText(c.text);
        EXPECT_EQ(complexity(seq, 0), c.complexity) << c.text;
        EXPECT_EQ(maxDepth(seq, 0), c.depth) << c.text;
    }
}

TEST(Tokens, QueriesOnSequences)
{
    // An empty sequence counts as all rests, and so do holds and groups or verbs with only rests
    // inside.
    EXPECT_TRUE(allRests(readText("")));
    EXPECT_TRUE(allRests(readText("~ _ [~ <~>] rev(~)")));
    EXPECT_FALSE(allRests(readText("~ [~ x]")));
    EXPECT_TRUE(hasChoice(readText("x [y [a | b]]")));
    EXPECT_FALSE(hasChoice(readText("x [a, b]")));

    // The list starts with "rev(" to show that collectVerbs() adds to what is there and skips
    // repeats, including the "rev(" nested inside "every(".
    std::vector<std::string> verbs{"rev("};
    collectVerbs(readText("rev(x) every(2, rev, rev(y)) off(0.5, x)"), verbs);
    EXPECT_EQ(verbs, (std::vector<std::string>{"rev(", "every(2, rev, ", "off(0.5, "}));

    Seq seq = readText("[a ~ <b _>]?");
    // Each word is replaced, at any depth, while rests, holds, grouping and modifiers stay.
    materialise(seq[0], "kick");
    EXPECT_EQ(written(seq), "[kick ~ <kick _>]?");
}

TEST(Tokens, SplitKeepsCommentAndDefinitionLines)
{
    struct Case
    {
        const char* text;
        const char* kept;
        const char* body;
    };
    // A line with a comment or definition is kept whole, so the "y" before "// c" never reaches
    // the body. The remaining lines are joined with blanks, but when nothing is kept the body is
    // the text itself, line breaks included.
    const Case cases[] = {
        {"beat = x ~ x\nbeat beat*2", "beat = x ~ x\n", "beat beat*2"},
        {"x ~\nx x", "", "x ~\nx x"},
        {"// intro\nx ~ x x", "// intro\n", "x ~ x x"},
        {"a = x\nx ~\n\n  \ny // c\nz", "a = x\ny // c\n", "x ~    z"},
        {"x // c", "x // c\n", ""},
    };
    for (const Case& c : cases)
    {
        const Split split = splitText(c.text);
        EXPECT_EQ(split.kept, c.kept) << c.text;
        EXPECT_EQ(split.body, c.body) << c.text;
    }
}

TEST(Tokens, TargetsAreDefinitionBodiesThenTheMainBody)
{
    const std::string text = "beat = x ~ x\nbeat beat*2";
    const std::vector<Target> targets = targetsOf(text, {});
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0].text, "x ~ x");
    EXPECT_EQ(targets[0].name, "beat");
    // begin and end are positions in the full text, so a new definition body can be put in their
    // place without touching the name before it.
    EXPECT_EQ(text.substr(targets[0].begin, targets[0].end - targets[0].begin), "x ~ x");
    EXPECT_FALSE(targets[0].whole);
    EXPECT_EQ(targets[1].text, "beat beat*2");
    EXPECT_TRUE(targets[1].name.empty());
    // The main body may be spread over several lines and so has no single range. Both positions
    // stay 0 and the whole flag tells the caller not to use them.
    EXPECT_EQ(targets[1].begin, 0u);
    EXPECT_EQ(targets[1].end, 0u);
    EXPECT_TRUE(targets[1].whole);

    // An empty definition gives nothing; a comment ends a body, trailing
    // blanks stay; skipped names are left out.
    const std::string more = "a =\nb = x x // note\nc = ~ x\na b c";
    const std::vector<Target> rest = targetsOf(more, {"c"});
    ASSERT_EQ(rest.size(), 2u);
    EXPECT_EQ(rest[0].name, "b");
    // The blank before the comment belongs to the target, which keeps its text equal to the range
    // it was cut from.
    EXPECT_EQ(rest[0].text, "x x ");
    EXPECT_EQ(more.substr(rest[0].begin, rest[0].end - rest[0].begin), "x x ");
    EXPECT_EQ(rest[1].text, "a b c");

    EXPECT_TRUE(targetsOf("// only a comment", {}).empty());
}
