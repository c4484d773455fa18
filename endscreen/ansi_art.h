// Text screens as BBS ANSI art: code page 437 bytes with SGR colour
// sequences, 80 columns, and a SAUCE record at the end naming the piece.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "endscreen/crunch_encoder.h"

namespace intro {

// The SAUCE fields this program reads and writes, as their code page 437
// bytes; the rest are fixed for a character file of 80 by 25 cells without
// iCE colours. Longer texts are cut to their field's width (35, 20, 20
// bytes); the date is CCYYMMDD.
struct SauceInfo {
    std::string title;
    std::string author;
    std::string group;
    std::string date;
};

inline constexpr std::size_t kSauceBytes = 128;
// The end-of-file byte that ends the art, before a SAUCE record and its
// comment block.
inline constexpr std::uint8_t kEndOfFile = 0x1A;

// A SAUCE record at the end of a file, as art tools append it to what they
// save.
struct SauceAtEnd {
    SauceInfo info;
    std::size_t start = 0;      // where the record, or its comment block, begins
    std::uint8_t dataType = 0;  // 1 character art (.ANS), 5 binary text (.BIN)
    std::uint8_t fileType = 0;  // of binary text: the width in pairs of columns
    bool iceColours = false;    // flags bit 0: attribute bit 7 brightens the background
};

inline constexpr std::uint8_t kSauceBinaryText = 5;

// The record ending the file, with the comment block before it when the
// record counts one and it is there; nothing without a record.
std::optional<SauceAtEnd> FindSauce(std::span<const std::uint8_t> file);

// The reason naming the picture's first cell with attribute bit 7, which
// iCE colours show as a bright background and the text page as blinking;
// empty when there is none.
std::string BrightBackgroundFault(const ScreenPicture& picture);

// Today's date in the local time zone as SAUCE writes it, CCYYMMDD.
std::string SauceDateToday();

// The 128-byte SAUCE record for an .ANS file whose art is dataSize bytes.
std::vector<std::uint8_t> SauceRecord(const SauceInfo& info, std::uint32_t dataSize);

// The .ANS file of the picture: each row's written cells from column 0, in
// colours set by SGR (bold for the bright foregrounds, blink for bit 7),
// rows broken by CR LF except after a full row of 80, which wraps by itself;
// then a reset, the end-of-file byte 1Ah and the SAUCE record. Cells holding
// a byte an ANSI reader acts on (09h, 0Ah, 0Dh, 1Ah, 1Bh) cannot be written:
// the result is then the reason, naming the cell.
std::variant<std::vector<std::uint8_t>, std::string> WriteAnsi(const ScreenPicture& picture,
                                                               const SauceInfo& sauce);

// A whole text page as a picture: each row written up to its last cell that
// is not a blank one (a space in light grey on black), as a text page looks
// after the mode change; the last row keeps at least its first cell, so that
// readers show all 25 rows.
ScreenPicture PictureOfPage(const TextPage& page);

struct AnsiArt {
    ScreenPicture picture;
    bool hasSauce = false;
    SauceInfo sauce;
};

// Reads an .ANS file as ANSI editors write it, onto an empty 80 by 25 page
// in light grey on black:
//  - the art ends at the first 1Ah, or where a SAUCE record (and its comment
//    block) at the end of the file begins; whatever follows is not art;
//  - CR returns to column 0, LF goes to the start of the next row, a tab to
//    the next multiple of 8; every other byte is a character, control
//    characters included, and a character in column 79 sends the cursor on
//    to the start of the next row;
//  - SGR 0, 1 (bright foreground), 2 and 22, 5 and 25 (blink), 30-37, 39,
//    40-47 and 49 set the colours; other SGR numbers are dropped;
//  - cursor up, down, forward, back (A B C D), position (H f), save and
//    restore (s u) move the cursor, which stops at the page's edges as a
//    terminal's does, and clear screen (2J) empties the page and goes home;
//    an ESC not followed by [ and other sequences are dropped; counts
//    beyond 9999 are read as 9999;
//  - a cell the cursor passed over in a row before a later write is blank.
// The reason instead when a character would land below row 24, the file
// ends inside an escape sequence, or the SAUCE record turns iCE colours on
// (SGR 5 then brightens the background) and a cell has a bright background,
// which the text page would show blinking.
std::variant<AnsiArt, std::string> ParseAnsi(std::span<const std::uint8_t> file);

// Pictures compare by their written cells only.
bool SamePicture(const ScreenPicture& a, const ScreenPicture& b);

}  // namespace intro
