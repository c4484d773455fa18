/*
 * Turns the layered text source into picture and crunched stream at compile time, so a malformed
 * layer stops the build.
 */
#include "endscreen/end_screen_data.h"

namespace intro {
namespace {

constexpr std::string_view kLayers[] = {
#include "endscreen/end_screen_picture.inc"
};
static_assert(std::size(kLayers) == 3, "characters, colours and legend");

constexpr ParsedLayers kParsed = ParseScreenLayers(kLayers[0], kLayers[1], kLayers[2]);
static_assert(kParsed.error == nullptr, "the end screen's source is malformed");

// A first encoding pass only counts bytes, since the array filled by the second needs its size as
// a constant.
constexpr std::size_t kCrunchedSize = CrunchedSize(kParsed.picture, kEndScreenFraming);
static_assert(kCrunchedSize <= 65535, "a crunched screen's length is 16 bits");
constexpr auto kCrunched = CrunchToArray<kCrunchedSize>(kParsed.picture, kEndScreenFraming);

}  // namespace

const ScreenPicture& EndScreenPicture() { return kParsed.picture; }

std::span<const std::uint8_t> EndScreen() { return kCrunched; }

}  // namespace intro
