// The face of a program: its options as one table of plain rows, from which
// the command line is parsed, the --help text is laid out and the manual
// pages and the docs are written (tools/intro_docgen.cpp), and its exit
// statuses with what each means. Every program of the intro keeps its table
// beside its options record; an option is one row.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "records/seed_text.h"

namespace intro {

struct NumberRange {
    std::uint64_t least = 0;
    std::uint64_t most = 0;
};

// A whole number in decimal digits (no sign, no spaces; leading zeros are
// still decimal) within `range`: the one number reader of every command
// line. The seed and the X window ids keep their own syntax
// (records/seed_text.h).
std::optional<std::uint64_t> ParseDecimal(std::string_view text, NumberRange range);

enum class OptionValue {
    None,      // --name
    Required,  // --name VALUE (or --name=VALUE where the syntax allows)
    Optional,  // --name or --name=VALUE
};

// What the usage, the manual and the docs show of an option.
struct OptionText {
    std::string_view name{};     // "--fit"
    std::string_view alias{};    // another spelling, or empty
    OptionValue value = OptionValue::None;
    std::string_view valueName{};  // the value in the usage: "MODE"
    // The usage's description; '\n' starts a further line. Empty: the
    // option is described in the entry before it (see usageLeft).
    std::string_view help{};
    // The manual's and the docs' paragraph. `word` is set in bold (code in
    // Markdown). Empty: the help text.
    std::string_view manual{};
    std::optional<NumberRange> range{};  // the values taken, where a number
    // Where the usage's left column cannot be made from the name and the
    // value (several options in one entry), it is written here.
    std::string_view usageLeft{};
    // Only where there are POSIX terminals and X: left out of the usage on
    // Windows, where the program refuses it.
    bool posixOnly = false;
    // The line when the value is missing; empty: "NAME needs a value".
    std::string_view whenMissing{};
};

// A row of a program's table: its text, and how it is stored in Options.
// `apply` gets the value (empty when none was given) and returns why it is
// wrong, or an empty string.
template <typename Options>
struct OptionRule : OptionText {
    std::string (*apply)(Options& options, const OptionText& rule, std::string_view value) = nullptr;
};

// How a program's command line is spelled beyond its table.
enum class Operands {
    Refused,  // an argument not beginning with '-' is "unexpected argument 'ARG'"
    Unknown,  // any argument that is no option is "unknown option ARG"
    Kept,     // an argument not beginning with "--" is an operand (a file)
};

struct CommandLineSyntax {
    bool valueAfterEquals = false;  // --name=VALUE as well as --name VALUE
    Operands operands = Operands::Unknown;
    // The line for an argument that is neither an option nor an operand;
    // empty: as `operands` says.
    std::string_view whenUnknown{};
};

namespace option_detail {
template <typename>
struct OptionsOf;
template <typename Options, typename T>
struct OptionsOf<T Options::*> {
    using Type = Options;
};
}  // namespace option_detail

// The row's `apply` of an option without a value that sets a flag of the
// options record (to false with Value false).
template <auto Flag, bool Value = true>
std::string SetFlag(typename option_detail::OptionsOf<decltype(Flag)>::Type& options, const OptionText&,
                    std::string_view) {
    options.*Flag = Value;
    return {};
}

// The row's `apply` of --seed: a seed as every program that takes one
// writes it (records/seed_text.h), stored in an optional of the record.
template <auto Seed>
std::string SetSeed(typename option_detail::OptionsOf<decltype(Seed)>::Type& options, const OptionText&,
                    std::string_view value) {
    const auto seed = ParseWholeNumber(value);
    if (!seed) return BadSeedMessage(value);
    options.*Seed = seed;
    return {};
}

// The rows of --help and --version, as most programs word them.
inline constexpr OptionText kHelpOption{"--help", "-h", OptionValue::None, "", "this text", "Print the usage and exit."};
inline constexpr OptionText kVersionOption{"--version", "", OptionValue::None, "", "the version",
                                           "Print the version and exit."};

template <typename Options>
std::vector<const OptionText*> OptionTexts(std::span<const OptionRule<Options>> rules) {
    std::vector<const OptionText*> texts;
    for (const auto& rule : rules) texts.push_back(&rule);
    return texts;
}

// What the argument at args[i] is: an option of `rules` with its value (on
// return `i` is past the value), or an operand (rule null, value the
// argument); or the line saying what is wrong with it.
struct ParsedArgument {
    const OptionText* rule = nullptr;
    std::string_view value;
};
std::variant<ParsedArgument, std::string> NextArgument(std::span<const OptionText* const> rules, CommandLineSyntax syntax,
                                                       std::span<const std::string_view> args, std::size_t& i);

// Parses `args` into `options` by `rules`, in order (of two values the later
// counts); operands go to `operands` where the syntax keeps them. Returns the
// first wrong argument's line, or an empty string.
template <typename Options>
std::string ParseCommandLine(std::span<const OptionRule<Options>> rules, CommandLineSyntax syntax,
                             std::span<const std::string_view> args, Options& options,
                             std::vector<std::string_view>* operands = nullptr) {
    const std::vector<const OptionText*> texts = OptionTexts(rules);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const auto parsed = NextArgument(texts, syntax, args, i);
        if (const auto* error = std::get_if<std::string>(&parsed)) return *error;
        const auto& [text, value] = std::get<ParsedArgument>(parsed);
        if (text == nullptr) {
            if (operands != nullptr) operands->push_back(value);
            continue;
        }
        const auto& rule = *static_cast<const OptionRule<Options>*>(text);
        if (std::string error = rule.apply(options, rule, value); !error.empty()) return error;
    }
    return {};
}

// How the value follows the name: " MODE", "[=MODE]" or nothing.
std::string ValueSpelling(const OptionText& rule);

// The usage's option lines: the left column (two spaces, the name, its
// aliases and value) padded to `helpColumn`, the help's lines after it; a
// left column too wide for it stands on a line of its own.
struct UsageLayout {
    std::size_t helpColumn = 22;
    bool showsAliases = true;
    bool withPosixOnly = true;
};
std::string OptionLines(std::span<const OptionText* const> rules, UsageLayout layout);

// An exit status as the manual and the docs list it. The usage keeps its
// own paragraph; packaging/tests/man_matches_help.py checks that both name
// the same statuses.
struct ExitStatusText {
    int status;
    std::string_view meaning;  // one sentence, marked up as OptionText::manual
};

// Everything the manual and the docs take from one program.
struct ProgramFace {
    std::vector<const OptionText*> options;
    std::span<const ExitStatusText> exitStatuses{};
    // A page whose options come in its address (?NAME=VALUE after it);
    // empty: a program with a command line.
    std::string_view address{};
};

}  // namespace intro
