// The forms a text screen is kept in, read from and written to bytes in
// memory: ANSI art, the end screen's layers source, a raw text page and the
// crunched stream. Every form a screen is written in reads back as the same
// page, or the writer refuses it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "endscreen/ansi_art.h"
#include "endscreen/crunch_encoder.h"

namespace intro {

enum class ScreenFormat { Ansi, Layers, TextPage, Crunched };

// By the file name's extension (.ans, .inc, .bin, .crunched, any case).
std::optional<ScreenFormat> ScreenFormatOf(std::string_view path);

struct Screen {
    ScreenPicture picture;
    std::optional<SauceInfo> sauce;  // from an .ans or .bin input's SAUCE record
};

// The input as a screen, or the reason it is not one, naming the place.
std::variant<Screen, std::string> ReadScreen(ScreenFormat format, std::span<const std::uint8_t> bytes);

// The screen in the form, or the reason the form cannot hold it, naming the
// cell. The SAUCE names go into an .ans, the framing into a .crunched.
std::variant<std::vector<std::uint8_t>, std::string> WriteScreen(ScreenFormat format, const ScreenPicture& picture,
                                                                 const CrunchFraming& framing, const SauceInfo& sauce);

// The picture a crunched stream paints from row 0, column 0: a cell is
// written when the stream writes it, whatever was on the page before. The
// reason instead when the stream is not a whole screen: a code cut short by
// the stream's end, or a cell written outside the page.
std::variant<ScreenPicture, std::string> DecodeCrunched(std::span<const std::uint8_t> stream);

// The layers source of the picture, as endscreen/end_screen_picture.inc holds
// it; or empty, with the reason in error, when the picture cannot be written
// so (a blinking cell, a 00h character, which would read back as a space,
// too many colours).
std::string WriteLayers(const ScreenPicture& picture, std::string& error);

// The picture read from a layers source, or the reason it is malformed with
// the line and column of the fault. CR LF line ends read as LF, as the
// compilers read them.
std::variant<ScreenPicture, std::string> ReadLayers(std::string_view source);

// The page a picture leaves when painted onto the blank text page.
TextPage PaintedPage(const ScreenPicture& picture);

}  // namespace intro
