#include "tools/crunch_tool.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>

#include "data/code_page_437.h"
#include "data/end_screen_data.h"
#include "endscreen/uncrunch.h"
#include "platform/headless/headless_platform.h"
#include "platform/headless/output_files.h"

namespace intro {
namespace {

constexpr std::string_view kUsage =
    "usage: intro-crunch [options] IN OUT\n"
    "Converts a text screen from IN to OUT; each file's extension names its form:\n"
    "\n"
    "  .ans       ANSI art: code page 437, SGR colours with bold as bright,\n"
    "             80 columns, a SAUCE record at the end\n"
    "  .inc       the end screen's layers source (data/end_screen_picture.inc)\n"
    "  .bin       a text page, 4000 bytes of character and attribute pairs\n"
    "  .crunched  a crunched screen stream, painted from row 0, column 0\n"
    "\n"
    "  --title T, --author A, --group G\n"
    "                          the SAUCE names of an .ans OUT (35, 20 and 20\n"
    "                          bytes at most); default: those of an .ans IN\n"
    "  --date CCYYMMDD         the SAUCE date; default: an .ans IN's, or today\n"
    "  --opening-attribute HH  a .crunched OUT first states this attribute, two\n"
    "                          hex digits, or 'none' to start from 00h as the\n"
    "                          decoder does; default 0F, as the built-in screen\n"
    "  --trailing-new-lines N  new-line codes after the last row of a .crunched\n"
    "                          OUT; default 78, as the built-in screen\n"
    "  --help                  this text\n"
    "\n"
    "A row of a screen is written from column 0 for as many cells as it has;\n"
    "rows and cells not written stay as the page had them. Reading .ans: the\n"
    "cursor codes, tabs, CR and LF move over the page without writing, a\n"
    "character in column 79 wraps to the next row, sequences other than colours\n"
    "and cursor moves are dropped, and art below row 24 is an error.\n"
    "\n"
    "Exit status: 0 done; 1 a file could not be read or written; 2 bad\n"
    "arguments; 3 IN is not a screen of its form, or OUT's form cannot hold it.\n"
    "OUT is written whole or not at all.\n";

constexpr std::string_view kColourNames[16] = {
    "black",    "blue",       "green",       "cyan",       "red",       "magenta",       "brown",  "light grey",
    "dark grey", "light blue", "light green", "light cyan", "light red", "light magenta", "yellow", "white"};

// The letter each colour on black prefers in a legend, after its name;
// black on a colour prefers that colour's letter in the other case; other
// attributes take the first free one of kSpareLetters.
constexpr std::string_view kLetterOnBlack = "kagcrmbwdAGCRMYW";
// Every printable character but the space and ')', which could end a layer.
constexpr std::string_view kSpareLetters =
    "0123456789efhijlnopqstuvxyzBDEFHIJKLNOPQSTUVXZ!\"#$%&'(*+,-./:;<=>?@[\\]^_`{|}~";

constexpr std::string_view kLayersHeader =
    "// The end screen's source, in three layers, each a raw string literal:\n"
    "//  - characters: 25 lines, one a text row, in UTF-8; each character stands for\n"
    "//    the code page 437 byte that shows it;\n"
    "//  - colours: 25 lines, one letter a cell, naming the cell's attribute in the\n"
    "//    legend; a row is written from column 0 for as many cells as its line has\n"
    "//    letters (an empty line leaves the row as it was), and a character line\n"
    "//    shorter than its colour line is filled with spaces;\n"
    "//  - legend: a letter, then the foreground and background colour numbers.\n"
    "// intro-crunch converts it to and from ANSI art (.ans) for drawing in an\n"
    "// ANSI editor.\n";

constexpr std::string_view kLayerNames[3] = {"characters", "colours", "legend"};

char PreferredLetter(std::uint8_t attribute) {
    const int foreground = attribute & 0x0F;
    const int background = attribute >> 4;
    if (background == 0) return kLetterOnBlack[static_cast<std::size_t>(foreground)];
    if (foreground != 0) return '\0';
    const char letter = kLetterOnBlack[static_cast<std::size_t>(background)];
    return static_cast<char>(letter >= 'a' ? letter - 32 : letter + 32);
}

std::size_t CellAt(int row, int column) { return static_cast<std::size_t>(row * kTextColumns + column) * 2; }

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string CellName(int row, int column) {
    return "row " + std::to_string(row) + ", column " + std::to_string(column);
}

std::optional<std::vector<std::uint8_t>> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    if (in.bad()) return std::nullopt;
    return bytes;
}

std::variant<std::vector<std::uint8_t>, std::string> WriteScreen(ScreenFormat format, const Screen& screen,
                                                                 const CrunchFraming& framing, const SauceInfo& sauce) {
    switch (format) {
        case ScreenFormat::Ansi: return WriteAnsi(screen.picture, sauce);
        case ScreenFormat::Layers: {
            std::string error;
            const std::string text = WriteLayers(screen.picture, error);
            if (text.empty()) return error;
            return std::vector<std::uint8_t>(text.begin(), text.end());
        }
        case ScreenFormat::TextPage: {
            TextPage page = BlankTextPage();
            for (int row = 0; row < kTextRows; ++row) {
                const auto from = screen.picture.cells.begin() + static_cast<std::ptrdiff_t>(CellAt(row, 0));
                std::copy_n(from, screen.picture.rowLength[static_cast<std::size_t>(row)] * 2,
                            page.begin() + static_cast<std::ptrdiff_t>(CellAt(row, 0)));
            }
            return std::vector<std::uint8_t>(page.begin(), page.end());
        }
        case ScreenFormat::Crunched: {
            std::vector<std::uint8_t> stream = Crunch(screen.picture, framing);
            if (stream.size() > 65535) {
                return "the crunched stream would be " + std::to_string(stream.size()) +
                       " bytes, more than its 16-bit length can count";
            }
            return stream;
        }
    }
    return std::string("unknown output form");
}

}  // namespace

