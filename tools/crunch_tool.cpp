/*
 * Converts one text screen file into another form, chosen by the file names' extensions.
 * CrunchMain parses the arguments into CrunchOptions, then Convert reads the whole input, decodes
 * it to a Screen, settles the SAUCE fields, encodes the picture in memory and writes it out.
 * Problems travel upwards as text, either as the string alternative of a variant or as a non-empty
 * string from an option setter, and Fail turns them into a message and an exit status. The table
 * kRules drives the parsing, the usage text and the generated documentation alike.
 */
#include "tools/crunch_tool.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iterator>
#include <new>
#include <vector>

#include "endscreen/end_screen_data.h"
#include "platform/host/output_files.h"
#include "platform/host/program_text.h"

namespace intro {
namespace {

// The option lines between this text and kUsageTail are built from kRules, so a new option needs
// no edit here.
constexpr std::string_view kUsageHead =
    "usage: intro-crunch [options] IN OUT\n"
    "Converts a text screen from IN to OUT; each file's extension names its form:\n"
    "\n"
    "  .ans       ANSI art: code page 437, SGR colours with bold as bright,\n"
    "             80 columns, a SAUCE record at the end\n"
    "  .inc       the end screen's layers source (endscreen/end_screen_picture.inc)\n"
    "  .bin       a text page, 4000 bytes of character and attribute pairs\n"
    "             (read also with the SAUCE record an art tool appends)\n"
    "  .crunched  a crunched screen stream, painted from row 0, column 0\n"
    "\n";

// The exit statuses are spelled out here and again in kExitStatuses; a change to one needs the
// same change in the other.
constexpr std::string_view kUsageTail =
    "\n"
    "A row of a screen is written from column 0 for as many cells as it has;\n"
    "rows and cells not written stay as the page had them. Reading .ans: the\n"
    "cursor codes, tabs, CR and LF move over the page without writing, a\n"
    "character in column 79 wraps to the next row, sequences other than colours\n"
    "and cursor moves are dropped; art below row 24 is an error, and so is a\n"
    "bright background where the SAUCE record turns iCE colours on.\n"
    "\n"
    "Exit status: 0 done; 1 a file could not be read or written, or memory ran\n"
    "out; 2 bad arguments; 3 IN is not a screen of its form (the message names\n"
    "the place), or OUT's form cannot hold it (it names the cell).\n"
    "OUT is written whole or not at all.\n";

// No form holds a screen in anything like this many bytes: a larger input
// (a device that never ends, a wrong file) is refused before it fills memory.
constexpr std::size_t kLargestInput = std::size_t{16} << 20;

// The bytes are complete only when error is 0 and tooLarge is false; otherwise they may be a part
// of the file. An empty file is no error here and reaches ReadScreen as no bytes.
struct Input {
    std::vector<std::uint8_t> bytes;
    int error = 0;          // errno of the failed open or read
    bool tooLarge = false;
};

Input ReadInput(const std::string& path) {
    Input in;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        in.error = errno;
        return in;
    }
    std::uint8_t buffer[65536];
    std::size_t n;
    // Cleared so that a failed read cannot report a number left by an earlier call; if the read
    // sets none, EIO stands in.
    errno = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        // Tested before the block is stored, so the vector never holds more than the limit:
        // exactly 16 MiB passes, and one byte more is refused.
        if (in.bytes.size() + n > kLargestInput) {
            in.tooLarge = true;
            break;
        }
        in.bytes.insert(in.bytes.end(), buffer, buffer + n);
    }
    // A directory opens, and then fails to read, as an I/O error does.
    if (!in.tooLarge && std::ferror(file)) in.error = errno != 0 ? errno : EIO;
    // Comes after the error is recorded, since closing may change errno.
    std::fclose(file);
    return in;
}

