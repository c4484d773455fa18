#include "platform/desktop/sdl_platform.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

#include <SDL.h>

#include "logo/logo_icon.h"
#include "platform/desktop/foreign_window.h"
#include "platform/desktop/software_renderer.h"
#include "platform/desktop/video_drivers.h"
#include "platform/desktop/window_mode.h"

namespace intro {
namespace {

#ifdef _WIN32
// On Windows the window shows the program's own icon, which SDL gives the
// window's class from intro.exe's resources at the sizes Windows asks for
// (16 and 32 pixels at 100 %); the program is aware of each monitor's
// scaling (its manifest), so the window is made as large as 960x720 looks
// at 100 % on the display's scaling, as far as the display's usable area
// holds it, and the frame is scaled into those pixels (nearest neighbour)
// instead of Windows stretching a small window's picture.
void ScaleToDisplay(int& width, int& height) {
    float dpi = 0;
    SDL_Rect usable{};
    if (SDL_GetDisplayDPI(0, &dpi, nullptr, nullptr) != 0 || dpi <= 96) return;
    double scale = dpi / 96.0;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
        scale = std::min({scale, static_cast<double>(usable.w) / width, static_cast<double>(usable.h) / height});
    }
    if (scale <= 1) return;
    width = static_cast<int>(std::lround(width * scale));
    height = static_cast<int>(std::lround(height * scale));
}
#else
// The window's own icon, for window managers and task bars that read only
// the window's (_NET_WM_ICON on X): the logo of the icon theme's files, at
// the size of its 64x64 one. Only the intro's own window gets it: a
// screensaver's window belongs to another program.
constexpr int kWindowIconSize = 64;

void SetLogoIcon(SDL_Window* window) {
    RgbaImage icon = ScaleIcon(LogoPicture(), kWindowIconSize);
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(icon.rgba.data(), icon.width, icon.height, 32,
                                                              icon.width * 4, SDL_PIXELFORMAT_RGBA32);
    if (surface == nullptr) return;  // the window goes without: nothing else depends on it
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
}
#endif

// The drivers SDL is to try; empty when SDL_VIDEODRIVER names only ones
// that show nothing.
std::string VisibleVideoDrivers() {
    const bool waylandReachable = SDL_getenv("WAYLAND_DISPLAY") != nullptr || SDL_getenv("WAYLAND_SOCKET") != nullptr ||
                                  SDL_getenv("XDG_RUNTIME_DIR") != nullptr;
    std::vector<std::string_view> available;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) available.emplace_back(SDL_GetVideoDriver(i));
    const char* requested = SDL_getenv("SDL_VIDEODRIVER");
    return ChooseVideoDrivers(requested != nullptr ? requested : "", available, waylandReachable);
}

}  // namespace

std::array<std::uint32_t, 256> WidenPalette(const Palette& palette) {
    std::array<std::uint32_t, 256> colours{};
    colours.fill(0xFF000000u);
    for (std::size_t i = 0; i < kPaletteEntries; ++i) {
        auto widen = [](std::uint8_t c) { return std::uint32_t{Widen6To8(c)}; };
        colours[i] = 0xFF000000u | widen(palette[3 * i]) << 16 | widen(palette[3 * i + 1]) << 8 |
                     widen(palette[3 * i + 2]);
    }
    return colours;
}

SdlPlatform::SdlPlatform(const std::atomic<int>& stopSignal, const DesktopOptions& options, bool endScreenInWindow)
    : stopSignal_(stopSignal), options_(options), endScreenInWindow_(endScreenInWindow) {}

SdlPlatform::~SdlPlatform() { CloseWindow(); }

// The keys come from the window. The starting terminal's echo is turned off
// meanwhile, so that keys typed there do not scribble over the screen the
// intro leaves in it; what they typed is thrown away when it is given back.
// That happens once the window is open (the driver takes the keyboard
// first): a display that cannot be opened leaves the terminal as it was.
void SdlPlatform::TakeKeyboard() {
    // A screensaver takes no keys: its owner ends it with a signal.
    if (options_.screensaver) return;
    keyboardTaken_ = true;
    if (window_ != nullptr) host::TakeTerminal(terminal_);
}

void SdlPlatform::ReleaseKeyboard() {
    if (options_.screensaver) return;
    keyboardTaken_ = false;
    // A window left open for the end screen keeps the terminal's echo off
    // until it closes too (ShowEndScreen gives the terminal back).
    if (window_ == nullptr) host::GiveBackTerminal(terminal_);
}

