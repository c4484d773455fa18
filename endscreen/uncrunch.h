// Decoder of the crunched text-screen format: characters mixed with colour
// changes, line breaks and runs of repeated cells, painted straight into a
// text page.
#pragma once

#include <cstdint>
#include <span>

#include "display/surface.h"

namespace intro {

// Decodes the first `length` bytes of source into the page, writing from
// cell destinationCell (80 * row + column) on. Never reads past the length
// or the end of source and never writes outside the page: a run code whose
// operands lie beyond the length ends the decoding, and a cell that falls
// outside the page is dropped while decoding goes on.
void Uncrunch(std::span<const std::uint8_t> source, TextPage& page, int destinationCell,
              std::uint16_t length);

}  // namespace intro
