// The desktop program's command line: what each spelling sets, what is
// refused and why, and a usage text that shows every option.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "records/seed_text.h"
#include "platform/desktop/options.h"

namespace intro {
namespace {

// The vector is taken by value so that a test can pass a braced list, with {} for a command line
// of no arguments. The views point at string literals, which outlive the vector. The result holds
// either the options or the reason for refusal, so a test has to ask which before it reads one.
std::variant<DesktopOptions, std::string> Parse(std::vector<std::string_view> args) {
    return ParseDesktopOptions(args);
}

TEST(DesktopOptions, NoArgumentsMeanTodaysWindow) {
    const auto parsed = Parse({});
    // This has to be an ASSERT: std::get on the other alternative throws, and the test would end
    // without a clear message.
    ASSERT_TRUE(std::holds_alternative<DesktopOptions>(parsed));
    const auto& o = std::get<DesktopOptions>(parsed);
    EXPECT_FALSE(o.seed);
    EXPECT_FALSE(o.fullscreen);
    EXPECT_EQ(o.shape.fit, FitMode::Aspect);
    EXPECT_FALSE(o.shape.squarePixels);
    EXPECT_TRUE(o.vsync);
    EXPECT_FALSE(o.help);
    EXPECT_FALSE(o.version);
}

TEST(DesktopOptions, EachSpellingSetsItsField) {
    struct Case {
        std::vector<std::string_view> args;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        // Each looks only at the fields its row is about, so a row says nothing of the other
        // fields.
        bool (*check)(const DesktopOptions&);
    };
    // Values are tried both as a separate argument and after '='. Where options contradict each
    // other or repeat, the later one wins: "--seed 1 --seed 2" leaves 2, and --window after
    // --fullscreen undoes it. --door and --door32 turn on terminal without --terminal being given.
    // 18446744073709551615 is the largest 64-bit value; the table of refusals below has the number
    // after it.
    const std::vector<Case> cases = {
        {{"--seed", "42"}, [](const DesktopOptions& o) { return o.seed == 42u; }},
        {{"--seed=42"}, [](const DesktopOptions& o) { return o.seed == 42u; }},
        {{"--seed", "18446744073709551615"}, [](const DesktopOptions& o) { return o.seed == UINT64_MAX; }},
        {{"--seed", "0"}, [](const DesktopOptions& o) { return o.seed == 0u; }},
        {{"--seed", "0x10"}, [](const DesktopOptions& o) { return o.seed == 16u; }},
        {{"--seed=0XFFFFFFFFFFFFFFFF"}, [](const DesktopOptions& o) { return o.seed == UINT64_MAX; }},
        {{"--seed", "1", "--seed", "2"}, [](const DesktopOptions& o) { return o.seed == 2u; }},
        {{"--fullscreen"}, [](const DesktopOptions& o) { return o.fullscreen; }},
        {{"--fullscreen", "--window"}, [](const DesktopOptions& o) { return !o.fullscreen; }},
        {{"--window", "--fullscreen"}, [](const DesktopOptions& o) { return o.fullscreen; }},
        {{"--fit", "integer"}, [](const DesktopOptions& o) { return o.shape.fit == FitMode::Integer; }},
        {{"--fit=fill"}, [](const DesktopOptions& o) { return o.shape.fit == FitMode::Fill; }},
        {{"--fit", "fill", "--fit", "aspect"}, [](const DesktopOptions& o) { return o.shape.fit == FitMode::Aspect; }},
        {{"--square-pixels", "--fit", "integer"},
         [](const DesktopOptions& o) { return o.shape.squarePixels && o.shape.fit == FitMode::Integer; }},
        {{"--vsync", "off"}, [](const DesktopOptions& o) { return !o.vsync; }},
        {{"--vsync=off", "--vsync=on"}, [](const DesktopOptions& o) { return o.vsync; }},
        {{"--root"}, [](const DesktopOptions& o) { return o.root && !o.windowId; }},
        {{"-root"}, [](const DesktopOptions& o) { return o.root; }},
        {{"--window-id", "0x1a00007"}, [](const DesktopOptions& o) { return o.windowId == 0x1a00007u; }},
        {{"-window-id", "4194311"}, [](const DesktopOptions& o) { return o.windowId == 4194311u; }},
        {{"--help"}, [](const DesktopOptions& o) { return o.help; }},
        {{"-h"}, [](const DesktopOptions& o) { return o.help; }},
        {{"--version"}, [](const DesktopOptions& o) { return o.version; }},
        {{"--terminal"}, [](const DesktopOptions& o) { return o.terminal && !o.pictureMode && !o.door; }},
        {{"--terminal=cp437"}, [](const DesktopOptions& o) { return o.terminal && o.pictureMode == PictureMode::Cp437; }},
        {{"--terminal=256"}, [](const DesktopOptions& o) { return o.pictureMode == PictureMode::Colours256; }},
        {{"--door"}, [](const DesktopOptions& o) { return o.terminal && o.door; }},
        {{"--door32", "/bbs/DOOR32.SYS"}, [](const DesktopOptions& o) { return o.terminal && o.door32File == "/bbs/DOOR32.SYS"; }},
        {{"--bps", "9600", "--stats"}, [](const DesktopOptions& o) { return o.bitsPerSecond == 9600 && o.stats; }},
        {{}, [](const DesktopOptions& o) { return o.endScreen == EndScreenPlace::Auto; }},
        {{"--end-screen", "window"}, [](const DesktopOptions& o) { return o.endScreen == EndScreenPlace::Window; }},
        {{"--end-screen=terminal"}, [](const DesktopOptions& o) { return o.endScreen == EndScreenPlace::Terminal; }},
        {{"--end-screen", "none", "--end-screen", "auto"},
         [](const DesktopOptions& o) { return o.endScreen == EndScreenPlace::Auto; }},
        {{"--end-screen", "none"}, [](const DesktopOptions& o) { return o.endScreen == EndScreenPlace::None; }},
    };
    for (const Case& c : cases) {
        // The arguments are joined into one string so that a failure shows the command line it
        // came from, since the lambda's own text would not tell the rows apart.
        std::string joined;
        for (auto a : c.args) joined += std::string(a) + " ";
        SCOPED_TRACE(joined);
        const auto parsed = Parse(c.args);
        // The reason is read from the variant only when the assertion fails, because gtest
        // evaluates the streamed part only then. On success that std::get would throw. A failure
        // here leaves the whole test, so the rows after it are not tried.
        ASSERT_TRUE(std::holds_alternative<DesktopOptions>(parsed)) << std::get<std::string>(parsed);
        EXPECT_TRUE(c.check(std::get<DesktopOptions>(parsed)));
    }
}

TEST(DesktopOptions, BadArgumentsAreNamedInOneLine) {
    struct Case {
        std::vector<std::string_view> args;
        // This is a part of the message, not the whole of it. Rows that repeat a check already
        // spelled out in full give only the end, such as "not '0x'".
        std::string_view reason;
    };
    // A value missing altogether and one missing after '=' get different messages, and an unknown
    // option is named without its value: "--bogus=1" is reported as --bogus. 18446744073709551616
    // is one more than 64 bits hold. --root, --window-id and --terminal are each accepted alone,
    // so the rows that pair them test the combination.
    const std::vector<Case> cases = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"--bogus=1"}, "unknown option --bogus"},
        {{"-x"}, "unknown option -x"},
        {{"file.txt"}, "unexpected argument 'file.txt'"},
        {{""}, "unexpected argument ''"},
        {{"--seed"}, "--seed needs a value"},
        {{"--seed="}, "--seed needs a value after '='"},
        {{"--seed", "-1"}, "--seed takes a whole number from 0 to 18446744073709551615, decimal or hexadecimal after 0x, not '-1'"},
        {{"--seed", "0x"}, "not '0x'"},
        {{"--seed", "18446744073709551616"}, "not '18446744073709551616'"},
        {{"--seed", "12abc"}, "not '12abc'"},
        {{"--seed", " 1"}, "not ' 1'"},
        {{"--fullscreen=yes"}, "--fullscreen takes no value"},
        {{"--fit", "Integer"}, "--fit takes aspect, integer or fill, not 'Integer'"},
        {{"--fit"}, "--fit needs a value"},
        {{"--vsync", "1"}, "--vsync takes on or off, not '1'"},
        {{"--square-pixels=1"}, "--square-pixels takes no value"},
        {{"--window-id", "0"}, "--window-id takes an X window id, not '0'"},
        {{"--window-id", "window"}, "--window-id takes an X window id, not 'window'"},
        {{"--root", "--window-id", "7"}, "--root and --window-id name two different windows"},
        {{"--terminal", "--root"}, "a screensaver plays in a window, not in a terminal"},
        {{"--terminal=vga"}, "--terminal takes sixel, kitty, truecolor, 256, 16 or cp437, not 'vga'"},
        {{"--terminal="}, "--terminal needs a value after '='"},
        {{"--bps", "299"}, "--bps takes a whole number of bits a second from 300 to 1000000000, not '299'"},
        {{"--door32"}, "--door32 needs a value"},
        {{"--end-screen"}, "--end-screen needs a value"},
        {{"--end-screen", "Window"}, "--end-screen takes auto, terminal, window or none, not 'Window'"},
        // An error after good options still ends the parse.
        {{"--fullscreen", "--seed", "x"}, "not 'x'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        const auto parsed = Parse(c.args);
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
        const auto& reason = std::get<std::string>(parsed);
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        // The reason must stay on one line even though it quotes what the user typed.
        EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
    }
}

