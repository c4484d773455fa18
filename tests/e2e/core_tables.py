"""The core's own tables, read from its sources, and the colours terminals
show, so that the end-to-end tests judge what a terminal or a window shows
by the same palette, text colours and character set as the intro itself
(platform/web/tests/core_tables.mjs does the same for the browser tests).

Each source is found by its file name anywhere in the checkout, so that a
folder moving does not leave the tests reading a stale copy.
"""
import functools
import os
import re

REPO = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
SKIPPED = ("build", ".", "node_modules")  # build trees, hidden folders, npm's packages


@functools.lru_cache(maxsize=None)
def source(name):
    """The text of the one source file called `name` in the checkout."""
    found = []
    for folder, subfolders, files in os.walk(REPO):
        subfolders[:] = [s for s in subfolders if not s.startswith(SKIPPED)]
        if name in files:
            found.append(os.path.join(folder, name))
    if len(found) != 1:
        raise RuntimeError("%d source files called %s: %s" % (len(found), name, found))
    with open(found[0], encoding="utf-8") as f:
        return f.read()


def initializer(text, opening):
    """The text between `opening` and the next "};", comments removed."""
    start = text.find(opening)
    if start < 0:
        raise RuntimeError("%s not found" % opening)
    body = text[start + len(opening):text.index("};", start)]
    return re.sub(r"//.*$", "", body, flags=re.M)


def expect_count(entries, count, what):
    if len(entries) != count:
        raise RuntimeError("%s: read %d entries, expected %d" % (what, len(entries), count))
    return entries


def widen(component):
    """A 6-bit component on an 8-bit display: 0 stays 0, 63 becomes 255."""
    return (component << 2) | (component >> 4)


@functools.lru_cache(maxsize=None)
def palette():
    """The intro's 96 colours as (red, green, blue), 8 bits a component;
    the 160 entries it never sets are black."""
    numbers = [int(n) for n in re.findall(r"\d+", initializer(source("palette.cpp"), "kIntroPalette = {"))]
    expect_count(numbers, 96 * 3, "palette components")
    return tuple(tuple(widen(c) for c in numbers[3 * i:3 * i + 3]) for i in range(96)) + ((0, 0, 0),) * 160


@functools.lru_cache(maxsize=None)
def text_colours():
    """The text mode's 16 colours, in the order of a text attribute's bits."""
    body = initializer(source("text_colours.h"), "kTextColours = {{")
    triples = re.findall(r"\{\s*0x([0-9A-Fa-f]+),\s*0x([0-9A-Fa-f]+),\s*0x([0-9A-Fa-f]+)\s*\}", body)
    return tuple(tuple(int(c, 16) for c in t) for t in expect_count(triples, 16, "text colours"))


@functools.lru_cache(maxsize=None)
def code_page_437():
    """Code page 437 as 256 one-character strings, the glyphs the display
    shows for every byte."""
    body = initializer(source("code_page_437.h"), "kCp437ToUnicode = {")
    literals = expect_count(re.findall(r"U'(\\u[0-9A-Fa-f]{4}|\\.|[^'\\])'", body), 256, "code page 437")
    return tuple(chr(int(l[2:], 16)) if l.startswith("\\u") else l[1] if l.startswith("\\") else l for l in literals)


# --- the colours terminals show ---------------------------------------------

@functools.lru_cache(maxsize=None)
def ansi_colours():
    """The 16 colours of SGR 30-37 and 90-97 (40-47, 100-107), as a terminal
    that shows the text mode's colours has them. The standard numbers the
    eight colours by the primaries they show: 1 red, 2 green, 4 blue; the
    text mode's are told apart by which channels stand above the black of
    their half (colour 0, and colour 8, dark grey, for the bright ones)."""
    colours = text_colours()
    ansi = [None] * 16
    for half in (0, 8):
        black = colours[half]
        for colour in colours[half:half + 8]:
            number = sum(bit for bit, channel, floor in zip((1, 2, 4), colour, black) if channel > floor)
            ansi[half + number] = colour
    if None in ansi:
        raise RuntimeError("the text colours are not one of each primary mix: %s" % (colours,))
    return tuple(ansi)


# The 256-colour set's levels: a 6x6x6 cube from 16 on, then 24 greys.
CUBE_LEVELS = (0, 95, 135, 175, 215, 255)
GREYS = tuple(8 + 10 * i for i in range(24))


def colour_256(index):
    """The colour of SGR 38;5;index in a 256-colour terminal; 0 to 15 are the
    16 of ansi_colours()."""
    if index < 16:
        return ansi_colours()[index]
    if index < 232:
        index -= 16
        return CUBE_LEVELS[index // 36], CUBE_LEVELS[index // 6 % 6], CUBE_LEVELS[index % 6]
    return (GREYS[index - 232],) * 3
