#include "platform/web/web_platform.h"

#include "data/builtin_font.h"
#include "data/code_page_437.h"
#include "driver/escape_watcher.h"
#include "driver/intro.h"

// The page's side, in page_library.js.
extern "C" {
int intro_page_open_canvas(const std::uint32_t* rgba);
void intro_page_show_frame();
void intro_page_open_text_mode(const std::uint8_t* rgba);
void intro_page_show_text(const std::uint16_t* characters);
void intro_page_publish(std::uint32_t frames, int quitState);
void intro_page_take_keys(int taken);
int intro_page_next_key();  // 1 Escape pressed, 0 released, -1 none waits
}

namespace intro {
namespace {

// Red, green, blue and alpha in the byte order of the canvas's image data
// (WebAssembly is little-endian).
std::uint32_t Rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return r | static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(b) << 16 | 0xFF000000u;
}

// The text layer holds each cell's character as one UTF-16 unit: all of code
// page 437 lies below U+10000.
constexpr bool AllBelowPlaneOne() {
    for (char32_t c : kCp437ToUnicode) {
        if (c > 0xFFFF) return false;
    }
    return true;
}
static_assert(AllBelowPlaneOne());

}  // namespace

WebPlatform::WebPlatform() = default;

WebPlatform::~WebPlatform() { ReleaseKeyboard(); }

// The page queues Escape from the keyboard, a finger or the mouse; see
// page_script.js.
void WebPlatform::TakeKeyboard() { intro_page_take_keys(1); }

void WebPlatform::ReleaseKeyboard() { intro_page_take_keys(0); }

bool WebPlatform::NextScanCode(std::uint8_t& code) {
    const int next = intro_page_next_key();
    if (next < 0) return false;
    constexpr std::uint8_t kReleaseBit = 0x80;
    code = next == 1 ? kEscapePressCode : static_cast<std::uint8_t>(kEscapePressCode | kReleaseBit);
    return true;
}

bool WebPlatform::EnterGraphicsMode() {
    // The colour table before the palette is loaded, and past its 96
    // entries: black.
    rgbaOfIndex_.fill(Rgba(0, 0, 0));
    rgba_.fill(Rgba(0, 0, 0));
    if (intro_page_open_canvas(rgba_.data()) == 0) return false;
    intro_page_show_frame();
    return true;
}

void WebPlatform::LoadPalette(const Palette& palette) {
    for (std::size_t i = 0; i < kPaletteEntries; ++i) {
        rgbaOfIndex_[i] = Rgba(Widen6To8(palette[3 * i]), Widen6To8(palette[3 * i + 1]),
                               Widen6To8(palette[3 * i + 2]));
    }
}

void WebPlatform::CopyToDisplay(std::span<const std::uint8_t, kFrameBytes> frame) {
    for (std::size_t i = 0; i < kFrameBytes; ++i) rgba_[i] = rgbaOfIndex_[frame[i]];
    intro_page_show_frame();
}

void WebPlatform::EnterTextMode() {
    text_ = TextScreen{};
    intro_page_open_text_mode(textRgba_.data());
    DrawText(TextModeBlinkAt(0));
}

bool WebPlatform::FrameFinished(const Intro& intro) {
    ++framesShown_;
    intro_page_publish(framesShown_, static_cast<int>(intro.state.quitState));
    return true;
}

void WebPlatform::ShowTextScreen(const TextScreen& screen) {
    text_ = screen;
    std::array<std::uint16_t, kTextCells> characters;
    for (std::size_t i = 0; i < characters.size(); ++i) {
        characters[i] = static_cast<std::uint16_t>(kCp437ToUnicode[text_.page[2 * i]]);
    }
    intro_page_show_text(characters.data());
    DrawText(shownBlink_);
}

void WebPlatform::ShowTextModeRefresh(std::uint64_t refresh) {
    const TextModeBlink blink = TextModeBlinkAt(refresh);
    if (blink.cursorShown != shownBlink_.cursorShown || blink.blinkingShown != shownBlink_.blinkingShown) {
        DrawText(blink);
    }
}

void WebPlatform::DrawText(TextModeBlink blink) {
    DrawTextMode(text_, BuiltInFont8x16(), blink, textDots_);
    ColourTextModeDots(textDots_, textRgba_, 4);
    shownBlink_ = blink;
    intro_page_show_frame();
}

}  // namespace intro
