/*
 * Carries the Escape press from key events to the intro's state. HandleScanCode only raises a
 * flag; ApplyEscapePress later takes it and changes the state.
 */
#include "driver/escape_watcher.h"

#include "driver/platform.h"

namespace intro {

void InstallEscapeWatcher(EscapeWatcher& watcher, Platform& platform) {
    watcher.escapePending.store(false);
    platform.TakeKeyboard();
    watcher.installed = true;
}

void HandleScanCode(EscapeWatcher& watcher, std::uint8_t code) {
    if (code == kEscapePressCode) watcher.escapePending.store(true);
}

void PollKeyboard(EscapeWatcher& watcher, Platform& platform) {
    std::uint8_t code = 0;
    while (platform.NextScanCode(code)) HandleScanCode(watcher, code);
}

void ApplyEscapePress(EscapeWatcher& watcher, IntroState& state) {
    // The exchange reads and clears in one step, so a press arriving between a separate load and
    // store can't be lost.
    if (!watcher.escapePending.exchange(false)) return;
    // Later presses are taken and dropped, so they can't restart the credit line.
    if (state.quitState != QuitState::Running) return;
    state.quitState = QuitState::Leaving;
    state.textPhase = TextPhase::FadeIn;
    state.textCounter = 1;
    state.moveIndex = 0;
}

void RemoveEscapeWatcher(EscapeWatcher& watcher, Platform& platform) {
    if (!watcher.installed) return;
    platform.ReleaseKeyboard();
    watcher.installed = false;
}

}  // namespace intro
