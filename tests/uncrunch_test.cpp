#include <gtest/gtest.h>

#include <vector>

#include "endscreen/uncrunch.h"
#include "platform/headless/headless_platform.h"

namespace intro {
namespace {

struct Cell {
    std::uint8_t c, a;
    bool operator==(const Cell&) const = default;
};

Cell At(const TextPage& page, int cell) { return {page[cell * 2], page[cell * 2 + 1]}; }

// Decodes a stream into a page filled with 'x'/0x99 so untouched cells show.
TextPage Decode(const std::vector<std::uint8_t>& stream, int destination = 0, int length = -1) {
    TextPage page;
    for (std::size_t i = 0; i < page.size(); i += 2) {
        page[i] = 'x';
        page[i + 1] = 0x99;
    }
    Uncrunch(stream, page, destination, static_cast<std::uint16_t>(length < 0 ? stream.size() : length));
    return page;
}

int Touched(const TextPage& page) {
    int n = 0;
    for (int i = 0; i < kTextCells; ++i) n += At(page, i) != Cell{'x', 0x99};
    return n;
}

TEST(Uncrunch, CodesAndTheirAttributes) {
    struct Case { std::vector<std::uint8_t> stream; Cell first; int touched; };
    const Case cases[] = {
        {{0x41}, {0x41, 0x00}, 1},                          // black on black before any colour
        {{0x0C, 0x14, 0x1B, 0x41}, {0x41, 0xCC}, 1},        // foreground, background, blink
        {{0x1B, 0x07, 0x12, 0x41}, {0x41, 0xA7}, 1},        // colour codes keep the blink bit
        {{0x19, 0x00}, {0x20, 0x00}, 1},
        {{0x19, 0xFF}, {0x20, 0x00}, 256},
        {{0x1A, 0x02, 0x18}, {0x18, 0x00}, 3},              // a run of 18h starts no new line
        {{0x1C, 0x1D, 0x1E, 0x1F, 0x41}, {0x41, 0x00}, 1},  // 1Ch-1Fh do nothing
        {{}, {'x', 0x99}, 0},
    };
    for (const Case& c : cases) {
        const TextPage page = Decode(c.stream);
        EXPECT_EQ(At(page, 0), c.first);
        EXPECT_EQ(Touched(page), c.touched);
    }
    // 256 spaces from a row's first cell: three whole rows and 16 cells.
    const TextPage page = Decode({0x19, 0xFF});
    EXPECT_EQ(At(page, 255).c, 0x20);
    EXPECT_EQ(At(page, 256), (Cell{'x', 0x99}));
}

TEST(Uncrunch, ZeroLengthWritesNothing) {
    EXPECT_EQ(Touched(Decode({0x41, 0x42}, 0, 0)), 0);
    EXPECT_EQ(Touched(Decode({0x41, 0x42}, 0, 1)), 1);
}

TEST(Uncrunch, NewLineStartsFromTheLineStartNotTheWritePosition) {
    std::vector<std::uint8_t> stream(85, 'a');
    stream[80] = 'b';
    stream.push_back(0x18);
    stream.push_back(0x42);
    const TextPage page = Decode(stream);
    EXPECT_EQ(At(page, 80).c, 0x42);  // overwrote the wrapped 'b' at row 1, column 0
    EXPECT_EQ(At(page, 84).c, 'a');
    EXPECT_EQ(At(page, 160), (Cell{'x', 0x99}));
}

TEST(Uncrunch, StaysInsideTheLengthTheSourceAndThePage) {
    // Run codes cut off by the length stop the decoding.
    EXPECT_EQ(Touched(Decode({0x41, 0x19, 0x05}, 0, 2)), 1);
    EXPECT_EQ(Touched(Decode({0x41, 0x1A, 0x05, 0x42}, 0, 3)), 1);
    // A length beyond the source reads only the source.
    EXPECT_EQ(Touched(Decode({0x41, 0x42}, 0, 60000)), 2);
    // Cells past the page are dropped; new lines far below write nothing.
    std::vector<std::uint8_t> far(78, 0x18);
    far.push_back(0x41);
    EXPECT_EQ(Touched(Decode(far)), 0);
    const TextPage tail = Decode({0x1A, 0xFF, 'z'}, 1990);
    EXPECT_EQ(Touched(tail), 10);
    EXPECT_EQ(At(tail, 1999).c, 'z');
}

}  // namespace
}  // namespace intro
