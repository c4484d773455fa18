// The text writer: the advert's lines fade in, hold, melt away and pause,
// one after another; after Escape the credit line runs once and ends the run.
#pragma once

#include "display/surface.h"
#include "records/intro_state.h"

namespace intro {

// Fills currentLine from the message at messageIndex and leaves messageIndex
// at the start of the following line.
void ReadNextLine(IntroState& state);

// One frame of the text writer, drawn into the frame.
void StepTextWriter(IntroState& state, FrameBuffer frame, const Font8x8& font);

}  // namespace intro
