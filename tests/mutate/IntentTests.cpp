/*
 * Pins the intent lookups and the random generator to fixed answers. The intent table goes through
 * both lookups by number, including numbers that have no name. The generator is held to exact
 * values for four seeds, then to equal sequences for equal seeds and to the ranges of its derived
 * draws.
 */
#include "mutate/Intent.h"
#include "mutate/Rng.h"

#include <gtest/gtest.h>

#include <string>

using namespace orvane;
using orvane::mutation::Rng;

TEST(Intent, NamesAndPitchNeedFollowTheTable)
{
    struct Case
    {
        int value;
        const char* name;
        bool needsPitch;
    };
    // Numbers without a name still get an answer: 17 and 1000 give an empty name but need pitch,
    // while -1 gives an empty name and does not.
    const Case cases[] = {
        {0, "Surprise me", false}, {1, "Push", false},       {6, "Answer", false},   {7, "Shuffle", false},
        {8, "Transpose", true},    {10, "Retrograde", true}, {14, "Ornament", true}, {15, "Harmonise", true},
        {16, "Accent", false},     {17, "", true},           {1000, "", true},       {-1, "", false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(std::string(intentName(static_cast<Intent>(c.value))), c.name) << c.value;
        EXPECT_EQ(intentNeedsPitch(static_cast<Intent>(c.value)), c.needsPitch) << c.value;
    }
}

TEST(Rng, FirstValuesPinTheConstruction)
{
    // Seeds 0, 1 and 2 share their first value: the seed's low bits reach the
    // upper half only from the second step on.
    struct Case
    {
        unsigned seed;
        std::uint32_t first, second, third;
    };
    const Case cases[] = {
        {0, 3692787630u, 1961930687u, 3759753918u},
        {1, 3692787630u, 1156607157u, 1295665099u},
        {2, 3692787630u, 1425026483u, 3592733668u},
        {7, 3692787628u, 3841123977u, 2750540794u},
    };
    for (const Case& c : cases)
    {
        Rng rng(c.seed);
        EXPECT_EQ(rng.next(), c.first) << c.seed;
        EXPECT_EQ(rng.next(), c.second) << c.seed;
        EXPECT_EQ(rng.next(), c.third) << c.seed;
    }
}

TEST(Rng, SameSeedSameSequenceAndRangesHold)
{
    Rng a(12345), b(12345), c(12346);
    bool differs = false;
    for (int k = 0; k < 1000; ++k)
    {
        const std::uint32_t x = a.next();
        EXPECT_EQ(x, b.next());
        // Once differs is true the short circuit stops calling c.next(), so c falls behind; that
        // is harmless because the flag never goes back.
        differs = differs || x != c.next();
    }
    EXPECT_TRUE(differs);

    Rng r(99);
    for (int k = 0; k < 10000; ++k)
    {
        EXPECT_EQ(r.below(1), 0u);
        EXPECT_LT(r.below(7), 7u);
        const double u = r.unit();
        EXPECT_GE(u, 0.0);
        EXPECT_LT(u, 1.0);
    }

    // The coin is the lowest bit of the next value.
    Rng x(5), y(5);
    // Both generators stay in step only if one coin uses up exactly one value.
    for (int k = 0; k < 64; ++k)
        EXPECT_EQ(x.coin(), (y.next() & 1u) == 1u);
}
