// The text writer: the advert's lines fade in, hold, melt away and pause,
// one after another; after Escape the credit line runs once and ends the run.
#pragma once

#include "display/display.h"
#include "display/surface.h"
#include "records/intro_state.h"

namespace intro {

// Fills currentLine from the message at messageIndex and leaves messageIndex
// at the start of the following line.
void ReadNextLine(IntroState& state);

// What a frame of the text writer drew on: the line, and the melted band
// under it (no rows when there is none).
struct TextAreas {
    FrameArea line;
    FrameArea melt;
};

// One frame of the text writer, drawn into the frame.
TextAreas StepTextWriter(IntroState& state, FrameBuffer frame, const Font8x8& font);

}  // namespace intro