// A SAUCE name typed in UTF-8 as the code page 437 bytes that viewers show
// it in: empty, or the reason it cannot be written so.
std::string SauceText(std::string_view utf8, std::string& cp437) {
    for (std::size_t i = 0; i < utf8.size();) {
        // NextUtf8 moves i past the character, so the start is kept for the messages. In "A€" the
        // euro sign starts at offset 1 and leaves i at 4, and the three bytes between are quoted;
        // a malformed byte is numbered from 1.
        const std::size_t at = i;
        const char32_t c = layers_detail::NextUtf8(utf8, i);
        if (c == layers_detail::kBadUtf8) return "malformed UTF-8 at byte " + std::to_string(at + 1);
        const auto byte = UnicodeToCp437(c);
        if (!byte) {
            // Appended, not "'" + string: g++ 12 warns (-Wrestrict) at that
            // operator+ in optimised builds.
            std::string reason = "'";
            reason.append(utf8.substr(at, i - at));
            reason += "' is not in code page 437, the character set of SAUCE names";
            return reason;
        }
        cp437 += static_cast<char>(*byte);
    }
    return {};
}

// Returns the status it was given, so a caller can report and leave in one statement. Only bad
// arguments bring the whole usage text after the message; other failures stay one line.
int Fail(const std::string& message, int status) {
    WriteErrorText("intro-crunch: " + message + "\n" + (status == kExitBadOptions ? CrunchUsage() : ""));
    return status;
}

// Expects options that ParseCrunchOptions accepted with help and version unset: both file names
// are then present and have a known extension, which is why the results of ScreenFormatOf are used
// here without a test.
int Convert(const CrunchOptions& o) {
    const Input input = ReadInput(o.input);
    if (input.error != 0) return Fail("cannot read " + o.input + ": " + std::strerror(input.error), kExitFailed);
    if (input.tooLarge) {
        return Fail(o.input + ": more than " + std::to_string(kLargestInput >> 20) + " MiB, larger than any screen",
                    kExitBadScreen);
    }
    auto screen = ReadScreen(*ScreenFormatOf(o.input), input.bytes);
    if (const auto* error = std::get_if<std::string>(&screen)) return Fail(o.input + ": " + *error, kExitBadScreen);
    const Screen& s = std::get<Screen>(screen);

    // Each field is settled in order of preference: the command line, then the input's SAUCE
    // record, then an empty default. Today's date is filled in only when the input has no record
    // at all, so an existing record keeps its own date.
    SauceInfo sauce = s.sauce.value_or(SauceInfo{});
    if (!s.sauce) sauce.date = SauceDateToday();
    // Both arrays follow the order of sauceGiven: title, author, group, date. A field out of step
    // would put one option's text into another field.
    std::string* fields[4] = {&sauce.title, &sauce.author, &sauce.group, &sauce.date};
    const std::string* given[4] = {&o.sauce.title, &o.sauce.author, &o.sauce.group, &o.sauce.date};
    for (std::size_t i = 0; i < 4; ++i) {
        // The flag decides, not the text, so an empty title given on the command line replaces the
        // input's title.
        if (o.sauceGiven[i]) *fields[i] = *given[i];
    }
    // The input is already closed and the result is complete in memory before OUT is touched, so a
    // picture that the form cannot hold leaves an existing OUT as it was.
    const auto out = WriteScreen(*ScreenFormatOf(o.output), s.picture, o.framing, sauce);
    if (const auto* error = std::get_if<std::string>(&out)) return Fail(o.output + ": " + *error, kExitBadScreen);
    errno = 0;
    if (!WriteWholeFile(o.output, std::get<std::vector<std::uint8_t>>(out))) {
        return Fail("cannot write " + o.output + ": " + std::strerror(errno != 0 ? errno : EIO), kExitFailed);
    }
    return 0;
}

}  // namespace

