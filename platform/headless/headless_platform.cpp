/*
 * Answers the platform's calls from plain memory: pictures, palette and text are copied into
 * members that can be read afterwards, and keys come from a script. framesShown, advanced by
 * CopyToDisplay, doubles as the clock for NextScanCode, so keys depend on frames shown and not on
 * elapsed time. The two fail flags make frame allocation or the mode switch report failure.
 */
#include "platform/headless/headless_platform.h"

#include <algorithm>

namespace intro {

void HeadlessPlatform::TakeKeyboard() { keyboardTaken = true; }

void HeadlessPlatform::ReleaseKeyboard() {
    keyboardTaken = false;
    ++keyboardReleases;
}

bool HeadlessPlatform::NextScanCode(std::uint8_t& code) {
    if (!keyboardTaken || nextKey_ >= keys.size()) return false;
    const std::uint64_t upcomingFrame = framesShown + 1;
    // With framesShown at 2 the upcoming frame is 3, so a key for frame 3 is due and one for frame
    // 4 waits. Only the next entry is examined: one listed out of order stays behind those before
    // it.
    if (std::max<std::uint64_t>(keys[nextKey_].beforeFrame, 1) > upcomingFrame) return false;
    code = keys[nextKey_++].code;
    return true;
}

std::uint8_t* HeadlessPlatform::AllocateFrame() {
    if (failFrameAllocation) return nullptr;
    std::uint8_t* pixels = Platform::AllocateFrame();
    heldPixels_ = pixels;
    frameHeld = pixels != nullptr;
    return pixels;
}

void HeadlessPlatform::ReleaseFrame(std::uint8_t* pixels) {
    if (pixels != heldPixels_) return;
    Platform::ReleaseFrame(pixels);
    heldPixels_ = nullptr;
    frameHeld = false;
}

bool HeadlessPlatform::EnterGraphicsMode() {
    if (failGraphicsMode) return false;
    mode = DisplayMode::Graphics;
    shown.fill(0);
    return true;
}

void HeadlessPlatform::LoadPalette(const Palette& p) { palette = p; }

void HeadlessPlatform::WaitForRefresh() { ++refreshes; }

void HeadlessPlatform::CopyToDisplay(std::span<const std::uint8_t, kFrameBytes> frame) {
    std::copy(frame.begin(), frame.end(), shown.begin());
    ++framesShown;
}

void HeadlessPlatform::EnterTextMode() {
    mode = DisplayMode::Text;
    palette.reset();
    text = TextScreen{};
}

void HeadlessPlatform::ShowTextScreen(const TextScreen& screen) { text = screen; }

void HeadlessPlatform::StartedUp(const Intro& intro) {
    if (onStartedUp) onStartedUp(intro);
}

bool HeadlessPlatform::FrameFinished(const Intro& intro) {
    return onFrameFinished ? onFrameFinished(intro) : true;
}

}  // namespace intro
