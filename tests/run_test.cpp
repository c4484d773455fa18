// Whole runs of the intro on the headless platform.
#include <gtest/gtest.h>

#include <vector>

#include "data/builtin_font.h"
#include "endscreen/end_screen_data.h"
#include "data/message.h"
#include "display/display.h"
#include "driver/intro.h"
#include "endscreen/uncrunch.h"
#include "platform/headless/headless_platform.h"
#include "text/glyphs.h"

namespace intro {
namespace {

using Frame = std::array<std::uint8_t, kFrameBytes>;

struct Run {
    int status = 0;
    std::vector<Frame> frames;
    std::vector<IntroState> states;  // after each frame
    HeadlessPlatform platform;
};

std::unique_ptr<Run> RunWith(std::uint64_t seed, std::optional<std::uint32_t> escapeAt,
                             std::uint32_t maxFrames = 5000) {
    auto run = std::make_unique<Run>();
    if (escapeAt) run->platform.keys = {{*escapeAt, 1}, {*escapeAt + 1, 0x81}};
    run->platform.onFrameFinished = [&r = *run, maxFrames](const Intro& intro) {
        r.frames.push_back(r.platform.shown);
        r.states.push_back(intro.state);
        return r.frames.size() < maxFrames;
    };
    run->status = RunIntro(run->platform, seed);
    return run;
}

Frame Cleared() {
    Frame f;
    ClearFrame(FrameBuffer(f));
    return f;
}

// The frame with only the text drawn on the background.
Frame TextOnly(std::string_view text, std::int16_t x, std::uint8_t colour) {
    Frame f = Cleared();
    DrawText(FrameBuffer(f), BuiltInFont8x8(), MakeTextLine(text), x, 140, colour);
    return f;
}

bool IsBallColour(std::uint8_t c) { return c >= 32 && c <= 95; }

// Equal wherever no ball was drawn.
void ExpectSameBesideBalls(const Frame& actual, const Frame& expected, const char* what) {
    int differences = 0;
    for (std::size_t i = 0; i < kFrameBytes; ++i) {
        if (!IsBallColour(actual[i]) && actual[i] != expected[i]) ++differences;
    }
    EXPECT_EQ(differences, 0) << what;
}

int BallPixels(const Frame& f) { return static_cast<int>(std::count_if(f.begin(), f.end(), IsBallColour)); }

const std::string kLine1 = "mavo\xF9in\xF9" "7k7";

TEST(Run, FirstFrameShowsLineOneInColourOneAndTheLogo) {
    const auto run = RunWith(7, std::nullopt, 1);
    ASSERT_EQ(run->frames.size(), 1u);
    ExpectSameBesideBalls(run->frames[0], TextOnly(kLine1, 76, 1), "frame 1");
    EXPECT_GT(BallPixels(run->frames[0]), 1000);
    EXPECT_EQ(run->states[0].textX, 76);
}

TEST(Run, TheMessageCyclesEvery1287Frames) {
    const auto run = RunWith(11, std::nullopt, 1288 + 143);
    ExpectSameBesideBalls(run->frames[30], TextOnly(kLine1, 76, 31), "frame 31, end of the fade");
    ExpectSameBesideBalls(run->frames[1287], TextOnly(kLine1, 76, 1), "frame 1288, line 1 again");
    ExpectSameBesideBalls(run->frames[1287 + 143], TextOnly("+o tolbeck", 84, 1), "line 2 again");
    for (int f = 0; f < 143; ++f) {
        const IntroState& a = run->states[static_cast<std::size_t>(f)];
        const IntroState& b = run->states[static_cast<std::size_t>(f + 1287)];
        ASSERT_EQ(a.textPhase, b.textPhase) << f;
        ASSERT_EQ(a.textCounter, b.textCounter) << f;
        ASSERT_EQ(a.messageIndex, b.messageIndex) << f;
        ASSERT_EQ(a.textX, b.textX) << f;
    }
    // The empty ninth line shows no text for its 143 frames.
    for (int f = 8 * 143; f < 9 * 143; ++f) {
        ExpectSameBesideBalls(run->frames[static_cast<std::size_t>(f)], Cleared(), "line 9");
    }
}

TEST(Run, EscapeInAnyPhaseEndsTheRun143StepsLater) {
    // Start-up, frame 1, and frames in the fade, hold, melt and pause of a line.
    for (const std::uint32_t escapeAt : {0u, 1u, 20u, 60u, 120u, 140u, 700u}) {
        const auto run = RunWith(3, escapeAt);
        const std::uint32_t applied = std::max(escapeAt, 1u);
        EXPECT_EQ(run->status, kExitOk);
        ASSERT_EQ(run->frames.size(), applied + 142) << escapeAt;
        const IntroState& first = run->states[applied - 1];
        EXPECT_EQ(first.quitState, QuitState::Leaving);
        EXPECT_EQ(first.moveIndex, 0);
        // The credit line fades in from colour 1 in the frame of the press.
        ExpectSameBesideBalls(run->frames[applied - 1], TextOnly("intro by vunko", 52, 1), "credit line");
        EXPECT_EQ(run->states.back().quitState, QuitState::Done);
        // The last frame shows neither text nor logo.
        EXPECT_EQ(run->frames.back(), Cleared()) << escapeAt;
        // The logo keeps its angles once the script has stopped.
        EXPECT_EQ(run->states.back().angleX, first.angleX);
        EXPECT_EQ(run->states.back().angleY, first.angleY);
    }
}

TEST(Run, EscapeDuringStartUpMeansTheLogoIsNeverDrawn) {
    const auto run = RunWith(5, 0u);
    for (const Frame& f : run->frames) ASSERT_EQ(BallPixels(f), 0);
    for (const IntroState& s : run->states) ASSERT_EQ(s.viewDistance, 0);
}

TEST(Run, ShutDownLeavesTheEndScreenAndTheCursorUnderIt) {
    const auto run = RunWith(9, 30u);
    const HeadlessPlatform& p = run->platform;
    EXPECT_EQ(p.mode, DisplayMode::Text);
    EXPECT_EQ(p.text.cursorRow, 23);
    EXPECT_EQ(p.text.cursorColumn, 0);
    EXPECT_FALSE(p.keyboardTaken);
    EXPECT_EQ(p.keyboardReleases, 1);
    EXPECT_FALSE(p.frameHeld);
    EXPECT_EQ(p.refreshes, p.framesShown);  // one refresh waited for every frame
    TextPage expected = BlankTextPage();
    const auto screen = EndScreen();
    Uncrunch(screen, expected, 0, static_cast<std::uint16_t>(screen.size()));
    EXPECT_EQ(p.text.page, expected);
    const TextPage blank = BlankTextPage();
    for (const int row : {0, 16, 23, 24}) {
        EXPECT_TRUE(std::equal(p.text.page.begin() + row * 160, p.text.page.begin() + row * 160 + 160,
                               blank.begin()))
            << "row " << row;
    }
}

TEST(Run, NoFrameBufferExits203WithNoFrameShown) {
    HeadlessPlatform p;
    p.failFrameAllocation = true;
    EXPECT_EQ(RunIntro(p, 1), kExitNoFrameBuffer);
    EXPECT_EQ(p.framesShown, 0u);
    EXPECT_FALSE(p.keyboardTaken);
    EXPECT_EQ(p.keyboardReleases, 1);
    EXPECT_EQ(p.mode, DisplayMode::Text);
}

TEST(Run, NoGraphicsDisplayExits1AndGivesTheKeyboardBack) {
    HeadlessPlatform p;
    p.failGraphicsMode = true;
    EXPECT_EQ(RunIntro(p, std::nullopt), kExitNoDisplay);
    EXPECT_EQ(p.framesShown, 0u);
    EXPECT_FALSE(p.keyboardTaken);
    EXPECT_EQ(p.keyboardReleases, 1);
}

TEST(Run, AStopFromThePlatformStillShutsDown) {
    const auto run = RunWith(2, std::nullopt, 10);
    EXPECT_EQ(run->frames.size(), 10u);
    EXPECT_EQ(run->platform.text.cursorRow, 23);
    EXPECT_FALSE(run->platform.keyboardTaken);
    EXPECT_NE(run->platform.text.page, BlankTextPage());
}

TEST(Run, OneSeedGivesOneRun) {
    const auto a = RunWith(42, 200u);
    const auto b = RunWith(42, 200u);
    const auto c = RunWith(43, 200u);
    ASSERT_EQ(a->frames.size(), b->frames.size());
    EXPECT_TRUE(a->frames == b->frames);
    EXPECT_FALSE(a->frames == c->frames);
}

TEST(Run, ManyRunsShareOneProcess) {
    // Two intros interleaved frame by frame must not disturb each other.
    HeadlessPlatform pa, pb;
    Intro a, b;
    ASSERT_EQ(StartUp(a, pa, 42), StartUpResult::Ready);
    ASSERT_EQ(StartUp(b, pb, 42), StartUpResult::Ready);
    const auto alone = RunWith(42, std::nullopt, 50);
    for (int f = 0; f < 50; ++f) {
        RunFrame(a, pa);
        RunFrame(b, pb);
        ASSERT_EQ(pa.shown, alone->frames[static_cast<std::size_t>(f)]) << f;
        ASSERT_EQ(pb.shown, pa.shown) << f;
    }
    ShutDown(a, pa);
    ShutDown(b, pb);
}

}  // namespace
}  // namespace intro
