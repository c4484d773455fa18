// One caller of the service: its connection, its own intro and the
// terminal platform that plays it, stepped by the server's clock. Plain
// data and free functions; nothing outside the object, so a process holds
// as many as it has callers.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "driver/intro.h"
#include "platform/terminal/connection.h"
#include "platform/terminal/idle_cutoff.h"
#include "platform/terminal/picture_mode.h"
#include "platform/terminal/terminal_platform.h"

namespace intro::serve {

using Clock = std::chrono::steady_clock;

enum class Phase : std::uint8_t {
    Detecting,  // the terminal's answers awaited
    Playing,    // a frame on every tick
    Leaving,    // the end screen going out
    Holding,    // the end screen sent: the call held until a key or the hold's end
    Closed,     // nothing more to do: the server closes the connection
};

// How a call ended, for the log.
enum class Ending : std::uint8_t { None, Escape, Interrupt, LongestStay, Shutdown, HungUp, Idle, NoMemory, Unwritten };

struct CallerLimits {
    Clock::duration longestStay = std::chrono::minutes(10);
    Clock::duration idleCutoff = kCallerIdleCutoff;
    // How long the call is held once the end screen is sent, unless the
    // caller presses a key (from when it was queued): a client that closes
    // its window as the call ends (PuTTY does, at once) shows the end
    // screen this long.
    Clock::duration endScreenHold = std::chrono::seconds(5);
};

// The heap every caller holds whatever its picture (its intro and frame,
// the terminal platform, the connection's buffers; some 80 KB measured),
// with room to spare; its picture's PictureBytes come on top.
constexpr std::size_t kCallerBytes = 96 * 1024;

struct Caller {
    std::string address;  // the peer, for the log
    Connection connection;
    std::atomic<int> stop{0};  // the platform's stop flag; a server's callers are never signalled
    std::unique_ptr<TerminalPlatform> platform;
    std::unique_ptr<Intro> intro;
    Phase phase = Phase::Detecting;
    Ending ending = Ending::None;
    Clock::time_point connectedAt{};
    // The last time the output went out or had nothing waiting, pauses of
    // the service left out.
    Clock::time_point outputMoved{};
    std::uint64_t writtenBefore = 0;
    std::uint64_t frames = 0;
    std::uint64_t leavingFrame = 0;  // the frame the way out started on; 0 before
    std::uint64_t endFrame = 0;      // the frame the intro finished on
    bool leaveAsked = false;         // Escape pressed for the caller
    Clock::time_point heldUntil{};   // Holding: the end of the hold
    std::uint64_t keysBeforeHold = 0;  // the keys read when the end screen was queued
};

// What a caller is counted at for the memory budget: kCallerBytes and its
// picture; before the picture begins, LeastCallerCost: the plainest picture
// (code page 437 on a board's 80x25), which every caller can be given.
std::size_t CallerCost(const Caller& caller);
std::size_t LeastCallerCost();

// A caller over a connected socket (in and out the same for a socket; 0 and
// 1 under inetd), with the telnet options offered and the detection begun.
// `frameScratch`: as TerminalSettings takes it.
std::unique_ptr<Caller> StartCaller(int in, int out, std::string address, std::optional<PictureMode> mode,
                                    Clock::time_point now, std::string* frameScratch = nullptr);

// Writes what may go and takes what the caller sent, without waiting.
// Out of memory, the caller is closed (Ending::NoMemory); nothing it does
// throws.
void ExchangeCaller(Caller& caller, Clock::time_point now) noexcept;

// One tick of the 70 Hz clock. `leave`: the service is ending, so the
// caller is given the way out. Out of memory as ExchangeCaller.
void StepCaller(Caller& caller, const CallerLimits& limits, bool leave, Clock::time_point now) noexcept;

// After the tick's write: a caller whose output waited and did not move for
// the idle cutoff is cut off (its end screen, for 5 s: given up). Measured
// after the write, so that time the service itself did not run is not
// taken for the caller's.
void CutOffStalled(Caller& caller, const CallerLimits& limits, Clock::time_point now);

// The service did not run for `pause` (stopped, or its machine paused):
// the pause is no caller's idleness.
void SkipPause(Caller& caller, Clock::duration pause);

// Whether the server should watch for the socket becoming writable.
bool WantsToWrite(const Caller& caller);

// The closing log line's words for how the call ended.
std::string_view EndingName(Ending ending);

// One log line for the caller's end, without the program's name.
std::string Summary(const Caller& caller, Clock::time_point now);

}  // namespace intro::serve
