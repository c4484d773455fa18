/*
 * Converts a text screen between four byte forms and one ScreenPicture, which holds character and
 * attribute pairs and the number of cells painted in each row. ReadScreen picks the decoder for a
 * format and returns either a Screen or a text saying why the input is refused; WriteScreen does
 * the reverse with the matching encoder. The layers form goes through WriteLayers and ReadLayers,
 * which share the layer names and their order. A crunched stream is walked for faults before it is
 * decoded. Nothing is kept between calls, so only the steps inside a function have to keep their
 * order.
 */
#include "tools/screen_forms.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "data/code_page_437.h"
#include "endscreen/end_screen_data.h"
#include "endscreen/uncrunch.h"

namespace intro {
namespace {

// Indexed by the four-bit colour number. The words only follow the numbers on a legend line, for
// people to read.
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

// Each name is also the delimiter of its raw string literal, so it must stay a valid one: at most
// 16 characters, with no space, parenthesis or backslash. Writer and reader both go through the
// names in this order.
constexpr std::string_view kLayerNames[3] = {"characters", "colours", "legend"};

constexpr std::size_t kLargestStream = 65535;  // a crunched stream's length is 16 bits

// Returns '\0' when the attribute has no preference. Two attributes may prefer the same letter:
// 0Fh, white on black, gives W, and 70h, black on light grey, turns w into W as well. The caller
// therefore has to check whether the letter is taken.
char PreferredLetter(std::uint8_t attribute) {
    const int foreground = attribute & 0x0F;
    const int background = attribute >> 4;
    if (background == 0) return kLetterOnBlack[static_cast<std::size_t>(foreground)];
    if (foreground != 0) return '\0';
    const char letter = kLetterOnBlack[static_cast<std::size_t>(background)];
    return static_cast<char>(letter >= 'a' ? letter - 32 : letter + 32);
}

// The byte offset of a cell's character; its attribute is the byte after. With 80 columns, row 1,
// column 2 is cell 82, so its character is at 164 and its attribute at 165.
std::size_t CellAt(int row, int column) { return static_cast<std::size_t>(row * kTextColumns + column) * 2; }

// Handles code points up to FFFFh, in one to three bytes. U+2588, the full block, becomes E2 96
// 88.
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

// Rows and columns count from 0 here, as in the picture, while PlaceIn counts from 1, as editors
// do.
std::string CellName(int row, int column) {
    return "row " + std::to_string(row) + ", column " + std::to_string(column);
}

// "line L, column C" of the byte at `at` in text, columns counted in UTF-8
// characters, both from 1.
std::string PlaceIn(std::string_view text, std::size_t at) {
    const std::string_view before = text.substr(0, at);
    const std::size_t lineStart = before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
    const auto line = std::count(before.begin(), before.end(), '\n') + 1;
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so a three-byte character
    // moves the column by one.
    const auto column = std::count_if(before.begin() + static_cast<std::ptrdiff_t>(lineStart), before.end(),
                                      [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }) + 1;
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// The first fault of a crunched stream painted from row 0, column 0, as
// the decoder reads it: a run code whose operands lie past the end, or a
// cell that would fall below the page.
std::optional<std::string> CrunchedStreamFault(std::span<const std::uint8_t> stream) {
    using namespace crunch_detail;
    // Both count cells from the top left of the page, not bytes. lineStart is the start of the row
    // the last new line led to, and stays put when painting runs over into the next row.
    std::size_t lineStart = 0;
    std::size_t position = 0;
    for (std::size_t i = 0; i < stream.size();) {
        const std::uint8_t b = stream[i];
        // A space run is the code and a count; a character run has the repeated character as a
        // third byte.
        const std::size_t size = b == kSpaceRun ? 2 : b == kCharRun ? 3 : 1;
        // Must come before the count is read from stream[i + 1]. Subtracting from the size keeps
        // the comparison free of overflow, as i is below the size here.
        if (stream.size() - i < size) {
            return "byte " + std::to_string(i) + ": the run code is cut short by the end of the stream";
        }
        // The count byte holds one less than the run's length, so 0 means one cell and 255 means
        // 256. Other bytes below 20h write no cell.
        const std::size_t cells = b >= 0x20 ? 1 : size > 1 ? stream[i + 1] + 1u : 0;
        // Steps from lineStart, not from position: after 100 cells from cell 0, a new line leads
        // to cell 80, back to the start of the row already partly painted.
        if (b == kNewLine) position = lineStart += kTextColumns;
        // Filling the last cell is allowed, as the sum then equals kTextCells. A new line past the
        // bottom is a fault only if a cell is written after it.
        if (cells > 0 && position + cells > static_cast<std::size_t>(kTextCells)) {
            return "byte " + std::to_string(i) + " writes a cell below the page's 25 rows";
        }
        position += cells;
        i += size;
    }
    return std::nullopt;
}

}  // namespace

std::optional<ScreenFormat> ScreenFormatOf(std::string_view path) {
    const auto dot = path.rfind('.');
    // A dot in a folder's name may be the last one, as in "a.b/c"; the extension is then ".b/c",
    // which matches no format.
    if (dot == std::string_view::npos) return std::nullopt;
    std::string extension(path.substr(dot));
    // Only A to Z are lowered, so the result doesn't depend on the locale.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    if (extension == ".ans") return ScreenFormat::Ansi;
    if (extension == ".inc") return ScreenFormat::Layers;
    if (extension == ".bin") return ScreenFormat::TextPage;
    if (extension == ".crunched") return ScreenFormat::Crunched;
    return std::nullopt;
}

// Cells past a row's length keep what BlankTextPage put there. A row's length must not exceed
// kTextColumns, or its copy would run into the next row.
TextPage PaintedPage(const ScreenPicture& picture) {
    TextPage page = BlankTextPage();
    for (int row = 0; row < kTextRows; ++row) {
        const auto from = picture.cells.begin() + static_cast<std::ptrdiff_t>(CellAt(row, 0));
        std::copy_n(from, picture.rowLength[static_cast<std::size_t>(row)] * 2,
                    page.begin() + static_cast<std::ptrdiff_t>(CellAt(row, 0)));
    }
    return page;
}

std::variant<ScreenPicture, std::string> DecodeCrunched(std::span<const std::uint8_t> stream) {
    // Checked first because the length is narrowed to 16 bits below; a longer stream would be
    // decoded with a wrapped length.
    if (stream.size() > kLargestStream) {
        return "a crunched stream is at most 65535 bytes, not " + std::to_string(stream.size());
    }
    // Uncrunch is reached only by streams whose run codes are complete and whose cells all land on
    // the page.
    if (const auto fault = CrunchedStreamFault(stream)) return *fault;
    // Decoded onto two pages that differ in every byte, a cell is written
    // exactly where the two pages agree afterwards.
    TextPage zeros{};
    TextPage ones;
    // An unwritten byte stays 00h on one page and FFh on the other, so it can't pass for a written
    // one.
    ones.fill(0xFF);
    const auto length = static_cast<std::uint16_t>(stream.size());
    Uncrunch(stream, zeros, 0, length);
    Uncrunch(stream, ones, 0, length);
    ScreenPicture picture;
    for (int row = 0; row < kTextRows; ++row) {
        // Painting enters a row at column 0, by a new line or by running over from the row above,
        // so the written cells form an unbroken stretch from the left. The last one alone gives
        // the row's length.
        int written = 0;
        for (int column = 0; column < kTextColumns; ++column) {
            const std::size_t at = CellAt(row, column);
            if (zeros[at] == ones[at] && zeros[at + 1] == ones[at + 1]) written = column + 1;
        }
        picture.rowLength[static_cast<std::size_t>(row)] = static_cast<std::uint8_t>(written);
        // Either page would do as the source, since the two agree on the written cells.
        std::copy_n(zeros.begin() + static_cast<std::ptrdiff_t>(CellAt(row, 0)), written * 2,
                    picture.cells.begin() + static_cast<std::ptrdiff_t>(CellAt(row, 0)));
    }
    return picture;
}

std::string WriteLayers(const ScreenPicture& picture, std::string& error) {
    // An empty result marks a refusal. It can't be confused with success, because a finished
    // source at least holds the header.
    const auto refuse = [&error](std::string reason) {
        error = std::move(reason);
        return std::string();
    };
    // Ordered by foreground, then background, as the legend lists them.
    const auto byColours = [](std::uint8_t a, std::uint8_t b) {
        // Swaps the two halves of the attribute to compare foregrounds first: 10h, black on blue,
        // becomes 01h and sorts before 07h, light grey on black, which becomes 70h. Different
        // attributes keep different keys, so the map never merges two.
        return ((a & 0x0F) << 4 | a >> 4) < ((b & 0x0F) << 4 | b >> 4);
    };
    std::map<std::uint8_t, char, decltype(byColours)> letterOf(byColours);
    std::string used;
    // The leading new line puts row 0 on a line of its own below the literal's opening.
    std::string characters = "\n";
    std::string colours = "\n";
    for (int row = 0; row < kTextRows; ++row) {
        const int length = picture.rowLength[static_cast<std::size_t>(row)];
        std::string text;
        for (int column = 0; column < length; ++column) {
            const std::uint8_t c = picture.cells[CellAt(row, column)];
            const std::uint8_t a = picture.cells[CellAt(row, column) + 1];
            // Bit 7 is the blink bit. Past this check the background is 0 to 7, which
            // PreferredLetter and the legend line then work with.
            if (a & 0x80) return refuse(CellName(row, column) + " blinks, which the layers source cannot tell");
            if (c == 0x00) {
                return refuse(CellName(row, column) + " holds 00h, which the layers source would read back as a space");
            }
            // An attribute seen before keeps its letter; a new one gets '\0' until a letter is
            // chosen just below.
            auto [entry, added] = letterOf.try_emplace(a, '\0');
            if (added) {
                const char preferred = PreferredLetter(a);
                // First come, first served: if 0Fh has already taken W, 70h falls through to the
                // first free spare letter, such as 0.
                if (preferred != '\0' && used.find(preferred) == std::string::npos) {
                    entry->second = preferred;
                } else {
                    const auto spare = std::find_if(kSpareLetters.begin(), kSpareLetters.end(),
                                                    [&used](char l) { return used.find(l) == std::string::npos; });
                    if (spare == kSpareLetters.end()) {
                        return refuse(CellName(row, column) + " brings one colour more than the legend has letters");
                    }
                    entry->second = *spare;
                }
                used += entry->second;
            }
            // Every cell adds a letter, spaces included, so the length of the colour line records
            // the row's length even after the character line is trimmed.
            colours += entry->second;
            AppendUtf8(text, kCp437ToUnicode[c]);
        }
        // Spaces at the end of a character line are implied by its colour line.
        while (!text.empty() && text.back() == ' ') text.pop_back();
        // This text would close the raw string early. Looking at one row at a time is enough, as
        // the closing text contains no new line.
        if (text.find(")characters\"") != std::string::npos) {
            return refuse("row " + std::to_string(row) + " holds the text that ends the characters layer");
        }
        characters += text + "\n";
        colours += "\n";
    }
    std::string legend = "\n";
    for (const auto& [attribute, letter] : letterOf) {
        char line[64];
        // Gives lines such as "W 15 0   white on black" and "w  7 0   light grey on black",
        // listing only attributes the picture uses.
        std::snprintf(line, sizeof line, "%c %2d %d   ", letter, attribute & 0x0F, attribute >> 4);
        legend += line + std::string(kColourNames[attribute & 0x0F]) + " on " +
                  std::string(kColourNames[attribute >> 4]) + "\n";
    }
    const std::string layers[3] = {characters, colours, legend};
    std::string out(kLayersHeader);
    for (int i = 0; i < 3; ++i) {
        const std::string name(kLayerNames[i]);
        // Commas follow the first two literals only, so the source forms a list of three strings.
        out += "R\"" + name + "(" + layers[i] + ")" + name + "\"" + (i < 2 ? ",\n" : "\n");
    }
    return out;
}

std::variant<ScreenPicture, std::string> ReadLayers(std::string_view source) {
    // A source saved with CR LF line ends (a Windows editor, a checkout that
    // converts them) is read as the compilers read it, each CR LF one new
    // line; lines and columns stay those of the file.
    std::string unixLines;
    if (source.find("\r\n") != std::string_view::npos) {
        unixLines.reserve(source.size());
        for (std::size_t i = 0; i < source.size(); ++i) {
            // Drops a CR only when an LF follows; a lone CR stays in the text.
            if (!(source[i] == '\r' && i + 1 < source.size() && source[i + 1] == '\n')) unixLines += source[i];
        }
        // From here source, and the layers cut from it, point into the local unixLines, so no view
        // of them may be returned.
        source = unixLines;
    }
    // The layers in their order, each looked for after the one before, so
    // that a layer's text may hold anything but its own closing.
    std::string_view layer[3];
    std::size_t from = 0;
    for (int i = 0; i < 3; ++i) {
        const std::string name(kLayerNames[i]);
        const std::string open = "R\"" + name + "(";
        const std::string close = ")" + name + "\"";
        const auto start = source.find(open, from);
        if (start == std::string_view::npos) {
            // from is just past the previous layer's closing, or the start of the source when the
            // first layer is the missing one.
            return PlaceIn(source, from) + ": no " + name + " layer (" + open + ") after this";
        }
        const auto end = source.find(close, start + open.size());
        if (end == std::string_view::npos) {
            return PlaceIn(source, start) + ": the " + name + " layer is not closed by " + close;
        }
        layer[i] = source.substr(start + open.size(), end - start - open.size());
        from = end + close.size();
    }
    const ParsedLayers parsed = ParseScreenLayers(layer[0], layer[1], layer[2]);
    if (parsed.error != nullptr) {
        // The parser gives an offset within one layer. The layers are views into source, so the
        // pointer difference turns it into an offset in the whole: a layer starting at 700 with a
        // fault at 12 gives 712.
        const auto at = static_cast<std::size_t>(layer[parsed.errorLayer].data() - source.data()) + parsed.errorAt;
        return PlaceIn(source, at) + ": " + parsed.error;
    }
    return parsed.picture;
}

std::variant<Screen, std::string> ReadScreen(ScreenFormat format, std::span<const std::uint8_t> bytes) {
    switch (format) {
        case ScreenFormat::Ansi: {
            auto art = ParseAnsi(bytes);
            if (const auto* error = std::get_if<std::string>(&art)) return *error;
            AnsiArt& a = std::get<AnsiArt>(art);
            // The names are passed on only when the art had a SAUCE record, so a caller can tell
            // none from an empty one.
            return Screen{a.picture, a.hasSauce ? std::optional<SauceInfo>(a.sauce) : std::nullopt};
        }
        case ScreenFormat::Layers: {
            auto picture = ReadLayers(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
            if (const auto* error = std::get_if<std::string>(&picture)) return *error;
            return Screen{std::get<ScreenPicture>(picture), std::nullopt};
        }
        case ScreenFormat::TextPage: {
            // Art tools save a page with a SAUCE record (and its comment
            // block, after the end-of-file byte) appended.
            const std::optional<SauceAtEnd> sauce =
                bytes.size() == kTextPageBytes ? std::nullopt : FindSauce(bytes);
            // An input of exactly 4000 bytes isn't searched, so cells that happen to look like a
            // record stay part of the page. Otherwise the page ends where the appended data
            // starts, less the end-of-file byte: a start of 4001 leaves 4000.
            std::size_t size = sauce ? sauce->start : bytes.size();
            if (sauce && size > 0 && bytes[size - 1] == kEndOfFile) --size;
            if (size != kTextPageBytes) {
                return "a text page is 4000 bytes, not " + std::to_string(bytes.size());
            }
            // For binary text the SAUCE file type holds half the width, so 40 means 80 columns.
            // Records of other data types say nothing of the width here and pass.
            if (sauce && sauce->dataType == kSauceBinaryText && sauce->fileType != kTextColumns / 2) {
                return "the SAUCE record makes the page " + std::to_string(sauce->fileType * 2) +
                       " columns wide, not 80";
            }
            TextPage page;
            std::copy_n(bytes.begin(), kTextPageBytes, page.begin());
            Screen screen{PictureOfPage(page), std::nullopt};
            if (sauce) {
                // The iCE colours flag gives bit 7 of an attribute the meaning of a bright
                // background instead of blinking, so such a page needs a check of its own.
                if (sauce->iceColours) {
                    if (std::string fault = BrightBackgroundFault(screen.picture); !fault.empty()) return fault;
                }
                screen.sauce = sauce->info;
            }
            return screen;
        }
        case ScreenFormat::Crunched: {
            auto picture = DecodeCrunched(bytes);
            if (const auto* error = std::get_if<std::string>(&picture)) return *error;
            return Screen{std::get<ScreenPicture>(picture), std::nullopt};
        }
    }
    // Each case above returns, so this is reached only by a value outside the enumeration.
    return std::string("unknown input form");
}

std::variant<std::vector<std::uint8_t>, std::string> WriteScreen(ScreenFormat format, const ScreenPicture& picture,
                                                                 const CrunchFraming& framing, const SauceInfo& sauce) {
    switch (format) {
        case ScreenFormat::Ansi: return WriteAnsi(picture, sauce);
        case ScreenFormat::Layers: {
            std::string error;
            const std::string text = WriteLayers(picture, error);
            // WriteLayers reports a refusal by an empty text, with the reason in error.
            if (text.empty()) return error;
            return std::vector<std::uint8_t>(text.begin(), text.end());
        }
        case ScreenFormat::TextPage: {
            // The page has no room for row lengths: cells a row leaves unpainted are written out
            // as blank ones.
            const TextPage page = PaintedPage(picture);
            return std::vector<std::uint8_t>(page.begin(), page.end());
        }
        case ScreenFormat::Crunched: {
            std::vector<std::uint8_t> stream = Crunch(picture, framing);
            // The same limit as in DecodeCrunched, so no stream is written that would be too long
            // to read back.
            if (stream.size() > kLargestStream) {
                return "the crunched stream would be " + std::to_string(stream.size()) +
                       " bytes, more than its 16-bit length can count";
            }
            return stream;
        }
    }
    return std::string("unknown output form");
}

}  // namespace intro