namespace {

using Rule = OptionRule<CrunchOptions>;

// A SAUCE name (or the date) of the given width, kept in the order
// SauceInfo's fields take them.
template <std::size_t Field, std::size_t Width>
std::string SetSauceField(CrunchOptions& o, const OptionText& rule, std::string_view value) {
    // Converted into a local string first, so a refused value leaves the options unchanged, and
    // the width is measured in code page 437 bytes: "é" is two bytes in UTF-8 but counts as one
    // here.
    std::string text;
    if (const std::string error = SauceText(value, text); !error.empty()) return std::string(rule.name) + ": " + error;
    if (text.size() > Width) return std::string(rule.name) + " holds at most " + std::to_string(Width) + " characters";
    std::string* fields[4] = {&o.sauce.title, &o.sauce.author, &o.sauce.group, &o.sauce.date};
    *fields[Field] = text;
    o.sauceGiven[Field] = true;
    return {};
}

// Checks the form only, eight ASCII digits. Those convert one to one and fill the width exactly,
// so SetSauceField then has no reason to refuse them.
std::string SetDate(CrunchOptions& o, const OptionText& rule, std::string_view value) {
    if (value.size() != 8 || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::string("--date takes eight digits, CCYYMMDD, not '") + std::string(value) + "'";
    }
    return SetSauceField<3, 8>(o, rule, value);
}

// Exactly two digits are required, so the value fits a byte: "1F" gives 31, "F" is too short, and
// in "1G" parsing stops before the end. The word none fails as a number, so it is compared before
// the parse result is looked at; it clears the default attribute set by ParseCrunchOptions.
std::string SetOpeningAttribute(CrunchOptions& o, const OptionText&, std::string_view value) {
    unsigned attribute = 0;
    const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), attribute, 16);
    if (value == "none") {
        o.framing.openingAttribute.reset();
    } else if (value.size() == 2 && ec == std::errc() && ptr == value.data() + value.size()) {
        o.framing.openingAttribute = static_cast<std::uint8_t>(attribute);
    } else {
        return "--opening-attribute takes two hex digits or 'none', not '" + std::string(value) + "'";
    }
    return {};
}

// The rule must carry a range, as it is read without a test. The limits and the message both come
// from it, so they cannot disagree.
std::string SetTrailingNewLines(CrunchOptions& o, const OptionText& rule, std::string_view value) {
    const auto count = ParseDecimal(value, *rule.range);
    if (!count) {
        return "--trailing-new-lines takes a whole number from " + std::to_string(rule.range->least) + " to " +
               std::to_string(rule.range->most) + ", not '" + std::string(value) + "'";
    }
    o.framing.trailingNewLines = static_cast<int>(*count);
    return {};
}

// Each entry pairs an option's texts with the setter that stores its value. The first template
// number is the field's place in sauceGiven and the second its width, which the texts repeat by
// hand. The author and group entries have no help of their own because the title's help speaks for
// all three.
constexpr std::array kRules{
    Rule{{"--title", "", OptionValue::Required, "T",
          "the SAUCE names of an .ans OUT, in code page 437\n"
          "(35, 20 and 20 characters at most); default:\n"
          "those of an .ans IN (or of a .bin IN's SAUCE)",
          "The SAUCE title of an `.ans` output, given in UTF-8 and written in code page 437, as viewers show it "
          "(35 characters at most; a character code page 437 does not have is a bad argument); by default that of "
          "an `.ans` input or of a `.bin` input's SAUCE record, kept byte for byte.",
          {}, "--title T, --author A, --group G"},
         SetSauceField<0, 35>},
    Rule{{"--author", "", OptionValue::Required, "A", "",
          "The SAUCE author, as `--title` (20 characters at most)."},
         SetSauceField<1, 20>},
    Rule{{"--group", "", OptionValue::Required, "G", "",
          "The SAUCE group, as `--title` (20 characters at most)."},
         SetSauceField<2, 20>},
    Rule{{"--date", "", OptionValue::Required, "CCYYMMDD", "the SAUCE date; default: IN's SAUCE date, or today",
          "The SAUCE date; by default that of the input's SAUCE record, or today."},
         SetDate},
    Rule{{"--opening-attribute", "", OptionValue::Required, "HH",
          "a .crunched OUT first states this attribute, two\n"
          "hex digits, or 'none' to start from 00h as the\n"
          "decoder does; default 0F, as the built-in screen",
          "The attribute a `.crunched` output states first, two hex digits (default 0F, white on black, as the "
          "built-in screen), or `none` to start from 00h as the decoder does."},
         SetOpeningAttribute},
    Rule{{"--trailing-new-lines", "", OptionValue::Required, "N",
          "new-line codes after the last row of a .crunched\n"
          "OUT; default 78, as the built-in screen",
          "New lines after the last row of a `.crunched` output, 0 to 65535 (default 78, as the built-in "
          "screen).",
          NumberRange{0, 65535}},
         SetTrailingNewLines},
    Rule{kHelpOption, SetFlag<&CrunchOptions::help>},
    Rule{kVersionOption, SetFlag<&CrunchOptions::version>},
};

