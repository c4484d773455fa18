// intro-crunch's readers on arbitrary bytes: the first byte picks the form
// (.ans, .inc, .bin, .crunched), the rest is the file.
//
// A reader either refuses the bytes with a reason (for the layers source,
// one that starts with the line and column) or gives a screen; a screen it
// gives, written again in the same form, must read back as the same one
// (the same painted page for a text page), unless the form refuses it.
// The bytes sit in a heap block of their own size, so a read past them is
// reported at once.
#include <string_view>
#include <vector>

#include "fuzz/guarded.h"
#include "tools/screen_forms.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace intro;
    using namespace intro::fuzz;
    if (size == 0) return 0;
    constexpr ScreenFormat kFormats[] = {ScreenFormat::Ansi, ScreenFormat::Layers, ScreenFormat::TextPage,
                                         ScreenFormat::Crunched};
    const ScreenFormat format = kFormats[data[0] % 4];
    const std::vector<std::uint8_t> file(data + 1, data + size);

    const auto read = ReadScreen(format, file);
    if (const auto* reason = std::get_if<std::string>(&read)) {
        Require(!reason->empty(), "a refusal without a reason");
        Require(format != ScreenFormat::Layers || reason->rfind("line ", 0) == 0,
                "a fault of the layers source without its line and column");
        return 0;
    }
    const Screen& screen = std::get<Screen>(read);
    const auto written = WriteScreen(format, screen.picture, CrunchFraming{}, screen.sauce.value_or(SauceInfo{}));
    if (std::holds_alternative<std::string>(written)) return 0;  // checked by fuzz_screen_forms
    const auto again = ReadScreen(format, std::get<std::vector<std::uint8_t>>(written));
    Require(std::holds_alternative<Screen>(again), "a form refused to read what it wrote");
    const ScreenPicture& back = std::get<Screen>(again).picture;
    if (format == ScreenFormat::TextPage) {
        Require(PaintedPage(back) == PaintedPage(screen.picture), "the text page read back as another page");
    } else {
        Require(SamePicture(back, screen.picture), "the screen read back as another picture");
    }
    return 0;
}
