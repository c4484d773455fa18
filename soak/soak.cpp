// intro-soak: runs the intro headless for millions of frames without Escape
// and checks every frame that the text writer's cycle repeats every 1,287
// frames, that every field of the run's state stays in its range, and that
// nothing is allocated inside the frame loop.
//
// The frames are shared out among several independent intros, each with its
// own seed, running at once on their own threads; each checks itself, which
// also shows that runs share no state.
#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "driver/intro.h"
#include "platform/headless/headless_platform.h"
#include "soak/state_ranges.h"

// Allocations made by this thread. The replaced operator new below counts
// every allocation of the program, on whichever thread makes it; a counter
// per thread keeps one run's start-up from showing in another's loop. It is
// the program's one mutable global, there because operator new can reach
// nothing else.
thread_local std::uint64_t allocationsOnThisThread = 0;

void* operator new(std::size_t size) {
    ++allocationsOnThisThread;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    ++allocationsOnThisThread;
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void* operator new(std::size_t size, std::align_val_t alignment) {
    ++allocationsOnThisThread;
    const auto align = static_cast<std::size_t>(alignment);
    if (void* p = std::aligned_alloc(align, (std::max<std::size_t>(size, 1) + align - 1) / align * align)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) { return operator new(size, alignment); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace intro {
namespace {

constexpr std::uint64_t kDefaultFrames = 10'000'000;
constexpr int kDefaultRuns = 4;
constexpr std::uint32_t kMessageCycle = 1287;
// The state repeats from the first line's melt on; before it meltBottom
// still holds its start value. Comparisons begin a cycle after that.
constexpr std::uint32_t kFirstComparedFrame = kMessageCycle + 143;

// The text writer's part of the state, which repeats with the message.
struct TextWriterState {
    TextPhase phase;
    std::uint8_t counter;
    std::int16_t x;
    std::uint8_t messageIndex;
    std::uint16_t meltDelay;
    std::uint16_t meltBottom;
    std::uint8_t lineLength;
    std::array<std::uint8_t, kTextLineCapacity> line;
    bool operator==(const TextWriterState&) const = default;
};

TextWriterState TextWriterOf(const IntroState& s) {
    return {s.textPhase, s.textCounter, s.textX, s.messageIndex, s.meltDelay,
            s.meltBottom, s.currentLine.length, s.currentLine.chars};
}

struct RunResult {
    std::uint64_t seed = 0;
    std::uint64_t frames = 0;
    std::string failure;  // empty when every check held
};

// One intro of the given number of frames, checked after every frame.
void SoakOne(std::uint64_t seed, std::uint64_t frameCount, RunResult& result) {
    result.seed = seed;
    auto history = std::make_unique<std::array<TextWriterState, kMessageCycle>>();
    HeadlessPlatform platform;
    std::int16_t ballCount = 0;
    std::uint64_t allocationsSeen = 0;
    std::string& failure = result.failure;
    const auto fail = [&](std::string what) {
        failure = "frame " + std::to_string(result.frames) + ": " + what;
        return false;
    };
    platform.onStartedUp = [&](const Intro& intro) {
        ballCount = intro.state.ballCount;
        allocationsSeen = allocationsOnThisThread;
        // Start-up takes the frame and the run's records: the count must
        // have seen them, or the check in the loop would prove nothing.
        if (allocationsSeen == 0) fail("the counting operator new is not in use");
    };
    platform.onFrameFinished = [&](const Intro& intro) {
        if (!failure.empty()) return false;
        const std::uint64_t frame = ++result.frames;
        const IntroState& s = intro.state;
        if (allocationsOnThisThread != allocationsSeen) return fail("memory was allocated in the frame loop");
        if (const char* field = FieldOutOfRange(s, ballCount)) return fail(std::string(field) + " out of range");
        if (s.quitState != QuitState::Running) return fail("the run left Running without Escape");
        TextWriterState& slot = (*history)[frame % kMessageCycle];
        const TextWriterState now = TextWriterOf(s);
        if (frame >= kFirstComparedFrame && !(now == slot)) {
            return fail("the text writer differs from 1,287 frames before");
        }
        slot = now;
        return frame < frameCount;
    };
    const int status = RunIntro(platform, seed);
    if (failure.empty() && status != kExitOk) failure = "exit status " + std::to_string(status);
    if (failure.empty() && result.frames != frameCount) failure = "the run ended early";
}

bool ParseCount(std::string_view text, std::uint64_t& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value > 0;
}

constexpr const char* kUsage = "usage: intro-soak [--frames N] [--runs R]\n";

}  // namespace
}  // namespace intro

int main(int argc, char** argv) {
    using namespace intro;
    std::uint64_t frames = kDefaultFrames;
    std::uint64_t runs = kDefaultRuns;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        std::uint64_t* target = arg == "--frames" ? &frames : arg == "--runs" ? &runs : nullptr;
        if (target == nullptr || i + 1 >= argc || !ParseCount(argv[++i], *target) || runs > 64 || runs > frames) {
            std::fprintf(stderr, "intro-soak: bad argument %s\n%s", argv[i], kUsage);
            return 2;
        }
    }

    std::vector<RunResult> results(runs);
    const auto start = std::chrono::steady_clock::now();
    {
        std::vector<std::jthread> threads;
        for (std::uint64_t r = 0; r < runs; ++r) {
            // Frames shared out as evenly as whole numbers allow.
            const std::uint64_t share = frames / runs + (r < frames % runs ? 1 : 0);
            threads.emplace_back(SoakOne, 1000 + r, share, std::ref(results[r]));
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    int status = 0;
    std::uint64_t total = 0;
    for (const RunResult& r : results) {
        total += r.frames;
        if (!r.failure.empty()) {
            std::fprintf(stderr, "intro-soak: seed %llu, %s\n", static_cast<unsigned long long>(r.seed),
                         r.failure.c_str());
            status = 1;
        }
    }
    std::printf("intro-soak: %llu frames in %llu runs at once, %.1f s, %s\n",
                static_cast<unsigned long long>(total), static_cast<unsigned long long>(runs), seconds,
                status == 0 ? "every check held" : "FAILED");
    return status;
}
