// The logo's whole chain, TransformBalls, OrderBalls, LightBalls and
// DrawLogo, with arbitrary angles, centre and distance, frame after frame
// (the ball order carries over), on the built-in logo or on a grid made
// from the input (any kind in any cell, up to 198 balls).
//
// After each step: both angles within 0 to 359, the table ordered farthest
// first and in exactly the order the plain exchange sort leaves (ties
// included, since the sort is not stable), a light range that is not 0, and a frame that holds only the
// background and ball colours 32 to 95, which is what shades kept within 0
// to 16 give; nothing drawn at all while the distance is 10 or less, and
// nothing beyond the frame.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <utility>

#include "data/logo_data.h"
#include "display/display.h"
#include "fuzz/guarded.h"
#include "logo/logo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace intro;
    using namespace intro::fuzz;
    using Pixels = std::array<std::uint8_t, kFrameBytes>;
    FuzzedDataProvider input(data, size);

    LogoGrid grid = kLogoGrid;
    if (input.ConsumeBool()) {
        grid.fill(0);
        const std::vector<std::uint8_t> cells = input.ConsumeBytes<std::uint8_t>(kGridCells);
        std::copy(cells.begin(), cells.end(), grid.begin());
    }
    BallTable balls{};
    IntroState state;
    state.ballCount = BuildLogo(grid, balls);
    Require(state.ballCount >= 0 && state.ballCount <= kGridCells, "ballCount");

    Guarded<Pixels> guarded;
    Pixels& frame = guarded.payload();
    Pixels cleared;
    ClearFrame(FrameBuffer(cleared));
    do {
        state.angleX = ConsumeInt16(input);
        state.angleY = ConsumeInt16(input);
        state.centreX = ConsumeInt16(input);
        state.centreY = ConsumeInt16(input);
        state.viewDistance = ConsumeInt16(input);

        TransformBalls(state, balls);
        Require(state.angleX >= 0 && state.angleX <= 359, "angleX not wrapped into 0 to 359");
        Require(state.angleY >= 0 && state.angleY <= 359, "angleY not wrapped into 0 to 359");

        BallTable plain = balls;
        for (int i = 0; i < state.ballCount; ++i) {
            for (int j = i; j < state.ballCount; ++j) {
                if (plain[static_cast<std::size_t>(j)].rz > plain[static_cast<std::size_t>(i)].rz) {
                    std::swap(plain[static_cast<std::size_t>(i)], plain[static_cast<std::size_t>(j)]);
                }
            }
        }
        OrderBalls(balls, state.ballCount);
        Require(std::is_sorted(balls.begin(), balls.begin() + state.ballCount,
                               [](const Ball& a, const Ball& b) { return a.rz > b.rz; }),
                "balls not ordered farthest first");
        // Every cell of the grid makes a ball at its own x and y.
        Require(std::equal(balls.begin(), balls.begin() + state.ballCount, plain.begin(),
                           [](const Ball& a, const Ball& b) { return a.x == b.x && a.y == b.y && a.rz == b.rz; }),
                "balls not in the order of the plain exchange sort");

        const LightRange light = LightBalls(balls, state.ballCount);
        Require(light.range != 0, "light range 0");

        frame = cleared;
        DrawLogo(FrameBuffer(frame), balls, state.ballCount, light, state.viewDistance);
        Require(guarded.GuardsIntact(), "a write outside the frame");
        if (state.viewDistance <= 10) Require(frame == cleared, "balls drawn at a distance of 10 or less");
        for (std::size_t i = 0; i < kFrameBytes; ++i) {
            Require(frame[i] == cleared[i] || (frame[i] >= 32 && frame[i] <= 95), "a ball colour outside 32 to 95");
        }
    } while (input.remaining_bytes() > 0);
    return 0;
}
