// intro-crunch: converts a text screen between ANSI art, the end screen's
// layers source, a raw text page and the crunched stream, so that the end
// screen can be drawn in an ANSI editor and built back into the intro.
#pragma once

#include <array>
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

inline constexpr int kCrunchExitUnreadable = 1;  // a file could not be read or written
inline constexpr int kCrunchExitUsage = 2;
inline constexpr int kCrunchExitBadScreen = 3;  // the input is malformed, or the output cannot hold it

enum class ScreenFormat { Ansi, Layers, TextPage, Crunched };

// By the file name's extension (.ans, .inc, .bin, .crunched, any case).
std::optional<ScreenFormat> ScreenFormatOf(std::string_view path);

struct Screen {
    ScreenPicture picture;
    std::optional<SauceInfo> sauce;  // from an .ans input's SAUCE record
};

// The input as a screen, or the reason it is not one.
std::variant<Screen, std::string> ReadScreen(ScreenFormat format, std::span<const std::uint8_t> bytes);

// The picture a crunched stream paints from row 0, column 0: a cell is
// written when the stream writes it, whatever was on the page before.
ScreenPicture DecodeCrunched(std::span<const std::uint8_t> stream);

// The layers source of the picture, as data/end_screen_picture.inc holds
// it; or empty, with the reason in error, when the picture cannot be written
// so (a blinking cell, a 00h character, which would read back as a space,
// too many colours).
std::string WriteLayers(const ScreenPicture& picture, std::string& error);

// The picture read from a layers source.
std::variant<ScreenPicture, std::string> ReadLayers(std::string_view source);

struct CrunchOptions {
    std::string input;
    std::string output;
    SauceInfo sauce;            // fields given on the command line
    std::array<bool, 4> sauceGiven{};  // title, author, group, date
    CrunchFraming framing;
    bool help = false;
};

std::variant<CrunchOptions, std::string> ParseCrunchOptions(std::span<const std::string_view> args);

std::string_view CrunchUsage();

int CrunchMain(int argc, char** argv);

}  // namespace intro
