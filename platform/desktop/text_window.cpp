// The end screen in the window: the text page as the text mode shows it,
// 720x400 dots on the 4:3 picture, the cursor blinking at the text mode's
// rates, until the viewer answers it.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

#include <SDL.h>

#include "data/builtin_font.h"
#include "display/text_colours.h"
#include "platform/desktop/display_server.h"
#include "platform/desktop/sdl_platform.h"
#include "platform/desktop/window_mode.h"

namespace intro {
namespace {

// The text mode on the standard display's 4:3 screen, in logical pixels.
constexpr int kTextLogicalWidth = kTextModeWidth;
constexpr int kTextLogicalHeight = kTextModeWidth * 3 / 4;

constexpr std::uint32_t Argb(const TextColour& c) {
    return 0xFF000000u | std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b;
}

// A modifier pressed alone is no answer: it may be the start of Alt+Enter.
bool IsModifier(SDL_Scancode key) { return key >= SDL_SCANCODE_LCTRL && key <= SDL_SCANCODE_RGUI; }

enum class Answer { None, Redraw, Done };

Answer AnswerOf(const SDL_Event& event, SDL_Window* window) {
    switch (event.type) {
        case SDL_QUIT:
        case SDL_MOUSEBUTTONDOWN: return Answer::Done;
        case SDL_KEYDOWN:
            if (IsFullscreenToggle(event)) {
                SetFullscreen(window, !IsFullscreen(window));
                return Answer::Redraw;
            }
            return event.key.repeat == 0 && !IsModifier(event.key.keysym.scancode) ? Answer::Done : Answer::None;
        case SDL_WINDOWEVENT: return Answer::Redraw;  // exposed, resized, shown: draw it again
        default: return Answer::None;
    }
}

}  // namespace

void SdlPlatform::ShowEndScreen() {
    if (window_ == nullptr) return;
    // Keys and clicks that came while the intro was ending answer nothing.
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_KEYDOWN, SDL_MOUSEWHEEL);
    std::vector<std::uint8_t> dots(kTextModeDots);
    const TextModeDots view(dots.data(), kTextModeDots);
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    TextModeBlink shown;
    bool redraw = true;
    bool answered = false;
    while (!answered && stopSignal_.load() == 0 && !connection_.lost) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
        const auto refresh = static_cast<std::uint64_t>(elapsed) * kTextModeRefreshRate / 1'000'000;
        const TextModeBlink blink = TextModeBlinkAt(refresh);
        if (redraw || blink.cursorShown != shown.cursorShown || blink.blinkingShown != shown.blinkingShown) {
            DrawTextMode(text_, BuiltInFont8x16(), blink, view);
            ShowTextDots(view);
            shown = blink;
            redraw = false;
        }
        SDL_Event event;
        while (!answered && SDL_PollEvent(&event) != 0) {
            const Answer answer = AnswerOf(event, window_);
            // A display server that went away makes SDL quit too.
            if (event.type == SDL_QUIT && DisplayConnectionBroken(window_)) connection_.lost = true;
            answered = answer == Answer::Done;
            redraw = redraw || answer == Answer::Redraw;
        }
        if (answered) break;
        // Ctrl+Z in the terminal still suspends the program with the
        // terminal given back; continued, the window is drawn again.
        redraw = host::FollowJobControl(terminal_) || redraw;
        // Sleeps until the next change of the cursor (every change of the
        // blinking cells is one too), 10 ms at most, so that events and stop
        // signals are taken soon. (SDL_WaitEventTimeout would wake itself
        // through an event sent to the window, which can reach the X server
        // after the window is gone and end the program with an X error.)
        const std::uint64_t next = (refresh / kCursorBlinkRefreshes + 1) * kCursorBlinkRefreshes;
        const auto dueMicroseconds = static_cast<std::int64_t>(next * 1'000'000 / kTextModeRefreshRate);
        SDL_Delay(static_cast<Uint32>(std::clamp<std::int64_t>((dueMicroseconds - elapsed) / 1000 + 1, 1, 10)));
    }
    RecordDisplayLoss();  // for main's report, when the connection broke meanwhile
    CloseWindow();
    host::GiveBackTerminal(terminal_);  // kept since the intro ended
}

void SdlPlatform::ShowTextDots(std::span<const std::uint8_t, kTextModeDots> dots) {
    if (renderer_ != nullptr) {
        if (textTexture_ == nullptr) {
            textTexture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                             kTextModeWidth, kTextModeHeight);
            if (textTexture_ == nullptr) return;
            SDL_RenderSetLogicalSize(renderer_, kTextLogicalWidth, kTextLogicalHeight);
        }
        void* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(textTexture_, nullptr, &pixels, &pitch) == 0) {
            for (int y = 0; y < kTextModeHeight; ++y) {
                auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(pixels) + y * pitch);
                const std::uint8_t* source = dots.data() + y * kTextModeWidth;
                for (int x = 0; x < kTextModeWidth; ++x) row[x] = Argb(kTextColours[source[x] & 0x0F]);
            }
            SDL_UnlockTexture(textTexture_);
        }
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        const SDL_Rect picture{0, 0, kTextLogicalWidth, kTextLogicalHeight};
        SDL_RenderCopy(renderer_, textTexture_, nullptr, &picture);
        SDL_RenderPresent(renderer_);
        return;
    }
    // Without a renderer: scaled into the window's own pixels, nearest
    // neighbour, black around the 4:3 picture, all of it each time (a few
    // times a second).
    WindowPixels target;
    if (!LockWindowPixels(target)) return;
    std::array<std::uint32_t, 16> colours{};
    for (std::size_t i = 0; i < colours.size(); ++i) {
        colours[i] = SDL_MapRGB(target.format, kTextColours[i].r, kTextColours[i].g, kTextColours[i].b);
    }
    const auto row = [&](int y) { return reinterpret_cast<std::uint32_t*>(target.pixels + y * target.pitch); };
    const std::uint32_t black = SDL_MapRGB(target.format, 0, 0, 0);
    for (int y = 0; y < target.height; ++y) std::fill_n(row(y), target.width, black);
    const PictureRect picture = FitPicture(target.width, target.height);
    std::vector<int> sourceColumn(static_cast<std::size_t>(picture.width));
    for (int x = 0; x < picture.width; ++x) sourceColumn[static_cast<std::size_t>(x)] = x * kTextModeWidth / picture.width;
    for (int y = 0; y < picture.height; ++y) {
        const std::uint8_t* source = dots.data() + (y * kTextModeHeight / picture.height) * kTextModeWidth;
        std::uint32_t* out = row(picture.y + y) + picture.x;
        for (int x = 0; x < picture.width; ++x) {
            out[x] = colours[source[sourceColumn[static_cast<std::size_t>(x)]] & 0x0F];
        }
    }
    const WindowArea whole{0, 0, target.width, target.height};
    ShowWindowPixels(target, {&whole, 1});
    windowPicture_.shownValid = false;  // the graphics scaler's notion of the window no longer holds
}

}  // namespace intro