// auto follows standard output; the others hold whatever it is.
TEST(DesktopOptions, EndScreenTargets) {
    struct Case {
        EndScreenPlace place;
        // The first flag is the input, the last two are the expected targets.
        bool stdoutIsTerminal, window, terminal;
    };
    // The two targets are not alternatives. Window with a terminal on standard output expects
    // both, and None expects neither. Only Auto is tried with both kinds of output: a terminal
    // gets the page there, anything else gets the window.
    const Case cases[] = {
        {EndScreenPlace::Auto, true, false, true},      {EndScreenPlace::Auto, false, true, false},
        {EndScreenPlace::Terminal, false, false, true}, {EndScreenPlace::Window, true, true, true},
        {EndScreenPlace::None, true, false, false},     {EndScreenPlace::None, false, false, false},
    };
    for (const Case& c : cases) {
        const EndScreenTargets t = EndScreenTargetsFor(c.place, c.stdoutIsTerminal);
        EXPECT_EQ(t.window, c.window) << static_cast<int>(c.place) << " " << c.stdoutIsTerminal;
        EXPECT_EQ(t.terminal, c.terminal) << static_cast<int>(c.place) << " " << c.stdoutIsTerminal;
    }
}

// The window a screensaver draws into: --window-id, else XScreenSaver's,
// else with --root the root window; none of them, no screensaver. Asked
// to play inside a terminal, the intro leaves XScreenSaver's variable be.
TEST(DesktopOptions, ScreensaverWindowFromOptionsOrXScreenSaver) {
    struct Case {
        std::vector<std::string_view> args;
        // Null stands for a variable that is not set, which is no error.
        const char* environment;
        bool screensaver;
        // Empty while screensaver is true means that no id was given, as with --root alone, where
        // the root window is meant.
        std::optional<std::uint64_t> window;
    };
    // 46137345 is 0x2c00001 in decimal, so both notations must give the same window. With
    // --window-id 0x300000a and 0x2c00001 in the environment, the option wins; with --root, the
    // environment's id wins. In the terminal and door rows the variable is set, yet neither the
    // flag nor the id may change.
    const std::vector<Case> cases = {
        {{}, nullptr, false, std::nullopt},
        {{"--root"}, nullptr, true, std::nullopt},
        {{"--root"}, "0x2c00001", true, 0x2c00001u},
        {{}, "0x2c00001", true, 0x2c00001u},
        {{}, "46137345", true, 46137345u},
        {{"--window-id", "0x300000a"}, "0x2c00001", true, 0x300000au},
        {{"--terminal"}, "0x2c00001", false, std::nullopt},
        {{"--door"}, "0x2c00001", false, std::nullopt},
        {{"--door32", "DOOR32.SYS"}, "0x2c00001", false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.environment ? c.environment : "(unset)");
        // Not const, unlike in the other tests, because ApplyScreensaverWindow changes the options
        // in place. The reference o points into this variant, so the checks below see those
        // changes.
        auto parsed = Parse(c.args);
        ASSERT_TRUE(std::holds_alternative<DesktopOptions>(parsed));
        auto& o = std::get<DesktopOptions>(parsed);
        EXPECT_EQ(ApplyScreensaverWindow(o, c.environment), "");
        EXPECT_EQ(o.screensaver, c.screensaver);
        EXPECT_EQ(o.windowId, c.window);
    }
    // Both refused calls work on the same options, so the last check shows that neither of them
    // turned the screensaver on.
    DesktopOptions o;
    EXPECT_EQ(ApplyScreensaverWindow(o, "root"), "XSCREENSAVER_WINDOW holds no window id: 'root'");
    EXPECT_EQ(ApplyScreensaverWindow(o, ""), "XSCREENSAVER_WINDOW holds no window id: ''");
    EXPECT_FALSE(o.screensaver);
}

