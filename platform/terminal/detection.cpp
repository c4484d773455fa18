#include "platform/terminal/detection.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "display/surface.h"

namespace intro {
namespace {

constexpr std::string_view kDeviceAttributes = "\x1b[c";
// A 1x1 image held back from showing, only to see whether it is accepted.
constexpr std::string_view kKittyQuery = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
// The device attributes of SyncTERM's terminal, which lists pixel
// operations (its sixel support) there rather than in DA1; then the
// secondary attributes (DA2), by which PuTTY is known.
constexpr std::string_view kCtermAttributes = "\x1b[<c\x1b[>c";
// Sets a 24-bit background and asks for the graphic rendition back.
constexpr std::string_view kTrueColourQuery = "\x1b[48;2;1;2;3m\x1bP$qm\x1b\\\x1b[0m";
// The text area in pixels, a cell in pixels and the text area in cells.
constexpr std::string_view kSizeQuery = "\x1b[14t\x1b[16t\x1b[18t";
// The cursor sent to the far corner and reported, for terminals that answer
// none of those (on the picture's screen, where the cursor's place is
// nobody's).
constexpr std::string_view kCornerQuery = "\x1b[999;999H\x1b[6n";
// The character probe: U+00E9 (C3h A9h, neither byte a C1 control that an
// 8-bit terminal would act on) written from the first column, and the
// cursor's column reported.
constexpr std::string_view kCharacterProbe = "\r\xc3\xa9\x1b[6n";
// Each its own group, so that a run stopped on a slow line has the rest of
// the group being sent to wait for, and no more.
constexpr std::string_view kQueryGroups[] = {kKittyQuery, kCtermAttributes, kTrueColourQuery,
                                             kSizeQuery,  kCornerQuery,     kCharacterProbe};
static_assert(std::size(kQueryGroups) == kDetectionGroups);

constexpr int kSixelAttribute = 4;       // in DA1
constexpr int kPixelOperations = 4;      // in SyncTERM's attributes
// PuTTY's DA2 answer, "0;136;0" whatever its version: it shows 24-bit
// colour but reads no colour back.
constexpr int kPuttyVersion = 136;

bool Has(const std::vector<int>& params, int value) {
    return std::find(params.begin(), params.end(), value) != params.end();
}

int Param(const TerminalEvent& e, std::size_t i) { return i < e.params.size() ? e.params[i] : 0; }

// "1$r" and the rendition: the background as 48, 2, then (after an empty
// colour space id in the colon form) 1, 2, 3.
bool ReadsBackTrueColour(const std::string& text) {
    if (text.rfind("1$r", 0) != 0) return false;
    std::vector<int> numbers;
    int n = -1;
    for (const char c : text.substr(3)) {
        if (c >= '0' && c <= '9') {
            n = (n < 0 ? 0 : n * 10) + (c - '0');
            if (n > 999) n = 999;
        } else {
            if (n >= 0) numbers.push_back(n);
            n = -1;
        }
    }
    if (n >= 0) numbers.push_back(n);
    for (std::size_t i = 0; i + 4 < numbers.size(); ++i) {
        if (numbers[i] == 48 && numbers[i + 1] == 2 && numbers[i + 2] == 1 && numbers[i + 3] == 2 &&
            numbers[i + 4] == 3) {
            return true;
        }
    }
    return false;
}

}  // namespace

TerminalSize UsableSize(TerminalSize s) {
    constexpr int kMostCells = 1000;
    constexpr int kMostPixels = 32767;
    s.columns = std::clamp(s.columns, 1, kMostCells);
    s.rows = std::clamp(s.rows, 1, kMostCells);
    s.pixelWidth = std::clamp(s.pixelWidth, 0, kMostPixels);
    s.pixelHeight = std::clamp(s.pixelHeight, 0, kMostPixels);
    return s;
}

std::string DetectionQueries() {
    std::string q;
    for (const std::string_view query : kQueryGroups) {
        q += query;
        q += kDeviceAttributes;
    }
    return q;
}

Detection StartDetection(Detection::Clock::time_point now, Detection::Clock::duration sending) {
    Detection d;
    d.started = now + sending;
    d.deadline = d.started + Detection::kLongestWait;
    return d;
}

void AnswersArriving(Detection& d, Detection::Clock::time_point now) {
    d.deadline = std::max(d.deadline, std::min(now + Detection::kLongestWait, d.started + Detection::kLongestAnswering));
}

bool TakeAnswer(Detection& d, const TerminalEvent& e) {
    using Kind = TerminalEvent::Kind;
    TerminalAnswers& a = d.answers;
    if (e.kind == Kind::Control && e.final == 'c' && (e.marker == '?' || e.marker == '=')) {
        ++d.attributeReplies;
        a.answered = true;
        if (e.marker == '=') a.cterm = true;
        // The first number is the terminal's class (62 and up: VT220 or
        // later); the attributes follow it.
        if (e.marker == '?' && Param(e, 0) >= 62 &&
            std::find(e.params.begin() + 1, e.params.end(), kSixelAttribute) != e.params.end()) {
            a.sixel = true;
        }
        return true;
    }
    if (e.kind == Kind::Control && e.final == 'c' && e.marker == '>') {
        if (e.params.size() == 3 && Param(e, 0) == 0 && Param(e, 1) == kPuttyVersion && Param(e, 2) == 0) {
            a.trueColour = true;
        }
        return true;
    }
    if (e.kind == Kind::Control && e.final == 'c' && e.marker == '<') {
        a.cterm = true;
        if (Has(e.params, kPixelOperations)) a.sixel = true;
        return true;
    }
    if (e.kind == Kind::Application && e.text.rfind("Gi=31", 0) == 0) {
        a.kitty = e.text.find(";OK") != std::string::npos;
        return true;
    }
    if (e.kind == Kind::Device && e.text.find("$r") != std::string::npos) {
        a.trueColour = a.trueColour || ReadsBackTrueColour(e.text);
        return true;
    }
    if (e.kind == Kind::Control && e.final == 't' && e.marker == 0) {
        if (Param(e, 0) == 4) {
            a.size.pixelHeight = Param(e, 1);
            a.size.pixelWidth = Param(e, 2);
        } else if (Param(e, 0) == 6) {
            a.cellHeight = Param(e, 1);
            a.cellWidth = Param(e, 2);
        } else if (Param(e, 0) == 8) {
            a.size.rows = Param(e, 1);
            a.size.columns = Param(e, 2);
        }
        return true;
    }
    if (e.kind == Kind::Control && e.final == 'R' && e.marker == 0) {
        if (++d.cursorReports == 1) {
            d.cursorRow = Param(e, 0);
            d.cursorColumn = Param(e, 1);
            if (a.size.rows == 0) {
                a.size.rows = d.cursorRow;
                a.size.columns = d.cursorColumn;
            }
        } else if (Param(e, 1) == 2) {  // the probe, from the first column: past one character
            a.characters = CharacterWidth::Utf8;
        } else if (Param(e, 1) > 2) {   // or past its two bytes
            a.characters = CharacterWidth::EightBit;
        }
        return true;
    }
    return false;
}

bool DetectionDone(const Detection& d, Detection::Clock::time_point now) {
    return d.attributeReplies >= kDetectionGroups || now >= d.deadline;
}

bool SixelFrameFits(const TerminalSize& s) {
    // Above the last row: an image reaching it scrolls the screen.
    const int lastRow = s.rows > 0 ? s.pixelHeight / s.rows : 0;
    return s.pixelWidth >= kFrameWidth && s.pixelHeight - lastRow >= kFrameHeight;
}

PictureMode ChooseMode(const TerminalAnswers& a, const TerminalEnvironment& env) {
    if (a.kitty) return PictureMode::Kitty;
    if (a.sixel && (SixelFrameFits(a.size) || a.cterm)) return PictureMode::Sixel;
    const std::string_view colorTerm = !env.door && env.colorTerm != nullptr ? env.colorTerm : "";
    if (a.trueColour || colorTerm == "truecolor" || colorTerm == "24bit") return PictureMode::TrueColour;
    if (env.door) return a.characters == CharacterWidth::Utf8 ? PictureMode::Colours16 : PictureMode::Cp437;
    const std::string_view term = env.term != nullptr ? env.term : "";
    // Terminal types for 24-bit colour end in "-direct" (xterm-direct,
    // kitty-direct, ...), and some add a number of indexed colours to it.
    if (term.find("-direct") != std::string_view::npos) return PictureMode::TrueColour;
    if (term.find("256color") != std::string_view::npos) return PictureMode::Colours256;
    return PictureMode::Colours16;
}

TerminalCharacters ChooseCharacters(TerminalCharacters modeCharacters, const TerminalAnswers& a, bool caller) {
    if (modeCharacters == TerminalCharacters::CodePage437 || a.characters != CharacterWidth::EightBit) {
        return modeCharacters;
    }
    return caller ? TerminalCharacters::CodePage437 : TerminalCharacters::Ascii;
}

TerminalSize SizeWithCellPixels(TerminalSize s, const TerminalAnswers& a) {
    if ((s.pixelWidth == 0 || s.pixelHeight == 0) && a.cellWidth > 0 && a.cellHeight > 0) {
        s.pixelWidth = a.cellWidth * s.columns;
        s.pixelHeight = a.cellHeight * s.rows;
    }
    return s;
}

}  // namespace intro
