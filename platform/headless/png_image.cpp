/*
 * Turns colour indices into RGB pictures and pictures into PNG bytes. Frames and text dots are
 * scaled while they are still indices, then coloured from a palette or from the sixteen text
 * colours. The scaling functions share ScaleMapped, whose table decides whether indices or RGB
 * bytes come out. The font sheet is drawn square by square into an image of its own, and both
 * EncodePng overloads go through EncodePixels.
 */
#include "platform/headless/png_image.h"

#include <spng.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "data/builtin_font.h"
#include "display/text_colours.h"

namespace intro {
namespace {

struct Rgb {
    std::uint8_t r, g, b;
};

// Entry n occupies bytes 3n to 3n + 2 in the order red, green, blue, each a 6-bit level widened to
// 8 bits. The range check comes before the lookup because callers pass raw index bytes.
Rgb PaletteColour(const Palette& palette, std::size_t index) {
    if (index >= kPaletteEntries) return {0, 0, 0};
    return {Widen6To8(palette[index * 3]), Widen6To8(palette[index * 3 + 1]),
            Widen6To8(palette[index * 3 + 2])};
}

// There is no clipping: the rectangle must lie wholly inside the image. A width or height of zero
// draws nothing.
void Fill(RgbImage& image, int x, int y, int w, int h, Rgb colour) {
    for (int row = y; row < y + h; ++row) {
        for (int col = x; col < x + w; ++col) {
            const auto at = static_cast<std::size_t>((row * image.width + col) * 3);
            image.rgb[at] = colour.r;
            image.rgb[at + 1] = colour.g;
            image.rgb[at + 2] = colour.b;
        }
    }
}

// One glyph with its top-left corner at (x, y), each bit a scale-by-scale
// square, `pitch` pixel columns from one bit to the next.
void DrawGlyph(RgbImage& image, const Font8x8& font, int c, int x, int y, int scale, int pitch,
               Rgb ink) {
    for (int j = 0; j < 8; ++j) {
        // A glyph is eight consecutive bytes, top row first, with the highest bit leftmost. For
        // bits 0x81 at scale 3 and pitch 2, squares land at x and at x + 7 * 2 * 3 = x + 42.
        const std::uint8_t bits = font[static_cast<std::size_t>(c * 8 + j)];
        for (int k = 0; k < 8; ++k) {
            if (bits & (0x80u >> k)) Fill(image, x + k * pitch * scale, y + j * scale, scale, scale, ink);
        }
    }
}

// ScaleIndices and ScaleToRgb, `Bytes` bytes of the table a pixel. Each
// source row is worked out once; the picture rows that repeat it (or a row
// alike) are copies.
template <std::size_t Bytes>
void ScaleMapped(std::span<const std::uint8_t> source, int sourceWidth, int sourceHeight, int width, int height,
                 const std::uint8_t* table, std::uint8_t* out) {
    // The source column for each output column is the same in every row, so the divisions are done
    // once. Enlarging 4 columns to 8 gives 0, 0, 1, 1, 2, 2, 3, 3.
    std::vector<int> column(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x) column[static_cast<std::size_t>(x)] = x * sourceWidth / width;
    const auto rowBytes = static_cast<std::size_t>(width) * Bytes;
    const std::uint8_t* above = nullptr;  // the source row of the picture row above
    for (int y = 0; y < height; ++y) {
        // For 200 source rows shown as 240, picture rows 0 and 1 both take source row 0, row 2
        // takes row 1, and rows 6 and 7 both take row 5.
        const std::uint8_t* in =
            source.data() + static_cast<std::size_t>(y * sourceHeight / height) * static_cast<std::size_t>(sourceWidth);
        std::uint8_t* row = out + static_cast<std::size_t>(y) * rowBytes;
        // above is null only for the first picture row, so the copy never reaches back before out.
        // Comparing pointers first spares the memcmp when a source row is simply repeated; equal
        // bytes in a different row give the same output through the same table.
        if (above != nullptr && (above == in || std::memcmp(above, in, static_cast<std::size_t>(sourceWidth)) == 0)) {
            std::memcpy(row, row - rowBytes, rowBytes);
        } else {
            for (int x = 0; x < width; ++x) std::memcpy(row + x * Bytes, table + in[column[static_cast<std::size_t>(x)]] * Bytes, Bytes);
        }
        above = in;
    }
}

std::vector<std::uint8_t> ScaleNearest(std::span<const std::uint8_t> source, int sourceWidth, int sourceHeight,
                                       int width, int height) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    ScaleIndices(source, sourceWidth, sourceHeight, width, height, kEveryIndex, out.data());
    return out;
}

}  // namespace