// Called at the top of every frame until it returns false: the first call
// of a frame takes in what the window system has sent, and the events are
// then handed over in order of arrival.
bool SdlPlatform::NextScanCode(std::uint8_t& code) {
    if (window_ == nullptr) return false;
    if (!eventsPumped_) {
        SDL_PumpEvents();
        eventsPumped_ = true;
    }
    SDL_Event event;
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
        if (event.type == SDL_QUIT) {
            // A Wayland compositor that goes away also makes SDL quit.
            if (DisplayConnectionBroken(window_)) connection_.lost = true;
            else closeRequested_ = true;
        } else if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_EXPOSED) {
            windowPicture_.shownValid = false;  // the window system lost what it showed
        } else if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED) {
            if (renderer_ != nullptr) MeasureMonitor();
        } else if (ForeignWindowDestroyed(event, window_)) {
            windowGone_ = true;  // its owner is done with the screensaver
        } else if (IsFullscreenToggle(event) && !options_.screensaver) {
            SetFullscreen(window_, !IsFullscreen(window_));
        } else if ((event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) &&
                   event.key.keysym.scancode == SDL_SCANCODE_ESCAPE && keyboardTaken_) {
            // Auto-repeats arrive as further presses, as the PC keyboard sends them.
            code = event.type == SDL_KEYDOWN ? 0x01 : 0x81;
            return true;
        }
        // Every other event, every other key included, is dropped here.
    }
    return false;
}

bool SdlPlatform::EnterGraphicsMode() {
    // SIGINT and SIGTERM are the program's own business, not SDL's.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");  // nearest neighbour: crisp pixels
    // The window's own pixels, when used, are a plain shared image, not a
    // texture on some renderer.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Over SDL_VIDEODRIVER too, which SDL would otherwise take as it is.
    const std::string drivers = VisibleVideoDrivers();
    if (drivers.empty()) {
        displayError_ = "SDL_VIDEODRIVER names only video drivers that show nothing";
        return false;
    }
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, drivers.c_str(), SDL_HINT_OVERRIDE);
    watchdog_.emplace(stopSignal_);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
#ifdef _WIN32
        // SDL finds no display when Windows (Wine) has none to give.
        displayError_ = host::NoWindowReason();
#else
        displayError_ = SDL_GetError();
#endif
        watchdog_.reset();
        return false;
    }
    window_ = OpenWindow();
    if (window_ != nullptr) WatchDisplayConnection(window_, connection_);
    // A graphics processor scales and presents the frame for almost nothing.
    // Without one (a rasteriser in software, a virtual X server) scaling
    // straight into the window's pixels costs the least; SDL's software
    // renderer serves windows whose pixels are not 32 bits. An accelerated
    // renderer is tried only where a graphics processor may be, or where
    // the environment names one (SDL_RENDER_DRIVER).
    const bool rendererAsked = SDL_GetHint(SDL_HINT_RENDER_DRIVER) != nullptr;
    bool ready = window_ != nullptr &&
                 (rendererAsked || (host::GraphicsProcessorReachable() && DisplayReachesGraphicsProcessor(window_))) &&
                 OpenRenderer(SDL_RENDERER_ACCELERATED);
    if (window_ != nullptr && !ready) {
        sharedImage_ = OpenSharedImage(window_);
        if (sharedImage_ != nullptr) sharedFormat_ = SDL_AllocFormat(SDL_PIXELFORMAT_RGB888);
        if (sharedFormat_ == nullptr) sharedImage_.reset();
        const SDL_Surface* surface = sharedImage_ != nullptr ? nullptr : SDL_GetWindowSurface(window_);
        ready = sharedImage_ != nullptr || (surface != nullptr && surface->format->BytesPerPixel == 4) ||
                OpenRenderer(SDL_RENDERER_SOFTWARE);
    }
    if (!ready) {
        displayError_ = SDL_GetError();
        CloseWindow();
        return false;
    }
    SDL_StopTextInput();
    if (!options_.screensaver) SDL_RaiseWindow(window_);
    // The display starts black: a frame of colour 0 before any palette.
    const std::array<std::uint8_t, kFrameBytes> black{};
    CopyToDisplay(black);
    watchdog_->WatchRun(connection_.socket);
    if (keyboardTaken_) host::TakeTerminal(terminal_);
    return true;
}

