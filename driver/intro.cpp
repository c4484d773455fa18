/*
 * Runs the intro from start to finish against a Platform: start-up, a loop of frames, then the
 * text end screen. RunIntro owns one Intro record that StartUp fills, StepIntro advances a frame
 * at a time and ShutDown winds up. Within a frame, input changes the state first, then text and
 * logo are drawn into the off-screen buffer, which is copied out after the refresh wait. ShutDown
 * is for a run whose StartUp returned Ready, since the failing paths undo their own steps.
 */
#include "driver/intro.h"

#include <memory>

#include "endscreen/end_screen_data.h"
#include "data/logo_data.h"
#include "data/palette.h"
#include "display/display.h"
#include "driver/platform.h"
#include "endscreen/uncrunch.h"
#include "logo/logo.h"
#include "text/text_writer.h"

namespace intro {
namespace {

// Counted from 0, so 23 is the last row but one of the 25.
constexpr int kCursorRow = 23;

// The background on the whole frame, or, when the frame holds only what the
// last frame drew on it, on that alone. Only the core draws in the frame
// between two frames: the platforms copy it out and never write it.
void ClearLastDrawing(Intro& intro, FrameBuffer frame) {
    const DrawnAreas& drawn = intro.drawn;
    // The areas hold only for the buffer they were drawn in; at any other address the contents are
    // unknown, so everything is cleared.
    if (drawn.pixels != frame.data()) {
        ClearFrame(frame);
        return;
    }
    ClearArea(frame, drawn.line);
    ClearArea(frame, drawn.melt);
    ClearArea(frame, drawn.logo);
}

}  // namespace

StartUpResult StartUp(Intro& intro, Platform& platform, std::optional<std::uint64_t> seed) {
    // Installed before the steps that can fail, so each early return below has to remove it again.
    InstallEscapeWatcher(intro.watcher, platform);
    intro.state.moveFrame = 0;
    intro.state.moveIndex = 1;
    intro.seed = seed ? *seed : platform.TimeOfDay();
    intro.random = SeedRandom(intro.seed);
    intro.moveScript = BuildMoveScript(intro.random);
    intro.state.ballCount = BuildLogo(kLogoGrid, intro.balls);
    intro.state.angleX = 0;
    intro.state.angleY = 0;
    if (!platform.EnterGraphicsMode()) {
        RemoveEscapeWatcher(intro.watcher, platform);
        return StartUpResult::NoDisplay;
    }
    intro.font = &platform.ReadFont8x8();
    platform.LoadPalette(kIntroPalette);
    intro.framePixels = platform.AllocateFrame();
    if (intro.framePixels == nullptr) {
        // Keyboard back first, then out of the graphics mode: no frame is shown.
        RemoveEscapeWatcher(intro.watcher, platform);
        platform.EnterTextMode();
        return StartUpResult::NoFrameBuffer;
    }
    StartDrift(intro.state, intro.random);
    intro.state.textPhase = TextPhase::FadeIn;
    intro.state.textCounter = 1;
    platform.StartedUp(intro);
    return StartUpResult::Ready;
}

void PresentFrame(Platform& platform, FrameBuffer frame) {
    platform.WaitForRefresh();
    platform.CopyToDisplay(frame);
}

void RunFrame(Intro& intro, Platform& platform) {
    IntroState& state = intro.state;
    const FrameBuffer frame = intro.Frame();
    // Polled before the press is applied, so an Escape collected here already affects this frame.
    PollKeyboard(intro.watcher, platform);
    ApplyEscapePress(intro.watcher, state);
    StepDrift(state);
    // Needs the areas of the previous frame, so it must run before intro.drawn is replaced below.
    ClearLastDrawing(intro, frame);
    const TextAreas text = StepTextWriter(state, frame, *intro.font);
    TransformBalls(state, intro.balls);
    OrderBalls(intro.balls, state.ballCount);
    const LightRange light = LightBalls(intro.balls, state.ballCount);
    const FrameArea logo = DrawLogo(frame, intro.balls, state.ballCount, light, state.viewDistance);
    intro.drawn = DrawnAreas{.pixels = frame.data(), .line = text.line, .melt = text.melt, .logo = logo};
    PresentFrame(platform, frame);
    // Index 0 means the script is stopped.
    if (state.moveIndex != 0) StepMoveScript(state, intro.moveScript);
}

bool StepIntro(Intro& intro, Platform& platform) {
    RunFrame(intro, platform);
    // Called before the quit state is tested, so the platform is told of the last frame too.
    const bool keepGoing = platform.FrameFinished(intro);
    return keepGoing && intro.state.quitState != QuitState::Done;
}

void ShutDown(Intro& intro, Platform& platform) {
    platform.ReleaseFrame(intro.framePixels);
    intro.framePixels = nullptr;
    // Forgotten with the buffer: a later one at the same address would otherwise be cleared only
    // in these old areas.
    intro.drawn = DrawnAreas{};
    platform.EnterTextMode();
    // The page is left to its default, all blank cells, so cells the stream skips show as spaces.
    intro.endScreen = TextScreen{.cursorRow = kCursorRow, .cursorColumn = 0};
    RemoveEscapeWatcher(intro.watcher, platform);
    const std::span<const std::uint8_t> screen = EndScreen();
    Uncrunch(screen, intro.endScreen.page, 0, static_cast<std::uint16_t>(screen.size()));
    platform.ShowTextScreen(intro.endScreen);
}

int RunIntro(Platform& platform, std::optional<std::uint64_t> seed) {
    // The run's records are a few kilobytes; keep them off the stack.
    const auto intro = std::make_unique<Intro>();
    switch (StartUp(*intro, platform, seed)) {
        case StartUpResult::Ready: break;
        case StartUpResult::NoDisplay: return kExitFailed;
        case StartUpResult::NoFrameBuffer: return kExitNoFrameBuffer;
    }
    while (StepIntro(*intro, platform)) {
    }
    ShutDown(*intro, platform);
    return kExitOk;
}

}  // namespace intro
