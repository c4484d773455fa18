#include "platform/serve/caller.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <new>
#include <stdexcept>
#include <string_view>

namespace intro::serve {
namespace {

// How long the end screen may take to go out while the caller takes none
// of it, before the caller is taken to be gone.
constexpr auto kDrainStall = std::chrono::seconds(5);

// Terminal types of the boards' own terminals, which take code page 437.
constexpr std::string_view kBoardTerminals[] = {"ansi", "ansi-bbs", "pcansi", "pc-ansi", "syncterm", "cterm"};

// The caller's terminal as its client named it: a board's terminal, or one
// not named, is a door's; any other is a Unix terminal of that name, which
// takes UTF-8 and its colours by name.
TerminalEnvironment EnvironmentOf(const TelnetFilter& t) {
    const bool board = t.terminalType.empty() ||
                       std::find(std::begin(kBoardTerminals), std::end(kBoardTerminals), t.terminalType) !=
                           std::end(kBoardTerminals);
    return {board, nullptr, board ? nullptr : t.terminalType.c_str()};
}

bool Gone(const Caller& c) { return c.platform->HungUp(); }

void NoteProgress(Caller& c, Clock::time_point now) {
    if (Drained(c.connection) || c.connection.totalWritten != c.writtenBefore) c.outputMoved = now;
    c.writtenBefore = c.connection.totalWritten;
}

void Close(Caller& c, Ending ending) {
    c.ending = ending;
    c.phase = Phase::Closed;
}

// The intro is over: shut-down hands the end screen to the platform, which
// queues it, as the terminal platform's own program leaves it.
void Finish(Caller& c) {
    ShutDown(*c.intro, *c.platform);
    c.intro.reset();
    if (c.ending == Ending::None) c.ending = c.platform->StopSignal() != 0 ? Ending::Interrupt : Ending::Escape;
    c.phase = Phase::Leaving;
    c.keysBeforeHold = c.platform->KeysRead();
}

void Leave(Caller& c, Ending why) {
    if (c.leaveAsked) return;
    c.leaveAsked = true;
    c.ending = why;
    c.platform->PressEscape();
}

}  // namespace

std::unique_ptr<Caller> StartCaller(int in, int out, std::string address, std::optional<PictureMode> mode,
                                    Clock::time_point now, std::string* frameScratch) {
    auto c = std::make_unique<Caller>();
    c->address = std::move(address);
    c->connection = OpenConnection(in, out, {true, true, 0});
    c->connectedAt = now;
    c->outputMoved = now;
    TerminalSettings settings;
    settings.mode = mode;
    settings.door = true;
    settings.environment.door = true;
    settings.stepped = true;
    settings.frameScratch = frameScratch;
    c->platform = std::make_unique<TerminalPlatform>(c->connection, std::move(settings), c->stop);
    // Negotiation bytes go out as they are; the detection's queries after them.
    SendCommand(c->connection, StartNegotiation(c->connection.telnet));
    c->platform->StartDetecting();
    return c;
}

void ExchangeCaller(Caller& c, Clock::time_point now) noexcept {
    try {
        std::string input;
        Exchange(c.connection, now, input);
        if (!input.empty()) c.platform->TakeInput(input);
        NoteProgress(c, now);
    } catch (const std::bad_alloc&) {
        Close(c, Ending::NoMemory);
    } catch (const std::length_error&) {
        Close(c, Ending::NoMemory);
    }
}

namespace {

void Step(Caller& c, const CallerLimits& limits, bool leave, Clock::time_point now) {
    if (c.phase == Phase::Closed) return;
    // The end screen all sent, the call ended as it was going to, even if
    // the caller hangs up at once; a hang-up before that is the ending.
    const bool sent = Drained(c.connection) && !c.connection.outputFailed;
    if (c.phase == Phase::Leaving && sent) {
        c.phase = Phase::Holding;
        c.heldUntil = now + limits.endScreenHold;
    }
    if (c.phase == Phase::Holding) {
        // A key typed since the end screen was queued (while it went out,
        // too), a hang-up, the service leaving or the hold's end closes
        // the call as it was to end.
        c.platform->SettleLoneEscape(now);
        if (c.platform->KeysRead() != c.keysBeforeHold || Gone(c) || leave || now >= c.heldUntil) Close(c, c.ending);
        return;
    }
    if (Gone(c)) return Close(c, Ending::HungUp);
    if (c.phase == Phase::Leaving) return;
    if (c.phase == Phase::Detecting) {
        // The client's own reports of its terminal count too, for as long
        // as the terminal's answers may take.
        if (!c.platform->DetectingDone(now)) return;
        if (TerminalReportPending(c.connection.telnet) && now - c.connectedAt < Detection::kLongestWait) return;
        c.platform->UseEnvironment(EnvironmentOf(c.connection.telnet));
        c.intro = std::make_unique<Intro>();
        if (StartUp(*c.intro, *c.platform, std::nullopt) != StartUpResult::Ready) {
            c.intro.reset();
            return Close(c, Ending::NoMemory);
        }
        c.phase = Phase::Playing;
    }
    if (leave) Leave(c, Ending::Shutdown);
    if (now - c.connectedAt > limits.longestStay) Leave(c, Ending::LongestStay);
    const bool more = StepIntro(*c.intro, *c.platform);
    ++c.frames;
    if (c.leavingFrame == 0 && c.intro->state.quitState != QuitState::Running) c.leavingFrame = c.frames;
    if (!more) {
        c.endFrame = c.frames;
        Finish(c);
    }
}

}  // namespace

void StepCaller(Caller& c, const CallerLimits& limits, bool leave, Clock::time_point now) noexcept {
    try {
        Step(c, limits, leave, now);
    } catch (const std::bad_alloc&) {
        Close(c, Ending::NoMemory);
    } catch (const std::length_error&) {
        Close(c, Ending::NoMemory);
    }
}

std::size_t LeastCallerCost() {
    return kCallerBytes + PictureBytes(PictureMode::Cp437, FitToBbsScreen({80, 25, 0, 0}));
}

std::size_t CallerCost(const Caller& c) {
    return std::max(LeastCallerCost(), kCallerBytes + c.platform->PictureCost());
}

void CutOffStalled(Caller& c, const CallerLimits& limits, Clock::time_point now) {
    if (c.phase == Phase::Closed || c.phase == Phase::Holding) return;
    if (c.phase == Phase::Leaving) {
        if (now - c.outputMoved > kDrainStall) Close(c, Ending::Unwritten);
        return;
    }
    // A caller that takes no output at all is cut off; one that only reads
    // slowly still moves, and is paced by what it takes.
    if (now - c.outputMoved > limits.idleCutoff) Close(c, Ending::Idle);
}

void SkipPause(Caller& c, Clock::duration pause) { c.outputMoved += pause; }

bool WantsToWrite(const Caller& c) { return !Drained(c.connection) && !c.connection.outputFailed; }

std::string_view EndingName(Ending e) {
    switch (e) {
        case Ending::None: return "still connected";
        case Ending::Escape: return "escape";
        case Ending::Interrupt: return "ctrl+c";
        case Ending::LongestStay: return "longest stay";
        case Ending::Shutdown: return "shutdown";
        case Ending::HungUp: return "hung up";
        case Ending::Idle: return "idle";
        case Ending::NoMemory: return "out of memory";
        case Ending::Unwritten: return "end screen not taken";
    }
    return "";
}

std::string Summary(const Caller& c, Clock::time_point now) {
    const PicturePacing& p = c.platform->Pacing();
    const TelnetFilter& t = c.connection.telnet;
    const double seconds = std::chrono::duration<double>(now - c.connectedAt).count();
    const std::uint64_t leaving = c.leavingFrame != 0 && c.endFrame != 0 ? c.endFrame - c.leavingFrame + 1 : 0;
    char line[512];
    std::snprintf(line, sizeof line,
                  "%s: ended: %s after %.1f s; mode %s, terminal %s, window %dx%d; %llu frames, %llu to leave; "
                  "%llu sent, %llu unchanged, %llu dropped; %llu bytes out, %llu in",
                  c.address.c_str(), std::string(EndingName(c.ending)).c_str(), seconds,
                  c.frames == 0 ? "none" : std::string(PictureModeName(c.platform->Mode())).c_str(),
                  t.terminalType.empty() ? "unknown" : t.terminalType.c_str(), t.columns, t.rows,
                  static_cast<unsigned long long>(c.frames), static_cast<unsigned long long>(leaving),
                  static_cast<unsigned long long>(p.framesSent), static_cast<unsigned long long>(p.framesUnchanged),
                  static_cast<unsigned long long>(p.framesSkipped),
                  static_cast<unsigned long long>(c.connection.totalWritten),
                  static_cast<unsigned long long>(c.connection.totalRead));
    return line;
}

}  // namespace intro::serve
