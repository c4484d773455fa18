// The run's shared state.
#pragma once

#include <cstdint>

#include "records/text_line.h"

namespace intro {

enum class QuitState : std::uint16_t { Running = 0, Leaving = 1, Done = 2 };

struct IntroState {
    QuitState quitState = QuitState::Running;
    TextPhase textPhase = TextPhase::FadeIn;
    // Frames counted in the phase; also the colour while fading in and the
    // top row of the melted band.
    std::uint8_t textCounter = 1;
    std::int16_t textX = 0;
    std::uint8_t messageIndex = 1;  // 1 to 112
    TextLine currentLine;
    std::uint16_t meltDelay = 0;
    std::uint16_t meltBottom = 0;
    std::int16_t centreX = 0;
    std::int16_t centreY = 0;
    std::int16_t viewDistance = 0;  // never below 0
    std::int16_t angleX = 0;  // whole degrees
    std::int16_t angleY = 0;
    std::uint16_t driftA = 0;  // 0 to 359
    std::uint16_t driftB = 0;
    std::uint16_t moveIndex = 1;  // 1 to 8; 0 stops the move script
    std::uint16_t moveFrame = 0;
    std::int16_t ballCount = 0;
};

}  // namespace intro