// The caller provides width * height bytes at out, and source must hold sourceWidth * sourceHeight
// indices.
void ScaleIndices(std::span<const std::uint8_t> source, int sourceWidth, int sourceHeight, int width, int height,
                  std::span<const std::uint8_t, 256> table, std::uint8_t* out) {
    ScaleMapped<1>(source, sourceWidth, sourceHeight, width, height, table.data(), out);
}

// Here out needs three bytes a pixel, width * height * 3 in all.
void ScaleToRgb(std::span<const std::uint8_t> source, int sourceWidth, int sourceHeight, int width, int height,
                std::span<const std::uint8_t, 768> table, std::uint8_t* out) {
    ScaleMapped<3>(source, sourceWidth, sourceHeight, width, height, table.data(), out);
}

std::vector<std::uint8_t> ScaleFrame(std::span<const std::uint8_t, kFrameBytes> frame, FrameScaling scaling) {
    return ScaleNearest(frame, kFrameWidth, kFrameHeight, scaling.Width(), scaling.Height());
}

// The buffer is sized from the number of indices, not from width and height, so callers must pass
// exactly width * height of them for the image to be consistent.
RgbImage RenderIndices(std::span<const std::uint8_t> indices, int width, int height, const Palette& palette) {
    RgbImage image{width, height, std::vector<std::uint8_t>(indices.size() * 3)};
    for (std::size_t i = 0; i < indices.size(); ++i) {
        const Rgb c = PaletteColour(palette, indices[i]);
        image.rgb[i * 3] = c.r;
        image.rgb[i * 3 + 1] = c.g;
        image.rgb[i * 3 + 2] = c.b;
    }
    return image;
}

// Scaling comes first, so that one byte a pixel is moved around instead of three; the colours are
// looked up on the enlarged indices.
RgbImage RenderFrame(std::span<const std::uint8_t, kFrameBytes> frame, const Palette& palette, FrameScaling scaling) {
    return RenderIndices(ScaleFrame(frame, scaling), scaling.Width(), scaling.Height(), palette);
}

std::vector<std::uint8_t> ScaleTextMode(std::span<const std::uint8_t, kTextModeDots> dots, int width, int height) {
    return ScaleNearest(dots, kTextModeWidth, kTextModeHeight, width, height);
}

RgbImage RenderTextColours(std::span<const std::uint8_t> indices, int width, int height) {
    RgbImage image{width, height, std::vector<std::uint8_t>(indices.size() * 3)};
    for (std::size_t i = 0; i < indices.size(); ++i) {
        // The mask keeps the lookup within the sixteen colours: an index of 0x1F takes colour 15.
        const TextColour& c = kTextColours[indices[i] & 0x0F];
        image.rgb[i * 3] = c.r;
        image.rgb[i * 3 + 1] = c.g;
        image.rgb[i * 3 + 2] = c.b;
    }
    return image;
}

RgbImage RenderTextMode(const TextScreen& screen, TextModeBlink blink) {
    std::vector<std::uint8_t> dots(kTextModeDots);
    DrawTextMode(screen, BuiltInFont8x16(), blink, TextModeDots(dots.data(), kTextModeDots));
    return RenderTextColours(dots, kTextModeWidth, kTextModeHeight);
}

