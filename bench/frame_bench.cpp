// intro-bench: the cost of a frame and of each of its steps, beside the
// floor that any frame pays: a memset and a memcpy of the 64,000-byte frame,
// measured in the same run. After the table it prints the frames per second
// of RunFrame on the headless platform and the ratio of a frame to the floor.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "display/display.h"
#include "driver/intro.h"
#include "logo/logo.h"
#include "motion/motion.h"
#include "platform/headless/headless_platform.h"
#include "text/text_writer.h"

namespace intro {
namespace {

// A run started up and played past its first frames, so that the line,
// the logo and the move script are in full swing.
struct WarmIntro {
    HeadlessPlatform platform;
    std::unique_ptr<Intro> intro = std::make_unique<Intro>();

    WarmIntro() {
        platform.seed = 7;
        if (StartUp(*intro, platform) != StartUpResult::Ready) std::abort();
        for (int i = 0; i < 500; ++i) RunFrame(*intro, platform);
    }
    ~WarmIntro() { ShutDown(*intro, platform); }
};

void FloorMemset(benchmark::State& state) {
    std::vector<std::uint8_t> frame(kFrameBytes);
    for (auto _ : state) {
        std::memset(frame.data(), 1, kFrameBytes);
        benchmark::ClobberMemory();
    }
}

void FloorMemcpy(benchmark::State& state) {
    std::vector<std::uint8_t> from(kFrameBytes, 1);
    std::vector<std::uint8_t> to(kFrameBytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), kFrameBytes);
        benchmark::ClobberMemory();
    }
}

void WholeFrame(benchmark::State& state) {
    WarmIntro w;
    for (auto _ : state) RunFrame(*w.intro, w.platform);
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// One step of the frame on its own, repeated on a warm run's state.
template <typename Step>
void OneStep(benchmark::State& state, Step step) {
    WarmIntro w;
    Intro& intro = *w.intro;
    for (auto _ : state) {
        step(intro, w.platform);
        benchmark::ClobberMemory();
    }
}

void Register() {
    benchmark::RegisterBenchmark("floor/memset", FloorMemset);
    benchmark::RegisterBenchmark("floor/memcpy", FloorMemcpy);
    benchmark::RegisterBenchmark("RunFrame", WholeFrame);
    const auto step = [](const char* name, auto fn) {
        benchmark::RegisterBenchmark(name, [fn](benchmark::State& s) { OneStep(s, fn); });
    };
    step("step/StepDrift", [](Intro& i, Platform&) { StepDrift(i.state); });
    step("step/ClearFrame", [](Intro& i, Platform&) { ClearFrame(i.Frame()); });
    step("step/StepTextWriter", [](Intro& i, Platform&) { StepTextWriter(i.state, i.Frame(), *i.font); });
    step("step/TransformBalls", [](Intro& i, Platform&) { TransformBalls(i.state, i.balls); });
    step("step/OrderBalls", [](Intro& i, Platform&) { OrderBalls(i.balls, i.state.ballCount); });
    step("step/LightBalls", [](Intro& i, Platform&) { benchmark::DoNotOptimize(LightBalls(i.balls, i.state.ballCount)); });
    step("step/DrawLogo", [](Intro& i, Platform&) {
        const LightRange light = LightBalls(i.balls, i.state.ballCount);
        DrawLogo(i.Frame(), i.balls, i.state.ballCount, light, i.state.viewDistance);
    });
    step("step/PresentFrame", [](Intro& i, Platform& p) { PresentFrame(p, i.Frame()); });
    step("step/StepMoveScript", [](Intro& i, Platform&) { StepMoveScript(i.state, i.moveScript); });
}

// Passes every run to the console and keeps the time of each per iteration.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> nanoseconds;

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
            nanoseconds[run.benchmark_name()] = run.GetAdjustedRealTime() *
                                                benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond) /
                                                benchmark::GetTimeUnitMultiplier(run.time_unit);
        }
    }
};

}  // namespace
}  // namespace intro

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    intro::Register();
    intro::SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto& ns = reporter.nanoseconds;
    const auto find = [&](const char* name) { const auto it = ns.find(name); return it == ns.end() ? 0.0 : it->second; };
    const double frame = find("RunFrame");
    const double floor = find("floor/memset") + find("floor/memcpy");
    if (frame > 0 && find("floor/memset") > 0 && find("floor/memcpy") > 0) {
        std::printf("\nRunFrame: %.0f frames per second (%.0f ns a frame); floor, memset + memcpy of %zu bytes: "
                    "%.0f ns; ratio of a frame to the floor: %.2f (goal: at most 3)\n",
                    1e9 / frame, frame, intro::kFrameBytes, floor, frame / floor);
    }
    return 0;
}
