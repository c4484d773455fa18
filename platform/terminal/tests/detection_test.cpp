// Detection against the answers of the kinds of terminal there are, and of
// none at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/terminal/detection.h"

namespace intro {
namespace {

using Clock = Detection::Clock;

// Feeds a terminal's whole answer and returns the detection.
Detection Answer(const std::string& answer, Clock::time_point start) {
    // The caller passes the start time, so a test can ask about any moment relative to the
    // deadline without really waiting. The answer goes in as a single read, and its events are
    // handed on in the order they were parsed.
    Detection d = StartDetection(start);
    TerminalInput input;
    std::vector<TerminalEvent> events;
    ReadTerminalInput(input, answer, events);
    for (const TerminalEvent& e : events) TakeAnswer(d, e);
    return d;
}

// The form of a primary device attributes (DA1) answer. Among the attributes, 4 announces sixel
// graphics.
std::string Da1(const std::string& attributes) { return "\x1b[?" + attributes + "c"; }

// For a terminal that answers nothing but DA1: one answer for each of the four requests in
// DetectionQueries, which is enough to end the detection.
std::string FourTimes(const std::string& s) { return s + s + s + s; }

// The answers with the DA1s they lack after them, one for each group of
// queries: the cases list the answers that matter.
std::string EveryGroupAnswered(const std::string& answers) {
    int da1 = 0;
    for (std::size_t at = 0; (at = answers.find("\x1b[", at)) != std::string::npos; ++at) {
        const std::size_t end = answers.find_first_of("cRtm\\", at + 2);
        if ((answers[at + 2] == '?' || answers[at + 2] == '=') && end != std::string::npos && answers[end] == 'c') ++da1;
    }
    std::string all = answers;
    for (; da1 < kDetectionGroups; ++da1) all += Da1("62");
    return all;
}

// A VT220's answers, with the cursor reports' answered before the last DA1.
std::string SizeAnswersBeforeTheLast(const std::string& answers) {
    return Da1("62") + Da1("62") + Da1("62") + answers + Da1("62");
}

TEST(Detection, EachTerminalGetsItsRichestMode) {
    struct Case {
        const char* name;
        std::string answer;
        TerminalEnvironment environment;
        PictureMode mode;
        TerminalSize size;
    };
    const std::string vt340 = "\x1b[?63;1;2;3;4;6;9;15;22c";
    const std::vector<Case> cases = {
        {"xterm as a VT340", vt340 + vt340 + vt340 + "\x1b[4;480;800t\x1b[8;24;80t\x1b[24;80R" + vt340,
         {false, nullptr, "xterm"}, PictureMode::Sixel, {80, 24, 800, 480}},
        {"kitty", "\x1b_Gi=31;OK\x1b\\" + Da1("62;22") + Da1("62;22") + Da1("62;22") +
                      "\x1b[4;600;1000t\x1b[8;30;100t\x1b[30;100R" + Da1("62;22"),
         {false, "truecolor", "xterm-kitty"}, PictureMode::Kitty, {100, 30, 1000, 600}},
        {"SyncTERM", "\x1b[=67;84;101;114;109;1;316c\x1b[<0;1;2;3;4;5;6;7c\x1b[=67;84;101;114;109;1;316c"
                     "\x1b[=67;84;101;114;109;1;316c\x1b[25;80R\x1b[=67;84;101;114;109;1;316c",
         {true, nullptr, nullptr}, PictureMode::Sixel, {80, 25, 0, 0}},
        {"24-bit colour read back", Da1("62;22") + Da1("62;22") + "\x1bP1$r0;48:2::1:2:3m\x1b\\" + Da1("62;22") +
                                        Da1("62;22"),
         {true, nullptr, nullptr}, PictureMode::TrueColour, {}},
        {"xterm as a VT340 in a window smaller than the frame",
         vt340 + vt340 + vt340 + "\x1b[4;130;180t\x1b[8;10;30t\x1b[10;30R" + vt340, {false, nullptr, "xterm"},
         PictureMode::Colours16, {30, 10, 180, 130}},
        {"the frame just fits above the last row",
         vt340 + vt340 + vt340 + "\x1b[4;220;320t\x1b[8;11;40t\x1b[11;40R" + vt340, {false, nullptr, "xterm"},
         PictureMode::Sixel, {40, 11, 320, 220}},
        {"a VT220 with sixel but no size in pixels", FourTimes(Da1("62;4")), {false, nullptr, "vt220"},
         PictureMode::Colours16, {}},
        {"COLORTERM locally", FourTimes(Da1("62;22")), {false, "truecolor", "xterm"}, PictureMode::TrueColour, {}},
        {"COLORTERM is the sysop's, not the caller's", FourTimes(Da1("62;22")), {true, "truecolor", "xterm"},
         PictureMode::Cp437, {}},
        {"TERM names 256 colours", FourTimes(Da1("62;22")), {false, nullptr, "tmux-256color"},
         PictureMode::Colours256, {}},
        {"TERM names direct colour", FourTimes(Da1("62;22")), {false, nullptr, "xterm-direct"},
         PictureMode::TrueColour, {}},
        {"TERM names direct colour and 256 indexed ones", FourTimes(Da1("62;22")), {false, nullptr, "xterm-direct256"},
         PictureMode::TrueColour, {}},
        {"a BBS terminal answering DA1 only", FourTimes(Da1("1;2")), {true, nullptr, nullptr}, PictureMode::Cp437, {}},
        {"a kitty query refused", "\x1b_Gi=31;ENOTSUPPORTED:\x1b\\" + FourTimes(Da1("62")), {false, nullptr, "xterm"},
         PictureMode::Colours16, {}},
        // PuTTY reads no colour back; its secondary attributes name it.
        {"PuTTY", Da1("6") + "\x1b[>0;136;0c" + Da1("6") + Da1("6") + "\x1b[4;314;496t\x1b[8;24;80t\x1b[24;80R\x1b[24;2R" +
                      Da1("6"),
         {true, nullptr, nullptr}, PictureMode::TrueColour, {80, 24, 496, 314}},
        {"xterm's secondary attributes are not PuTTY's", Da1("64;22") + "\x1b[>41;379;0c" + Da1("64;22") + Da1("64;22") +
                                                             "\x1b[24;80R\x1b[24;2R" + Da1("64;22"),
         {false, nullptr, "xterm"}, PictureMode::Colours16, {}},
        {"a caller whose terminal reads UTF-8", SizeAnswersBeforeTheLast("\x1b[24;80R\x1b[24;2R"),
         {true, nullptr, nullptr}, PictureMode::Colours16, {}},
        {"a caller whose terminal draws 8-bit characters", SizeAnswersBeforeTheLast("\x1b[24;80R\x1b[24;3R"),
         {true, nullptr, nullptr}, PictureMode::Cp437, {}},
        // The first cursor report is the far corner's, whatever its column.
        {"a caller with a terminal 2 columns wide", SizeAnswersBeforeTheLast("\x1b[24;2R"),
         {true, nullptr, nullptr}, PictureMode::Cp437, {2, 24, 0, 0}},
        // mlterm as a VT340 over telnet: no pixels from the driver, the cell's from the terminal.
        {"a cell size in pixels alone", Da1("63;4") + Da1("63;4") + Da1("63;4") + "\x1b[6;19;10t\x1b[8;24;80t" +
                                            Da1("63;4"),
         {true, nullptr, nullptr}, PictureMode::Sixel, {80, 24, 800, 456}},
    };
    const auto start = Clock::now();
    for (const Case& c : cases) {
        Detection d = Answer(EveryGroupAnswered(c.answer), start);
        EXPECT_TRUE(DetectionDone(d, start)) << c.name << ": every DA1 answered ends it at once";
        // As the platform takes the size, from the cells where that is all there is.
        d.answers.size = SizeWithCellPixels(d.answers.size, d.answers);
        EXPECT_EQ(ChooseMode(d.answers, c.environment), c.mode) << c.name;
        if (c.size.columns != 0) {
            EXPECT_EQ(d.answers.size.columns, c.size.columns) << c.name;
            EXPECT_EQ(d.answers.size.rows, c.size.rows) << c.name;
            EXPECT_EQ(d.answers.size.pixelWidth, c.size.pixelWidth) << c.name;
            EXPECT_EQ(d.answers.size.pixelHeight, c.size.pixelHeight) << c.name;
        }
    }
}

TEST(Detection, TheCharactersAreTheOnesTheTerminalDraws) {
    using C = TerminalCharacters;
    struct Case {
        const char* probeAnswer;  // the far corner's cursor report, then the character probe's
        C mode;
        bool caller;
        C expected;
    };
    const Case cases[] = {
        {"\x1b[24;80R\x1b[24;2R", C::Utf8, false, C::Utf8},
        {"\x1b[24;80R\x1b[24;2R", C::Utf8, true, C::Utf8},
        {"\x1b[24;80R\x1b[24;3R", C::Utf8, true, C::CodePage437},  // the BBS convention
        {"\x1b[24;80R\x1b[24;3R", C::Utf8, false, C::Ascii},       // no other 8-bit set is told apart
        {"\x1b[24;80R\x1b[24;3R", C::CodePage437, false, C::CodePage437},
        {"\x1b[24;80R\x1b[24;2R", C::CodePage437, true, C::CodePage437},  // asked for by name
        {"\x1b[24;80R", C::Utf8, true, C::Utf8},                          // no probe answered: the mode's
        {"", C::CodePage437, true, C::CodePage437},
    };
    for (const Case& c : cases) {
        const Detection d = Answer(c.probeAnswer, Clock::now());
        EXPECT_EQ(ChooseCharacters(c.mode, d.answers, c.caller), c.expected)
            << c.probeAnswer + (c.probeAnswer[0] != 0 ? 1 : 0) << (c.caller ? " for a caller" : " locally");
    }
}

TEST(Detection, NoQueryLeavesABytePastAsciiOrAC1ControlToDraw) {
    // The probe's character is the only byte past 7Fh, and neither of its
    // bytes is one an 8-bit terminal acts on (80h-9Fh).
    const std::string q = DetectionQueries();
    std::string high;
    for (const char c : q) {
        if (static_cast<unsigned char>(c) >= 0x80) high += c;
    }
    EXPECT_EQ(high, "\xc3\xa9");
    EXPECT_NE(q.find("\r\xc3\xa9\x1b[6n"), std::string::npos) << "written from the first column, then reported";
}

TEST(Detection, ASilentTerminalIsGivenUpOnAtTheDeadline) {
    const auto start = Clock::now();
    // Silence and three of the four DA1 answers must behave alike: one missing answer keeps the
    // detection open until 300 ms have passed.
    for (const std::string& answer : {std::string(), Da1("62") + Da1("62") + Da1("62")}) {
        const Detection d = Answer(answer, start);
        EXPECT_FALSE(DetectionDone(d, start + std::chrono::milliseconds(299)));
        EXPECT_TRUE(DetectionDone(d, start + std::chrono::milliseconds(300)));
        // With nothing learnt from the terminal, the environment decides: TERM for a local one,
        // code page 437 for a door.
        EXPECT_EQ(ChooseMode(d.answers, {false, nullptr, "xterm-256color"}), PictureMode::Colours256);
        EXPECT_EQ(ChooseMode(d.answers, {true, nullptr, nullptr}), PictureMode::Cp437);
    }
}

TEST(Detection, AnswersStillArrivingAreWaitedForWithinTheLongerBound) {
    using std::chrono::milliseconds;
    const auto start = Clock::now();
    // A byte every 33 ms for two seconds, as at 300 bit/s, then no more:
    // waited for until a wait after the last.
    Detection d = StartDetection(start);
    auto last = start;
    for (; last < start + milliseconds(2000); last += milliseconds(33)) AnswersArriving(d, last);
    last -= milliseconds(33);
    EXPECT_FALSE(DetectionDone(d, last + Detection::kLongestWait - milliseconds(1)));
    EXPECT_TRUE(DetectionDone(d, last + Detection::kLongestWait));
    // Bytes that never stop: given up on at the bound.
    Detection endless = StartDetection(start);
    for (auto t = start; t < start + 3 * Detection::kLongestAnswering; t += milliseconds(33)) AnswersArriving(endless, t);
    EXPECT_TRUE(DetectionDone(endless, start + Detection::kLongestAnswering));
}

TEST(Detection, TheWaitsBeginOnceTheQueriesHaveGoneOut) {
    using std::chrono::milliseconds;
    const auto start = Clock::now();
    const auto sending = std::chrono::seconds(4);  // the queries over a line at 300 bit/s
    Detection silent = StartDetection(start, sending);
    EXPECT_FALSE(DetectionDone(silent, start + sending + Detection::kLongestWait - milliseconds(1)));
    EXPECT_TRUE(DetectionDone(silent, start + sending + Detection::kLongestWait));
    // Answers arriving from then on are waited for the whole longer bound.
    Detection endless = StartDetection(start, sending);
    for (auto t = start + sending; t < start + 3 * Detection::kLongestAnswering; t += milliseconds(33)) {
        AnswersArriving(endless, t);
    }
    EXPECT_FALSE(DetectionDone(endless, start + sending + Detection::kLongestAnswering - milliseconds(1)));
    EXPECT_TRUE(DetectionDone(endless, start + sending + Detection::kLongestAnswering));
}

TEST(Detection, ASizeBeyondAnyTerminalIsBounded) {
    // A caller's terminal may claim anything; the picture is sized for at most this.
    const Detection d = Answer("\x1b[8;99999;99999t\x1b[4;999999;999999t" + FourTimes(Da1("62")), Clock::now());
    // Cells are held to 1000 each way and pixels to 32767. At the other end an unknown size
    // becomes one column, so there is a cell to draw in, but its pixels stay 0, which still means
    // unknown.
    const TerminalSize s = UsableSize(d.answers.size);
    EXPECT_EQ(s.columns, 1000);
    EXPECT_EQ(s.rows, 1000);
    EXPECT_EQ(s.pixelWidth, 32767);
    const TerminalSize none = UsableSize({});
    EXPECT_EQ(none.columns, 1);
    EXPECT_EQ(none.pixelWidth, 0);
}

TEST(Detection, EveryQueryIsFollowedByADeviceAttributesRequest) {
    const std::string q = DetectionQueries();
    std::size_t da1 = 0;
    for (std::size_t at = q.find("\x1b[c"); at != std::string::npos; at = q.find("\x1b[c", at + 1)) ++da1;
    EXPECT_EQ(da1, static_cast<std::size_t>(kDetectionGroups));
    EXPECT_EQ(q.substr(q.size() - 3), "\x1b[c");
}

}  // namespace
}  // namespace intro
