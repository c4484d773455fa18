// The intro in a web page: the frame on a canvas, then the text page drawn
// on it in the text mode with a transparent layer of its text over it,
// Escape from the page's key and pointer events (a key, a tap or a click).
#pragma once

#include <array>
#include <cstdint>

#include "display/text_mode.h"
#include "driver/platform.h"

namespace intro {

class WebPlatform final : public Platform {
public:
    WebPlatform();
    ~WebPlatform() override;
    WebPlatform(const WebPlatform&) = delete;
    WebPlatform& operator=(const WebPlatform&) = delete;

    void TakeKeyboard() override;
    void ReleaseKeyboard() override;
    bool NextScanCode(std::uint8_t& code) override;
    bool EnterGraphicsMode() override;
    void LoadPalette(const Palette& palette) override;
    // The browser's animation callbacks pace the frames; see web_main.cpp.
    void WaitForRefresh() override {}
    void CopyToDisplay(std::span<const std::uint8_t, kFrameBytes> frame) override;
    void EnterTextMode() override;
    // The text mode's picture and the text layer for selecting and copying.
    void ShowTextScreen(const TextScreen& screen) override;
    bool FrameFinished(const Intro& intro) override;

    // Draws the text mode again if the n-th refresh since it was entered
    // blinks differently from what the canvas shows.
    void ShowTextModeRefresh(std::uint64_t refresh);

private:
    // Colour index to the canvas's red, green, blue and alpha bytes.
    std::array<std::uint32_t, 256> rgbaOfIndex_{};
    // The canvas's pixels; the page's image data lies over this memory.
    std::array<std::uint32_t, kFrameBytes> rgba_{};
    TextScreen text_;
    std::array<std::uint8_t, kTextModeDots> textDots_{};
    // The canvas's pixels in the text mode, red, green, blue and alpha.
    std::array<std::uint8_t, kTextModeDots * 4> textRgba_{};
    TextModeBlink shownBlink_;
    std::uint32_t framesShown_ = 0;

    void DrawText(TextModeBlink blink);
};

}  // namespace intro
