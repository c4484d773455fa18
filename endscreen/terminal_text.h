// The text page as a terminal shows it: what the intro leaves in the
// terminal once it has played, whichever platform played it.
#pragma once

#include <string>

#include "display/surface.h"

namespace intro {

enum class TerminalColours {
    None,       // NO_COLOR: characters only
    Basic16,    // the sixteen standard SGR colours
    TrueColour  // the exact VGA colours as 24-bit SGR colours
};

// How characters reach the terminal.
enum class TerminalCharacters {
    // Code page 437 as UTF-8, the control codes as their graphic glyphs;
    // bright foregrounds as SGR 90-97.
    Utf8,
    // The page's own bytes, as BBS terminals read them: bright foregrounds
    // as bold (SGR 1), which every ANSI-BBS terminal knows. The bytes a
    // terminal acts on instead of drawing (00h, 07h-0Fh, 18h, 1Ah, 1Bh, 7Fh)
    // are written as spaces; the other control codes as themselves, which
    // such terminals draw as their glyphs.
    CodePage437,
    // For a terminal of some other 8-bit set: printable ASCII as itself,
    // the shades and blocks as ASCII shades (" .:%#"), every other byte as
    // a space, so that nothing in 80h-9Fh, which such a terminal may act
    // on, is ever sent. In colour a full block that does not blink is a
    // space on its colour (bright backgrounds as SGR 100-107). Bright
    // foregrounds as SGR 90-97.
    Ascii,
};

// The blank cells at the ends of the rows.
enum class TerminalBlanks {
    // Left out, so the terminal's own background shows there and nothing
    // wraps on a narrow terminal.
    LeftOut,
    // Painted in the page's colours by erasing the rest of the row with the
    // blank cells' background set, as terminals that erase in the current
    // background (xterm, tmux, PuTTY, the Linux console) do; so a light
    // background shows the same page as a dark one.
    Painted,
};

// What the environment asks for: NO_COLOR set and not empty wins, then
// COLORTERM "truecolor" or "24bit", else the sixteen colours. Either
// argument may be null (the variable is unset).
TerminalColours ColoursFromEnvironment(const char* noColor, const char* colorTerm);

// Rows first to last - 1 of the page, each ended by a newline. Each change
// of attribute is one SGR sequence that sets it whole (in 24-bit colour a
// reset and one that sets the rest), and a row that set
// any ends with a reset. The blank cells at the end of a row that the page
// never wrote (spaces in light grey on black) are left out or painted, as
// `blanks` says; with no colours every trailing space is left out.
std::string TerminalText(const TextPage& page, int firstRow, int endRow, TerminalColours colours,
                         TerminalCharacters characters = TerminalCharacters::Utf8,
                         TerminalBlanks blanks = TerminalBlanks::LeftOut);

}  // namespace intro
