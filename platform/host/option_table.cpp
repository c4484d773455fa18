/*
 * Matches command-line arguments against a table of option rows and lays the same rows out as the
 * usage text. An argument is split at its '=' where the syntax allows, looked up by name or alias,
 * and paired with its value; a refusal comes back as a message instead. No state is kept between
 * calls: the caller's index carries the progress, and results point into the table and the
 * arguments, which must outlive them.
 */
#include "platform/host/option_table.h"

#include <algorithm>
#include <charconv>

namespace intro {

std::optional<std::uint64_t> ParseDecimal(std::string_view text, NumberRange range) {
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    // from_chars takes no '+', and no '-' for an unsigned number.
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // Parsing stops at the first non-digit, so "12x" leaves ptr short of end and is refused; a
    // number too big for 64 bits is refused through ec. Both bounds are included.
    if (text.empty() || ec != std::errc() || ptr != end || value < range.least || value > range.most) return {};
    return value;
}

const OptionText* FindOption(std::span<const OptionText* const> rules, std::string_view arg) {
    const auto rule = std::find_if(rules.begin(), rules.end(), [arg](const OptionText* r) {
        // Without the check for an empty alias, an empty argument would match the first row that
        // has none.
        return r->name == arg || (!r->alias.empty() && r->alias == arg);
    });
    return rule == rules.end() ? nullptr : *rule;
}

std::variant<ParsedArgument, std::string> NextArgument(std::span<const OptionText* const> rules, CommandLineSyntax syntax,
                                                       std::span<const std::string_view> args, std::size_t& i) {
    const std::string_view arg = args[i];
    const bool doubleDash = arg.rfind("--", 0) == 0;
    // Only the first '=' splits: "--fit=a=b" gives the name "--fit" and the value "a=b". With npos
    // the name is the whole argument.
    const std::size_t equals = syntax.valueAfterEquals && doubleDash ? arg.find('=') : std::string_view::npos;
    const std::string_view name = arg.substr(0, equals);
    const OptionText* rule = FindOption(rules, name);
    if (rule == nullptr) {
        switch (syntax.operands) {
            case Operands::Refused:
                if (arg.empty() || arg[0] != '-') return "unexpected argument '" + std::string(arg) + "'";
                break;
            case Operands::Kept:
                if (!doubleDash) return ParsedArgument{nullptr, arg};
                break;
            case Operands::Unknown: break;
        }
        if (!syntax.whenUnknown.empty()) return std::string(syntax.whenUnknown);
        return "unknown option " + std::string(name);
    }
    std::string_view value;
    if (equals != std::string_view::npos) {
        if (rule->value == OptionValue::None) return std::string(rule->name) + " takes no value";
        value = arg.substr(equals + 1);
        // Refused for an optional value too, so that an empty value can only mean that none was
        // given.
        if (value.empty()) return std::string(rule->name) + " needs a value after '='";
    } else if (rule->value == OptionValue::Required) {
        if (i + 1 >= args.size()) {
            return rule->whenMissing.empty() ? std::string(rule->name) + " needs a value" : std::string(rule->whenMissing);
        }
        // Taken even when it begins with '-'. The index stays on the value, and the caller's loop
        // steps past it.
        value = args[++i];
    }
    return ParsedArgument{rule, value};
}

std::string ValueSpelling(const OptionText& rule) {
    // Appended piece by piece: g++ 12 warns (-Wrestrict) at "literal" +
    // std::string in optimised builds.
    std::string spelling;
    if (rule.value == OptionValue::Required) spelling.append(" ").append(rule.valueName);
    if (rule.value == OptionValue::Optional) spelling.append("[=").append(rule.valueName).append("]");
    return spelling;
}

std::string OptionLines(std::span<const OptionText* const> rules, UsageLayout layout) {
    std::string lines;
    for (const OptionText* rule : rules) {
        if ((rule->posixOnly && !layout.withPosixOnly) || rule->help.empty()) continue;
        std::string left = "  ";
        if (!rule->usageLeft.empty()) {
            left += rule->usageLeft;
        } else {
            left += rule->name;
            if (layout.showsAliases && !rule->alias.empty()) left.append(", ").append(rule->alias);
            left += ValueSpelling(*rule);
        }
        std::string_view help = rule->help;
        for (bool first = true; first || !help.empty(); first = false) {
            const std::size_t newline = help.find('\n');
            if (!first) left.clear();
            // At least one space must part the columns: with helpColumn 22, 21 characters still
            // fit and 22 take a line of their own.
            if (left.size() + 1 > layout.helpColumn) {
                lines += left + "\n";
                left.clear();
            }
            left.resize(layout.helpColumn, ' ');
            lines += left;
            lines += help.substr(0, newline);
            lines += '\n';
            help = newline == std::string_view::npos ? std::string_view() : help.substr(newline + 1);
        }
    }
    return lines;
}

}  // namespace intro
