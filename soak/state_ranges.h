// The range every IntroState field keeps between two frames, shared by the
// soak and the whole-run fuzz target.
#pragma once

#include <cstdint>

#include "records/intro_state.h"

namespace intro {

// Names the first field of the state left by a whole frame that lies outside
// its range, or returns null. ballCount is the logo's, which no frame changes.
constexpr const char* FieldOutOfRange(const IntroState& s, std::int16_t ballCount) {
    const auto within = [](int v, int low, int high) { return v >= low && v <= high; };
    const bool running = s.quitState == QuitState::Running;
    if (!running && s.quitState != QuitState::Leaving && s.quitState != QuitState::Done) return "quitState";
    switch (s.textPhase) {
        case TextPhase::FadeIn:
            if (!within(s.textCounter, 1, 31)) return "textCounter (fade-in: 1 to 31)";
            break;
        case TextPhase::Hold:
            if (!within(s.textCounter, 0, 60)) return "textCounter (hold: 0 to 60)";
            break;
        case TextPhase::Melt:
            if (!within(s.textCounter, 140, 147)) return "textCounter (melt: 140 to 147)";
            break;
        case TextPhase::Pause:
            if (!within(s.textCounter, 0, 10)) return "textCounter (pause: 0 to 10)";
            break;
        default: return "textPhase";
    }
    if (s.currentLine.length > kTextLineCapacity) return "currentLine";
    if (s.textX != 164 - 8 * s.currentLine.length) return "textX (centred: 164 - 8 per character)";
    if (!within(s.messageIndex, 1, 112)) return "messageIndex (1 to 112)";
    if (!within(s.meltDelay, 0, 4)) return "meltDelay (0 to 4)";
    // 0 until the first melt, then 147 rising by 9 up to 201.
    if (s.meltBottom != 0 && !(within(s.meltBottom, 147, 201) && (s.meltBottom - 147) % 9 == 0)) {
        return "meltBottom (0, or 147 to 201 in steps of 9)";
    }
    if (!within(s.centreX, 80, 240)) return "centreX (80 to 240)";
    if (!within(s.centreY, 20, 180)) return "centreY (20 to 180)";
    if (!within(s.viewDistance, running ? 150 : 0, 310)) return "viewDistance (150 to 310 running, then 0 to 310)";
    // Wrapped into 0 to 359 in every frame, then turned by at most 6.
    if (!within(s.angleX, -6, 365)) return "angleX (-6 to 365)";
    if (!within(s.angleY, -6, 365)) return "angleY (-6 to 365)";
    if (!within(s.driftA, 0, 359)) return "driftA (0 to 359)";
    if (!within(s.driftB, 0, 359)) return "driftB (0 to 359)";
    if (running ? !within(s.moveIndex, 1, 8) : s.moveIndex != 0) return "moveIndex (1 to 8 running, 0 after Escape)";
    if (!within(s.moveFrame, 0, 150)) return "moveFrame (0 to 150)";
    if (s.ballCount != ballCount) return "ballCount";
    return nullptr;
}

}  // namespace intro
