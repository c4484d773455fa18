// The intro on a desktop: the frame in an SDL window at 70 frames a second,
// Escape read from the window's key events, the text page kept in memory
// for the terminal to show once the window has closed, or shown in the
// window itself in the text mode.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "display/text_mode.h"
#include "driver/platform.h"
#include "platform/desktop/display_server.h"
#include "platform/desktop/display_watchdog.h"
#include "platform/desktop/foreign_window.h"
#include "platform/host/frame_pacer.h"
#include "platform/desktop/frame_scaler.h"
#include "platform/host/host.h"
#include "platform/desktop/monitor_pacing.h"
#include "platform/desktop/options.h"
#include "platform/desktop/shared_image.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Rect;
struct SDL_PixelFormat;
struct SDL_Surface;

namespace intro {

inline constexpr const char* kWindowTitle = "7k7 bulletin board";
inline constexpr int kDefaultWindowWidth = 960;
inline constexpr int kDefaultWindowHeight = 720;

// The palette's 6-bit components widened to 8 bits as the recorder's
// pictures have them (63 becomes 255), as opaque 0xAARRGGBB; entries 96 to
// 255, which nothing draws with, are black.
std::array<std::uint32_t, 256> WidenPalette(const Palette& palette);

class SdlPlatform final : public Platform {
public:
    // stopSignal: set by a signal handler to the signal that asks the run to
    // end; 0 while none has come. options: how to show the intro.
    // endScreenInWindow: the window stays open after the intro, for
    // ShowEndScreen.
    SdlPlatform(const std::atomic<int>& stopSignal, const DesktopOptions& options, bool endScreenInWindow);
    ~SdlPlatform() override;
    SdlPlatform(const SdlPlatform&) = delete;
    SdlPlatform& operator=(const SdlPlatform&) = delete;

    // Why EnterGraphicsMode failed, in SDL's words.
    const std::string& DisplayError() const { return displayError_; }
    // EnterGraphicsMode failed because the screensaver's window (of
    // --window-id or $XSCREENSAVER_WINDOW) does not exist (Missing) or
    // cannot be drawn on (InputOnlyClass); Drawable otherwise.
    ForeignWindow UnusableWindow() const { return unusableWindow_; }

    // The display lost while the intro played: the connection to its
    // server broke, or was cut because the server stopped answering.
    struct DisplayLoss {
        bool stoppedAnswering = false;
        int stopSignal = 0;  // the stop signal that had come before, 0 if none
    };
    const std::optional<DisplayLoss>& LostDisplay() const { return displayLoss_; }
    // The text screen the intro handed over at its end (the blank text
    // mode's before), for the terminal: its cursor is to come back on the
    // cursor's row, under the rows above it.
    const TextScreen& TextScreenShown() const { return text_; }

    // Once the intro has ended: shows the text page in the window as the
    // text mode shows it, the cursor blinking, until a key (other than a
    // modifier alone or Alt+Enter), a mouse click, the close button or a
    // stop signal; then closes the window and gives the starting terminal
    // back, which the window kept meanwhile (its echo off, Ctrl+Z followed).
    // Does nothing when the window was closed already (the intro was closed
    // or stopped). In text_window.cpp.
    void ShowEndScreen();

    void TakeKeyboard() override;
    void ReleaseKeyboard() override;
    bool NextScanCode(std::uint8_t& code) override;
    bool EnterGraphicsMode() override;
    void LoadPalette(const Palette& palette) override;
    void WaitForRefresh() override;
    void CopyToDisplay(std::span<const std::uint8_t, kFrameBytes> frame) override;
    void EnterTextMode() override;
    void ShowTextScreen(const TextScreen& screen) override;
    bool FrameFinished(const Intro& intro) override;

private:
    SDL_Window* OpenWindow();
    bool OpenRenderer(std::uint32_t flags);
    void MeasureMonitor();
    void ShowOnRenderer(std::span<const std::uint8_t, kFrameBytes> frame);
    void ShowOnWindowPixels(std::span<const std::uint8_t, kFrameBytes> frame);
    // The window's own pixels, ready to be drawn on: the shared image's,
    // or SDL's window surface's (locked, when it must be) where there is
    // none or it can no longer be made. `format` maps colours into them.
    struct WindowPixels {
        std::uint8_t* pixels = nullptr;
        int pitch = 0;
        int width = 0;
        int height = 0;
        const SDL_PixelFormat* format = nullptr;
        SDL_Surface* surface = nullptr;  // null on the shared image
    };
    bool LockWindowPixels(WindowPixels& target);
    // Puts these areas of the pixels on the screen, the surface unlocked.
    void ShowWindowPixels(const WindowPixels& target, std::span<const WindowArea> areas);
    void CloseWindow();
    // Once the connection is found lost: how, for LostDisplay.
    void RecordDisplayLoss();
    void ShowTextDots(std::span<const std::uint8_t, kTextModeDots> dots);

    const std::atomic<int>& stopSignal_;
    const DesktopOptions options_;
    const bool endScreenInWindow_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    SDL_Texture* textTexture_ = nullptr;  // the text mode's dots, made when first shown
    std::string displayError_;
    // Without a graphics processor the frame is scaled straight into the
    // window's own pixels (renderer_ stays null): on X11 those the server
    // shares (sharedImage_), otherwise SDL's window surface.
    WindowPicture windowPicture_;
    SharedImageHandle sharedImage_;
    SDL_PixelFormat* sharedFormat_ = nullptr;  // the shared image's pixels, 0x00RRGGBB
    const void* pixelsShown_ = nullptr;        // the window pixels windowPicture_ is drawn on
    std::uint32_t pixelsFormat_ = 0;           // the format pixelColours_ are for
    std::array<std::uint32_t, 256> pixelColours_{};
    std::vector<WindowArea> changedAreas_;
    std::vector<SDL_Rect> changedRects_;
    std::array<std::uint32_t, 256> colours_{};
    FramePacer pacer_;
    MonitorRefresh monitor_;
    bool presentsInStep_ = false;  // the renderer's presents wait for the monitor's refresh
    bool keyboardTaken_ = false;
    bool eventsPumped_ = false;
    bool closeRequested_ = false;
    ForeignWindow unusableWindow_ = ForeignWindow::Drawable;
    bool windowGone_ = false;  // the screensaver's window was destroyed by its owner
    host::StartingTerminal terminal_;
    DisplayConnection connection_;
    std::optional<DisplayWatchdog> watchdog_;
    std::optional<DisplayLoss> displayLoss_;
    TextScreen text_;
};

}  // namespace intro
