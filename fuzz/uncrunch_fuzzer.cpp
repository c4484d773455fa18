// Uncrunch on arbitrary streams, lengths and start cells.
//
// Input: the length (2 bytes) and the start cell (2 bytes, signed, so it may
// lie before the page or far beyond it) are taken from the end of the input,
// the stream is the rest. The stream sits in a heap block of exactly its own
// size, and its bytes from the length on are poisoned: a read past the length
// or past the block is reported at once. The page is fenced by guard bytes.
//
// The same stream is also decoded one row lower. Every cell lands one row
// lower too, and since a cell outside the page is dropped while decoding
// goes on, rows 1 to 24 of that page must equal rows 0 to 23 of the first.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "endscreen/uncrunch.h"
#include "fuzz/guarded.h"

namespace intro::fuzz {
namespace {

constexpr std::size_t kRowBytes = kTextColumns * 2;

void Decode(const std::vector<std::uint8_t>& stream, TextPage& page, int start, std::uint16_t length) {
    const std::size_t end = std::min<std::size_t>(length, stream.size());
    ASAN_POISON_MEMORY_REGION(stream.data() + end, stream.size() - end);
    Uncrunch(stream, page, start, length);
    ASAN_UNPOISON_MEMORY_REGION(stream.data() + end, stream.size() - end);
}

}  // namespace
}  // namespace intro::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace intro;
    using namespace intro::fuzz;
    FuzzedDataProvider input(data, size);
    const auto length = input.ConsumeIntegral<std::uint16_t>();
    const int start = ConsumeInt16(input);
    const std::vector<std::uint8_t> stream = input.ConsumeRemainingBytes<std::uint8_t>();

    Guarded<TextPage> page;
    Guarded<TextPage> lower;
    page.payload() = BlankTextPage();
    lower.payload() = BlankTextPage();
    Decode(stream, page.payload(), start, length);
    Decode(stream, lower.payload(), start + kTextColumns, length);

    Require(page.GuardsIntact(), "a write outside the page");
    Require(lower.GuardsIntact(), "a write outside the page (one row lower)");
    Require(std::memcmp(lower.payload().data() + kRowBytes, page.payload().data(),
                        kTextPageBytes - kRowBytes) == 0,
            "decoding one row lower moved the picture by other than one row");
    return 0;
}
