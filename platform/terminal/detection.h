// Finding out what a terminal can show, without ever waiting on it for
// long. Each query is followed by a primary device attributes request
// (DA1), which every terminal answers, so a terminal that ignores a query
// is known to have done so once the DA1 after it is answered. A terminal
// that answers nothing at all is given up on at a deadline; one whose
// answers are still arriving (a slow serial line takes a second or more
// over them) is waited for until they stop, within a longer bound.
//
// The detection is plain data fed with parsed input and the time; it reads
// and writes nothing itself, so any number can run side by side.
#pragma once

#include <chrono>
#include <string>

#include "endscreen/terminal_text.h"
#include "platform/terminal/picture_mode.h"
#include "platform/terminal/terminal_input.h"

namespace intro {

struct TerminalSize {
    int columns = 0;
    int rows = 0;
    int pixelWidth = 0;  // of the whole text area; 0 when unknown
    int pixelHeight = 0;
};

// The size bounded to what a terminal can be, whoever reported it (a
// caller's terminal may answer anything): 1 to 1,000 columns and rows, and
// at most 32,767 pixels each way (0: unknown).
TerminalSize UsableSize(TerminalSize size);

// What a two-byte UTF-8 character written at a known column did to the
// cursor: one column in a terminal that reads UTF-8, two (or more) in one
// of 8-bit characters, which draws each byte.
enum class CharacterWidth { Unknown, Utf8, EightBit };

struct TerminalAnswers {
    bool answered = false;    // at least one DA1 came back
    bool sixel = false;       // DA1 attribute 4, or SyncTERM-style pixel operations
    bool kitty = false;       // the kitty graphics query was answered OK
    bool trueColour = false;  // a 24-bit colour read back as set, or a terminal known for it (PuTTY)
    bool cterm = false;       // SyncTERM's terminal, whose cells are the text mode's 8x16 pixels
    TerminalSize size;        // what the terminal reported, where it did
    int cellWidth = 0;        // a cell in pixels, where reported (ESC[16t)
    int cellHeight = 0;
    CharacterWidth characters = CharacterWidth::Unknown;
};

// The groups of queries sent, each followed by a DA1.
inline constexpr int kDetectionGroups = 6;

struct Detection {
    using Clock = std::chrono::steady_clock;
    static constexpr auto kLongestWait = std::chrono::milliseconds(300);
    // The most a terminal that keeps answering is waited for: all the
    // answers over a line at 300 bit/s.
    static constexpr auto kLongestAnswering = std::chrono::seconds(6);

    Clock::time_point started{};
    Clock::time_point deadline{};
    int attributeReplies = 0;  // DA1 answers so far
    int cursorReports = 0;     // the far corner's, then the character probe's
    int cursorRow = 0;         // from the far corner's cursor report
    int cursorColumn = 0;
    TerminalAnswers answers;
};

// The bytes to send, and the detection waiting for their answers. A
// terminal that parses none of them draws them, and the character probe
// draws in any: they are sent on the picture's screen with line wrapping
// off, which the picture's clear erases before anything is drawn.
std::string DetectionQueries();
// `sending`: how long the queries take to go out from `now` (over a link
// of a set rate); the answers are waited for from then.
Detection StartDetection(Detection::Clock::time_point now, Detection::Clock::duration sending = {});

// Takes one event read from the terminal; events that answer no query are
// left for the caller (false).
bool TakeAnswer(Detection& detection, const TerminalEvent& event);

// Answers are still arriving: the deadline is kLongestWait from now, at
// most kLongestAnswering from the start.
void AnswersArriving(Detection& detection, Detection::Clock::time_point now);

// Every DA1 answered, or the deadline passed.
bool DetectionDone(const Detection& detection, Detection::Clock::time_point now);

// The environment of a run, for choosing a mode.
struct TerminalEnvironment {
    bool door = false;              // a caller's connection, not the local terminal
    const char* colorTerm = nullptr;  // COLORTERM, locally
    const char* term = nullptr;       // TERM, locally
};

// Whether the frame, at its own size, fits in a terminal of that size in
// pixels above its last row (0: unknown, and it does not).
bool SixelFrameFits(const TerminalSize& size);

// The richest mode the answers allow: kitty, then sixel (with the frame
// fitting in the size in pixels, or SyncTERM's), then 24-bit colour (read back, or COLORTERM or a TERM for
// direct colour locally), then 256 colours (TERM naming them, locally), then the sixteen colours; in a
// door the plainest is code page 437, as BBS terminals take it, unless the
// caller's terminal showed that it reads UTF-8 (then the sixteen colours).
PictureMode ChooseMode(const TerminalAnswers& answers, const TerminalEnvironment& environment);

// The characters to write where a mode writes `modeCharacters`: code page
// 437 stays; to a terminal that drew the probe's bytes one by one, code page
// 437 for a caller (the BBS convention: no other 8-bit set is told apart)
// and plain ASCII locally; else the mode's.
TerminalCharacters ChooseCharacters(TerminalCharacters modeCharacters, const TerminalAnswers& answers, bool caller);

// The size with its pixels taken from the cell size where the terminal
// reported only that (xterm does by default, and over any link).
TerminalSize SizeWithCellPixels(TerminalSize size, const TerminalAnswers& answers);

}  // namespace intro
