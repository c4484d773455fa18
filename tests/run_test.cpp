// Whole runs of the intro on the headless platform.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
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

// One finished run with everything it showed. Entry i of frames and of states belongs to frame i +
// 1, so the first frame is index 0. The platform is kept as well, because the tests read its text
// page, counters and keyboard flag after the shutdown.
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

// The logo's balls use colours 32 to 95 and the text fades through 1 to 31, so a pixel's colour
// alone tells the two apart.
bool IsBallColour(std::uint8_t c) { return c >= 32 && c <= 95; }

// Equal wherever no ball was drawn.
void ExpectSameBesideBalls(const Frame& actual, const Frame& expected, const char* what) {
    // Pixels in ball colours are skipped, since the logo may cover the text there. The rest are
    // counted, so a wrong frame gives one failure with its number of bad pixels.
    int differences = 0;
    for (std::size_t i = 0; i < kFrameBytes; ++i) {
        if (!IsBallColour(actual[i]) && actual[i] != expected[i]) ++differences;
    }
    EXPECT_EQ(differences, 0) << what;
}

int BallPixels(const Frame& f) { return static_cast<int>(std::count_if(f.begin(), f.end(), IsBallColour)); }

// The literal is split because a hex escape takes in every hex digit after it: joined up, F97
// would be read as a single escape.
const std::string kLine1 = "mavo\xF9in\xF9" "7k7";

TEST(Run, FirstFrameShowsLineOneInColourOneAndTheLogo) {
    const auto run = RunWith(7, std::nullopt, 1);
    ASSERT_EQ(run->frames.size(), 1u);
    ExpectSameBesideBalls(run->frames[0], TextOnly(kLine1, 76, 1), "frame 1");
    EXPECT_GT(BallPixels(run->frames[0]), 1000);
    // The start columns expected in these tests fit 164 - 8 * length: 11 characters give 76, 10
    // give 84 and 14 give 52.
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
        // A press at 0 comes before there is a frame to show it and takes effect in frame 1, so 0
        // and 1 both give runs of 143 frames.
        const std::uint32_t applied = std::max(escapeAt, 1u);
        EXPECT_EQ(run->status, kExitOk);
        // The frame of the press is itself the first of the 143 steps: a press at 20 gives frames
        // 20 to 162. 700 is 4 * 143 + 128, which lies in the melt of the fifth line.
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
    // The flag alone would also be false if the keyboard had never been taken. The count shows
    // that it was released, and only once.
    EXPECT_EQ(p.keyboardReleases, 1);
    EXPECT_FALSE(p.frameHeld);
    EXPECT_EQ(p.refreshes, p.framesShown);  // one refresh waited for every frame
    TextPage expected = BlankTextPage();
    const auto screen = EndScreen();
    // The expected page comes from the same decoder, so this proves that the shutdown decodes the
    // whole screen from cell 0 onto a blank page. The decoder's own rules are tested in
    // uncrunch_test.cpp.
    Uncrunch(screen, expected, 0, static_cast<std::uint16_t>(screen.size()));
    EXPECT_EQ(p.text.page, expected);
    const TextPage blank = BlankTextPage();
    // A row is 160 bytes, 80 cells of character and attribute. Row 23 has to be blank because the
    // cursor is left at its start.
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
    EXPECT_EQ(RunIntro(p, std::nullopt), kExitFailed);
    EXPECT_EQ(p.framesShown, 0u);
    EXPECT_FALSE(p.keyboardTaken);
    EXPECT_EQ(p.keyboardReleases, 1);
}

TEST(Run, AStopFromThePlatformStillShutsDown) {
    // The callback answers false after frame 10 with no key pressed, and the run must still write
    // the end screen and place the cursor.
    const auto run = RunWith(2, std::nullopt, 10);
    EXPECT_EQ(run->frames.size(), 10u);
    EXPECT_EQ(run->platform.text.cursorRow, 23);
    EXPECT_FALSE(run->platform.keyboardTaken);
    EXPECT_NE(run->platform.text.page, BlankTextPage());
}

