#include "platform/web/page_options.h"

#include <array>

#include "records/seed_text.h"

namespace intro {
namespace {

// Nothing else reaches main from the address.
constexpr std::string_view kNothingElse = "the page takes no argument but ?seed=N";

constexpr std::string_view kSeedManual =
    "Seed the random source with N (0 to 18446744073709551615, decimal or hexadecimal after 0x, as "
    "`intro --seed` takes it) instead of the time of day, so that the page shows the same frames as "
    "`intro-record --seed N`; control characters in it are quoted as U+FFFD. Given more than once, the last "
    "`seed` counts, as a later option does on a command line; other parameters are ignored.";

constexpr std::array kRules{
    OptionRule<PageOptions>{
        {"--seed", "", OptionValue::Required, "N", "", kSeedManual, NumberRange{0, UINT64_MAX}},
        [](PageOptions& o, const OptionText&, std::string_view value) {
            o.seed = ParseWholeNumber(value);
            return o.seed ? std::string() : BadSeedMessage(value);
        }},
};

}  // namespace

// main hands over nothing or "--seed N": the table's one row is
// matched here, not by ParseCommandLine, whose general reader would cost the
// page bytes it does not have.
std::variant<PageOptions, std::string> ParsePageOptions(std::span<const std::string_view> args) {
    const OptionRule<PageOptions>& seed = kRules[0];
    PageOptions options;
    if (args.empty()) return options;
    if (args.size() != 2 || args[0] != seed.name) return std::string(kNothingElse);
    if (std::string error = seed.apply(options, seed, args[1]); !error.empty()) return error;
    return options;
}

ProgramFace PageFace() { return {OptionTexts(std::span<const OptionRule<PageOptions>>(kRules)), {}, "intro.html"}; }

}  // namespace intro
