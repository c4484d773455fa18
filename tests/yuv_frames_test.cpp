// Colour indices as 4:2:0 planes: BT.601's limited range, luma per pixel,
// chroma the rounded mean of each 2-by-2 block, repeated rows alike.
#include <gtest/gtest.h>

#include <vector>

#include "platform/headless/png_image.h"
#include "platform/headless/yuv_frames.h"

namespace intro {
namespace {

// Index 0 black, 1 white, 2 red, 3 blue, 4 a grey of 128.
const std::vector<std::uint8_t> kRgb = {0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0, 255, 128, 128, 128};

TEST(YuvColours, LimitedRangeBt601) {
    const YuvColours c = ToYuvColours(kRgb);
    struct Case { int index, luma, blue, red; };
    for (const Case& k : {Case{0, 16, 128, 128}, Case{1, 235, 128, 128}, Case{2, 81, 90, 240}, Case{3, 41, 240, 110},
                          Case{4, 126, 128, 128}, Case{200, 16, 128, 128}}) {
        EXPECT_EQ(c.luma[k.index], k.luma) << k.index;
        EXPECT_NEAR(c.blue[k.index] / 64.0, k.blue, 0.5) << k.index;
        EXPECT_NEAR(c.red[k.index] / 64.0, k.red, 0.5) << k.index;
    }
}

TEST(ToYuv420, LumaPerPixelChromaTheMeanOfEachBlock) {
    const YuvColours c = ToYuvColours(kRgb);
    // 5 by 3: the odd last column and row make blocks of their own; rows 1
    // and 2 are alike, as a scaled picture's rows are.
    const std::vector<std::uint8_t> indices = {
        0, 1, 2, 2, 3,
        1, 0, 2, 3, 3,
        1, 0, 2, 3, 3,
    };
    std::vector<std::uint8_t> planes;
    ToYuv420(indices, 5, 3, 5, 3, c, planes);
    ASSERT_EQ(planes.size(), 15u + 2 * 3 * 2);
    for (std::size_t i = 0; i < indices.size(); ++i) EXPECT_EQ(planes[i], c.luma[indices[i]]) << i;
    const auto mean = [](std::initializer_list<std::int32_t> v) {
        std::int32_t sum = 0;
        for (const std::int32_t x : v) sum += x;
        return (sum * 4 / static_cast<std::int32_t>(v.size()) + 128) / 256;
    };
    const std::uint8_t* blue = planes.data() + 15;
    const std::uint8_t* red = blue + 6;
    const auto& b = c.blue;
    const auto& r = c.red;
    const int expectedBlue[6] = {mean({b[0], b[1], b[1], b[0]}), mean({b[2], b[2], b[2], b[3]}), mean({b[3], b[3]}),
                                 mean({b[1], b[0]}), mean({b[2], b[3]}), mean({b[3]})};
    const int expectedRed[6] = {mean({r[0], r[1], r[1], r[0]}), mean({r[2], r[2], r[2], r[3]}), mean({r[3], r[3]}),
                                mean({r[1], r[0]}), mean({r[2], r[3]}), mean({r[3]})};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(blue[i], expectedBlue[i]) << i;
        EXPECT_EQ(red[i], expectedRed[i]) << i;
    }
}

// Made from the source straight, the planes are those of the scaled
// picture: odd and even sizes, up and down, with rows and columns alike.
TEST(ToYuv420, FromTheSourceAsFromTheScaledPicture) {
    const YuvColours c = ToYuvColours(kRgb);
    const std::vector<std::uint8_t> source = {
        0, 1, 2, 3, 4, 0, 0,
        4, 3, 2, 1, 0, 0, 0,
        4, 3, 2, 1, 0, 0, 0,
        1, 1, 1, 1, 1, 1, 1,
        2, 0, 3, 0, 4, 0, 1,
    };
    struct Size { int width, height; };
    for (const Size& size : {Size{7, 5}, Size{21, 18}, Size{16, 12}, Size{15, 11}, Size{14, 10}, Size{3, 2}, Size{1, 1}}) {
        std::vector<std::uint8_t> scaled(static_cast<std::size_t>(size.width * size.height));
        ScaleIndices(source, 7, 5, size.width, size.height, kEveryIndex, scaled.data());
        std::vector<std::uint8_t> expected, planes;
        ToYuv420(scaled, size.width, size.height, size.width, size.height, c, expected);
        ToYuv420(source, 7, 5, size.width, size.height, c, planes);
        EXPECT_EQ(planes, expected) << size.width << "x" << size.height;
    }
}

}  // namespace
}  // namespace intro
