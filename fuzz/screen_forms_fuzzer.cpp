// Any screen written in each of intro-crunch's forms and read back.
//
// Input: the 25 row lengths (a byte each, 0 to 80), the crunched framing
// (an opening attribute or none, up to 65,535 trailing new lines), then the
// characters of the cells, row after row, and their attributes, each run
// repeated from its start where it is shorter than the page, so that short
// inputs make pictures of few colours and a word in the input is a word on
// the page.
//
// Each form either refuses the screen, for exactly the reason it cannot
// hold it, or writes it so that reading it back gives the same picture
// (the same painted page for a text page, which has no unwritten cells);
// the .ans keeps its SAUCE names.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <set>
#include <string_view>

#include "fuzz/guarded.h"
#include "tools/screen_forms.h"

namespace intro::fuzz {
namespace {

std::size_t CellAt(int row, int column) { return static_cast<std::size_t>(row * kTextColumns + column) * 2; }

template <typename CellTest>
bool AnyWrittenCell(const ScreenPicture& picture, CellTest test) {
    for (int row = 0; row < kTextRows; ++row) {
        for (int column = 0; column < picture.rowLength[static_cast<std::size_t>(row)]; ++column) {
            if (test(picture.cells[CellAt(row, column)], picture.cells[CellAt(row, column) + 1])) return true;
        }
    }
    return false;
}

// Why each form cannot hold the picture, worked out from the cells alone.
bool AnsiCannotHold(const ScreenPicture& picture) {
    return AnyWrittenCell(picture, [](std::uint8_t c, std::uint8_t) {
        return c == 0x09 || c == 0x0A || c == 0x0D || c == 0x1A || c == 0x1B;
    });
}

bool LayersCannotHold(const ScreenPicture& picture) {
    if (AnyWrittenCell(picture, [](std::uint8_t c, std::uint8_t a) { return c == 0x00 || (a & 0x80) != 0; })) return true;
    std::set<std::uint8_t> attributes;
    for (int row = 0; row < kTextRows; ++row) {
        const int length = picture.rowLength[static_cast<std::size_t>(row)];
        std::string text;
        for (int column = 0; column < length; ++column) {
            text += static_cast<char>(picture.cells[CellAt(row, column)]);
            attributes.insert(picture.cells[CellAt(row, column) + 1]);
        }
        // ASCII stands for itself in UTF-8, and no other character's bytes are ASCII.
        if (text.find(")characters\"") != std::string::npos) return true;
    }
    constexpr std::size_t kLetters = 93;  // printable ASCII but the space and ')'
    return attributes.size() > kLetters;
}

void CheckForm(ScreenFormat format, const ScreenPicture& picture, const CrunchFraming& framing, bool cannotHold) {
    const SauceInfo sauce{"fuzzed piece", "drawer", "crew", "19960704"};
    const auto written = WriteScreen(format, picture, framing, sauce);
    if (const auto* reason = std::get_if<std::string>(&written)) {
        Require(cannotHold, "a form refused a screen it can hold");
        Require(!reason->empty(), "a refusal without a reason");
        return;
    }
    Require(!cannotHold, "a form wrote a screen it cannot hold");
    const auto read = ReadScreen(format, std::get<std::vector<std::uint8_t>>(written));
    if (const auto* error = std::get_if<std::string>(&read)) {
        std::fprintf(stderr, "reading back: %s\n", error->c_str());
        Fail("a form refused to read what it wrote");
    }
    const Screen& back = std::get<Screen>(read);
    if (format == ScreenFormat::TextPage) {
        Require(PaintedPage(back.picture) == PaintedPage(picture), "the text page read back as another page");
    } else {
        Require(SamePicture(back.picture, picture), "the screen read back as another picture");
    }
    if (format == ScreenFormat::Ansi) {
        Require(back.sauce && back.sauce->title == sauce.title && back.sauce->author == sauce.author &&
                    back.sauce->group == sauce.group && back.sauce->date == sauce.date,
                "the SAUCE names did not read back");
    }
}

}  // namespace
}  // namespace intro::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace intro;
    using namespace intro::fuzz;
    FuzzedDataProvider input(data, size);
    ScreenPicture picture;
    for (auto& length : picture.rowLength) length = input.ConsumeIntegralInRange<std::uint8_t>(0, kTextColumns);
    CrunchFraming framing;
    if (input.ConsumeBool()) framing.openingAttribute = input.ConsumeIntegral<std::uint8_t>();
    framing.trailingNewLines = input.ConsumeIntegralInRange(0, 65535);
    const auto characters = input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange<std::size_t>(1, kTextCells));
    const auto attributes = input.ConsumeRemainingBytes<std::uint8_t>();
    for (std::size_t i = 0; i < static_cast<std::size_t>(kTextCells); ++i) {
        picture.cells[2 * i] = characters.empty() ? ' ' : characters[i % characters.size()];
        picture.cells[2 * i + 1] = attributes.empty() ? 0x07 : attributes[i % attributes.size()];
    }

    CheckForm(ScreenFormat::Ansi, picture, framing, AnsiCannotHold(picture));
    CheckForm(ScreenFormat::Layers, picture, framing, LayersCannotHold(picture));
    CheckForm(ScreenFormat::TextPage, picture, framing, false);
    CheckForm(ScreenFormat::Crunched, picture, framing, CrunchedSize(picture, framing) > 65535);
    return 0;
}
