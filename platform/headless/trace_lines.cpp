/*
 * Formats a run's trace as JSON text, one object with its newline per call: the header joins
 * strings because the move script varies in length, while a frame has a fixed set of fields and
 * goes through a stack buffer.
 */
#include "platform/headless/trace_lines.h"

#include <cinttypes>
#include <cstdio>

namespace intro {

std::string HeaderLine(const Intro& intro) {
    std::string line = "{\"seed\":" + std::to_string(intro.seed) + ",\"moveScript\":[";
    for (std::size_t i = 0; i < intro.moveScript.size(); ++i) {
        const Move& m = intro.moveScript[i];
        if (i > 0) line += ',';
        line += "{\"kind\":" + std::to_string(static_cast<int>(m.kind)) +
                ",\"length\":" + std::to_string(m.length) +
                ",\"direction\":" + std::to_string(m.direction) + "}";
    }
    line += "],\"driftA\":" + std::to_string(intro.state.driftA) +
            ",\"driftB\":" + std::to_string(intro.state.driftB) + "}\n";
    return line;
}

std::string FrameLine(std::uint64_t frame, const IntroState& s, std::uint32_t crc) {
    char buffer[512];
    // snprintf returns the length the full line needs, not what it stored, so the line must stay
    // under 512 bytes. With 32-bit ints the longest takes 447: 230 of fixed text, 20 for the
    // frame, 17 × 11 for the ints, 10 for the CRC.
    const int n = std::snprintf(
        buffer, sizeof buffer,
        "{\"frame\":%" PRIu64 ",\"quitState\":%d,\"textPhase\":%d,\"textCounter\":%d,\"textX\":%d,"
        "\"messageIndex\":%d,\"meltDelay\":%d,\"meltBottom\":%d,\"centreX\":%d,\"centreY\":%d,"
        "\"viewDistance\":%d,\"angleX\":%d,\"angleY\":%d,\"driftA\":%d,\"driftB\":%d,"
        "\"moveIndex\":%d,\"moveFrame\":%d,\"ballCount\":%d,\"crc32\":%u}\n",
        frame, static_cast<int>(s.quitState), static_cast<int>(s.textPhase), s.textCounter, s.textX,
        s.messageIndex, s.meltDelay, s.meltBottom, s.centreX, s.centreY, s.viewDistance, s.angleX,
        s.angleY, s.driftA, s.driftB, s.moveIndex, s.moveFrame, s.ballCount, crc);
    return std::string(buffer, static_cast<std::size_t>(n));
}

}  // namespace intro
