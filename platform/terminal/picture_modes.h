// Every picture mode as one row: its name, how it fits the frame to the
// terminal, its encoder, what it sends when the picture goes away, and the
// end screen it leaves. The terminal platform takes its row once, when the
// mode is chosen; the options and their usage take the names from here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "display/surface.h"
#include "endscreen/terminal_text.h"
#include "platform/terminal/connection.h"
#include "platform/terminal/graphics_encoders.h"
#include "platform/terminal/half_blocks.h"
#include "platform/terminal/picture_fit.h"
#include "platform/terminal/picture_mode.h"
#include "platform/host/program_text.h"

namespace intro {

// What a mode's encoder works from and keeps between frames, for one terminal.
struct PictureState {
    PictureFit fit;
    Palette palette{};
    std::array<std::uint32_t, 256> rgb{};  // the palette as 0xRRGGBB
    HalfBlockScreen halfBlocks;
    SixelScreen sixel;
};

// Appends what shows `frame` where the fit put it (nothing when the terminal
// shows it already).
using PictureEncoder = void (*)(std::span<const std::uint8_t, kFrameBytes> frame, PictureState& state,
                                std::string& out);
using PictureFitter = PictureFit (*)(const TerminalSize& usable);

void EncodeHalfBlockPicture(std::span<const std::uint8_t, kFrameBytes> frame, PictureState& state, std::string& out);
void EncodeSixelPicture(std::span<const std::uint8_t, kFrameBytes> frame, PictureState& state, std::string& out);
void EncodeKittyPicture(std::span<const std::uint8_t, kFrameBytes> frame, PictureState& state, std::string& out);

struct PictureModeRow {
    PictureMode mode;
    std::string_view name;  // as the options take it
    PictureFitter fit;
    PictureEncoder encode;
    // Sent whenever the picture goes away: refitted, suspended or left.
    std::string_view leave;
    // Where a frame may be cut short when the picture is left.
    FrameCut cut;
    // The characters of the picture and the end screen, unless the terminal
    // shows that it draws 8-bit ones (ChooseCharacters), and the end
    // screen's colours for a caller (a local terminal's are the environment's).
    TerminalCharacters characters;
    TerminalColours callerColours;
    // The longest a cell's sequence can be (a cursor move, both colours and
    // the half block); 0 where the picture is an image, not cells.
    std::size_t cellBytes;
};

// Deletes every kitty image, so that none stays over the text.
inline constexpr std::string_view kKittyDelete = "\x1b_Ga=d,d=A,q=2\x1b\\";

// Half blocks: before any sequence, each of which begins with ESC (the
// blocks between them are whole characters). Sixel: before a colour's
// definition or choice, a repeat, a return to the band's start or its end,
// or between two sixel characters of its data, the image then ended there.
// A kitty image goes out whole.
inline constexpr FrameCut kHalfBlockCut{"\x1b", "", ""};
inline constexpr FrameCut kSixelCut{"#!$-", "", "\x1b\\", true};

// A cell's longest sequence: a cursor move (ESC [ row ; column H, up to
// 1,000 each), the colours (ESC [ 38;2;R;G;B ; 48;2;R;G;B m, or 38;5;N and
// 48;5;N, or a 16-colour pair with bold and blink) and a half block of up
// to 3 bytes of UTF-8.
inline constexpr std::size_t kCursorMoveBytes = 12;
inline constexpr std::size_t kTrueColourCellBytes = kCursorMoveBytes + 39 + 3;
inline constexpr std::size_t k256CellBytes = kCursorMoveBytes + 20 + 3;
inline constexpr std::size_t k16CellBytes = kCursorMoveBytes + 14 + 3;

// From the richest to the plainest, in the order of PictureMode.
inline constexpr std::array kPictureModes{
    PictureModeRow{PictureMode::Sixel, "sixel", FitSixelImage, EncodeSixelPicture, "", kSixelCut, TerminalCharacters::Utf8,
                   TerminalColours::Basic16, 0},
    PictureModeRow{PictureMode::Kitty, "kitty", FitToCells, EncodeKittyPicture, kKittyDelete, {}, TerminalCharacters::Utf8,
                   TerminalColours::Basic16, 0},
    PictureModeRow{PictureMode::TrueColour, "truecolor", FitToCells, EncodeHalfBlockPicture, "", kHalfBlockCut,
                   TerminalCharacters::Utf8, TerminalColours::TrueColour, kTrueColourCellBytes},
    PictureModeRow{PictureMode::Colours256, "256", FitToCells, EncodeHalfBlockPicture, "", kHalfBlockCut, TerminalCharacters::Utf8,
                   TerminalColours::Basic16, k256CellBytes},
    PictureModeRow{PictureMode::Colours16, "16", FitToCells, EncodeHalfBlockPicture, "", kHalfBlockCut, TerminalCharacters::Utf8,
                   TerminalColours::Basic16, k16CellBytes},
    PictureModeRow{PictureMode::Cp437, "cp437", FitToBbsScreen, EncodeHalfBlockPicture, "", kHalfBlockCut,
                   TerminalCharacters::CodePage437, TerminalColours::Basic16, k16CellBytes},
};

constexpr bool RowsInModeOrder() {
    for (std::size_t i = 0; i < kPictureModes.size(); ++i) {
        if (kPictureModes[i].mode != static_cast<PictureMode>(i)) return false;
    }
    return true;
}
static_assert(RowsInModeOrder(), "kPictureModes lists the modes in the order of PictureMode");

inline const PictureModeRow& PictureModeRowOf(PictureMode mode) { return kPictureModes[static_cast<std::size_t>(mode)]; }

// A bound on the heap a picture in `mode` over `fit` holds: what the
// encoder keeps between frames (per cell, what the terminal shows; for
// sixel, a band's bits per colour and the frame shown), and the longest
// frame as it is queued for the connection (it is written in a buffer a
// server's event loop keeps for all its callers).
std::size_t PictureBytes(PictureMode mode, const PictureFit& fit);

// The names in the rows' order with `separator` between them, `last` before
// the last one; Size: PictureModeListSize of the same two.
constexpr std::size_t PictureModeListSize(std::string_view separator, std::string_view last) {
    std::size_t size = last.size() - separator.size();
    for (const PictureModeRow& row : kPictureModes) size += row.name.size() + separator.size();
    return size - separator.size();
}
template <std::size_t Size>
constexpr ConstantText<Size> PictureModeList(std::string_view separator, std::string_view last) {
    ConstantText<Size> list;
    std::size_t at = 0;
    for (std::size_t i = 0; i < kPictureModes.size(); ++i) {
        const std::string_view before = i == 0 ? "" : i + 1 == kPictureModes.size() ? last : separator;
        for (const std::string_view piece : {before, kPictureModes[i].name}) {
            for (const char c : piece) list.chars[at++] = c;
        }
    }
    return list;
}

// As a usage lists them: "sixel, kitty, truecolor, 256, 16 or cp437".
inline constexpr std::size_t kPictureModeListSize = PictureModeListSize(", ", " or ");
inline constexpr auto kPictureModeList = PictureModeList<kPictureModeListSize>(", ", " or ");

}  // namespace intro
