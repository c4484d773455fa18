// intro-terminal-bench: what each picture mode of the terminal costs a
// frame: the time to encode it and the bytes it sends (the "bytes" column),
// over a stretch of consecutive frames of a run, so that the half-block
// modes send what changed as they do when playing.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/run_frames.h"
#include "data/palette.h"
#include "platform/terminal/graphics_encoders.h"
#include "platform/terminal/half_blocks.h"
#include "platform/terminal/picture_modes.h"

namespace intro {
namespace {

using Frame = BenchFrame;

const std::vector<Frame>& Frames() { return RunFrames(); }

void Report(benchmark::State& state, std::size_t bytes) {
    state.counters["bytes"] = benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}

// args: the area's columns and rows.
void HalfBlocks(benchmark::State& state, PictureMode mode) {
    const auto rgb = PaletteRgb(kIntroPalette);
    HalfBlockScreen screen;
    ResetHalfBlocks(screen, mode, PictureModeRowOf(mode).characters, {0, 0, static_cast<int>(state.range(0)), static_cast<int>(state.range(1))});
    std::string out;
    std::size_t bytes = 0, i = 0;
    for (auto _ : state) {
        out.clear();
        MarkWholeFrameChanged(screen);
        EncodeHalfBlocks(Frames()[i++ % Frames().size()], rgb, screen, out);
        bytes += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    Report(state, bytes);
}

// args: the scale, and the cell height in pixels (0: every frame sent whole).
void Sixel(benchmark::State& state) {
    const int scale = static_cast<int>(state.range(0));
    const PictureFit fit{{0, 0, 64, 20}, scale};
    SixelScreen screen;
    ResetSixel(screen, static_cast<int>(state.range(1)));
    std::string out;
    std::size_t bytes = 0, i = 0;
    for (auto _ : state) {
        out.clear();
        EncodeSixel(Frames()[i++ % Frames().size()], kIntroPalette, fit, screen, out);
        bytes += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    Report(state, bytes);
}

void Kitty(benchmark::State& state) {
    std::string out;
    std::size_t bytes = 0, i = 0;
    for (auto _ : state) {
        out.clear();
        EncodeKitty(IndexedPng(Frames()[i++ % Frames().size()], kIntroPalette), {0, 0, 64, 24}, out);
        bytes += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    Report(state, bytes);
}

BENCHMARK_CAPTURE(HalfBlocks, truecolor, PictureMode::TrueColour)->Args({64, 24})->Args({160, 50})->Args({320, 100});
BENCHMARK_CAPTURE(HalfBlocks, 256, PictureMode::Colours256)->Args({64, 24})->Args({160, 50})->Args({320, 100});
BENCHMARK_CAPTURE(HalfBlocks, 16, PictureMode::Colours16)->Args({64, 24})->Args({160, 50})->Args({320, 100});
BENCHMARK_CAPTURE(HalfBlocks, cp437, PictureMode::Cp437)->Args({80, 25});
BENCHMARK(Sixel)->Args({1, 0})->Args({2, 0})->Args({1, 16})->Args({2, 20})->Args({2, 15});
BENCHMARK(Kitty);

}  // namespace
}  // namespace intro

BENCHMARK_MAIN();