RgbImage RenderFontSheet(const Font8x8& font, const Font8x16& textFont, const Palette& palette) {
    constexpr int kScale = 3;
    constexpr int kPlainCell = 10 * kScale;   // 8 pixels and a gap of 2
    constexpr int kSpacedCell = 18 * kScale;  // 16 columns and a gap of 2
    constexpr int kMargin = 2 * kScale;
    constexpr int kTextScale = 2;
    constexpr int kTextCellWidth = (kCellWidth + 2) * kTextScale;  // a 9-dot cell and a gap of 2
    constexpr int kTextCellHeight = (kCellHeight + 2) * kTextScale;
    // The spaced glyphs start right of sixteen plain cells, at 16 * 30 + 4 * 6 = 504, and the text
    // font starts at the same distance from the top. The width is then 504 + 16 * 54 + 6 = 1374,
    // which also leaves room for the sixteen narrower text cells. Fill relies on these sums
    // covering everything drawn below.
    const int spacedLeft = 16 * kPlainCell + 4 * kMargin;
    const int textTop = 16 * kPlainCell + 4 * kMargin;
    RgbImage image;
    image.width = spacedLeft + 16 * kSpacedCell + kMargin;
    image.height = textTop + 16 * kTextCellHeight + kMargin;
    image.rgb.assign(static_cast<std::size_t>(image.width * image.height * 3), 0);
    const Rgb paper = PaletteColour(palette, 1);
    const Rgb ink = PaletteColour(palette, 63);
    const Rgb textInk = PaletteColour(palette, 31);
    const Rgb textModePaper{kTextColours[1].r, kTextColours[1].g, kTextColours[1].b};
    const Rgb textModeInk{kTextColours[15].r, kTextColours[15].g, kTextColours[15].b};
    for (int c = 0; c < 256; ++c) {
        // Code 41h (65) falls in row 4, column 1, so its plain glyph starts at x = 6 + 30 = 36 and
        // y = 6 + 4 * 30 = 126.
        const int row = c / 16;
        const int col = c % 16;
        const int y = kMargin + row * kPlainCell;
        const int plainX = kMargin + col * kPlainCell;
        Fill(image, plainX, y, 8 * kScale, 8 * kScale, paper);
        DrawGlyph(image, font, c, plainX, y, kScale, 1, ink);
        // This copy gets no paper and stands on the black the image was filled with. At pitch 2
        // its last bit begins at column 14, within the 16 the cell allows.
        DrawGlyph(image, font, c, spacedLeft + col * kSpacedCell, y, kScale, 2, textInk);

        const int cellX = kMargin + col * kTextCellWidth;
        const int cellY = textTop + row * kTextCellHeight;
        Fill(image, cellX, cellY, kCellWidth * kTextScale, kCellHeight * kTextScale, textModePaper);
        for (int j = 0; j < kCellHeight; ++j) {
            const unsigned bits = textFont[static_cast<std::size_t>(c * kCellHeight + j)];
            for (int k = 0; k < kCellWidth; ++k) {
                // The font byte has only eight bits, so the ninth column is a case of its own: it
                // repeats bit 0, the eighth column, for the codes RepeatsEighthColumn accepts and
                // stays paper for the others.
                const bool on = k < 8 ? (bits & (0x80u >> k)) != 0
                                      : RepeatsEighthColumn(static_cast<std::uint8_t>(c)) && (bits & 1u) != 0;
                if (on) Fill(image, cellX + k * kTextScale, cellY + j * kTextScale, kTextScale, kTextScale, textModeInk);
            }
        }
    }
    return image;
}

namespace {

// pixels must hold tightly packed rows in the layout colourType names, three or four bytes a pixel
// for the callers below. On failure the result is empty and error is set; on success error is left
// untouched.
std::vector<std::uint8_t> EncodePixels(int width, int height, std::uint8_t colourType,
                                       const std::vector<std::uint8_t>& pixels, std::string& error) {
    // The deleter frees the encoder on every return path, including the early ones.
    const std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(SPNG_CTX_ENCODER),
                                                                   spng_ctx_free);
    if (!ctx) {
        error = "cannot start the PNG encoder";
        return {};
    }
    // This has to be set before encoding starts: it makes the encoder collect the file in memory,
    // where spng_get_png_buffer picks it up.
    spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = static_cast<std::uint32_t>(width);
    ihdr.height = static_cast<std::uint32_t>(height);
    ihdr.bit_depth = 8;
    ihdr.color_type = colourType;
    spng_set_ihdr(ctx.get(), &ihdr);
    // SPNG_FMT_PNG says the pixels are already in the format the header declares, so nothing is
    // converted. Finalizing writes the closing chunk, without which the file would be incomplete.
    int rc = spng_encode_image(ctx.get(), pixels.data(), pixels.size(), SPNG_FMT_PNG,
                               SPNG_ENCODE_FINALIZE);
    if (rc != 0) {
        error = spng_strerror(rc);
        return {};
    }
    std::size_t size = 0;
    void* png = spng_get_png_buffer(ctx.get(), &size, &rc);
    if (png == nullptr) {
        error = spng_strerror(rc);
        return {};
    }
    // The buffer now belongs to the caller and came from the C allocator, so it is copied into the
    // vector and released with free, not delete.
    std::vector<std::uint8_t> bytes(static_cast<std::uint8_t*>(png), static_cast<std::uint8_t*>(png) + size);
    std::free(png);
    return bytes;
}

}  // namespace

std::vector<std::uint8_t> EncodePng(const RgbImage& image, std::string& error) {
    return EncodePixels(image.width, image.height, SPNG_COLOR_TYPE_TRUECOLOR, image.rgb, error);
}

std::vector<std::uint8_t> EncodePng(const RgbaImage& image, std::string& error) {
    return EncodePixels(image.width, image.height, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, image.rgba, error);
}

}  // namespace intro
