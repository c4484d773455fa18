/*
 * Turns intro-serve's arguments into a ServeOptions or one line saying what is wrong, and makes
 * the help and the manual's data from the same table. Each rule in kRules joins an option's texts
 * to a setter; a setter checks its value, writes it into the options and returns an empty string,
 * or returns the error line instead. ParseServeOptions runs the table over the arguments, then
 * makes the checks that involve two options and fills in the memory default. The number of workers
 * is left at 0 when not given, for the caller to settle with DefaultWorkers.
 */
#include "platform/serve/options.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <arpa/inet.h>
#include <sched.h>

#include "platform/terminal/idle_cutoff.h"
#include "platform/terminal/picture_modes.h"
#include "platform/host/program_text.h"

namespace intro::serve {
namespace {

using Rule = OptionRule<ServeOptions>;

// Shared by --max-callers and --max-per-address. The upper end also keeps SetCount's cast to int
// lossless.
constexpr NumberRange kCallersRange{1, 10000};
// Starts at 1, so a given value can never be the 0 that stands for "not given" in
// ServeOptions::workers. DefaultWorkers uses the upper end too.
constexpr NumberRange kWorkersRange{1, 1024};
// Descriptors a worker's loop should have to itself at least, for the
// default number of workers.
constexpr std::uint64_t kFilesPerWorker = 64;
constexpr NumberRange kSecondsRange{1, 86400};
// --idle-cutoff's help and the manuals give the default in words.
static_assert(kCallerIdleCutoff == std::chrono::seconds(30));
// SetListen's error line spells these bounds out by hand, so the two change together.
constexpr NumberRange kPortRange{0, 65535};
// The lower end keeps a given value from becoming 0, which ParseServeOptions takes as not given.
// The upper end is 2^20 MiB, or 2^40 bytes, far from overflowing 64 bits.
constexpr NumberRange kMebibytesRange{1, 1048576};
constexpr std::uint64_t kMebibyte = 1024 * 1024;

// The number an option of the table takes, in the rule's range.
std::variant<std::uint64_t, std::string> Number(const OptionText& rule, std::string_view value) {
    // The range is used without a check, so a setter may call this only for an option whose rule
    // has one.
    const auto n = ParseDecimal(value, *rule.range);
    if (!n) {
        // For `--workers 0` this gives "--workers: 0 is not a number from 1 to 1024".
        return std::string(rule.name) + ": " + std::string(value) + " is not a number from " +
               std::to_string(rule.range->least) + " to " + std::to_string(rule.range->most);
    }
    return *n;
}

// The help's lines to 84 columns, and the mode names from the picture modes' table.
constexpr std::size_t kHelpWidth = 59;
constexpr std::string_view kModeHelpHead = "every caller in this picture mode: ";
constexpr std::string_view kModeHelpTail = " (default: found for each caller)";
// The template argument is the sum of the lengths of the pieces listed in the call, so a piece
// added there needs its size added here. kRules is a constexpr table that refers to this text
// through View(), which is why the buffer is a constant at namespace scope and not a temporary.
constexpr auto kModeHelp = WrappedText<kModeHelpHead.size() + kPictureModeListSize + kModeHelpTail.size()>(
    {kModeHelpHead, kPictureModeList.View(), kModeHelpTail}, kHelpWidth);
constexpr std::string_view kModeManualHead = "Every caller in this picture mode: ";
constexpr std::string_view kModeManualTail = "; by default each caller's is found.";
// SIZE_MAX as the width means that no line is ever long enough to be broken: the manual's text
// stays one line.
constexpr auto kModeManual = WrappedText<kModeManualHead.size() + kPictureModeListSize + kModeManualTail.size()>(
    {kModeManualHead, kPictureModeList.View(), kModeManualTail}, SIZE_MAX);
constexpr std::string_view kModeMissingHead = "--mode needs one of ";
// The separators must be the same as in the PictureModeList call below, since this size is
// computed from them.
constexpr std::size_t kModeNamesSize = PictureModeListSize(", ", ", ");
constexpr auto kModeMissing = WrappedText<kModeMissingHead.size() + kModeNamesSize>(
    {kModeMissingHead, PictureModeList<kModeNamesSize>(", ", ", ").View()}, SIZE_MAX);

// The field is a template argument, so each int option gets a plain function of the signature the
// table's setters share. On an error the field keeps its earlier value.
template <int ServeOptions::*Count>
std::string SetCount(ServeOptions& o, const OptionText& rule, std::string_view value) {
    const auto n = Number(rule, value);
    if (const auto* error = std::get_if<std::string>(&n)) return *error;
    // Lossless, since the ranges of the options that use this setter end at 10000 or lower.
    o.*Count = static_cast<int>(std::get<std::uint64_t>(n));
    return {};
}

// The same scheme as SetCount, for the durations inside ServeOptions::limits.
template <Clock::duration CallerLimits::*Limit>
std::string SetSeconds(ServeOptions& o, const OptionText& rule, std::string_view value) {
    const auto n = Number(rule, value);
    if (const auto* error = std::get_if<std::string>(&n)) return *error;
    o.limits.*Limit = std::chrono::seconds(std::get<std::uint64_t>(n));
    return {};
}

// An IPv4 address, an IPv6 one in brackets, or none (every address).
bool NumericAddress(std::string_view host) {
    if (host.empty()) return true;
    // More than two characters are asked for, so "[]" is not taken as brackets around nothing; it
    // goes to the IPv4 parser, which refuses it. An IPv6 address without brackets fails there too:
    // "::1:2323" arrives here as "::1".
    const bool v6 = host.size() > 2 && host.front() == '[' && host.back() == ']';
    // inet_pton needs a terminating zero, which a string_view into the middle of the argument does
    // not have.
    const std::string address(v6 ? host.substr(1, host.size() - 2) : host);
    // Large enough for either family. The parsed bytes are dropped: only whether they could be
    // parsed counts.
    unsigned char bytes[sizeof(in6_addr)];
    return inet_pton(v6 ? AF_INET6 : AF_INET, address.c_str(), bytes) == 1;
}

// Checks the text and keeps it as it was given; nothing is resolved or opened here.
std::string SetListen(ServeOptions& o, const OptionText& rule, std::string_view value) {
    // An empty value gets the same line as an option with no value at all.
    if (value.empty()) return std::string(rule.whenMissing);
    // Checked here, not left to the resolver: it would take 70000 modulo
    // 65536, and a name would make the start wait on DNS and listen
    // wherever the name leads today.
    const std::size_t colon = value.rfind(':');
    // The split is at the last colon, so "[::1]:2323" gives "[::1]" and "2323", while "[::1]"
    // alone gives the port "1]" and is refused. The test for npos must come first: npos + 1 wraps
    // to 0, and the whole text would be read as the port.
    if (colon == std::string_view::npos || !ParseDecimal(value.substr(colon + 1), *rule.range) ||
        !NumericAddress(value.substr(0, colon))) {
        return "--listen " + std::string(value) +
               ": not ADDR:PORT with a numeric address ([ADDR] for IPv6) and a port from 0 to 65535";
    }
    o.listen = std::string(value);
    return {};
}

// An unknown name leaves the mode unset, even if an earlier --mode had set it; that does no harm
// because the error makes ParseServeOptions drop the options.
std::string SetMode(ServeOptions& o, const OptionText& rule, std::string_view value) {
    o.mode = PictureModeNamed(value);
    if (!o.mode) return std::string(rule.whenMissing);
    return {};
}

std::string SetMemory(ServeOptions& o, const OptionText& rule, std::string_view value) {
    const auto n = Number(rule, value);
    if (const auto* error = std::get_if<std::string>(&n)) return *error;
    // Kept in bytes: `--max-memory 512` becomes 512 * 1048576 = 536870912.
    o.mostMemory = std::get<std::uint64_t>(n) * kMebibyte;
    return {};
}

// Adds to the list where the other setters overwrite, which is what makes the option repeatable. A
// network given twice is kept twice and matches just the same.
std::string AddTrustedProxy(ServeOptions& o, const OptionText& rule, std::string_view value) {
    const auto network = ParseNetwork(value);
    if (!network) {
        return std::string(rule.name) + " " + std::string(value) +
               ": not ADDR or ADDR/BITS with a numeric IPv4 or IPv6 address";
    }
    o.trustedProxies.push_back(*network);
    return {};
}

// A setter depends on fields of its rule: those that go through Number, and SetListen, read the
// range, while SetListen and SetMode read the last text for a missing value. A rule with one of
// these setters must fill them in. The defaults and ranges in the texts are written by hand, so a
// change to a range constant or to a default in ServeOptions has to be made in the words as well.
constexpr std::array kRules{
    Rule{{"--listen", "", OptionValue::Required, "ADDR:PORT",
          "where to listen (default 127.0.0.1:2323), the address in\n"
          "numbers; 0.0.0.0:PORT or [::]:PORT for every address",
          "Where to listen (default 127.0.0.1:2323, this machine only). Beyond this machine only when an address "
          "is given: `0.0.0.0:23` or `[::]:23` for every address. The address is given in numbers (an IPv6 one in "
          "brackets, as `[::1]:2323`); a name is a bad option, never looked up. The port is from 0 to 65535; 0 "
          "lets the system choose one, which the log names.",
          kPortRange, "", false, "--listen needs ADDR:PORT"},
         SetListen},
    Rule{{"--inetd", "", OptionValue::None, "", "serve the one connection on standard input and output",
          "Serve the one connection on standard input and output, as inetd and systemd's Accept=yes sockets start "
          "a program, and end with it."},
         SetFlag<&ServeOptions::inetd>},
    Rule{{"--max-callers", "", OptionValue::Required, "N",
          "callers at once at most (default 100, 1 to 10000); fewer\n"
          "while more could not be stepped at 70 Hz",
          "Callers at once at most (default 100, 1 to 10000). Fewer are taken while more could not be stepped "
          "at 70 Hz: a caller is admitted only while the callers, it among them, take at most three quarters of "
          "the 14.3 ms tick at the cost a playing caller is measured to take (its steps, writes and reads, "
          "smoothed over ticks; 0.15 ms before any has played); while the callers taken last are still being "
          "detected or have just begun, more calls wait for their cost to show. A caller past that gets one "
          "line, `the board's intro is full, call again in a minute`, and the close.",
          kCallersRange},
         SetCount<&ServeOptions::mostCallers>},
    Rule{{"--max-per-address", "", OptionValue::Required, "N",
          "callers at once from one address (default 4, 1 to 10000)",
          "Callers at once from one address (default 4, 1 to 10000): an IPv4 address (a v4-mapped one too), or "
          "an IPv6 /64, the least one subscriber is given.",
          kCallersRange},
         SetCount<&ServeOptions::mostPerAddress>},
    Rule{{"--workers", "", OptionValue::Required, "N",
          "event loops, each on a thread of its own (default: one\n"
          "for each processor the service may use)",
          "Event loops, each on a thread of its own with its own 70 Hz clock, a caller served by one of them "
          "(1 to 1024). By default one for each processor the service may use (its affinity, as `taskset` sets "
          "it), but no more than `--max-callers` nor one for each 64 descriptors it may open. The limits on "
          "callers are counted across them all; each loop admits by its own measured cost.",
          kWorkersRange},
         SetCount<&ServeOptions::workers>},
    Rule{{"--longest-stay", "", OptionValue::Required, "SECONDS",
          "then the caller is shown the way out, as if Escape were\n"
          "pressed (default 600, 1 to 86400)",
          "After this long a caller is shown the way out, as if Escape were pressed (default 600, 1 to 86400).",
          kSecondsRange},
         SetSeconds<&CallerLimits::longestStay>},
    Rule{{"--idle-cutoff", "", OptionValue::Required, "SECONDS",
          "a caller that takes no output for this long is cut off\n"
          "(default 30, 1 to 86400)",
          "A caller whose connection takes no output for this long is cut off, without the end screen it would "
          "not read (default 30, 1 to 86400).",
          kSecondsRange},
         SetSeconds<&CallerLimits::idleCutoff>},
    Rule{{"--mode", "", OptionValue::Required, "MODE", kModeHelp.View(), kModeManual.View(), {}, "", false,
          kModeMissing.View()},
         SetMode},
    Rule{{"--max-memory", "", OptionValue::Required, "MIB",
          "what the callers' pictures may hold in all, in MiB (default\n"
          "3/4 of the unit's MemoryMax, else 256; 1 to 1048576)",
          "The most the callers' pictures and buffers may hold in all, in MiB (1 to 1048576; by default three "
          "quarters of the `MemoryMax` of the service's unit, read from its cgroup's `memory.max`, else 256). "
          "Each caller is counted at what its picture mode and size may need: 241 KiB in `cp437` or 256 "
          "colours at 80x24, up to 3.3 MiB in 24-bit colour over a window of 1000x1000. A caller for whom "
          "even the plainest picture does not fit is refused as when the board is full; one whose picture "
          "would not fit is shown it in 256 colours instead of 24-bit colour, sixel or kitty (a board's "
          "terminal in code page 437), and if that does not fit either, over fewer cells.",
          kMebibytesRange},
         SetMemory},
    Rule{{"--proxy-protocol", "", OptionValue::None, "",
          "every connection starts with a PROXY header (version 1 or\n"
          "2) naming the caller; needs --trusted-proxy",
          "Every connection starts with a PROXY protocol header, its text form (version 1) or its binary one "
          "(version 2), as a balancer in front of the service sends it: the caller's address in it is the one "
          "the limits count and the log names. A balancer's own check (version 2's LOCAL, or UNKNOWN) is a "
          "caller from the balancer's address. The header is awaited for 3 seconds, up to 1024 bytes; a "
          "connection without one in time, or with a malformed one, is closed and logged. Connections from "
          "addresses no `--trusted-proxy` names are refused. Not with `--inetd`."},
         SetFlag<&ServeOptions::proxyProtocol>},
    Rule{{"--trusted-proxy", "", OptionValue::Required, "ADDR[/BITS]",
          "a balancer's address or network whose PROXY headers are\n"
          "believed (repeatable)",
          "An address (IPv4, or IPv6 with or without brackets) or a network (`10.0.0.0/8`, `fd00::/8`) of the "
          "balancers whose PROXY headers are believed; given again, one more. An IPv4 one also stands for its "
          "IPv4-mapped IPv6 address."},
         AddTrustedProxy},
    Rule{kHelpOption, SetFlag<&ServeOptions::help>},
    Rule{kVersionOption, SetFlag<&ServeOptions::version>},
};

constexpr std::string_view kUsageHead =
    "usage: intro-serve [options]\n"
    "Plays the intro to every telnet caller, each their own, and leaves the end screen\n"
    "in the caller's terminal before hanging up.\n";

// The exit statuses here are told again in kExitStatuses for the manual; a change to one belongs
// in both.
constexpr std::string_view kUsageTail =
    "Under systemd socket activation the sockets passed are served instead of --listen.\n"
    "SIGTERM or SIGINT: every caller is shown the way out and the end screen, then the\n"
    "service ends; a second one ends it at once. SIGHUP: logged, syslog reopened when\n"
    "the log goes there, the service goes on.\n"
    "Exit status: 0 ended by a signal (or, with --inetd, the call is over), 1 cannot\n"
    "listen (or the help or the version cannot be written), 2 bad options.\n";

constexpr ExitStatusText kExitStatuses[] = {
    {kExitOk, "Ended by SIGTERM or SIGINT once the callers left; with `--inetd`, the call is over."},
    {kExitFailed,
     "Cannot listen on the address (in use, not this machine's, no permission), a socket passed by socket "
     "activation is not a listening stream socket, or the usage or the version could not be written."},
    {kExitBadOptions, "Bad options."},
};

// The 25 columns before the help text and kHelpWidth's 59 make up the 84 columns of a line.
constexpr UsageLayout kLayout{.helpColumn = 25, .showsAliases = false};

}  // namespace

// Finds the process's group in /proc/self/cgroup and reads that group's memory.max. Whatever
// cannot be read or is not a usable number ends in the 256 MiB, so the result is never 0 and there
// is no error to handle.
std::uint64_t DefaultMemoryBudget() {
    constexpr std::uint64_t kWithoutLimit = 256 * kMebibyte;
    // If this cannot be opened, the first getline fails and the last return gives the default.
    std::ifstream groups("/proc/self/cgroup");
    std::string line;
    while (std::getline(groups, line)) {
        if (line.rfind("0::", 0) != 0) continue;  // the unified hierarchy's line
        // Dropping the three characters "0::" leaves a path with its leading slash:
        // "0::/system.slice/a.service" leads to /sys/fs/cgroup/system.slice/a.service/memory.max.
        // The root group has no such file, which the next check catches.
        std::ifstream limit("/sys/fs/cgroup" + line.substr(3) + "/memory.max");
        std::string text;
        if (!(limit >> text)) return kWithoutLimit;
        const auto bytes = ParseDecimal(text, {kMebibyte, UINT64_MAX});  // "max": none
        // Divided before it is multiplied, since three times a very large limit would overflow. A
        // limit of 1 GiB, 1073741824 bytes, gives 268435456 * 3 = 805306368.
        return bytes ? *bytes / 4 * 3 : kWithoutLimit;
    }
    return kWithoutLimit;
}

// The smallest of three bounds wins. With 8 processors, 100 callers and 1024 descriptors they are
// 8, 100 and 1024 / 64 = 16, so 8 workers; with 256 descriptors the last is 4, so 4.
int DefaultWorkers(int mostCallers, std::uint64_t files) {
    cpu_set_t usable;
    CPU_ZERO(&usable);
    // The affinity is the calling thread's. If it cannot be read, one processor is assumed.
    const int processors = sched_getaffinity(0, sizeof usable, &usable) == 0 ? CPU_COUNT(&usable) : 1;
    // Capped while still 64 bits wide: an unlimited descriptor count would not fit an int.
    const auto byFiles = static_cast<int>(std::min<std::uint64_t>(files / kFilesPerWorker, kWorkersRange.most));
    // Fewer than 64 descriptors make byFiles 0; the outer max still gives one worker.
    return std::max(1, std::min({processors, mostCallers, byFiles}));
}

std::string ServeUsage() {
    // The option lines come from the table that also parses, so an option added to kRules appears
    // here by itself.
    return std::string(kUsageHead) + OptionLines(OptionTexts(std::span<const Rule>(kRules)), kLayout) +
           std::string(kUsageTail);
}

ProgramFace ServeFace() { return {OptionTexts(std::span<const Rule>(kRules)), kExitStatuses}; }

// Help and version are only flags in the result; acting on them is up to the caller.
std::variant<ServeOptions, std::string> ParseServeOptions(int argc, const char* const* argv) {
    // Skips the program's name, so argc must be at least 1. The views point into argv.
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    ServeOptions o;
    if (std::string error = ParseCommandLine(std::span<const Rule>(kRules), {}, args, o); !error.empty()) return error;
    // The checks of one option against another wait until every argument is read, so the order on
    // the command line does not matter.
    if (o.proxyProtocol && o.trustedProxies.empty()) return std::string("--proxy-protocol needs --trusted-proxy");
    // Without this, a forgotten --proxy-protocol would go unnoticed: the server looks at the
    // networks only when that flag is set.
    if (!o.proxyProtocol && !o.trustedProxies.empty()) return std::string("--trusted-proxy is for --proxy-protocol");
    // With --inetd, Serve hands standard input straight to a caller and never waits for a header,
    // so the header would be taken for the caller's typing.
    if (o.proxyProtocol && o.inetd) return std::string("--proxy-protocol is not for --inetd");
    // Done last, so that the cgroup's files are read only when --max-memory was not given.
    if (o.mostMemory == 0) o.mostMemory = DefaultMemoryBudget();
    // `workers` may still be 0 here. Serve starts exactly that many loops unless `inetd` is set,
    // and needs at least one, so DefaultWorkers' answer has to be put in before.
    return o;
}

}  // namespace intro::serve
