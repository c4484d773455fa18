/*
 * Converts an 80 by 25 page of character and attribute bytes to an .ANS file and back. Writing
 * walks the written cells row by row, emits a colour sequence where the attribute changes, and
 * closes with the end-of-file byte and a SAUCE record. Reading goes the other way: the trailer is
 * located first, because it bounds the art, and the bytes before it then drive a small terminal
 * model whose cursor and colours last from byte to byte. Either direction hands back a sentence
 * instead of a result when the page or file cannot be carried over.
 */
#include "endscreen/ansi_art.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "display/text_colours.h"

namespace intro {
namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kBlankAttribute = 0x07;
// Caps a number while its digits are still being read, so long digit strings cannot overflow an
// int, nor can the cursor sums made from them.
constexpr int kLargestCount = 9999;
constexpr std::size_t kMostParameters = 16;
constexpr std::size_t kCommentLineBytes = 64;

// kPcToAnsiColour swaps red and blue, so it is its own inverse; both
// directions use it.
constexpr std::uint8_t SwapRedBlue(int colour) { return kPcToAnsiColour[static_cast<std::size_t>(colour & 7)]; }

// Offset of a cell's character byte; its attribute is the byte after. Row 1, column 2 is cell 82,
// so offset 164.
std::size_t CellAt(int row, int column) { return static_cast<std::size_t>(row * kTextColumns + column) * 2; }

bool ReaderActsOn(std::uint8_t c) { return c == '\t' || c == '\n' || c == '\r' || c == kEndOfFile || c == kEsc; }

// The SGR sequence that turns attribute `from` into `to`; empty when they
// are the same. Bold and blink can only be turned off by a reset.
std::string SgrChange(std::uint8_t from, std::uint8_t to) {
    if (from == to) return {};
    std::string sequence = "\x1b[";
    const auto add = [&sequence](int number) {
        if (sequence.back() != '[') sequence += ';';
        sequence += std::to_string(number);
    };
    // SGR 0 also drops the colours, so `from` becomes the attribute a reset leaves and the tests
    // below send again whatever was lost. From 1Fh to 17h this gives ESC[0;44m: the blue
    // background is repeated, though it is the same in both attributes.
    if (((from & 0x08) && !(to & 0x08)) || ((from & 0x80) && !(to & 0x80))) {
        add(0);
        from = kBlankAttribute;
    }
    if ((to & 0x08) && !(from & 0x08)) add(1);
    if ((to & 0x80) && !(from & 0x80)) add(5);
    if ((to & 0x07) != (from & 0x07)) add(30 + SwapRedBlue(to));
    // The shift leaves the blink bit above the three colour bits; SwapRedBlue masks it off.
    if ((to & 0x70) != (from & 0x70)) add(40 + SwapRedBlue(to >> 4));
    sequence += 'm';
    return sequence;
}

// Writes exactly `width` bytes, cutting or padding with spaces, so that the fields after it keep
// their fixed offsets.
void PutField(std::vector<std::uint8_t>& out, const std::string& text, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) out.push_back(i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ');
}

void PutLittleEndian(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Strips the padding at the end, spaces or NULs, and keeps those inside the text. The caller must
// make sure that at + width lies within the record.
std::string Field(std::span<const std::uint8_t> record, std::size_t at, std::size_t width) {
    std::string text(record.begin() + static_cast<std::ptrdiff_t>(at), record.begin() + static_cast<std::ptrdiff_t>(at + width));
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return text;
}

// The reader's cursor and colours, and the page it writes.
struct AnsiReader {
    AnsiArt art;
    // Runs from 0 to kTextRows: the last value means the cursor has left the page, which is an
    // error only once a character is put there. The column stays within 0 to 79.
    int row = 0;
    int column = 0;
    int savedRow = 0;
    int savedColumn = 0;
    int foreground = 7;  // PC colour 0-7
    int background = 0;
    bool bright = false;
    bool blink = false;

    std::uint8_t Attribute() const {
        return static_cast<std::uint8_t>(foreground | (bright ? 0x08 : 0) | (background << 4) | (blink ? 0x80 : 0));
    }

    // Writes one cell at the cursor and advances it; false, with nothing changed, when the cursor
    // is below the page.
    bool Put(std::uint8_t c) {
        if (row >= kTextRows) return false;
        ScreenPicture& p = art.picture;
        auto& length = p.rowLength[static_cast<std::size_t>(row)];
        // The row length promises that the cells before it are written, so a gap the cursor jumped
        // over is filled first. With 3 cells written and the cursor at column 10, cells 3 to 9
        // become blanks and the length becomes 11.
        for (int skipped = length; skipped < column; ++skipped) {
            p.cells[CellAt(row, skipped)] = ' ';
            p.cells[CellAt(row, skipped) + 1] = kBlankAttribute;
        }
        p.cells[CellAt(row, column)] = c;
        p.cells[CellAt(row, column) + 1] = Attribute();
        // Taking the larger value keeps the rest of the row when the cursor went back to overwrite
        // an earlier cell.
        length = static_cast<std::uint8_t>(std::max<int>(length, column + 1));
        // The wrap happens at once, not at the next character, so a line break after a full row
        // moves down one row more. Filling the last cell of row 24 leaves row at 25, which is
        // still accepted.
        if (++column == kTextColumns) {
            column = 0;
            ++row;
        }
        return true;
    }

    // Applies one SGR number to the state that later cells take. Brightness is kept apart from the
    // colour, so 30-37 and 39 leave it alone.
    void Select(int n) {
        if (n == 0) {
            foreground = 7;
            background = 0;
            bright = blink = false;
        } else if (n == 1) {
            bright = true;
        } else if (n == 2 || n == 22) {
            bright = false;
        } else if (n == 5) {
            blink = true;
        } else if (n == 25) {
            blink = false;
        } else if (n >= 30 && n <= 37) {
            foreground = SwapRedBlue(n - 30);
        } else if (n == 39) {
            foreground = 7;
        } else if (n >= 40 && n <= 47) {
            background = SwapRedBlue(n - 40);
        } else if (n == 49) {
            background = 0;
        }
    }

    void Control(std::uint8_t final, const std::vector<int>& params) {
        // A missing or zero count moves by one, while J and H need the raw number.
        const int first = params.empty() ? 0 : params[0];
        const int count = std::max(first, 1);
        switch (final) {
            case 'm':
                // ESC[m has no numbers and means a reset.
                if (params.empty()) Select(0);
                for (const int n : params) Select(n);
                break;
            // A cursor already below the page counts as being on row 24, so moving up 1 from there
            // lands on row 23.
            case 'A': row = std::max(std::min(row, kTextRows - 1) - count, 0); break;
            case 'B': row = std::min(row + count, kTextRows - 1); break;
            case 'C': column = std::min(column + count, kTextColumns - 1); break;
            case 'D': column = std::max(column - count, 0); break;
            case 'H':
            case 'f':
                // Positions count from 1, and a missing or zero one is read as 1: ESC[5;10H goes
                // to row 4, column 9, and ESC[H to the top left.
                row = std::clamp(first, 1, kTextRows) - 1;
                column = std::clamp(params.size() > 1 ? params[1] : 0, 1, kTextColumns) - 1;
                break;
            case 's':
                savedRow = row;
                savedColumn = column;
                break;
            case 'u':
                row = savedRow;
                column = savedColumn;
                break;
            case 'J':
                if (first == 2) {
                    // Row lengths are cleared with the cells; the colours and the saved position
                    // survive.
                    art.picture = ScreenPicture{};
                    row = column = 0;
                }
                break;
            default: break;  // dropped
        }
    }
};

}  // namespace

std::optional<SauceAtEnd> FindSauce(std::span<const std::uint8_t> file) {
    // The size is tested first, since a shorter file would put the pointer before its beginning.
    if (file.size() < kSauceBytes || std::memcmp(file.data() + file.size() - kSauceBytes, "SAUCE00", 7) != 0) {
        return std::nullopt;
    }
    const auto record = file.subspan(file.size() - kSauceBytes);
    SauceAtEnd found;
    // Each offset is the previous one plus that field's width: 7 + 35 = 42, then 62 and 82.
    // SauceRecord writes the same layout.
    found.info = {Field(record, 7, 35), Field(record, 42, 20), Field(record, 62, 20), Field(record, 82, 8)};
    found.dataType = record[94];
    found.fileType = record[95];
    found.iceColours = (record[105] & 0x01) != 0;
    found.start = file.size() - kSauceBytes;
    // The block is a 5-byte mark and 64 bytes per line, so 2 lines take 133 bytes. When the file
    // is too short for it or the mark is absent, the count is ignored and the art ends at the
    // record itself.
    const std::size_t comments = 5 + record[104] * kCommentLineBytes;
    if (record[104] > 0 && found.start >= comments &&
        std::memcmp(file.data() + found.start - comments, "COMNT", 5) == 0) {
        found.start -= comments;
    }
    return found;
}

std::string BrightBackgroundFault(const ScreenPicture& picture) {
    for (int row = 0; row < kTextRows; ++row) {
        // Cells past the row length were never written, so their attributes do not count.
        for (int column = 0; column < picture.rowLength[static_cast<std::size_t>(row)]; ++column) {
            if (picture.cells[CellAt(row, column) + 1] & 0x80) {
                return "row " + std::to_string(row) + ", column " + std::to_string(column) +
                       " has a bright background (the SAUCE record turns iCE colours on), which the text page "
                       "would show blinking";
            }
        }
    }
    return {};
}

std::string SauceDateToday() {
    // The day where the user is, as an editor dates what it saves.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    char date[16] = {};
    std::strftime(date, sizeof date, "%Y%m%d", &local);
    return date;
}

// The order of these calls is the file layout, and their widths add up to kSauceBytes; changing
// one shifts the offsets that FindSauce reads.
std::vector<std::uint8_t> SauceRecord(const SauceInfo& info, std::uint32_t dataSize) {
    std::vector<std::uint8_t> out;
    out.reserve(kSauceBytes);
    PutField(out, "SAUCE00", 7);
    PutField(out, info.title, 35);
    PutField(out, info.author, 20);
    PutField(out, info.group, 20);
    PutField(out, info.date, 8);
    PutLittleEndian(out, dataSize, 4);
    out.push_back(1);  // a character file
    out.push_back(1);  // of ANSI art
    PutLittleEndian(out, kTextColumns, 2);
    PutLittleEndian(out, kTextRows, 2);
    PutLittleEndian(out, 0, 4);  // TInfo3, TInfo4
    out.push_back(0);            // no comment block
    out.push_back(0);            // flags: iCE colours off, so bit 7 blinks
    const std::string font = "IBM VGA";
    // The font name is padded with zeros, unlike the text fields above, which take spaces.
    for (std::size_t i = 0; i < 22; ++i) out.push_back(i < font.size() ? static_cast<std::uint8_t>(font[i]) : 0);
    return out;
}

std::variant<std::vector<std::uint8_t>, std::string> WriteAnsi(const ScreenPicture& picture, const SauceInfo& sauce) {
    // The opening reset puts the reader in the state that `attribute` assumes, so the first cell
    // needs only its difference from 07h.
    std::string art = "\x1b[0m";
    std::uint8_t attribute = kBlankAttribute;
    for (int row = 0; row < kTextRows; ++row) {
        const int length = picture.rowLength[static_cast<std::size_t>(row)];
        for (int column = 0; column < length; ++column) {
            const std::uint8_t c = picture.cells[CellAt(row, column)];
            if (ReaderActsOn(c)) {
                char hex[4];
                std::snprintf(hex, sizeof hex, "%02X", c);
                return "row " + std::to_string(row) + ", column " + std::to_string(column) + " holds " + hex +
                       "h, which an .ANS file cannot carry as a character";
            }
            const std::uint8_t a = picture.cells[CellAt(row, column) + 1];
            art += SgrChange(attribute, a);
            attribute = a;
            art += static_cast<char>(c);
        }
        // A full row has already wrapped, so a break here would leave an empty row. The attribute
        // carries over, as a line break does not change colours.
        if (row + 1 < kTextRows && length < kTextColumns) art += "\r\n";
    }
    // Adds nothing when the last cell was already 07h. It must come before the size is taken
    // below, which counts the art without its end-of-file byte.
    art += SgrChange(attribute, kBlankAttribute);
    std::vector<std::uint8_t> file(art.begin(), art.end());
    file.push_back(kEndOfFile);
    const std::vector<std::uint8_t> record = SauceRecord(sauce, static_cast<std::uint32_t>(art.size()));
    file.insert(file.end(), record.begin(), record.end());
    return file;
}

ScreenPicture PictureOfPage(const TextPage& page) {
    ScreenPicture picture;
    for (int row = 0; row < kTextRows; ++row) {
        int length = kTextColumns;
        // A space in another attribute stops the trimming, since its background or blink may
        // matter. A wholly blank row gets length 0.
        while (length > 0 && page[CellAt(row, length - 1)] == ' ' && page[CellAt(row, length - 1) + 1] == kBlankAttribute) {
            --length;
        }
        // The last row keeps its first cell: readers size a picture by its
        // last written row, and the page is 25 rows tall.
        if (row == kTextRows - 1) length = std::max(length, 1);
        picture.rowLength[static_cast<std::size_t>(row)] = static_cast<std::uint8_t>(length);
        std::copy_n(page.begin() + static_cast<std::ptrdiff_t>(CellAt(row, 0)), length * 2,
                    picture.cells.begin() + static_cast<std::ptrdiff_t>(CellAt(row, 0)));
    }
    return picture;
}

std::variant<AnsiArt, std::string> ParseAnsi(std::span<const std::uint8_t> file) {
    AnsiReader reader;
    // The art ends before a SAUCE record at the end of the file and its
    // comment block, and at the first end-of-file byte.
    const std::optional<SauceAtEnd> sauce = FindSauce(file);
    if (sauce) {
        reader.art.hasSauce = true;
        reader.art.sauce = sauce->info;
    }
    // The search stops where the trailer begins; when it finds nothing, `end` is that limit.
    const auto eof = std::find(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(sauce ? sauce->start : file.size()),
                               kEndOfFile);
    const auto end = static_cast<std::size_t>(eof - file.begin());
    const auto tooTall = [&](std::size_t at) {
        return "byte " + std::to_string(at) + " would write row " + std::to_string(reader.row) +
               ", below the page's 25 rows";
    };
    for (std::size_t i = 0; i < end; ++i) {
        const std::uint8_t b = file[i];
        if (b == '\r') {
            reader.column = 0;
        } else if (b == '\n') {
            reader.column = 0;
            // Line feeds past the page are harmless by themselves, so a file may end with spare
            // ones.
            reader.row = std::min(reader.row + 1, kTextRows);  // any row past the page is refused alike
        } else if (b == '\t') {
            // Columns 0 to 7 go to 8 and column 8 to 16; from 72 on the stop would be 80, so the
            // cursor stays at 79.
            reader.column = std::min((reader.column / 8 + 1) * 8, kTextColumns - 1);
        } else if (b != kEsc) {
            if (!reader.Put(b)) return tooTall(i);
        } else {
            const std::size_t start = i;
            if (i + 1 >= end) return "the file ends inside the escape sequence at byte " + std::to_string(start);
            // Only the ESC is consumed: the loop goes on with the byte after it as ordinary input.
            if (file[i + 1] != '[') continue;  // a lone ESC is dropped
            i += 2;
            std::vector<int> params;
            int value = -1;  // -1: no digit yet
            bool complete = false;
            for (; i < end; ++i) {
                const std::uint8_t c = file[i];
                if (c >= '0' && c <= '9') {
                    value = std::min((value < 0 ? 0 : value) * 10 + (c - '0'), kLargestCount);
                } else if (c == ';') {
                    // An empty place counts as 0, which keeps later numbers in position: ESC[;5H
                    // gives 0 and 5, the top row and column 4. Numbers beyond the sixteenth are
                    // dropped.
                    if (params.size() < kMostParameters) params.push_back(std::max(value, 0));
                    value = -1;
                } else if (c >= 0x20 && c <= 0x3F) {
                    // private markers and intermediates: kept out of the numbers
                } else {
                    if (value >= 0 && params.size() < kMostParameters) params.push_back(value);
                    if (c >= 0x40 && c <= 0x7E) {
                        reader.Control(c, params);
                    } else {
                        // Steps back because the outer loop advances again. In ESC[3 followed by
                        // CR, the sequence is dropped and the CR still returns the cursor.
                        --i;  // not a sequence after all: the byte is read again as itself
                    }
                    complete = true;
                    break;
                }
            }
            if (!complete) return "the file ends inside the escape sequence at byte " + std::to_string(start);
        }
    }
    // iCE colours make SGR 5 brighten the background; the text page blinks
    // such a cell instead.
    if (sauce && sauce->iceColours) {
        // Tested on the finished page, so bright cells that were later overwritten or cleared do
        // not matter.
        if (std::string fault = BrightBackgroundFault(reader.art.picture); !fault.empty()) return fault;
    }
    return reader.art;
}

bool SamePicture(const ScreenPicture& a, const ScreenPicture& b) {
    // Equal lengths are settled first, so one length per row serves both pictures below.
    if (a.rowLength != b.rowLength) return false;
    for (int row = 0; row < kTextRows; ++row) {
        const auto from = a.cells.begin() + static_cast<std::ptrdiff_t>(CellAt(row, 0));
        const int length = a.rowLength[static_cast<std::size_t>(row)];
        if (!std::equal(from, from + length * 2, b.cells.begin() + static_cast<std::ptrdiff_t>(CellAt(row, 0)))) return false;
    }
    return true;
}

}  // namespace intro
