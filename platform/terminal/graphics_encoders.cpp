#include "platform/terminal/graphics_encoders.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <memory>

#include <spng.h>

#include "platform/terminal/decimal.h"

namespace intro {
namespace {

constexpr int kBandRows = 6;
constexpr std::size_t kKittyChunk = 4096;  // base64 bytes a command, the protocol's limit

// Writes a run of `count` equal sixel characters at `at`, in run-length
// form when shorter: at most 5 characters (a count of up to 3 digits), and
// never more than 2 a pixel the run covers; 3 are written in any case.
char* WriteRun(char* at, char c, int count) {
    if (count > 3) {
        *at++ = '!';
        at = std::to_chars(at, at + 3, count).ptr;
        *at++ = c;
        return at;
    }
    at[0] = at[1] = at[2] = c;
    return at + count;
}

// Eight columns of a band's row of one colour from `at` on.
std::uint64_t Columns(const std::uint8_t* row, int at) {
    std::uint64_t eight;
    std::memcpy(&eight, row + at, sizeof eight);
    return eight;
}
static_assert(kFrameWidth % 8 == 0);

// Of eight columns, the first or the last whose byte is not 0.
int ByteOf(std::uint64_t bits, bool last) {
    // The byte that comes first in memory is the low one on a little-endian machine.
    const bool low = (std::endian::native == std::endian::little) != last;
    return (low ? std::countr_zero(bits) : 63 - std::countl_zero(bits)) / 8;
}

// The first and the last column that hold any of the colour's pixels (a
// colour of the band has one).
int FirstSet(const std::uint8_t* row) {
    int at = 0;
    while (Columns(row, at) == 0) at += 8;
    return at + ByteOf(Columns(row, at), false);
}
int LastSet(const std::uint8_t* row) {
    int at = kFrameWidth - 8;
    while (Columns(row, at) == 0) at -= 8;
    return at + ByteOf(Columns(row, at), true);
}

}  // namespace

void ResetSixel(SixelScreen& screen, int cellHeight) {
    screen.shown.clear();
    screen.cellHeight = cellHeight;
}

void EncodeSixelRows(std::span<const std::uint8_t, kFrameBytes> frame, const Palette& palette, int scale, int top,
                     int height, SixelScreen& screen, std::string& out) {
    const int width = kFrameWidth * scale;
    // Raster attributes: square pixels, the image's size.
    out += "\x1bP0;1;0q\"1;1;";
    AppendDecimal(out, static_cast<unsigned>(width));
    out += ';';
    AppendDecimal(out, static_cast<unsigned>(height));

    // Registers for the entries the rows use, in percent as sixel wants them.
    std::array<bool, 256> used{};
    const std::uint8_t* const rows = frame.data() + static_cast<std::size_t>(top / scale) * kFrameWidth;
    const std::uint8_t* const rowsEnd = frame.data() + static_cast<std::size_t>((top + height - 1) / scale + 1) * kFrameWidth;
    for (const std::uint8_t* p = rows; p < rowsEnd; ++p) used[*p] = true;
    for (std::size_t i = 0; i < 256; ++i) {
        if (!used[i]) continue;
        const auto percent = [&](std::size_t c) {
            return i < kPaletteEntries ? (palette[3 * i + c] * 100u + 31u) / 63u : 0u;
        };
        out += '#';
        AppendDecimal(out, static_cast<unsigned>(i));
        out += ";2;";
        AppendDecimal(out, percent(0));
        out += ';';
        AppendDecimal(out, percent(1));
        out += ';';
        AppendDecimal(out, percent(2));
    }

    // The bits of a band are kept per frame column: at scale 2 each goes
    // out as two equal sixels, a run twice as long.
    std::vector<std::uint8_t>& bits = screen.bits;
    bits.resize(256 * kFrameWidth);  // zeros, as each band leaves them
    for (int band = top; band < top + height; band += kBandRows) {
        const int bandRows = std::min(kBandRows, top + height - band);
        std::array<std::uint8_t, 256> inBand{};
        for (int r = 0; r < bandRows;) {
            // The band's rows from one frame row at once.
            const int y = (band + r) / scale;
            std::uint8_t mask = 0;
            for (; r < bandRows && (band + r) / scale == y; ++r) mask = static_cast<std::uint8_t>(mask | 1 << r);
            const std::uint8_t* source = frame.data() + static_cast<std::size_t>(y) * kFrameWidth;
            for (std::size_t x = 0; x < kFrameWidth; ++x) {
                const std::uint8_t c = source[x];
                bits[c * std::size_t{kFrameWidth} + x] |= mask;
                inBand[c] = 1;
            }
        }
        bool firstColour = true;
        for (std::size_t c = 0; c < 256; ++c) {
            if (!inBand[c]) continue;
            if (!firstColour) out += '$';  // back to the band's start for the next colour
            firstColour = false;
            out += '#';
            AppendDecimal(out, static_cast<unsigned>(c));
            std::uint8_t* row = bits.data() + c * kFrameWidth;
            // Columns before the colour's first are empty; those after its last need not be sent.
            const int begin = FirstSet(row), end = LastSet(row) + 1;
            const std::size_t written = out.size();
            // Room for the runs, the first's and the spare bytes of the last.
            out.resize(written + 8 + 2 * static_cast<std::size_t>(scale * (end - begin)));
            char* at = out.data() + written;
            if (begin > 0) at = WriteRun(at, '?', begin * scale);
            for (int x = begin; x < end;) {
                const std::uint8_t b = row[x];
                int run = 1;
                while (x + run < end && row[x + run] == b) ++run;
                at = WriteRun(at, static_cast<char>('?' + b), run * scale);
                x += run;
            }
            out.resize(static_cast<std::size_t>(at - out.data()));
            std::memset(row + begin, 0, static_cast<std::size_t>(end - begin));
        }
        out += '-';
    }
    out += "\x1b\\";
}

void EncodeSixel(std::span<const std::uint8_t, kFrameBytes> frame, const Palette& palette, const PictureFit& fit,
                 SixelScreen& screen, std::string& out) {
    const bool known = screen.shown.size() == kFrameBytes;
    if (known && std::equal(frame.begin(), frame.end(), screen.shown.begin())) return;
    const int scale = fit.scale;
    const int height = kFrameHeight * scale;
    // On a black background: a terminal that paints the rest of the cells
    // under the image (mlterm) paints them black, not in its default
    // background.
    out += "\x1b[40m";
    const auto image = [&](int cellRow, int top, int rows) {
        out += "\x1b[";
        AppendDecimal(out, static_cast<unsigned>(fit.area.top + cellRow + 1));
        out += ';';
        AppendDecimal(out, static_cast<unsigned>(fit.area.left + 1));
        out += 'H';
        EncodeSixelRows(frame, palette, scale, top, rows, screen, out);
    };
    const int cellHeight = screen.cellHeight;
    if (!known || cellHeight <= 0) {
        image(0, 0, height);
    } else {
        const int cellRows = (height + cellHeight - 1) / cellHeight;
        screen.changedRows.assign(static_cast<std::size_t>(cellRows), 0);
        for (int y = 0; y < kFrameHeight; ++y) {
            const auto at = static_cast<std::ptrdiff_t>(y) * kFrameWidth;
            if (std::equal(frame.begin() + at, frame.begin() + at + kFrameWidth, screen.shown.begin() + at)) continue;
            for (int r = y * scale / cellHeight; r <= (y * scale + scale - 1) / cellHeight; ++r) {
                screen.changedRows[static_cast<std::size_t>(r)] = 1;
            }
        }
        for (int r = 0; r < cellRows;) {
            if (!screen.changedRows[static_cast<std::size_t>(r)]) {
                ++r;
                continue;
            }
            const int first = r;
            while (r < cellRows && screen.changedRows[static_cast<std::size_t>(r)]) ++r;
            image(first, first * cellHeight, std::min(r * cellHeight, height) - first * cellHeight);
        }
    }
    screen.shown.assign(frame.begin(), frame.end());
}

std::vector<std::uint8_t> IndexedPng(std::span<const std::uint8_t, kFrameBytes> frame, const Palette& palette) {
    // Owning the context here frees it on every return below.
    const std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
    if (!ctx) return {};
    spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    // Speed over size: a frame is sent once and replaced 1/70 s later.
    spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 1);
    spng_ihdr ihdr{};
    ihdr.width = kFrameWidth;
    ihdr.height = kFrameHeight;
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_INDEXED;
    spng_set_ihdr(ctx.get(), &ihdr);
    spng_plte plte{};
    // A full table, since a pixel may hold any byte value and a PNG index must have an entry.
    plte.n_entries = 256;
    for (std::size_t i = 0; i < 256; ++i) {
        if (i >= kPaletteEntries) continue;  // entries past the palette stay black
        plte.entries[i].red = Widen6To8(palette[3 * i]);
        plte.entries[i].green = Widen6To8(palette[3 * i + 1]);
        plte.entries[i].blue = Widen6To8(palette[3 * i + 2]);
    }
    spng_set_plte(ctx.get(), &plte);
    // SPNG_FMT_PNG passes the pixels in the PNG's own format, here one index byte each, so the
    // frame goes in unconverted.
    int rc = spng_encode_image(ctx.get(), frame.data(), frame.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    if (rc != 0) return {};
    std::size_t size = 0;
    void* png = spng_get_png_buffer(ctx.get(), &size, &rc);
    if (png == nullptr) return {};
    std::vector<std::uint8_t> bytes(static_cast<std::uint8_t*>(png), static_cast<std::uint8_t*>(png) + size);
    // The library hands ownership of the buffer to the caller, separately from the context, so it
    // is freed once copied.
    std::free(png);
    return bytes;
}

void AppendBase64(std::span<const std::uint8_t> bytes, std::string& out) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes make 24 bits, cut into four digits of six: 77, 97, 110 become "TWFu".
        const std::uint32_t v = std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
        out += kDigits[v >> 18];
        out += kDigits[(v >> 12) & 63];
        out += kDigits[(v >> 6) & 63];
        out += kDigits[v & 63];
    }
    if (i < bytes.size()) {
        // One byte left over gives two digits and "==", two give three digits and "=". A lone 255
        // becomes "/w==".
        const std::uint32_t v = std::uint32_t{bytes[i]} << 16 | (i + 1 < bytes.size() ? std::uint32_t{bytes[i + 1]} << 8 : 0);
        out += kDigits[v >> 18];
        out += kDigits[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=';
        out += '=';
    }
}

void EncodeKitty(std::span<const std::uint8_t> png, const CellArea& area, std::string& out) {
    std::string data;
    AppendBase64(png, data);
    out += "\x1b[";
    AppendDecimal(out, static_cast<unsigned>(area.top + 1));
    out += ';';
    AppendDecimal(out, static_cast<unsigned>(area.left + 1));
    out += 'H';
    // Image 1, placement 1: each frame replaces the last; C=1 leaves the
    // cursor where it is, q=2 asks for no replies.
    for (std::size_t at = 0; at < data.size() || at == 0; at += kKittyChunk) {
        const bool last = at + kKittyChunk >= data.size();
        out += "\x1b_G";
        if (at == 0) {
            out += "a=T,f=100,i=1,p=1,q=2,C=1,c=";
            AppendDecimal(out, static_cast<unsigned>(area.columns));
            out += ",r=";
            AppendDecimal(out, static_cast<unsigned>(area.rows));
            out += ',';
        }
        out += last ? "m=0;" : "m=1;";
        out.append(data, at, kKittyChunk);
        out += "\x1b\\";
        if (last) break;
    }
}

}  // namespace intro