// An X resource id has its top three bits 0; a wider value, cut down to the
// bits Xlib passes on, would name another window (0x100200001 is
// 0x200001), so it is refused from the command line and from XScreenSaver.
TEST(DesktopOptions, WindowIdsOnlyAsWideAsXIds) {
    struct Case {
        std::string_view id;
        bool accepted;
    };
    // The limit is tested on both sides and in both notations: 0x1fffffff is 536870911, the
    // largest id of 29 bits, and 0x20000000 is 536870912. 4297064449 is 0x100200001.
    // 0xffffffffffffffff still fits 64 bits, so it is refused for its width as an id and not as an
    // unreadable number.
    const Case cases[] = {
        {"0x1fffffff", true},  {"536870911", true},   {"0x1", true},
        {"0x20000000", false}, {"536870912", false},  {"0xffffffff", false},
        {"0x100200001", false}, {"4297064449", false}, {"0xffffffffffffffff", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const std::vector<std::string_view> args = {"--window-id", c.id};
        const auto parsed = Parse(args);
        // ApplyScreensaverWindow takes a C string, and a string_view promises no terminating zero,
        // so the id is copied. The copy also builds the expected messages below.
        const std::string environment(c.id);
        DesktopOptions o;
        const std::string fromEnvironment = ApplyScreensaverWindow(o, environment.c_str());
        if (c.accepted) {
            ASSERT_TRUE(std::holds_alternative<DesktopOptions>(parsed));
            // ParseWholeNumber supplies the expected value here; its own results are checked
            // against literals in the next test. It accepts all 64 bits, so the narrower limit for
            // window ids has to be applied apart from it.
            EXPECT_EQ(std::get<DesktopOptions>(parsed).windowId, ParseWholeNumber(c.id));
            EXPECT_EQ(fromEnvironment, "");
            EXPECT_EQ(o.windowId, ParseWholeNumber(c.id));
        } else {
            ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
            EXPECT_EQ(std::get<std::string>(parsed), "--window-id takes an X window id, not '" + environment + "'");
            EXPECT_EQ(fromEnvironment, "XSCREENSAVER_WINDOW holds no window id: '" + environment + "'");
            EXPECT_FALSE(o.screensaver);
        }
    }
}

TEST(DesktopOptions, NumbersInDecimalOrHexadecimal) {
    EXPECT_EQ(ParseWholeNumber("0x1a00003"), 0x1a00003u);
    EXPECT_EQ(ParseWholeNumber("0X1A"), 0x1Au);
    EXPECT_EQ(ParseWholeNumber("0xffffffffffffffff"), UINT64_MAX);
    EXPECT_EQ(ParseWholeNumber("010"), 10u);  // not octal
    // The whole text must be the number: a sign, a trailing space or a stray letter refuses it
    // instead of ending it early. The last entry is 2 to the 64th, one more than the largest value
    // accepted above.
    for (std::string_view bad : {"", "0x", "0x1g", "+1", "1 ", "0x10000000000000000"}) {
        EXPECT_FALSE(ParseWholeNumber(bad)) << bad;
    }
}

// Every option of the system appears in the usage (on Windows none of the
// POSIX-only ones), every line fits an 80-column terminal, and each
// description starts in the same column.
TEST(DesktopOptions, UsageShowsEveryOptionInColumns) {
#ifdef _WIN32
    // A constant rather than #ifdef around the checks lets both branches of the loop below compile
    // on every system.
    constexpr bool kWindows = true;
#else
    constexpr bool kWindows = false;
#endif
    const std::string usage = DesktopUsage();
    // rfind with position 0 can match only at the very start, so this asks whether the text begins
    // with these words.
    EXPECT_EQ(usage.rfind("usage: intro", 0), 0u);
    for (const OptionText* rule : DesktopFace().options) {
        if (rule->posixOnly && kWindows) {
            // The space after the name keeps a longer option with the same beginning from counting
            // as a match, as --door32 would for --door.
            EXPECT_EQ(usage.find("  " + std::string(rule->name) + " "), std::string::npos) << rule->name;
            continue;
        }
        EXPECT_NE(usage.find("  " + std::string(rule->name)), std::string::npos) << rule->name;
        // Help may run over several lines, and only the first is looked up. Without a newline,
        // find gives npos and substr takes the whole text.
        const std::string firstLine(rule->help.substr(0, rule->help.find('\n')));
        const auto at = usage.find(firstLine);
        ASSERT_NE(at, std::string::npos) << rule->name;
        // Counts the characters between the last newline before the description and the
        // description itself. With the newline at 100 and the text at 123, that is 123 - 100 - 1 =
        // 22, a column counted from 0.
        EXPECT_EQ(at - usage.rfind('\n', at) - 1, 22u) << rule->name;
    }
    std::istringstream lines(usage);
    // getline drops the newline, so 79 leaves the last column free. size() counts bytes, so a
    // character outside ASCII would count more than once.
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;
    EXPECT_NE(usage.find("Exit status"), std::string::npos);
}

TEST(DesktopOptions, VersionNamesTheProgram) {
    EXPECT_EQ(DesktopVersion().rfind("intro ", 0), 0u);
    // "intro " is six characters long, so something has to follow the name.
    EXPECT_GT(DesktopVersion().size(), 6u);
}

}  // namespace
}  // namespace intro
