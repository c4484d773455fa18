#include "platform/terminal/graphics_encoders.h"

#include <memory>

#include <spng.h>

#include "platform/terminal/decimal.h"

namespace intro {
namespace {

constexpr int kBandRows = 6;
constexpr std::size_t kKittyChunk = 4096;  // base64 bytes a command, the protocol's limit

// A run of `count` equal sixel characters, in run-length form when shorter.
void AppendRun(std::string& out, char c, int count) {
    if (count > 3) {
        out += '!';
        AppendDecimal(out, static_cast<unsigned>(count));
        out += c;
    } else {
        out.append(static_cast<std::size_t>(count), c);
    }
}

}  // namespace

void EncodeSixel(std::span<const std::uint8_t, kFrameBytes> frame, const Palette& palette, int scale,
                 SixelScratch& scratch, std::string& out) {
    const int width = kFrameWidth * scale;
    const int height = kFrameHeight * scale;
    // Raster attributes: square pixels, the image's size.
    out += "\x1bP0;1;0q\"1;1;";
    AppendDecimal(out, static_cast<unsigned>(width));
    out += ';';
    AppendDecimal(out, static_cast<unsigned>(height));

    // Registers for the entries the frame uses, in percent as sixel wants them.
    std::array<bool, 256> inFrame{};
    for (const std::uint8_t p : frame) inFrame[p] = true;
    for (std::size_t i = 0; i < 256; ++i) {
        if (!inFrame[i]) continue;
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

    scratch.bits.assign(256 * static_cast<std::size_t>(width), 0);
    scratch.used.assign(256, 0);
    for (int top = 0; top < height; top += kBandRows) {
        std::fill(scratch.used.begin(), scratch.used.end(), 0);
        const int rows = std::min(kBandRows, height - top);
        for (int r = 0; r < rows; ++r) {
            const std::uint8_t* source = frame.data() + (top + r) / scale * kFrameWidth;
            const auto bit = static_cast<std::uint8_t>(1 << r);
            for (int x = 0; x < width; ++x) {
                const std::uint8_t c = source[x / scale];
                scratch.bits[static_cast<std::size_t>(c) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] |= bit;
                scratch.used[c] = 1;
            }
        }
        bool first = true;
        for (std::size_t c = 0; c < 256; ++c) {
            if (!scratch.used[c]) continue;
            if (!first) out += '$';  // back to the band's start for the next colour
            first = false;
            out += '#';
            AppendDecimal(out, static_cast<unsigned>(c));
            std::uint8_t* bits = scratch.bits.data() + c * static_cast<std::size_t>(width);
            // Trailing empty columns need not be sent.
            int end = width;
            while (end > 0 && bits[end - 1] == 0) --end;
            int x = 0;
            while (x < end) {
                const std::uint8_t b = bits[x];
                int run = 1;
                while (x + run < end && bits[x + run] == b) ++run;
                AppendRun(out, static_cast<char>('?' + b), run);
                x += run;
            }
            std::fill(bits, bits + width, 0);
        }
        out += '-';
    }
    out += "\x1b\\";
}

std::vector<std::uint8_t> IndexedPng(std::span<const std::uint8_t, kFrameBytes> frame, const Palette& palette) {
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
    plte.n_entries = 256;
    for (std::size_t i = 0; i < 256; ++i) {
        if (i >= kPaletteEntries) continue;  // entries past the palette stay black
        plte.entries[i].red = Widen6To8(palette[3 * i]);
        plte.entries[i].green = Widen6To8(palette[3 * i + 1]);
        plte.entries[i].blue = Widen6To8(palette[3 * i + 2]);
    }
    spng_set_plte(ctx.get(), &plte);
    int rc = spng_encode_image(ctx.get(), frame.data(), frame.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    if (rc != 0) return {};
    std::size_t size = 0;
    void* png = spng_get_png_buffer(ctx.get(), &size, &rc);
    if (png == nullptr) return {};
    std::vector<std::uint8_t> bytes(static_cast<std::uint8_t*>(png), static_cast<std::uint8_t*>(png) + size);
    std::free(png);
    return bytes;
}

void AppendBase64(std::span<const std::uint8_t> bytes, std::string& out) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
        out += kDigits[v >> 18];
        out += kDigits[(v >> 12) & 63];
        out += kDigits[(v >> 6) & 63];
        out += kDigits[v & 63];
    }
    if (i < bytes.size()) {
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