constexpr ExitStatusText kExitStatuses[] = {
    {kExitOk, "Done."},
    {kExitFailed, "A file could not be read or written, or memory ran out."},
    {kExitBadOptions, "Bad arguments."},
    {kExitBadScreen, "The input is not a screen of its form, or the output's form cannot hold it."},
};

constexpr UsageLayout kLayout{.helpColumn = 26, .showsAliases = false};
// Arguments that are not options are kept and handed back, to become IN and OUT.
constexpr CommandLineSyntax kSyntax{.operands = Operands::Kept};

}  // namespace

std::string CrunchUsage() {
    return std::string(kUsageHead) + OptionLines(OptionTexts(std::span<const Rule>(kRules)), kLayout) +
           std::string(kUsageTail);
}

// The option entries are pointers into kRules, which lasts as long as the program.
ProgramFace CrunchFace() { return {OptionTexts(std::span<const Rule>(kRules)), kExitStatuses}; }

std::variant<CrunchOptions, std::string> ParseCrunchOptions(std::span<const std::string_view> args) {
    CrunchOptions o;
    // Set before parsing, so that framing options replace the defaults and the rest stay as the
    // built-in screen has them.
    o.framing = kEndScreenFraming;
    std::vector<std::string_view> files;
    if (std::string error = ParseCommandLine(std::span<const Rule>(kRules), kSyntax, args, o, &files); !error.empty()) {
        return error;
    }
    // Asking for help or the version needs no files, so this comes before the count. The file
    // names are then empty, and the caller must look at these flags before converting.
    if (o.help || o.version) return o;
    if (files.size() != 2) return std::string("give an input and an output file");
    o.input = files[0];
    o.output = files[1];
    // Checked here so that a wrong extension counts as a bad argument and is reported before any
    // file is opened. IN and OUT may have the same form.
    for (const std::string& path : {o.input, o.output}) {
        if (!ScreenFormatOf(path)) return path + ": the name must end in .ans, .inc, .bin or .crunched";
    }
    return o;
}

// Runs the tool and returns its exit status. Parsing and converting both happen inside the try
// block, so running out of memory in either ends as a message and a status.
int CrunchMain(int argc, char** argv) {
    // Past a file size limit a write then fails with EFBIG, reported and
    // cleaned up like any other, instead of the signal killing the program
    // with its output half written.
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    // Every failure is one line and a documented status; nothing escapes.
    try {
        const std::vector<std::string_view> args = ProgramArguments(argc, argv);
        const auto parsed = ParseCrunchOptions(args);
        if (const auto* error = std::get_if<std::string>(&parsed)) return Fail(*error, kExitBadOptions);
        const CrunchOptions& o = std::get<CrunchOptions>(parsed);
        // Tested before Convert, which needs both file names; if both flags are set, help wins.
        if (o.help || o.version) {
            return o.help ? WriteProgramText("intro-crunch", "help", CrunchUsage())
                          : WriteProgramText("intro-crunch", "version", VersionText("intro-crunch"));
        }
        return Convert(o);
    } catch (const std::bad_alloc&) {
        // This handler has to stand before the general one, because bad_alloc is itself a
        // std::exception and would otherwise be reported with its own what() text.
        return Fail("out of memory", kExitFailed);
    } catch (const std::exception& e) {
        return Fail(e.what(), kExitFailed);
    }
}

}  // namespace intro