// The intro's own window; as a screensaver, the window it was given or the
// root window, whose owner decides its size and when it goes.
SDL_Window* SdlPlatform::OpenWindow() {
    if (!options_.screensaver) {
        int width = kDefaultWindowWidth;
        int height = kDefaultWindowHeight;
#ifdef _WIN32
        ScaleToDisplay(width, height);
#endif
        SDL_Window* window = SDL_CreateWindow(kWindowTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                              height, SDL_WINDOW_RESIZABLE);
#ifdef _WIN32
        // SDL's reason would end in a stale error of some earlier call.
        if (window == nullptr) SDL_SetError("%s", host::NoWindowReason().c_str());
        if (window == nullptr) return nullptr;
#else
        if (window == nullptr) return nullptr;
        SetLogoIcon(window);
#endif
        if (options_.fullscreen) SetFullscreen(window, true);
        return window;
    }
    const std::optional<std::uint64_t> id = options_.windowId ? options_.windowId : RootWindowId();
    if (!id) {
        SDL_SetError("no root window to draw on");
        return nullptr;
    }
    ToleratePassingWindows();
    if (options_.windowId) {
        if (const ForeignWindow found = ExamineWindow(*id); found != ForeignWindow::Drawable) {
            unusableWindow_ = found;
            return nullptr;
        }
    }
    SDL_Window* window = SDL_CreateWindowFrom(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(*id)));
    // The root window never goes; a window of another program may go at
    // any time, which ends the run.
    if (window != nullptr && options_.windowId && !WatchForeignWindow(window)) windowGone_ = true;
    return window;
}

bool SdlPlatform::OpenRenderer(std::uint32_t flags) {
    renderer_ = SDL_CreateRenderer(window_, -1, flags);
    if (renderer_ == nullptr) return false;
    // Without a renderer the frame goes to the window's pixels, or nowhere.
    auto giveUp = [this] {
        if (texture_ != nullptr) SDL_DestroyTexture(texture_);
        SDL_DestroyRenderer(renderer_);
        texture_ = nullptr;
        renderer_ = nullptr;
        return false;
    };
    if ((flags & SDL_RENDERER_ACCELERATED) && RendersInSoftware(renderer_)) return giveUp();
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, kFrameWidth,
                                 kFrameHeight);
    if (texture_ == nullptr) return giveUp();
    // In step with the monitor's refresh no present tears; which frames
    // are presented then is monitor_pacing's choice, so that a monitor
    // slower than 70 Hz cannot slow the intro down.
    presentsInStep_ = false;
    SDL_RendererInfo info{};
    if (options_.vsync && SDL_RenderSetVSync(renderer_, 1) == 0 && SDL_GetRendererInfo(renderer_, &info) == 0) {
        presentsInStep_ = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
    }
    if (!presentsInStep_) SDL_RenderSetVSync(renderer_, 0);
    MeasureMonitor();
    return true;
}

void SdlPlatform::MeasureMonitor() {
    SDL_DisplayMode mode;
    const int display = SDL_GetWindowDisplayIndex(window_);
    const bool known = display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0;
    SetRefreshRate(monitor_, known ? mode.refresh_rate : 0);
}


void SdlPlatform::LoadPalette(const Palette& palette) {
    colours_ = WidenPalette(palette);
    pixelsFormat_ = 0;  // the window's colours are to be mapped anew
}

void SdlPlatform::WaitForRefresh() { WaitForNextRefresh(pacer_); }

void SdlPlatform::CopyToDisplay(std::span<const std::uint8_t, kFrameBytes> frame) {
    if (renderer_ != nullptr) ShowOnRenderer(frame);
    else if (window_ != nullptr) ShowOnWindowPixels(frame);
}

void SdlPlatform::ShowOnRenderer(std::span<const std::uint8_t, kFrameBytes> frame) {
    // A frame that no refresh would show before the next one is due is not
    // presented at all: the wait for the refresh would make the next late.
    if (presentsInStep_ && pacer_.started &&
        !RefreshComesBefore(monitor_, FramePacer::Clock::now(), FollowingRefresh(pacer_))) {
        return;
    }
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) == 0) {
        for (int y = 0; y < kFrameHeight; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(pixels) + y * pitch);
            const std::uint8_t* source = frame.data() + y * kFrameWidth;
            for (int x = 0; x < kFrameWidth; ++x) row[x] = colours_[source[x]];
        }
        SDL_UnlockTexture(texture_);
    }
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);  // the bars around the picture
    int width = 0;
    int height = 0;
    SDL_GetRendererOutputSize(renderer_, &width, &height);
    const PictureRect p = FitPicture(width, height, options_.shape);
    const SDL_Rect picture{p.x, p.y, p.width, p.height};
    SDL_RenderCopy(renderer_, texture_, nullptr, &picture);
    SDL_RenderPresent(renderer_);
    if (presentsInStep_) NoteRefresh(monitor_, FramePacer::Clock::now());
}

