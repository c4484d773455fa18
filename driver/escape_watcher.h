// The Escape watcher: the intro's one input is the first press of Escape.
#pragma once

#include <atomic>
#include <cstdint>

#include "records/intro_state.h"

namespace intro {

class Platform;

inline constexpr std::uint8_t kEscapePressCode = 1;

struct EscapeWatcher {
    // The only thing the key-event side writes; taken with one exchange.
    std::atomic<bool> escapePending{false};
    bool installed = false;
};

void InstallEscapeWatcher(EscapeWatcher& watcher, Platform& platform);

// Records an Escape press; every other code is dropped.
void HandleScanCode(EscapeWatcher& watcher, std::uint8_t code);

// Hands every pending key event of the platform to HandleScanCode, in order.
void PollKeyboard(EscapeWatcher& watcher, Platform& platform);

// Takes a recorded press and, while the intro is running, starts the way out
// in one step: leaving, the credit line next, the move script stopped.
void ApplyEscapePress(EscapeWatcher& watcher, IntroState& state);

// Gives the keyboard back; does nothing when the watcher is not installed.
void RemoveEscapeWatcher(EscapeWatcher& watcher, Platform& platform);

}  // namespace intro
