// The built-in tables against the values they are defined by.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "data/logo_data.h"
#include "data/message.h"
#include "data/palette.h"
#include "data/trig.h"

namespace intro {
namespace {

TEST(TrigTables, AreRoundedSineAndCosineScaledBy128) {
    const double pi = std::acos(-1.0);
    for (int i = 0; i < 360; ++i) {
        EXPECT_EQ(SinTab[i], std::lround(128 * std::sin(i * pi / 180))) << "sin " << i;
        EXPECT_EQ(CosTab[i], std::lround(128 * std::cos(i * pi / 180))) << "cos " << i;
    }
    // 128 * sin 30 is exactly 64, while 128 * cos 30 is 110.85, so the 111 shows rounding to
    // nearest where truncation would leave 110. Likewise 128 * cos 91 is -2.23 and becomes -2.
    EXPECT_EQ(SinTab[30], 64);
    EXPECT_EQ(CosTab[30], 111);
    EXPECT_EQ(SinTab[91], 128);
    EXPECT_EQ(CosTab[91], -2);
    EXPECT_EQ(SinTab[270], -128);
}

TEST(Palette, RampAndKeyEntries) {
    // The palette is one flat run of bytes, three to an entry, so entry i starts at byte 3 * i.
    auto entry = [](int i) {
        return std::array<int, 3>{kIntroPalette[i * 3], kIntroPalette[i * 3 + 1], kIntroPalette[i * 3 + 2]};
    };
    EXPECT_EQ(entry(0), (std::array<int, 3>{0, 0, 0}));
    // The halving drops the remainder, so entries 2 and 3 are both {0, 11, 16}, and entry 31 ends
    // the ramp at {0, 25, 30}.
    for (int i = 1; i <= 31; ++i) EXPECT_EQ(entry(i), (std::array<int, 3>{0, 10 + i / 2, 15 + i / 2})) << i;
    EXPECT_EQ(entry(48), (std::array<int, 3>{0, 7, 27}));
    EXPECT_EQ(entry(63), (std::array<int, 3>{63, 63, 63}));
    EXPECT_EQ(entry(80), (std::array<int, 3>{16, 5, 6}));
    EXPECT_EQ(entry(95), (std::array<int, 3>{63, 21, 22}));
    for (std::uint8_t c : kIntroPalette) EXPECT_LE(c, 63);
}

TEST(LogoGrid, Holds44RedAnd34BlueBalls) {
    EXPECT_EQ(std::count(kLogoGrid.begin(), kLogoGrid.end(), 1), 44);
    EXPECT_EQ(std::count(kLogoGrid.begin(), kLogoGrid.end(), 2), 34);
    // 44 and 34 make 78, so requiring zeros everywhere else rules out any further value in the
    // grid.
    EXPECT_EQ(std::count(kLogoGrid.begin(), kLogoGrid.end(), 0), kGridCells - 78);
}

TEST(BallSprites, ShareOneOutlineEachInItsColourStretch) {
    // Same outline; the blue sprite uses 48-63, the red one 80-95.
    for (std::size_t i = 0; i < kRedBallSprite.size(); ++i) {
        // 0 marks a transparent cell, and both sprites must have it in the same places.
        EXPECT_EQ(kRedBallSprite[i] == 0, kBlueBallSprite[i] == 0) << i;
        if (kRedBallSprite[i] != 0) {
            EXPECT_GE(kRedBallSprite[i], 80);
            EXPECT_GE(kBlueBallSprite[i], 48);
            EXPECT_LE(kBlueBallSprite[i], 63);
        }
    }
    EXPECT_EQ(kRedBallSprite[2 * kSpriteColumns + 3], 95);  // the highlight, row 3 column 4
    EXPECT_EQ(kBlueBallSprite[2 * kSpriteColumns + 3], 63);
}

TEST(Message, LinesEndAtTheirCarriageReturns) {
    std::vector<int> returns;
    for (int i = 0; i < kMessageLength; ++i) {
        // Stores the number of characters up to and including the return, so 12 means index 11.
        // The last two, 111 and 112, are adjacent: the message closes with an empty line.
        if (kMessage[i] == kCarriageReturn) returns.push_back(i + 1);
    }
    EXPECT_EQ(returns, (std::vector<int>{12, 23, 38, 54, 66, 80, 96, 111, 112}));
    // Line 3, the telephone number: a plus sign and three groups of digits.
    const std::string number(kMessage.begin() + 23, kMessage.begin() + 37);
    EXPECT_EQ(number.size(), 14u);
    EXPECT_EQ(number[0], '+');
    EXPECT_EQ(std::count(number.begin(), number.end(), ' '), 2);
    EXPECT_EQ(number.find("  "), std::string::npos);
    // One plus sign, two spaces and eleven digits account for all 14 characters.
    EXPECT_EQ(std::count_if(number.begin(), number.end(), ::isdigit), 11);
    EXPECT_EQ(kMessage[4], 0xF9);
    EXPECT_EQ(kMessage[7], 0xF9);
    EXPECT_EQ(std::string(kCreditLine.chars.begin(), kCreditLine.chars.begin() + kCreditLine.length),
              "intro by vunko");
}

}  // namespace
}  // namespace intro