TEST(Run, OneSeedGivesOneRun) {
    const auto a = RunWith(42, 200u);
    const auto b = RunWith(42, 200u);
    // Run c has the same key times as a, so only the seed can make its frames differ.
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

// Each frame clears only what the one before drew. A second run of the same
// seed and keys is made to clear every frame whole: its frame is scribbled
// over and what it drew forgotten before each frame. Every frame both show
// must be the same, through every phase of the line, the melt, the logo's
// moves and zoom, Escape and the end. The frame the first run is given
// starts scribbled over too, as memory from a platform may.
TEST(Run, ClearingWhatTheLastFrameDrewShowsWhatAWholeClearShows) {
    struct Case {
        std::uint64_t seed;
        std::optional<std::uint32_t> escapeAt;
        int frames;
    };
    for (const Case c : {Case{1, 31u, 400}, Case{7, std::nullopt, 4000}, Case{42, 1300u, 1500},
                         Case{123456789, 97u, 400}, Case{0xFFFFFFFFFFFFFFFFu, std::nullopt, 3000}}) {
        HeadlessPlatform lean;
        HeadlessPlatform whole;
        if (c.escapeAt) {
            lean.keys = whole.keys = {{*c.escapeAt, 1}, {*c.escapeAt + 1, 0x81}};
        }
        Intro a;
        Intro b;
        ASSERT_EQ(StartUp(a, lean, c.seed), StartUpResult::Ready);
        ASSERT_EQ(StartUp(b, whole, c.seed), StartUpResult::Ready);
        std::fill_n(a.framePixels, kFrameBytes, std::uint8_t{0xEE});
        bool goingOn = true;
        for (int f = 0; f < c.frames && goingOn; ++f) {
            std::fill_n(b.framePixels, kFrameBytes, static_cast<std::uint8_t>(f * 37 + 3));
            b.drawn = DrawnAreas{};
            goingOn = StepIntro(a, lean);
            ASSERT_EQ(StepIntro(b, whole), goingOn) << c.seed << " frame " << f + 1;
            ASSERT_TRUE(lean.shown == whole.shown) << c.seed << " frame " << f + 1;
        }
        ShutDown(a, lean);
        ShutDown(b, whole);
    }
}

// ClearArea puts the background on every byte of the area inside the frame,
// whatever the area's width, its parity and its overhang past the frame's
// ends, and changes no byte to anything else.
TEST(ClearArea, PutsTheBackgroundOnTheAreaAndNothingElse) {
    const Frame background = Cleared();
    const std::vector<FrameArea> areas = {
        {.first = 0, .width = 1, .rows = 1},          {.first = 1, .width = 1, .rows = 1},
        {.first = 317, .width = 9, .rows = 8},        {.first = 45123, .width = 263, .rows = 49},
        {.first = -1, .width = 64, .rows = 3},        {.first = -700, .width = 319, .rows = 5},
        {.first = 63990, .width = 30, .rows = 2},     {.first = 63999, .width = 1, .rows = 1},
        {.first = 140 * 320 - 157, .width = 639, .rows = 8}, {.first = 47040, .width = 319, .rows = 54},
        {.first = 100, .width = 0, .rows = 4},        {.first = 100, .width = -1, .rows = 8},
        {.first = 100, .width = 50, .rows = 0},
    };
    for (const FrameArea& area : areas) {
        Frame f;
        for (std::size_t i = 0; i < f.size(); ++i) f[i] = static_cast<std::uint8_t>(i * 7 + 2);
        const Frame before = f;
        ClearArea(FrameBuffer(f), area);
        for (std::int32_t r = 0; r < area.rows; ++r) {
            for (std::int32_t k = 0; k < area.width; ++k) {
                const std::int32_t i = area.first + r * kFrameWidth + k;
                if (i < 0 || i >= static_cast<std::int32_t>(kFrameBytes)) continue;
                ASSERT_EQ(f[static_cast<std::size_t>(i)], background[static_cast<std::size_t>(i)])
                    << area.first << " " << area.width << " row " << r << " byte " << k;
            }
        }
        for (std::size_t i = 0; i < f.size(); ++i) {
            ASSERT_TRUE(f[i] == before[i] || f[i] == background[i]) << area.first << " byte " << i;
        }
    }
}

// A platform that notes the calls the core makes of it, in order (all but
// NextScanCode, which the core asks in every frame), and what it was handed.
class RecordingPlatform final : public Platform {
public:
    std::deque<std::uint8_t> keys;  // handed out from the first frame on
    std::uint64_t clock = 0;        // what TimeOfDay answers
    int frameLimit = 0;             // FrameFinished ends the run after this many; 0: never
    bool failGraphicsMode = false;
    bool failFrameAllocation = false;

    std::vector<std::string> calls;
    std::vector<TextScreen> screens;  // every one ShowTextScreen was given
    std::uint64_t seedAtStart = 0;

    void TakeKeyboard() override { calls.push_back("TakeKeyboard"); }
    void ReleaseKeyboard() override { calls.push_back("ReleaseKeyboard"); }
    bool NextScanCode(std::uint8_t& code) override {
        if (frames_ == 0 || keys.empty()) return false;
        code = keys.front();
        keys.pop_front();
        return true;
    }
    std::uint64_t TimeOfDay() override {
        calls.push_back("TimeOfDay");
        return clock;
    }
    std::uint8_t* AllocateFrame() override {
        calls.push_back("AllocateFrame");
        return failFrameAllocation ? nullptr : Platform::AllocateFrame();
    }
    void ReleaseFrame(std::uint8_t* pixels) override {
        calls.push_back("ReleaseFrame");
        Platform::ReleaseFrame(pixels);
    }
    bool EnterGraphicsMode() override {
        calls.push_back("EnterGraphicsMode");
        return !failGraphicsMode;
    }
    void LoadPalette(const Palette&) override { calls.push_back("LoadPalette"); }
    void WaitForRefresh() override {}
    void CopyToDisplay(std::span<const std::uint8_t, kFrameBytes>) override {}
    void EnterTextMode() override { calls.push_back("EnterTextMode"); }
    void ShowTextScreen(const TextScreen& screen) override {
        calls.push_back("ShowTextScreen");
        screens.push_back(screen);
    }
    void StartedUp(const Intro& intro) override {
        calls.push_back("StartedUp");
        seedAtStart = intro.seed;
    }
    bool FrameFinished(const Intro&) override {
        ++frames_;
        return frameLimit == 0 || frames_ < frameLimit;
    }

    long Count(std::string_view call) const { return std::count(calls.begin(), calls.end(), call); }
    // The calls from the last ReleaseFrame on.
    std::vector<std::string> ShutDownCalls() const {
        const auto last = std::find(calls.rbegin(), calls.rend(), "ReleaseFrame");
        return last == calls.rend() ? std::vector<std::string>{} : std::vector<std::string>(std::prev(last.base()), calls.end());
    }

private:
    int frames_ = 0;
};

TextPage DecodedEndScreen() {
    TextPage page = BlankTextPage();
    const auto screen = EndScreen();
    Uncrunch(screen, page, 0, static_cast<std::uint16_t>(screen.size()));
    return page;
}

// However the run ends, the text mode gets the end screen once, whole and
// with its cursor, after the keyboard is given back: nothing is drawn on it
// before or after.
TEST(Handover, TheEndScreenGoesToTheTextModeOnceWholeAfterTheKeyboard) {
    const struct {
        const char* end;
        std::deque<std::uint8_t> keys;
        int frameLimit;
    } cases[] = {
        {"Escape", {kEscapePressCode, 0x81}, 0},
        {"the platform's stop", {}, 3},
    };
    for (const auto& c : cases) {
        RecordingPlatform p;
        p.keys = c.keys;
        p.frameLimit = c.frameLimit;
        ASSERT_EQ(RunIntro(p, 1), kExitOk) << c.end;
        EXPECT_EQ(p.ShutDownCalls(),
                  (std::vector<std::string>{"ReleaseFrame", "EnterTextMode", "ReleaseKeyboard", "ShowTextScreen"}))
            << c.end;
        ASSERT_EQ(p.screens.size(), 1u) << c.end;
        EXPECT_EQ(p.screens[0].page, DecodedEndScreen()) << c.end;
        EXPECT_EQ(p.screens[0].cursorRow, 23) << c.end;
        EXPECT_EQ(p.screens[0].cursorColumn, 0) << c.end;
    }
}

// A start-up that fails leaves the text mode as it is: no end screen.
TEST(Handover, AFailedStartUpShowsNoEndScreen) {
    RecordingPlatform noDisplay;
    noDisplay.failGraphicsMode = true;
    EXPECT_EQ(RunIntro(noDisplay, 1), kExitFailed);
    RecordingPlatform noFrame;
    noFrame.failFrameAllocation = true;
    EXPECT_EQ(RunIntro(noFrame, 1), kExitNoFrameBuffer);
    for (const RecordingPlatform* p : {&noDisplay, &noFrame}) {
        EXPECT_EQ(p->Count("ShowTextScreen"), 0);
        EXPECT_EQ(p->Count("StartedUp"), 0);
        EXPECT_EQ(p->Count("ReleaseKeyboard"), 1);
        EXPECT_EQ(p->calls.back(), p == &noFrame ? "EnterTextMode" : "ReleaseKeyboard");
    }
}

// A seed that is given is the run's, whatever the clock says, and the clock
// is not read; without one the clock is read once, at start-up.
TEST(Handover, AGivenSeedIsUsedAndOtherwiseTheClockIsReadOnce) {
    const struct {
        std::optional<std::uint64_t> seed;
        long clockReads;
        std::uint64_t runSeed;
    } cases[] = {
        {1234, 0, 1234},
        {0, 0, 0},
        {std::nullopt, 1, 987654321},
    };
    for (const auto& c : cases) {
        RecordingPlatform p;
        p.clock = 987654321;
        p.frameLimit = 2;
        ASSERT_EQ(RunIntro(p, c.seed), kExitOk);
        EXPECT_EQ(p.Count("TimeOfDay"), c.clockReads) << c.runSeed;
        EXPECT_EQ(p.seedAtStart, c.runSeed);
    }
}

}  // namespace
}  // namespace intro
