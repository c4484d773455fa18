// intro-bench: the cost of a frame and of each of its steps, beside the
// floor that any frame pays: a memset and a memcpy of the 64,000-byte frame,
// measured in the same run. After the table it names the processor and
// prints the CPU time of RunFrame on the headless platform, the median of
// the repetitions and their spread, and the ratio of a frame to the floor.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sched.h>
#endif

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
        if (StartUp(*intro, platform, 7) != StartUpResult::Ready) std::abort();
        for (int i = 0; i < 500; ++i) RunFrame(*intro, platform);
    }
    ~WarmIntro() { ShutDown(*intro, platform); }
};

// 2,000 consecutive frames of the warm run, recorded step by step: the
// state each step of the frame starts from and the depths OrderBalls gets,
// in the order the last frame left. The steps' costs on real frames differ
// from those on one fixed state: the order has exchanges to make, the text
// writer goes through all its phases.
struct RecordedFrame {
    IntroState beforeDrift;
    IntroState beforeText;
    IntroState beforeTransform;
    IntroState beforeMoveScript;
    std::array<std::int32_t, kGridCells> depths{};
};

constexpr int kRecordedFrames = 2000;

const std::vector<RecordedFrame>& RecordedFrames() {
    static const std::vector<RecordedFrame> frames = [] {
        WarmIntro w;
        Intro& intro = *w.intro;
        IntroState& state = intro.state;
        std::vector<RecordedFrame> out(kRecordedFrames);
        for (RecordedFrame& r : out) {
            // RunFrame's steps in its order, each input kept on the way.
            const FrameBuffer frame = intro.Frame();
            PollKeyboard(intro.watcher, w.platform);
            ApplyEscapePress(intro.watcher, state);
            r.beforeDrift = state;
            StepDrift(state);
            ClearFrame(frame);
            r.beforeText = state;
            StepTextWriter(state, frame, *intro.font);
            r.beforeTransform = state;
            TransformBalls(state, intro.balls);
            for (int n = 0; n < state.ballCount; ++n) r.depths[static_cast<std::size_t>(n)] = intro.balls[static_cast<std::size_t>(n)].rz;
            OrderBalls(intro.balls, state.ballCount);
            const LightRange light = LightBalls(intro.balls, state.ballCount);
            DrawLogo(frame, intro.balls, state.ballCount, light, state.viewDistance);
            PresentFrame(w.platform, frame);
            r.beforeMoveScript = state;
            if (state.moveIndex != 0) StepMoveScript(state, intro.moveScript);
        }
        return out;
    }();
    return frames;
}

// One step on the recorded frames in turn: `restore` puts frame k's input
// back (a copy of the state, or of the depths), then the step runs. The
// restore alone is measured too (real/restore...), to be taken off.
template <typename Restore, typename Step>
void RealStep(benchmark::State& state, Restore restore, Step step) {
    const std::vector<RecordedFrame>& frames = RecordedFrames();
    WarmIntro w;
    Intro& intro = *w.intro;
    std::size_t k = 0;
    for (auto _ : state) {
        restore(intro, frames[k]);
        step(intro, w.platform);
        benchmark::ClobberMemory();
        k = k + 1 == frames.size() ? 0 : k + 1;
    }
}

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

    const auto real = [](const char* name, auto restore, auto fn) {
        benchmark::RegisterBenchmark(name, [restore, fn](benchmark::State& s) { RealStep(s, restore, fn); });
    };
    const auto none = [](Intro&, Platform&) {};
    const auto drift = [](Intro& i, const RecordedFrame& r) { i.state = r.beforeDrift; };
    const auto text = [](Intro& i, const RecordedFrame& r) { i.state = r.beforeText; };
    const auto transform = [](Intro& i, const RecordedFrame& r) { i.state = r.beforeTransform; };
    const auto moveScript = [](Intro& i, const RecordedFrame& r) { i.state = r.beforeMoveScript; };
    // The ball records keep the order the last iteration left and take this
    // frame's depths: what orders them is the depths alone.
    const auto depths = [](Intro& i, const RecordedFrame& r) {
        for (int n = 0; n < i.state.ballCount; ++n) i.balls[static_cast<std::size_t>(n)].rz = r.depths[static_cast<std::size_t>(n)];
    };
    real("real/restore state", text, none);
    real("real/restore depths", depths, none);
    real("real/StepDrift", drift, [](Intro& i, Platform&) { StepDrift(i.state); });
    real("real/StepTextWriter", text, [](Intro& i, Platform&) { StepTextWriter(i.state, i.Frame(), *i.font); });
    real("real/TransformBalls", transform, [](Intro& i, Platform&) { TransformBalls(i.state, i.balls); });
    real("real/OrderBalls", depths, [](Intro& i, Platform&) { OrderBalls(i.balls, i.state.ballCount); });
    real("real/StepMoveScript", moveScript, [](Intro& i, Platform&) { StepMoveScript(i.state, i.moveScript); });
}

