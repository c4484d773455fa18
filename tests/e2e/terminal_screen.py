"""What a terminal shows for text with SGR colours, cell by cell, and the
end screen judged by that against intro-record's text page.

A cell is (character, foreground, background, blinking), the colours as
(red, green, blue), or None for the terminal's own default. The colours of
each SGR form are the terminals' (core_tables.ansi_colours, colour_256), not
the intro's encoders', so a wrong colour number shows as a wrong colour.
"""
import re

import core_tables

SEQUENCE = re.compile(r"\x1b\[([0-9;:]*)([A-Za-z])")


class Pen:
    """The SGR state a terminal carries from one character to the next."""

    def __init__(self, bold_is_bright):
        self.bold_is_bright = bold_is_bright
        self.forms = set()  # the kinds of colour set: "16", "256", "truecolor"
        self.reset()

    def reset(self):
        self.fg = self.bg = None  # an ANSI colour number 0-15, an (r, g, b), or None
        self.bold = self.blink = False

    def is_default(self):
        return self.fg is None and self.bg is None and not self.bold and not self.blink

    def apply(self, parameters):
        numbers = [int(p) if p else 0 for p in re.split("[;:]", parameters)] if parameters else [0]
        i = 0
        while i < len(numbers):
            n = numbers[i]
            if n == 0:
                self.reset()
            elif n == 1:
                self.bold = True
            elif n == 5:
                self.blink = True
            elif n in (38, 48) and numbers[i + 1:i + 2] == [5]:
                colour = core_tables.colour_256(numbers[i + 2])
                self.forms.add("256")
                i += 2
                self.set(n == 38, colour)
            elif n in (38, 48) and numbers[i + 1:i + 2] == [2]:
                colour = tuple(numbers[i + 2:i + 5])
                self.forms.add("truecolor")
                i += 4
                self.set(n == 38, colour)
            elif 30 <= n <= 37 or 90 <= n <= 97:
                self.forms.add("16")
                self.fg = n % 10 + (8 if n >= 90 else 0)
            elif 40 <= n <= 47 or 100 <= n <= 107:
                self.forms.add("16")
                self.bg = n % 10 + (8 if n >= 100 else 0)
            elif n == 39:
                self.fg = None
            elif n == 49:
                self.bg = None
            else:
                raise AssertionError("SGR %d, which the end-to-end tests do not expect" % n)
            i += 1

    def set(self, foreground, colour):
        if foreground:
            self.fg = colour
        else:
            self.bg = colour

    def colour(self, value, bright):
        if isinstance(value, int):
            return core_tables.ansi_colours()[value + (8 if bright and value < 8 else 0)]
        return value

    def cell(self, character):
        return (character, self.colour(self.fg, self.bold and self.bold_is_bright), self.colour(self.bg, False),
                self.blink)


def decode(text, bold_is_bright=False, columns=80):
    """The rows of cells that `text` (lines apart by "\\n") writes from the
    top left of a blank screen, the colours carried from line to line, as
    in a terminal; the pen after each line; and the pen. ESC[K erases the
    rest of the row in the pen's colours, as terminals that erase in the
    current background do, to `columns`. Escape sequences other than SGR
    and that are faults."""
    pen = Pen(bold_is_bright)
    rows, ends = [], []
    for line in text.split("\n"):
        cells = []
        at = 0
        while at < len(line):
            if line[at] == "\x1b":
                m = SEQUENCE.match(line, at)
                assert m and (m.group(2) == "m" or m.group(0) == "\x1b[K"), \
                    "an escape sequence other than SGR or ESC[K: %r" % line[at:at + 12]
                if m.group(2) == "m":
                    pen.apply(m.group(1))
                else:
                    blank = pen.cell(" ")
                    cells += [blank] * (columns - len(cells))
                at = m.end()
                continue
            assert line[at] >= " ", "control character %r in the text" % line[at]
            cells.append(pen.cell(line[at]))
            at += 1
        rows.append(cells)
        ends.append(pen.is_default())
    return rows, ends, pen


def page_rows(page):
    """The 25 rows of a 4000-byte text page as (character, attribute) pairs."""
    assert len(page) == 4000, len(page)
    return [[(page[160 * r + 2 * c], page[160 * r + 2 * c + 1]) for c in range(80)] for r in range(25)]


def plain_rows(page):
    """Rows 0 to 22 of the page as the characters a terminal shows, blanks
    at the end left out."""
    glyphs = core_tables.code_page_437()
    return ["".join(glyphs[ch] for ch, _ in cells).rstrip(" ") for cells in page_rows(page)[:23]]


def page_cell(character, attribute):
    colours = core_tables.text_colours()
    return (core_tables.code_page_437()[character], colours[attribute & 15], colours[attribute >> 4 & 7],
            bool(attribute & 0x80))


def assert_end_screen(out, page, colours, what="stdout", painted=False, characters="utf-8"):
    """`out`, the end screen the intro wrote (to `what`) for a terminal in
    `colours` ("none", "16" or "truecolor"), shows rows 0 to 22 of the text
    page cell for cell: each character, and each colour and blinking in the
    form asked for, with the terminal's own colours back at the end of each
    line. Cells a line leaves out are blank in the terminal's default
    colours, light grey on black (attribute 07h), which "none" does not look
    at; `painted`: no cell is left out, whatever the terminal's default.
    `characters`: "utf-8", or "cp437" for the page's own bytes, bright as bold."""
    try:
        check_end_screen(out, page, colours, painted, characters)
    except (AssertionError, UnicodeDecodeError) as e:
        raise AssertionError("%s is not the end screen in %s colours: %s" % (what, colours, e)) from None


def check_end_screen(out, page, colours, painted=False, characters="utf-8"):
    if characters == "cp437":
        glyphs = core_tables.code_page_437()
        text = "".join(chr(b) if b in (0x0A, 0x1B) else glyphs[b] for b in out)
    else:
        text = out.decode("utf-8")
    assert text.endswith("\n") and text.count("\n") == 23, "not 23 lines: %r" % text[-80:]
    if colours == "none":
        assert "\x1b" not in text, "colours in the end screen without colours: %r" % text[:80]
    rows, ends, pen = decode(text[:-1], bold_is_bright=characters == "cp437")
    assert pen.forms <= {colours}, "colours set as %s, not %s" % (sorted(pen.forms), colours)
    blank = (" ", None, None, False)
    default_fg, default_bg = core_tables.text_colours()[7], core_tables.text_colours()[0]
    for r, (shown_row, wanted_row) in enumerate(zip(rows, page_rows(page))):
        assert len(shown_row) <= 80, "row %d: %d cells" % (r, len(shown_row))
        assert not painted or len(shown_row) == 80, "row %d: %d cells painted, not 80" % (r, len(shown_row))
        assert ends[r], "row %d: the colours are left set at its end" % r
        for c, (character, attribute) in enumerate(wanted_row):
            character_shown, fg, bg, blinking = shown_row[c] if c < len(shown_row) else blank
            shown = (character_shown, default_fg if fg is None else fg, default_bg if bg is None else bg, blinking)
            wanted = page_cell(character, attribute)
            if colours == "none":
                shown, wanted = shown[:1], wanted[:1]
            assert shown == wanted, "row %d, column %d: shows %r, the page holds %r" % (r, c, shown, wanted)
