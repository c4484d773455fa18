// The program's icon: the ball logo at rest, drawn by the intro's own
// renderer, on a transparent square, at any size.
#pragma once

#include <vector>

#include "platform/headless/png_image.h"

namespace intro {

// The sizes of the icon theme's folders, in pixels.
inline constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256, 512};

// The logo at rest on a transparent square just large enough for it, one
// pixel of the intro's frame to a pixel of the square.
RgbaImage LogoPicture();

// The picture at size by size pixels: enlarged, each icon pixel shows the
// picture pixel under its centre, so the balls keep their crisp pixels;
// reduced, each icon pixel is the average of the picture pixels it covers,
// weighted by their opacity, so that no detail flickers away.
RgbaImage ScaleIcon(const RgbaImage& picture, int size);

}  // namespace intro
