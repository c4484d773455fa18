// Whole runs on the headless platform: any seed, up to eight key events (any
// scan code, Escape among them) arriving before any frame of the run,
// start-up included; now and then no frame memory or no display.
//
// Most runs are short, up to 200 frames: start-up, the keys, an Escape and
// the whole way out fit in them, and a frame costs some 25 microseconds
// under the sanitizers, so several hundred runs go by a second. One input
// in sixteen (by its length byte) is a long run of up to 1,500 frames, past
// the 1,287 of the message cycle, so an Escape reaches every line and phase.
//
// After every frame every IntroState field must lie within its range. The
// first Escape press must start the way out at the top of the frame it
// arrives before, and the run must then end by itself exactly 143 frames
// later; no other key may change anything. Whatever happens, the keyboard
// is given back and the frame released.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <optional>

#include "driver/intro.h"
#include "fuzz/guarded.h"
#include "platform/headless/headless_platform.h"
#include "soak/state_ranges.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace intro;
    using namespace intro::fuzz;
    constexpr std::uint32_t kShortRunFrames = 200;
    constexpr std::uint32_t kLongRunFrames = 1500;
    constexpr std::uint32_t kCreditFrames = 143;
    FuzzedDataProvider input(data, size);

    HeadlessPlatform platform;
    const auto seed = input.ConsumeIntegral<std::uint64_t>();
    const auto failures = input.ConsumeIntegral<std::uint8_t>();
    platform.failFrameAllocation = failures == 0xFE;
    platform.failGraphicsMode = failures == 0xFF;
    const bool longRun = input.ConsumeIntegral<std::uint8_t>() < 16;
    const std::uint32_t frameLimit = input.ConsumeIntegralInRange<std::uint32_t>(1, longRun ? kLongRunFrames : kShortRunFrames);
    const int keyCount = input.ConsumeIntegralInRange(0, 8);
    for (int i = 0; i < keyCount; ++i) {
        // Up to one frame past the run's end, which never arrives.
        const auto beforeFrame = input.ConsumeIntegralInRange<std::uint32_t>(0, frameLimit + 1);
        platform.keys.push_back({beforeFrame, input.ConsumeIntegral<std::uint8_t>()});
    }
    // Events arrive in time order; those before the same frame keep their order.
    std::stable_sort(platform.keys.begin(), platform.keys.end(),
                     [](const ScriptedKey& a, const ScriptedKey& b) { return a.beforeFrame < b.beforeFrame; });

    // The frame at whose top the first Escape press takes effect.
    std::optional<std::uint32_t> escapeFrame;
    for (const ScriptedKey& key : platform.keys) {
        if (key.code == kEscapePressCode) {
            escapeFrame = std::max<std::uint32_t>(key.beforeFrame, 1);
            break;
        }
    }
    if (escapeFrame && *escapeFrame > frameLimit) escapeFrame.reset();

    std::uint32_t frames = 0;
    std::int16_t ballCount = 0;
    platform.onStartedUp = [&](const Intro& intro) { ballCount = intro.state.ballCount; };
    platform.onFrameFinished = [&](const Intro& intro) {
        ++frames;
        const IntroState& s = intro.state;
        if (const char* field = FieldOutOfRange(s, ballCount)) Fail(field);
        const QuitState expected = !escapeFrame || frames < *escapeFrame ? QuitState::Running
                                   : frames < *escapeFrame + kCreditFrames - 1 ? QuitState::Leaving
                                                                               : QuitState::Done;
        Require(s.quitState == expected, "quitState not as the first Escape press sets it");
        return frames < frameLimit;
    };

    const int status = RunIntro(platform, seed);
    Require(!platform.keyboardTaken && platform.keyboardReleases == 1, "keyboard not given back once");
    Require(!platform.frameHeld, "frame not released");
    if (platform.failGraphicsMode) {
        Require(status == kExitFailed && frames == 0, "no display: exit status 1 and no frame");
    } else if (platform.failFrameAllocation) {
        Require(status == kExitNoFrameBuffer && frames == 0, "no frame memory: exit status 203 and no frame");
    } else {
        Require(status == kExitOk, "exit status 0");
        const std::uint32_t expectedFrames =
            escapeFrame ? std::min(*escapeFrame + kCreditFrames - 1, frameLimit) : frameLimit;
        Require(frames == expectedFrames, "the run did not end 143 frames after Escape");
        Require(platform.text.cursorRow == 23 && platform.text.cursorColumn == 0, "cursor not at row 23, column 0");
    }
    return 0;
}
