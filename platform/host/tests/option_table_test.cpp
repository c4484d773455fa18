// The shared command-line reader: the one number reader's edges, and the
// three ways the programs spell what is not an option.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "platform/host/option_table.h"

namespace intro {
namespace {

// Leading zeros are accepted, but a sign, a space, a prefix or an exponent is not. The last text
// is 2^64, one more than 64 bits hold: it must be refused and not wrap round to 0.
TEST(ParseDecimal, TakesDecimalDigitsWithinTheRangeOnly) {
    constexpr NumberRange kRange{1, 300};
    const struct {
        std::string_view text;
        std::optional<std::uint64_t> value;
    } cases[] = {
        {"1", 1}, {"300", 300}, {"007", 7}, {"0", {}}, {"301", {}}, {"", {}}, {"+5", {}}, {"-1", {}},
        {"-0", {}}, {" 5", {}}, {"5 ", {}}, {"0x10", {}}, {"1e2", {}}, {"18446744073709551616", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseDecimal(c.text, kRange), c.value) << c.text;
    // The largest 64-bit value, one below the text refused above, must still be read, so an
    // overflow check may not stop a digit too early.
    EXPECT_EQ(ParseDecimal("18446744073709551615", {0, UINT64_MAX}), UINT64_MAX);
}

struct Record {
    std::string value;
    bool flag = false;
};

// One option that needs a value and has an alias, and one that takes none and has no alias: enough
// to reach each error about values below. Both actions return an empty string, so neither refuses
// what it is given.
constexpr std::array kRules{
    OptionRule<Record>{{"--name", "-n", OptionValue::Required, "V", "a value"},
                       [](Record& r, const OptionText&, std::string_view v) { r.value = v; return std::string(); }},
    OptionRule<Record>{{"--flag", "", OptionValue::None, "", "a flag"},
                       [](Record& r, const OptionText&, std::string_view) { r.flag = true; return std::string(); }},
};

// The line for each command line, or "" when it parses; the operands kept.
std::string Parse(CommandLineSyntax syntax, std::vector<std::string_view> args, std::vector<std::string_view>* operands = nullptr) {
    // A fresh record for each call, dropped on return: the tests compare the error line and the
    // operands.
    Record r;
    return ParseCommandLine(std::span<const OptionRule<Record>>(kRules), syntax, args, r, operands);
}

// A missing value is reported under the long name even when the alias was typed. With
// valueAfterEquals the text is split at '=', so --bogus=1 is named as --bogus; without it the
// whole argument is the unknown name. Where operands are kept, "-" and "-x" count as operands, but
// "--" is still an unknown option.
TEST(ParseCommandLine, EachSyntaxNamesWhatIsWrongInItsOwnWords) {
    const CommandLineSyntax equals{.valueAfterEquals = true, .operands = Operands::Refused};
    const CommandLineSyntax plain{};
    const CommandLineSyntax files{.operands = Operands::Kept};
    const struct {
        CommandLineSyntax syntax;
        std::vector<std::string_view> args;
        std::string error;
    } cases[] = {
        {equals, {"--name=x", "--flag"}, ""},
        {equals, {"-n", "x"}, ""},
        {equals, {"--name"}, "--name needs a value"},
        {equals, {"-n"}, "--name needs a value"},
        {equals, {"--name="}, "--name needs a value after '='"},
        {equals, {"--flag=1"}, "--flag takes no value"},
        {equals, {"--bogus=1"}, "unknown option --bogus"},
        {equals, {"-"}, "unknown option -"},
        {equals, {"file"}, "unexpected argument 'file'"},
        {plain, {"--name=x"}, "unknown option --name=x"},
        {plain, {"file"}, "unknown option file"},
        {{.whenUnknown = "no arguments here"}, {"file"}, "no arguments here"},
        {files, {"-", "-x", "a"}, ""},
        {files, {"--"}, "unknown option --"},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (auto a : c.args) joined += std::string(a) + " ";
        EXPECT_EQ(Parse(c.syntax, c.args), c.error) << joined;
    }
    // "-v" follows --name, so it is taken as the value although it starts with a dash, and only
    // "in" and "out" are left.
    std::vector<std::string_view> operands;
    EXPECT_EQ(Parse(files, {"in", "--name", "-v", "out"}, &operands), "");
    EXPECT_EQ(operands, (std::vector<std::string_view>{"in", "out"})) << "an option's value is not an operand";
}

TEST(OptionLines, PadsToTheColumnAndGivesAWideLeftColumnItsOwnLine) {
    const OptionText narrow{"--a", "-a", OptionValue::Required, "N", "first\nsecond"};
    const OptionText wide{"--a-very-long-option", "", OptionValue::Optional, "MODE", "help"};
    const OptionText merged{"--b", "", OptionValue::Required, "B", ""};
    const OptionText* rules[] = {&narrow, &wide, &merged};
    // "  --a, -a N" is 11 characters, so one space brings its help to column 12. The long option's
    // 29 characters run past that, so its help starts on the next line. The option with empty help
    // gets no line at all.
    EXPECT_EQ(OptionLines(rules, {.helpColumn = 12}),
              "  --a, -a N first\n"
              "            second\n"
              "  --a-very-long-option[=MODE]\n"
              "            help\n");
    // Without the alias the left part is 7 characters and takes 5 spaces of padding. The 20
    // characters compared end two spaces into the second help line.
    EXPECT_EQ(OptionLines(rules, {.helpColumn = 12, .showsAliases = false}).substr(0, 20), "  --a N     first\n  ");
}

}  // namespace
}  // namespace intro