std::string_view CrunchUsage() { return kUsage; }

std::optional<ScreenFormat> ScreenFormatOf(std::string_view path) {
    const auto dot = path.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    std::string extension(path.substr(dot));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    if (extension == ".ans") return ScreenFormat::Ansi;
    if (extension == ".inc") return ScreenFormat::Layers;
    if (extension == ".bin") return ScreenFormat::TextPage;
    if (extension == ".crunched") return ScreenFormat::Crunched;
    return std::nullopt;
}

ScreenPicture DecodeCrunched(std::span<const std::uint8_t> stream) {
    // Decoded onto two pages that differ in every byte, a cell is written
    // exactly where the two pages agree afterwards.
    TextPage zeros{};
    TextPage ones;
    ones.fill(0xFF);
    const auto length = static_cast<std::uint16_t>(std::min<std::size_t>(stream.size(), 65535));
    Uncrunch(stream, zeros, 0, length);
    Uncrunch(stream, ones, 0, length);
    ScreenPicture picture;
    for (int row = 0; row < kTextRows; ++row) {
        int length = 0;
        for (int column = 0; column < kTextColumns; ++column) {
            const std::size_t at = CellAt(row, column);
            if (zeros[at] == ones[at] && zeros[at + 1] == ones[at + 1]) length = column + 1;
        }
        picture.rowLength[static_cast<std::size_t>(row)] = static_cast<std::uint8_t>(length);
        std::copy_n(zeros.begin() + static_cast<std::ptrdiff_t>(CellAt(row, 0)), length * 2,
                    picture.cells.begin() + static_cast<std::ptrdiff_t>(CellAt(row, 0)));
    }
    return picture;
}

