// A platform with no hardware: the display is memory that keeps what was
// shown, key events are scripted by frame number.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "driver/platform.h"

namespace intro {

// A key event that arrives before the given frame (counted from 1), so the
// frame loop takes it at the top of that frame; 0 means during start-up.
struct ScriptedKey {
    std::uint32_t beforeFrame = 0;
    std::uint8_t code = 0;
};

enum class DisplayMode { Text, Graphics };

class HeadlessPlatform final : public Platform {
public:
    // Set before the run.
    std::vector<ScriptedKey> keys;  // in order of arrival
    bool failFrameAllocation = false;
    bool failGraphicsMode = false;
    std::function<void(const Intro&)> onStartedUp;
    std::function<bool(const Intro&)> onFrameFinished;

    // What the display and the keyboard went through.
    DisplayMode mode = DisplayMode::Text;
    std::optional<Palette> palette;
    alignas(64) std::array<std::uint8_t, kFrameBytes> shown{};  // the frame on the display
    std::uint64_t framesShown = 0;
    std::uint64_t refreshes = 0;
    TextScreen text;
    bool keyboardTaken = false;
    int keyboardReleases = 0;
    bool frameHeld = false;

    void TakeKeyboard() override;
    void ReleaseKeyboard() override;
    bool NextScanCode(std::uint8_t& code) override;
    std::uint8_t* AllocateFrame() override;
    void ReleaseFrame(std::uint8_t* pixels) override;
    bool EnterGraphicsMode() override;
    void LoadPalette(const Palette& p) override;
    void WaitForRefresh() override;
    void CopyToDisplay(std::span<const std::uint8_t, kFrameBytes> frame) override;
    void EnterTextMode() override;
    void ShowTextScreen(const TextScreen& screen) override;
    void StartedUp(const Intro& intro) override;
    bool FrameFinished(const Intro& intro) override;

private:
    std::size_t nextKey_ = 0;
    const std::uint8_t* heldPixels_ = nullptr;
};

}  // namespace intro
