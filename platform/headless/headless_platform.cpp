#include "platform/headless/headless_platform.h"

#include <algorithm>
#include <chrono>

#include "data/builtin_font.h"

namespace intro {

HeadlessPlatform::HeadlessPlatform() : textPage(BlankTextPage()) {}

void HeadlessPlatform::TakeKeyboard() { keyboardTaken = true; }

void HeadlessPlatform::ReleaseKeyboard() {
    keyboardTaken = false;
    ++keyboardReleases;
}

bool HeadlessPlatform::NextScanCode(std::uint8_t& code) {
    if (!keyboardTaken || nextKey_ >= keys.size()) return false;
    const std::uint32_t upcomingFrame = framesShown + 1;
    if (std::max<std::uint32_t>(keys[nextKey_].beforeFrame, 1) > upcomingFrame) return false;
    code = keys[nextKey_++].code;
    return true;
}

std::uint64_t HeadlessPlatform::TimeOfDay() {
    if (seed) return *seed;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
}

std::uint8_t* HeadlessPlatform::AllocateFrame() {
    if (failFrameAllocation) return nullptr;
    frameMemory_ = std::make_unique<std::uint8_t[]>(kFrameBytes);
    frameHeld = true;
    return frameMemory_.get();
}

void HeadlessPlatform::ReleaseFrame(std::uint8_t* pixels) {
    if (pixels != frameMemory_.get()) return;
    frameMemory_.reset();
    frameHeld = false;
}

bool HeadlessPlatform::EnterGraphicsMode() {
    if (failGraphicsMode) return false;
    mode = DisplayMode::Graphics;
    shown.fill(0);
    return true;
}

const Font8x8& HeadlessPlatform::ReadFont8x8() { return BuiltInFont8x8(); }

void HeadlessPlatform::LoadPalette(const Palette& p) { palette = p; }

void HeadlessPlatform::WaitForRefresh() { ++refreshes; }

void HeadlessPlatform::CopyToDisplay(std::span<const std::uint8_t, kFrameBytes> frame) {
    std::copy(frame.begin(), frame.end(), shown.begin());
    ++framesShown;
}

void HeadlessPlatform::EnterTextMode() {
    mode = DisplayMode::Text;
    palette.reset();
    textPage = BlankTextPage();
    cursorRow = 0;
    cursorColumn = 0;
}

void HeadlessPlatform::PlaceCursor(int row, int column) {
    cursorRow = row;
    cursorColumn = column;
}

TextPage& HeadlessPlatform::TextPageCells() { return textPage; }

void HeadlessPlatform::StartedUp(const Intro& intro) {
    if (onStartedUp) onStartedUp(intro);
}

bool HeadlessPlatform::FrameFinished(const Intro& intro) {
    return onFrameFinished ? onFrameFinished(intro) : true;
}

}  // namespace intro