std::string WriteLayers(const ScreenPicture& picture, std::string& error) {
    const auto refuse = [&error](std::string reason) {
        error = std::move(reason);
        return std::string();
    };
    // Ordered by foreground, then background, as the legend lists them.
    const auto byColours = [](std::uint8_t a, std::uint8_t b) {
        return ((a & 0x0F) << 4 | a >> 4) < ((b & 0x0F) << 4 | b >> 4);
    };
    std::map<std::uint8_t, char, decltype(byColours)> letterOf(byColours);
    std::string used;
    std::string characters = "\n";
    std::string colours = "\n";
    for (int row = 0; row < kTextRows; ++row) {
        const int length = picture.rowLength[static_cast<std::size_t>(row)];
        std::string text;
        for (int column = 0; column < length; ++column) {
            const std::uint8_t c = picture.cells[CellAt(row, column)];
            const std::uint8_t a = picture.cells[CellAt(row, column) + 1];
            if (a & 0x80) return refuse(CellName(row, column) + " blinks, which the layers source cannot tell");
            if (c == 0x00) {
                return refuse(CellName(row, column) + " holds 00h, which the layers source would read back as a space");
            }
            auto [entry, added] = letterOf.try_emplace(a, '\0');
            if (added) {
                const char preferred = PreferredLetter(a);
                if (preferred != '\0' && used.find(preferred) == std::string::npos) {
                    entry->second = preferred;
                } else {
                    const auto spare = std::find_if(kSpareLetters.begin(), kSpareLetters.end(),
                                                    [&used](char l) { return used.find(l) == std::string::npos; });
                    if (spare == kSpareLetters.end()) return refuse(std::string("the picture has more colours than the legend has letters"));
                    entry->second = *spare;
                }
                used += entry->second;
            }
            colours += entry->second;
            AppendUtf8(text, kCp437ToUnicode[c]);
        }
        // Spaces at the end of a character line are implied by its colour line.
        while (!text.empty() && text.back() == ' ') text.pop_back();
        if (text.find(")characters\"") != std::string::npos) {
            return refuse("row " + std::to_string(row) + " holds the text that ends the characters layer");
        }
        characters += text + "\n";
        colours += "\n";
    }
    std::string legend = "\n";
    for (const auto& [attribute, letter] : letterOf) {
        char line[64];
        std::snprintf(line, sizeof line, "%c %2d %d   ", letter, attribute & 0x0F, attribute >> 4);
        legend += line + std::string(kColourNames[attribute & 0x0F]) + " on " +
                  std::string(kColourNames[attribute >> 4]) + "\n";
    }
    const std::string layers[3] = {characters, colours, legend};
    std::string out(kLayersHeader);
    for (int i = 0; i < 3; ++i) {
        const std::string name(kLayerNames[i]);
        out += "R\"" + name + "(" + layers[i] + ")" + name + "\"" + (i < 2 ? ",\n" : "\n");
    }
    return out;
}

std::variant<ScreenPicture, std::string> ReadLayers(std::string_view source) {
    std::string_view layer[3];
    for (int i = 0; i < 3; ++i) {
        const std::string name(kLayerNames[i]);
        const std::string open = "R\"" + name + "(";
        const std::string close = ")" + name + "\"";
        const auto start = source.find(open);
        const auto end = start == std::string_view::npos ? start : source.find(close, start + open.size());
        if (end == std::string_view::npos) return "the layers source has no " + name + " layer";
        layer[i] = source.substr(start + open.size(), end - start - open.size());
    }
    const ParsedLayers parsed = ParseScreenLayers(layer[0], layer[1], layer[2]);
    if (parsed.error != nullptr) return std::string(parsed.error);
    return parsed.picture;
}

