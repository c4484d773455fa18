/*
 * Steps the intro's motion by hand on plain IntroState values and compares the results with fixed
 * numbers. StepDrift turns two angles into a centre and a distance, StepMoveScript plays a script
 * of moves into angleX and angleY, and BuildMoveScript fills such a script from a RandomSource.
 * Progress lives in the state and the random source passed in, so no platform is needed and a seed
 * fixes the outcome. Call order matters, as each step starts from what the last one left.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "motion/motion.h"

namespace intro {
namespace {

// The results come from the angles as they stood before the step: angle 0 gives exactly 160 + 80 =
// 240. Truncation applies to the offset, not the sum: at 225 degrees it is -56.57, cut to -56, so
// centreX is 160 - 56 = 104.
TEST(StepDrift, CentreAndDistanceTruncateTowardZero) {
    struct Case { std::uint16_t a, b; std::int16_t cx, cy, d; };
    const Case cases[] = {
        {0, 0, 240, 100, 230},
        {90, 90, 160, 180, 310},
        {225, 270, 104, 44, 150},  // rounding down would give 103 and 43
        {270, 180, 160, 20, 230},
    };
    for (const Case c : cases) {
        IntroState s;
        s.driftA = c.a;
        s.driftB = c.b;
        StepDrift(s);
        EXPECT_EQ(s.centreX, c.cx) << c.a;
        EXPECT_EQ(s.centreY, c.cy) << c.a;
        EXPECT_EQ(s.viewDistance, c.d) << c.b;
    }
}

// driftA moves by 3 and driftB by 5. A sum past 359 becomes 0 and the excess is dropped: 358 + 3 =
// 361 gives 0, not 1.
TEST(StepDrift, AnglesSnapToZeroPast359) {
    struct Case { std::uint16_t a, nextA, b, nextB; };
    for (const Case c : {Case{356, 359, 354, 359}, Case{357, 0, 355, 0}, Case{358, 0, 356, 0},
                         Case{359, 0, 359, 0}, Case{0, 3, 0, 5}}) {
        IntroState s;
        s.driftA = c.a;
        s.driftB = c.b;
        StepDrift(s);
        EXPECT_EQ(s.driftA, c.nextA) << c.a;
        EXPECT_EQ(s.driftB, c.nextB) << c.b;
    }
}

TEST(StepDrift, AfterEscapeTheDistanceFallsByThreeToZeroAndStays) {
    IntroState s;
    s.driftA = 10;
    s.driftB = 0;
    StepDrift(s);
    ASSERT_EQ(s.viewDistance, 230);
    s.quitState = QuitState::Leaving;
    std::vector<int> seen;
    // Step i leaves 230 - 3(i + 1): 2 at i = 75, then -1, held at 0, at i = 76.
    for (int i = 0; i < 80; ++i) {
        StepDrift(s);
        seen.push_back(s.viewDistance);
    }
    EXPECT_EQ(seen[0], 227);
    EXPECT_EQ(seen[75], 2);
    EXPECT_EQ(seen[76], 0);
    EXPECT_EQ(seen[79], 0);
    EXPECT_EQ(s.driftA, 10 + 81 * 3);  // the centre goes on circling

    IntroState first;  // leaving from the first frame: 0 - 3 is held at 0
    first.quitState = QuitState::Leaving;
    StepDrift(first);
    EXPECT_EQ(first.viewDistance, 0);
}

// Entries not listed become rests of length 0, which take one step each. The list must not be
// longer than the script, as the copy does not check.
MoveScript Script(std::initializer_list<Move> moves) {
    MoveScript script;
    std::fill(script.begin(), script.end(), Move{MoveKind::Rest, 0, 1});
    std::copy(moves.begin(), moves.end(), script.begin());
    return script;
}

TEST(StepMoveScript, EachMoveActsOnLengthPlusOneFrames) {
    const MoveScript script = Script({{MoveKind::TurnX, 0, -1}, {MoveKind::TurnY, 30, 1}, {MoveKind::Rest, 150, 1}});
    IntroState s;
    StepMoveScript(s, script);  // the length-0 turn acts once
    EXPECT_EQ(s.angleX, -6);    // no wrap here
    EXPECT_EQ(s.moveIndex, 2);
    for (int i = 0; i < 31; ++i) StepMoveScript(s, script);
    EXPECT_EQ(s.angleY, 31 * 6);
    EXPECT_EQ(s.moveIndex, 3);
    for (int i = 0; i < 151; ++i) {
        StepMoveScript(s, script);
        ASSERT_EQ(s.angleX, -6);
        ASSERT_EQ(s.angleY, 186);
    }
    EXPECT_EQ(s.moveIndex, 4);
    EXPECT_EQ(s.moveFrame, 0);
}

TEST(StepMoveScript, PlaysTheSameEntriesAgainAfterEntryEight) {
    MoveScript script = Script({});
    script[0] = {MoveKind::TurnY, 0, 1};
    IntroState s;
    // Eight entries of length 0 make a lap of eight steps: one turn of 6, then seven rests, after
    // which the 1-based moveIndex is back at 1.
    for (int lap = 0; lap < 3; ++lap) {
        StepMoveScript(s, script);
        EXPECT_EQ(s.angleY, 6 * (lap + 1));
        for (int i = 0; i < 7; ++i) StepMoveScript(s, script);
        EXPECT_EQ(s.moveIndex, 1);
    }
    s.moveIndex = 0;  // stopped: nothing moves any more
    StepMoveScript(s, script);
    EXPECT_EQ(s.angleY, 18);
    EXPECT_EQ(s.moveFrame, 0);
}

TEST(BuildMoveScript, DrawsOnlyAllowedValuesAndRepeatsForASeed) {
    std::set<int> kinds, lengths, directions;
    for (std::uint64_t seed = 0; seed < 200; ++seed) {
        RandomSource r = SeedRandom(seed);
        RandomSource again = SeedRandom(seed);
        const MoveScript a = BuildMoveScript(r);
        const MoveScript b = BuildMoveScript(again);
        for (std::size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i].kind, b[i].kind);
            EXPECT_EQ(a[i].length, b[i].length);
            EXPECT_EQ(a[i].direction, b[i].direction);
            kinds.insert(static_cast<int>(a[i].kind));
            lengths.insert(a[i].length);
            directions.insert(a[i].direction);
        }
    }
    EXPECT_EQ(kinds, (std::set<int>{1, 2, 3}));
    EXPECT_EQ(lengths, (std::set<int>{0, 30, 60, 90, 120, 150}));
    EXPECT_EQ(directions, (std::set<int>{-1, 1}));
}

TEST(RandomSource, ReferenceSequenceAndUniformDraws) {
    // The generator's output is part of what a seed means, so it is pinned
    // to the published reference sequence of the algorithm (state 42,
    // stream 54), which every build, the web one included, must reproduce.
    RandomSource r = SeedRandom(42, 54);
    for (std::uint32_t expected : {0xa15c02b7u, 0x7b47f409u, 0xba1d3330u, 0x83d2f293u, 0xbfa4784bu, 0xcbed606eu}) {
        EXPECT_EQ(NextRandom32(r), expected);
    }

    std::array<int, 6> counts{};
    RandomSource u = SeedRandom(12345);
    for (int i = 0; i < 60000; ++i) ++counts[Random(u, 6)];
    // The standard deviation of each count is about 91, so 500 leaves ample room, and the fixed
    // seed gives the same counts on every run.
    for (int c : counts) EXPECT_NEAR(c, 10000, 500);
    for (int i = 0; i < 1000; ++i) EXPECT_LT(Random(u, 360), 360u);
}

}  // namespace
}  // namespace intro
