// intro-terminal-bytes: every byte the terminal platform sends for one run
// in one picture mode, written to standard output, for bench/frames-check.sh
// to compare encoders against their digests. The run is stepped as the
// service steps a caller, on a fixed seed: the detection's queries, answered
// as a terminal answering nothing but DA1 and cursor reports would; the
// frames, each answered at once so that none is held back; the terminal
// resized at frame 550 if asked; Escape at frame 700; then the end screen as
// a caller gets it and as a local terminal in 24-bit colour gets it. With
// --hang-up the caller hangs up at frame 600 instead, and the attempt to
// leave the picture is the last thing sent.
//
//   intro-terminal-bytes MODE COLUMNSxROWS[+WIDTHxHEIGHT] [COLUMNSxROWS[+WIDTHxHEIGHT]] [--hang-up]
//
// WIDTHxHEIGHT: the text area in pixels (unknown when left out); the second
// size is the one the terminal is resized to. Exit status: 0 written, 1 the
// output could not be written, 2 bad arguments.
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "driver/intro.h"
#include "endscreen/terminal_text.h"
#include "platform/terminal/terminal_platform.h"

namespace intro {
namespace {

constexpr int kResizeFrame = 550;
constexpr int kHangUpFrame = 600;
constexpr int kEscapeFrame = 700;
constexpr int kMostFrames = 2000;
// DA1 of a VT220 with no graphics, for each of the detection's queries.
constexpr std::string_view kAnswers =
    "\x1b[?62;22c\x1b[?62;22c\x1b[?62;22c\x1b[?62;22c\x1b[?62;22c\x1b[?62;22c";
constexpr std::string_view kCursorReport = "\x1b[1;1R";

std::optional<int> Whole(std::string_view text) {
    if (text.empty() || text.size() > 5) return {};
    int n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return {};
        n = n * 10 + (c - '0');
    }
    return n;
}

// "80x24" or "80x24+800x480".
std::optional<TerminalSize> SizeNamed(std::string_view text) {
    const auto pair = [](std::string_view t, int& a, int& b) {
        const std::size_t x = t.find('x');
        if (x == std::string_view::npos) return false;
        const auto first = Whole(t.substr(0, x)), second = Whole(t.substr(x + 1));
        if (!first || !second) return false;
        a = *first;
        b = *second;
        return true;
    };
    TerminalSize size;
    const std::size_t plus = text.find('+');
    if (!pair(text.substr(0, plus), size.columns, size.rows)) return {};
    if (plus != std::string_view::npos && !pair(text.substr(plus + 1), size.pixelWidth, size.pixelHeight)) return {};
    return size;
}

// What is queued on the connection, taken as if the terminal had read it.
void Take(Connection& connection, std::string& out) {
    out.append(connection.queued, connection.sent);
    connection.queued.clear();
    connection.sent = 0;
}

int Run(int argc, char** argv) {
    std::optional<PictureMode> mode = argc > 1 ? PictureModeNamed(argv[1]) : std::nullopt;
    std::optional<TerminalSize> size = argc > 2 ? SizeNamed(argv[2]) : std::nullopt;
    std::optional<TerminalSize> resized;
    bool hangUp = false;
    bool bad = !mode || !size;
    for (int i = 3; i < argc && !bad; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--hang-up") hangUp = true;
        else if (!resized && (resized = SizeNamed(arg))) continue;
        else bad = true;
    }
    if (bad) {
        std::fputs("usage: intro-terminal-bytes MODE COLUMNSxROWS[+WIDTHxHEIGHT] [COLUMNSxROWS[+WIDTHxHEIGHT]] "
                   "[--hang-up]\n",
                   stderr);
        return 2;
    }

    Connection connection;
    std::atomic<int> stop{0};
    TerminalSize now = *size;
    TerminalSettings settings;
    settings.mode = mode;
    settings.sendEndScreen = false;  // written below, as a caller and as a local terminal get it
    settings.stepped = true;
    settings.driverSize = [&now] { return now; };
    TerminalPlatform platform(connection, settings, stop);
    std::string out;

    platform.StartDetecting();
    platform.TakeInput(kAnswers);
    Intro run;
    if (StartUp(run, platform, 7) != StartUpResult::Ready) {
        std::fputs("intro-terminal-bytes: the intro did not start\n", stderr);
        return 1;
    }
    for (int frame = 0; frame < kMostFrames; ++frame) {
        if (frame == kResizeFrame && resized) now = *resized;
        if (frame == kEscapeFrame) platform.PressEscape();
        if (hangUp && frame == kHangUpFrame) {
            stop = SIGHUP;
            platform.LeavePictureAfterHangUp(std::chrono::seconds(0));
            break;
        }
        RunFrame(run, platform);
        Take(connection, out);
        platform.TakeInput(kCursorReport);
        if (run.state.quitState == QuitState::Done || !platform.FrameFinished(run)) break;
    }
    ShutDown(run, platform);
    Take(connection, out);
    if (!hangUp) {
        const TextScreen& screen = run.endScreen;
        const PictureModeRow& row = platform.ModeRow();
        for (const TerminalColours colours : {row.callerColours, TerminalColours::TrueColour})
            out += TerminalText(screen.page, 0, screen.cursorRow, colours, platform.Characters(),
                                TerminalBlanks::Painted);
    }
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
        std::fputs("intro-terminal-bytes: cannot write the bytes\n", stderr);
        return 1;
    }
    return 0;
}

}  // namespace
}  // namespace intro

int main(int argc, char** argv) { return intro::Run(argc, argv); }