std::variant<Screen, std::string> ReadScreen(ScreenFormat format, std::span<const std::uint8_t> bytes) {
    switch (format) {
        case ScreenFormat::Ansi: {
            auto art = ParseAnsi(bytes);
            if (const auto* error = std::get_if<std::string>(&art)) return *error;
            AnsiArt& a = std::get<AnsiArt>(art);
            return Screen{a.picture, a.hasSauce ? std::optional<SauceInfo>(a.sauce) : std::nullopt};
        }
        case ScreenFormat::Layers: {
            auto picture = ReadLayers(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
            if (const auto* error = std::get_if<std::string>(&picture)) return *error;
            return Screen{std::get<ScreenPicture>(picture), std::nullopt};
        }
        case ScreenFormat::TextPage: {
            if (bytes.size() != kTextPageBytes) {
                return "a text page is 4000 bytes, not " + std::to_string(bytes.size());
            }
            TextPage page;
            std::copy(bytes.begin(), bytes.end(), page.begin());
            return Screen{PictureOfPage(page), std::nullopt};
        }
        case ScreenFormat::Crunched:
            if (bytes.size() > 65535) {
                return "a crunched stream is at most 65535 bytes, not " + std::to_string(bytes.size());
            }
            return Screen{DecodeCrunched(bytes), std::nullopt};
    }
    return std::string("unknown input form");
}

std::variant<CrunchOptions, std::string> ParseCrunchOptions(std::span<const std::string_view> args) {
    CrunchOptions o;
    o.framing = kEndScreenFraming;
    std::vector<std::string_view> files;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view flag = args[i];
        if (flag == "--help" || flag == "-h") {
            o.help = true;
            continue;
        }
        if (flag.size() < 2 || flag.substr(0, 2) != "--") {
            files.push_back(flag);
            continue;
        }
        struct SauceField { std::string_view flag; std::string* text; std::size_t width; };
        const SauceField fields[] = {{"--title", &o.sauce.title, 35}, {"--author", &o.sauce.author, 20},
                                     {"--group", &o.sauce.group, 20}, {"--date", &o.sauce.date, 8}};
        const auto field = std::find_if(std::begin(fields), std::end(fields), [flag](const SauceField& f) { return f.flag == flag; });
        const bool isField = field != std::end(fields);
        if (!isField && flag != "--opening-attribute" && flag != "--trailing-new-lines") {
            return "unknown option " + std::string(flag);
        }
        if (i + 1 >= args.size()) return std::string(flag) + " needs a value";
        const std::string_view value = args[++i];
        if (isField) {
            if (value.size() > field->width) {
                return std::string(flag) + " holds at most " + std::to_string(field->width) + " bytes";
            }
            if (flag == "--date" && (value.size() != 8 || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))) {
                return std::string("--date takes eight digits, CCYYMMDD, not '") + std::string(value) + "'";
            }
            *field->text = value;
            o.sauceGiven[static_cast<std::size_t>(field - std::begin(fields))] = true;
        } else if (flag == "--opening-attribute") {
            unsigned attribute = 0;
            const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), attribute, 16);
            if (value == "none") {
                o.framing.openingAttribute.reset();
            } else if (value.size() == 2 && ec == std::errc() && ptr == value.data() + value.size()) {
                o.framing.openingAttribute = static_cast<std::uint8_t>(attribute);
            } else {
                return "--opening-attribute takes two hex digits or 'none', not '" + std::string(value) + "'";
            }
        } else {
            int count = 0;
            const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), count);
            if (value.empty() || ec != std::errc() || ptr != value.data() + value.size() || count < 0 || count > 65535) {
                return "--trailing-new-lines takes a whole number from 0 to 65535, not '" + std::string(value) + "'";
            }
            o.framing.trailingNewLines = count;
        }
    }
    if (o.help) return o;
    if (files.size() != 2) return std::string("give an input and an output file");
    o.input = files[0];
    o.output = files[1];
    for (const std::string& path : {o.input, o.output}) {
        if (!ScreenFormatOf(path)) return path + ": the name must end in .ans, .inc, .bin or .crunched";
    }
    return o;
}

int CrunchMain(int argc, char** argv) {
    const auto fail = [](const std::string& message, int status) {
        std::fprintf(stderr, "intro-crunch: %s\n", message.c_str());
        if (status == kCrunchExitUsage) std::fputs(kUsage.data(), stderr);
        return status;
    };
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const auto parsed = ParseCrunchOptions(args);
    if (const auto* error = std::get_if<std::string>(&parsed)) return fail(*error, kCrunchExitUsage);
    const CrunchOptions& o = std::get<CrunchOptions>(parsed);
    if (o.help) {
        std::fputs(kUsage.data(), stdout);
        return 0;
    }
    const auto bytes = ReadFile(o.input);
    if (!bytes) return fail("cannot read " + o.input, kCrunchExitUnreadable);
    auto screen = ReadScreen(*ScreenFormatOf(o.input), *bytes);
    if (const auto* error = std::get_if<std::string>(&screen)) return fail(o.input + ": " + *error, kCrunchExitBadScreen);
    const Screen& s = std::get<Screen>(screen);

    SauceInfo sauce = s.sauce.value_or(SauceInfo{});
    if (!s.sauce) sauce.date = SauceDateToday();
    std::string* fields[4] = {&sauce.title, &sauce.author, &sauce.group, &sauce.date};
    const std::string* given[4] = {&o.sauce.title, &o.sauce.author, &o.sauce.group, &o.sauce.date};
    for (std::size_t i = 0; i < 4; ++i) {
        if (o.sauceGiven[i]) *fields[i] = *given[i];
    }
    const auto out = WriteScreen(*ScreenFormatOf(o.output), s, o.framing, sauce);
    if (const auto* error = std::get_if<std::string>(&out)) return fail(o.output + ": " + *error, kCrunchExitBadScreen);
    if (!WriteWholeFile(o.output, std::get<std::vector<std::uint8_t>>(out))) {
        return fail("cannot write " + o.output, kCrunchExitUnreadable);
    }
    return 0;
}

}  // namespace intro
