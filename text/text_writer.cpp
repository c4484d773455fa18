/*
 * Cycles lines of text through four phases, one frame per StepTextWriter call. All progress lives
 * in IntroState: textPhase picks the handler, and textCounter serves in turn as colour, frame
 * count, smear row and frame count, so each phase must leave the value the next one starts from.
 * The first frame of a fade chooses the line, from the message while running and the credit line
 * otherwise.
 */
#include "text/text_writer.h"

#include "data/message.h"
#include "records/wrap.h"
#include "text/glyphs.h"

namespace intro {
namespace {

constexpr std::int16_t kTextRow = 140;
constexpr std::uint8_t kFullColour = 31;
constexpr std::uint8_t kMeltStartRow = 147;

FrameArea DrawLine(const IntroState& state, FrameBuffer frame, const Font8x8& font, std::uint8_t colour) {
    return DrawText(frame, font, state.currentLine, state.textX, kTextRow, colour);
}

// Lasts 31 frames, in colours 1 to 31. A line of ten characters gets textX 164 - 80 = 84, and its
// pixels span columns 83 to 241.
TextAreas FadeIn(IntroState& state, FrameBuffer frame, const Font8x8& font) {
    if (state.textCounter == 1) {
        if (state.quitState == QuitState::Running) {
            ReadNextLine(state);
        } else {
            state.currentLine = kCreditLine;
        }
        // Centres the line's pixels on column 162.
        state.textX = Sub16(164, Mul16(8, state.currentLine.length));
    }
    const FrameArea line = DrawLine(state, frame, font, state.textCounter);
    ++state.textCounter;
    if (state.textCounter > 31) {
        state.textPhase = TextPhase::Hold;
        state.textCounter = 0;
    }
    return {.line = line, .melt = {}};
}

// Lasts 61 frames, as the count starts at 0 and is tested after the increment.
TextAreas Hold(IntroState& state, FrameBuffer frame, const Font8x8& font) {
    const FrameArea line = DrawLine(state, frame, font, kFullColour);
    ++state.textCounter;
    if (state.textCounter > 60) {
        state.textPhase = TextPhase::Melt;
        state.textCounter = kMeltStartRow;
        state.meltDelay = 0;
        state.meltBottom = kMeltStartRow;
    }
    return {.line = line, .melt = {}};
}

// The line is redrawn first because the smear copies the row above textCounter downwards. That row
// climbs from 147 to 140, five frames each, so the last five frames copy row 139 over all the
// glyphs.
TextAreas Melt(IntroState& state, FrameBuffer frame, const Font8x8& font) {
    const FrameArea line = DrawLine(state, frame, font, kFullColour);
    if (state.meltBottom < 199) state.meltBottom = static_cast<std::uint16_t>(state.meltBottom + 9);
    const FrameArea melt = SmearRows(frame, 0, state.textCounter, 319, static_cast<std::int16_t>(state.meltBottom));
    ++state.meltDelay;
    if (state.meltDelay > 4) {
        --state.textCounter;
        state.meltDelay = 0;
    }
    if (state.textCounter < kTextRow) {
        state.textPhase = TextPhase::Pause;
        state.textCounter = 0;
    }
    return {.line = line, .melt = melt};
}

void Pause(IntroState& state) {
    ++state.textCounter;
    if (state.textCounter > 10) {
        state.textPhase = TextPhase::FadeIn;
        // FadeIn chooses a new line only when the counter is 1.
        state.textCounter = 1;
        if (state.quitState != QuitState::Running) state.quitState = QuitState::Done;
    }
}

}  // namespace

void ReadNextLine(IntroState& state) {
    state.currentLine = TextLine{};
    // The message ends with a carriage return, so this stays inside it.
    while (kMessage[state.messageIndex - 1u] != kCarriageReturn) {
        Append(state.currentLine, kMessage[state.messageIndex - 1u]);
        ++state.messageIndex;
    }
    // Steps over the carriage return; the index counts from 1.
    ++state.messageIndex;
    if (state.messageIndex > kMessageLength) state.messageIndex = 1;
}

TextAreas StepTextWriter(IntroState& state, FrameBuffer frame, const Font8x8& font) {
    switch (state.textPhase) {
        case TextPhase::FadeIn: return FadeIn(state, frame, font);
        case TextPhase::Hold: return Hold(state, frame, font);
        case TextPhase::Melt: return Melt(state, frame, font);
        case TextPhase::Pause: Pause(state); break;
    }
    return {};
}

}  // namespace intro
