// intro-serve-bench: what one caller of intro-serve costs, in each picture
// mode: the time of one tick (the intro's frame, its encoding, the write and
// the client's read over a socket pair), from which the callers one core
// keeps at 70 Hz follow, and the heap a playing caller holds.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <thread>
#include <vector>

#include "platform/serve/caller.h"

namespace {

using intro::PictureMode;
using namespace intro::serve;

struct Pair {
    int server = -1, client = -1;
    Pair() {
        int fds[2];
        socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
        server = fds[0];
        client = fds[1];
    }
};

void Drain(int fd) {
    char buffer[1 << 16];
    while (recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
    }
}

// A caller past its detection (a client that answers nothing: 300 ms).
std::unique_ptr<Caller> PlayingCaller(const Pair& pair, PictureMode mode, const CallerLimits& limits) {
    auto caller = StartCaller(pair.server, pair.server, "bench", mode, Clock::now());
    while (caller->phase == Phase::Detecting) {
        StepCaller(*caller, limits, false, Clock::now());
        ExchangeCaller(*caller, Clock::now());
        Drain(pair.client);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return caller;
}

void Tick(benchmark::State& state) {
    const auto mode = static_cast<PictureMode>(state.range(0));
    CallerLimits limits;
    limits.longestStay = std::chrono::hours(24);
    const Pair pair;
    auto caller = PlayingCaller(pair, mode, limits);
    for (auto _ : state) {
        const auto now = Clock::now();
        StepCaller(*caller, limits, false, now);
        ExchangeCaller(*caller, now);
        Drain(pair.client);
        if (caller->phase != Phase::Playing) {
            state.SkipWithError("the intro ended during the run");
            break;
        }
    }
    const std::uint64_t bytes = caller->connection.totalWritten;
    state.counters["callers_per_core_at_70Hz"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / 70.0, benchmark::Counter::kIsRate);
    state.counters["bytes_per_frame"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
    state.SetLabel(std::string(intro::PictureModeName(mode)));
    close(pair.server);
    close(pair.client);
}

// The heap 32 playing callers hold, per caller.
void MemoryPerCaller(benchmark::State& state) {
    const auto mode = static_cast<PictureMode>(state.range(0));
    constexpr int kCallers = 32;
    const CallerLimits limits;
    for (auto _ : state) {
        const std::size_t before = mallinfo2().uordblks;
        std::vector<Pair> pairs(kCallers);
        std::vector<std::unique_ptr<Caller>> callers;
        for (const Pair& p : pairs) callers.push_back(StartCaller(p.server, p.server, "bench", mode, Clock::now()));
        std::this_thread::sleep_for(std::chrono::milliseconds(320));
        for (int frame = 0; frame < 70; ++frame) {
            for (std::size_t i = 0; i < callers.size(); ++i) {
                StepCaller(*callers[i], limits, false, Clock::now());
                ExchangeCaller(*callers[i], Clock::now());
                Drain(pairs[i].client);
            }
        }
        const std::size_t after = mallinfo2().uordblks;
        state.counters["bytes_per_caller"] = static_cast<double>(after - before) / kCallers;
        for (const Pair& p : pairs) {
            close(p.server);
            close(p.client);
        }
    }
    state.SetLabel(std::string(intro::PictureModeName(mode)));
}

void Modes(benchmark::internal::Benchmark* b) {
    for (const PictureMode m : {PictureMode::Cp437, PictureMode::Colours16, PictureMode::Colours256,
                                PictureMode::TrueColour, PictureMode::Sixel, PictureMode::Kitty}) {
        b->Arg(static_cast<int>(m));
    }
}

// 2,000 frames: within the intro's first minute, past its first lines.
BENCHMARK(Tick)->Apply(Modes)->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(MemoryPerCaller)->Apply(Modes)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