bool SdlPlatform::LockWindowPixels(WindowPixels& target) {
    if (sharedImage_ != nullptr) {
        int width = 0;
        int height = 0;
        SDL_GetWindowSize(window_, &width, &height);
        const SharedPixels shared = SharedImagePixels(*sharedImage_, width, height);
        if (shared.pixels != nullptr) {
            target = {shared.pixels, shared.pitch, shared.width, shared.height, sharedFormat_, nullptr};
            return true;
        }
        if (!SharedImageCopied(*sharedImage_)) {
            connection_.lost = true;
            return false;
        }
        sharedImage_.reset();  // SDL's window surface from now on
    }
    // Asked for every time: a resized window has a new surface.
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr || surface->format->BytesPerPixel != 4) return false;
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
    target = {static_cast<std::uint8_t*>(surface->pixels), surface->pitch, surface->w, surface->h, surface->format,
              surface};
    return true;
}

void SdlPlatform::ShowWindowPixels(const WindowPixels& target, std::span<const WindowArea> areas) {
    if (target.surface == nullptr) {
        PutSharedImage(*sharedImage_, areas);
        return;
    }
    if (SDL_MUSTLOCK(target.surface)) SDL_UnlockSurface(target.surface);
    changedRects_.clear();
    for (const WindowArea& a : areas) changedRects_.push_back({a.left, a.top, a.right - a.left, a.bottom - a.top});
    if (!changedRects_.empty()) {
        SDL_UpdateWindowSurfaceRects(window_, changedRects_.data(), static_cast<int>(changedRects_.size()));
    }
}

void SdlPlatform::ShowOnWindowPixels(std::span<const std::uint8_t, kFrameBytes> frame) {
    WindowPixels target;
    if (!LockWindowPixels(target)) return;
    if (target.pixels != pixelsShown_) {
        pixelsShown_ = target.pixels;
        windowPicture_.shownValid = false;
    }
    if (target.format->format != pixelsFormat_) {
        pixelsFormat_ = target.format->format;
        for (std::size_t i = 0; i < pixelColours_.size(); ++i) {
            const std::uint32_t c = colours_[i];
            pixelColours_[i] = SDL_MapRGB(target.format, (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
        }
        windowPicture_.shownValid = false;
    }
    FitWindow(windowPicture_, target.width, target.height, options_.shape);
    ScaleFrame(frame, pixelColours_, SDL_MapRGB(target.format, 0, 0, 0), windowPicture_, target.pixels, target.pitch,
               changedAreas_);
    ShowWindowPixels(target, changedAreas_);
}

// The window closes here unless it is to show the end screen; a window
// whose close button was pressed, a run asked to stop or a display lost
// closes all the same.
void SdlPlatform::EnterTextMode() {
    if (!endScreenInWindow_ || closeRequested_ || connection_.lost || stopSignal_.load() != 0) CloseWindow();
    text_ = TextScreen{};
}

void SdlPlatform::ShowTextScreen(const TextScreen& screen) { text_ = screen; }

bool SdlPlatform::FrameFinished(const Intro&) {
    eventsPumped_ = false;
    if (keyboardTaken_) host::FollowJobControl(terminal_);
    RecordDisplayLoss();
    return !closeRequested_ && !windowGone_ && !connection_.lost && stopSignal_.load() == 0;
}

void SdlPlatform::RecordDisplayLoss() {
    if (connection_.lost && !displayLoss_) {
        displayLoss_ = DisplayLoss{watchdog_ && watchdog_->CutConnection(), stopSignal_.load()};
    }
}

void SdlPlatform::CloseWindow() {
    if (window_ == nullptr && !SDL_WasInit(SDL_INIT_VIDEO)) return;
    pixelsShown_ = nullptr;
    pixelsFormat_ = 0;
    // The server's copy of the last frame is waited for first, where a
    // server gone (or cut off, no longer answering) also shows.
    if (sharedImage_ != nullptr && !SharedImageCopied(*sharedImage_)) connection_.lost = true;
    sharedImage_.reset();  // before the window, and the connection, go
    if (sharedFormat_ != nullptr) SDL_FreeFormat(sharedFormat_);
    sharedFormat_ = nullptr;
    // Without its server SDL would wait for good for the window to go: it
    // is left to the end of the process.
    if (!connection_.lost) {
        HandleOutstandingXErrors(window_);
        if (texture_ != nullptr) SDL_DestroyTexture(texture_);
        if (textTexture_ != nullptr) SDL_DestroyTexture(textTexture_);
        if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
        if (window_ != nullptr) SDL_DestroyWindow(window_);
    }
    texture_ = nullptr;
    textTexture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    if (!connection_.lost) SDL_Quit();
    // The connection may also break (or be cut) while the window goes.
    RecordDisplayLoss();
    // The watch ends once the window is gone, which needs the server too.
    watchdog_.reset();
}

}  // namespace intro
