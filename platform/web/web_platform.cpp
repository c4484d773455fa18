#include "platform/web/web_platform.h"

#include <emscripten/html5.h>

#include <cstring>
#include <new>

#include "data/builtin_font.h"
#include "data/code_page_437.h"
#include "display/text_colours.h"
#include "driver/escape_watcher.h"
#include "driver/intro.h"

// The page's side, in page_library.js.
extern "C" {
int intro_page_open_canvas(const std::uint32_t* rgba);
void intro_page_show_frame();
void intro_page_show_text(const std::uint32_t* cells, const std::uint8_t* colours);
void intro_page_place_cursor(int row, int column);
void intro_page_publish(std::uint32_t frames, int quitState);
}

namespace intro {
namespace {

constexpr std::uint8_t kReleaseBit = 0x80;

// Red, green, blue and alpha in the byte order of the canvas's image data
// (WebAssembly is little-endian).
std::uint32_t Rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return r | static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(b) << 16 | 0xFF000000u;
}

// Only Escape is taken from the browser; every other key, with its
// shortcuts, stays the browser's.
EM_BOOL OnKeyEvent(int eventType, const EmscriptenKeyboardEvent* event, void* platform) {
    if (std::strcmp(event->key, "Escape") != 0) return EM_FALSE;
    const bool press = eventType == EMSCRIPTEN_EVENT_KEYDOWN;  // repeats too
    static_cast<WebPlatform*>(platform)->QueueScanCode(
        press ? kEscapePressCode : static_cast<std::uint8_t>(kEscapePressCode | kReleaseBit));
    return EM_TRUE;
}

// A cell as the page draws it: the character's code point (all of code page
// 437 lies below U+10000) in bits 0-15, the foreground in 16-19, the
// background in 20-22, blink in 23.
std::uint32_t PackCell(std::uint8_t character, std::uint8_t attribute) {
    return static_cast<std::uint32_t>(kCp437ToUnicode[character]) |
           static_cast<std::uint32_t>(attribute) << 16;
}

constexpr bool AllBelowPlaneOne() {
    for (char32_t c : kCp437ToUnicode) {
        if (c > 0xFFFF) return false;
    }
    return true;
}
static_assert(AllBelowPlaneOne());

// The page reads the sixteen colours as 48 bytes, red, green, blue each.
static_assert(sizeof(TextColour) == 3);

}  // namespace

WebPlatform::WebPlatform() : textPage_(BlankTextPage()) {}

WebPlatform::~WebPlatform() { ReleaseKeyboard(); }

void WebPlatform::TakeKeyboard() {
    keysHead_ = 0;
    keysCount_ = 0;
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, EM_TRUE, OnKeyEvent);
    emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, EM_TRUE, OnKeyEvent);
    keyboardTaken_ = true;
}

void WebPlatform::ReleaseKeyboard() {
    if (!keyboardTaken_) return;
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, nullptr);
    emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, nullptr);
    keyboardTaken_ = false;
}

void WebPlatform::QueueScanCode(std::uint8_t code) {
    if (!keyboardTaken_ || keysCount_ == keys_.size()) return;
    keys_[(keysHead_ + keysCount_) % keys_.size()] = code;
    ++keysCount_;
}

bool WebPlatform::NextScanCode(std::uint8_t& code) {
    if (keysCount_ == 0) return false;
    code = keys_[keysHead_];
    keysHead_ = (keysHead_ + 1) % keys_.size();
    --keysCount_;
    return true;
}

std::uint64_t WebPlatform::TimeOfDay() {
    return seed ? *seed : WallClockMicroseconds();
}

std::uint8_t* WebPlatform::AllocateFrame() {
    frameMemory_.reset(new (std::nothrow) std::uint8_t[kFrameBytes]);
    return frameMemory_.get();
}

void WebPlatform::ReleaseFrame(std::uint8_t* pixels) {
    if (pixels == frameMemory_.get()) frameMemory_.reset();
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

const Font8x8& WebPlatform::ReadFont8x8() { return BuiltInFont8x8(); }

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
    textPage_ = BlankTextPage();
    ShowTextPage();
    PlaceCursor(0, 0);
}

void WebPlatform::PlaceCursor(int row, int column) { intro_page_place_cursor(row, column); }

TextPage& WebPlatform::TextPageCells() { return textPage_; }

bool WebPlatform::FrameFinished(const Intro& intro) {
    ++framesShown_;
    intro_page_publish(framesShown_, static_cast<int>(intro.state.quitState));
    return true;
}

void WebPlatform::ShowTextPage() {
    std::array<std::uint32_t, kTextCells> cells;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        cells[i] = PackCell(textPage_[2 * i], textPage_[2 * i + 1]);
    }
    intro_page_show_text(cells.data(), reinterpret_cast<const std::uint8_t*>(kTextColours.data()));
}

}  // namespace intro
