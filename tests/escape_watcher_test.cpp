/*
 * Feeds scan codes to an EscapeWatcher and checks how a press reaches the intro's state.
 * HandleScanCode raises a pending flag; ApplyEscapePress later takes that flag and, if the intro
 * is still running, turns the state to leaving.
 */
#include <gtest/gtest.h>

#include "driver/escape_watcher.h"

namespace intro {
namespace {

// The three fields set here differ from what an applied press writes (FadeIn, 1, 0), so a change
// cannot go unnoticed.
IntroState Mid() {
    IntroState s;
    s.textPhase = TextPhase::Melt;
    s.textCounter = 144;
    s.moveIndex = 5;
    return s;
}

TEST(EscapeWatcher, OnlyTheEscapePressCounts) {
    for (int code = 0; code < 256; ++code) {
        EscapeWatcher w;
        HandleScanCode(w, static_cast<std::uint8_t>(code));
        EXPECT_EQ(w.escapePending.load(), code == 1) << code;  // not the release, 129
    }
}

TEST(EscapeWatcher, AppliedPressStartsTheWayOutInOneStep) {
    EscapeWatcher w;
    IntroState s = Mid();
    ApplyEscapePress(w, s);  // nothing pending
    EXPECT_EQ(s.quitState, QuitState::Running);
    EXPECT_EQ(s.textCounter, 144);

    HandleScanCode(w, 0x2A);  // shift, then Escape twice between two frames
    // The flag holds no count, so two presses before one apply act as one.
    HandleScanCode(w, 1);
    HandleScanCode(w, 1);
    ApplyEscapePress(w, s);
    EXPECT_EQ(s.quitState, QuitState::Leaving);
    EXPECT_EQ(s.textPhase, TextPhase::FadeIn);
    EXPECT_EQ(s.textCounter, 1);
    EXPECT_EQ(s.moveIndex, 0);
    EXPECT_FALSE(w.escapePending.load());
}

TEST(EscapeWatcher, LaterPressesAreDropped) {
    for (const QuitState q : {QuitState::Leaving, QuitState::Done}) {
        EscapeWatcher w;
        IntroState s = Mid();
        s.quitState = q;
        HandleScanCode(w, 1);
        ApplyEscapePress(w, s);
        EXPECT_EQ(s.quitState, q);
        EXPECT_EQ(s.textPhase, TextPhase::Melt);
        EXPECT_EQ(s.textCounter, 144);
        EXPECT_EQ(s.moveIndex, 5);
        EXPECT_FALSE(w.escapePending.load());  // taken, and dropped
    }
}

}  // namespace
}  // namespace intro