// Passes every run to the console and keeps the CPU time per iteration of
// each repetition, in nanoseconds.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, std::vector<double>> cpuNanoseconds;

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
            cpuNanoseconds[run.run_name.str()].push_back(
                run.GetAdjustedCPUTime() * benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond) /
                benchmark::GetTimeUnitMultiplier(run.time_unit));
        }
    }
};

struct Spread {
    double median = 0;
    double least = 0;
    double most = 0;
};

Spread SpreadOf(std::vector<double> v) {
    if (v.empty()) return {};
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    const double median = n % 2 != 0 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    return {median, v.front(), v.back()};
}

// The processor's model name as the system gives it, and how many
// processors this process may run on (fewer under taskset).
std::string Processor() {
    std::string model = "an unknown processor";
    if (std::FILE* f = std::fopen("/proc/cpuinfo", "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, f) != nullptr) {
            if (std::strncmp(line, "model name", 10) != 0) continue;
            if (const char* colon = std::strchr(line, ':')) {
                model = colon + 1;
                model.erase(0, model.find_first_not_of(" \t"));
                model.erase(model.find_last_not_of(" \t\n") + 1);
            }
            break;
        }
        std::fclose(f);
    }
    long usable = 0;
#ifdef __linux__
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) usable = CPU_COUNT(&set);
#endif
    if (usable <= 0) usable = static_cast<long>(std::thread::hardware_concurrency());
    return model + ", " + std::to_string(usable) + " of " + std::to_string(std::thread::hardware_concurrency()) +
           " processors usable";
}

}  // namespace
}  // namespace intro

int main(int argc, char** argv) {
    // Nine repetitions unless told otherwise: the summary is their median.
    std::vector<char*> args(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=9";
    bool given = false;
    for (int i = 1; i < argc; ++i) given = given || std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
    if (!given) args.insert(args.begin() + 1, repetitions.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;
    intro::Register();
    intro::SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto& runs = reporter.cpuNanoseconds;
    const auto find = [&](const char* name) {
        const auto it = runs.find(name);
        return it == runs.end() ? intro::Spread{} : intro::SpreadOf(it->second);
    };
    const intro::Spread frame = find("RunFrame");
    const intro::Spread memset = find("floor/memset");
    const intro::Spread memcpy = find("floor/memcpy");
    std::printf("\nOn %s.\n", intro::Processor().c_str());
    if (frame.median > 0 && memset.median > 0 && memcpy.median > 0) {
        const double floor = memset.median + memcpy.median;
        std::printf("RunFrame: %.0f ns of CPU time a frame (median of %zu runs, %.0f to %.0f), %.0f frames a "
                    "second;\nfloor, memset + memcpy of %zu bytes: %.0f ns (%.0f + %.0f); ratio of a frame to "
                    "the floor: %.2f (%.2f to %.2f; goal: at most 2.5)\n",
                    frame.median, runs.at("RunFrame").size(), frame.least, frame.most, 1e9 / frame.median,
                    intro::kFrameBytes, floor, memset.median, memcpy.median, frame.median / floor,
                    frame.least / floor, frame.most / floor);
    }
    return 0;
}
