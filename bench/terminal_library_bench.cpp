// intro-terminal-library-bench: Debian's libsixel and libchafa on the same
// frames as intro-terminal-bench, to weigh them against the terminal
// platform's own encoders: time and bytes a frame.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include <chafa.h>
#include <sixel.h>

#include "bench/run_frames.h"
#include "data/palette.h"
#include "platform/terminal/half_blocks.h"

namespace intro {
namespace {

using Frame = BenchFrame;

const std::vector<Frame>& Frames() { return RunFrames(); }

// libsixel hands over its output in pieces, so a frame may take several calls; each piece is
// appended to the string that priv points to.
extern "C" int Collect(char* data, int size, void* priv) {
    static_cast<std::string*>(priv)->append(data, static_cast<std::size_t>(size));
    return size;
}

// libsixel given the frame's palette (no quantisation), the frame's indices as they are.
void Libsixel(benchmark::State& state) {
    std::string out;
    sixel_output_t* output = nullptr;
    sixel_dither_t* dither = nullptr;
    // The output keeps the address of out for its whole life, so the loop empties that one string
    // for each frame and never replaces it.
    if (SIXEL_FAILED(sixel_output_new(&output, Collect, &out, nullptr)) ||
        SIXEL_FAILED(sixel_dither_new(&dither, 256, nullptr))) {
        state.SkipWithError("libsixel");
        return;
    }
    const auto rgb = PaletteRgb(kIntroPalette);
    std::array<unsigned char, 256 * 3> palette{};
    // Each colour is packed as 0xRRGGBB and the cast keeps the low eight bits: 0x123456 becomes
    // the bytes 12h, 34h, 56h.
    for (std::size_t i = 0; i < 256; ++i) {
        palette[3 * i] = static_cast<unsigned char>(rgb[i] >> 16);
        palette[3 * i + 1] = static_cast<unsigned char>(rgb[i] >> 8);
        palette[3 * i + 2] = static_cast<unsigned char>(rgb[i]);
    }
    sixel_dither_set_palette(dither, palette.data());
    // One byte a pixel, an index into the palette; under the default format libsixel would read
    // three bytes of RGB for each.
    sixel_dither_set_pixelformat(dither, SIXEL_PIXELFORMAT_PAL8);
    Frame pixels{};
    std::size_t bytes = 0, i = 0;
    for (auto _ : state) {
        out.clear();
        // sixel_encode takes a writable pointer, so it gets a copy and the shared frames stay the
        // same for later passes. The copy counts in the measured time.
        pixels = Frames()[i++ % Frames().size()];
        sixel_encode(pixels.data(), kFrameWidth, kFrameHeight, 8, dither, output);
        bytes += out.size();
    }
    state.counters["bytes"] = benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
    sixel_dither_unref(dither);
    sixel_output_unref(output);
}

// libchafa from RGBA (it takes no palette): sixel, or 256-colour half blocks at 160x50 cells.
void Chafa(benchmark::State& state, ChafaPixelMode pixelMode) {
    ChafaSymbolMap* symbols = chafa_symbol_map_new();
    chafa_symbol_map_add_by_tags(symbols, CHAFA_SYMBOL_TAG_HALF);
    ChafaCanvasConfig* config = chafa_canvas_config_new();
    chafa_canvas_config_set_pixel_mode(config, pixelMode);
    // The 240-colour mode leaves out the first 16 entries of the 256-colour palette, which
    // terminals are free to redefine.
    chafa_canvas_config_set_canvas_mode(config, pixelMode == CHAFA_PIXEL_MODE_SIXELS ? CHAFA_CANVAS_MODE_TRUECOLOR
                                                                                     : CHAFA_CANVAS_MODE_INDEXED_240);
    chafa_canvas_config_set_symbol_map(config, symbols);
    if (pixelMode == CHAFA_PIXEL_MODE_SIXELS) {
        // 40 cells of 8 pixels give the frame's width of 320; 12 rows of 16 would give only 192
        // lines, too few for 200, hence 13.
        chafa_canvas_config_set_cell_geometry(config, 8, 16);
        chafa_canvas_config_set_geometry(config, 40, 13);  // 320 x 208 pixels
    } else {
        chafa_canvas_config_set_geometry(config, 160, 50);
    }
    // The canvas takes its own copy of the configuration, so every setting has to be made before
    // this call.
    ChafaCanvas* canvas = chafa_canvas_new(config);
    const auto rgb = PaletteRgb(kIntroPalette);
    std::vector<std::uint8_t> rgba(kFrameBytes * 4);
    std::size_t bytes = 0, i = 0;
    for (auto _ : state) {
        const Frame& frame = Frames()[i++ % Frames().size()];
        // The conversion from indices is inside the timed loop, as part of what a frame costs
        // through this library. Pixel 2, for example, fills bytes 8 to 11, the last of them full
        // opacity.
        for (std::size_t p = 0; p < kFrameBytes; ++p) {
            const std::uint32_t c = rgb[frame[p]];
            rgba[4 * p] = static_cast<std::uint8_t>(c >> 16);
            rgba[4 * p + 1] = static_cast<std::uint8_t>(c >> 8);
            rgba[4 * p + 2] = static_cast<std::uint8_t>(c);
            rgba[4 * p + 3] = 255;
        }
        chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, rgba.data(), kFrameWidth, kFrameHeight,
                                     kFrameWidth * 4);
        // The caller owns the returned string: its length is read first, then TRUE frees the
        // characters along with the GString.
        GString* text = chafa_canvas_print(canvas, nullptr);
        bytes += text->len;
        g_string_free(text, TRUE);
    }
    state.counters["bytes"] = benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
    chafa_canvas_unref(canvas);
    chafa_canvas_config_unref(config);
    chafa_symbol_map_unref(symbols);
}

BENCHMARK(Libsixel);
BENCHMARK_CAPTURE(Chafa, sixel, CHAFA_PIXEL_MODE_SIXELS);
BENCHMARK_CAPTURE(Chafa, halfblocks256, CHAFA_PIXEL_MODE_SYMBOLS);

}  // namespace
}  // namespace intro

BENCHMARK_MAIN();
