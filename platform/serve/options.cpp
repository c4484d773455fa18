#include "platform/serve/options.h"

#include <charconv>
#include <string>
#include <string_view>

#include "platform/terminal/picture_modes.h"
#include "platform/host/program_text.h"

namespace intro::serve {
namespace {

std::optional<long> Number(std::string_view text, long least, long most) {
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < least || value > most) return {};
    return value;
}

constexpr std::string_view kUsageHead =
           "usage: intro-serve [options]\n"
           "Plays the intro to every telnet caller, each their own, and leaves the end screen\n"
           "in the caller's terminal before hanging up.\n"
           "  --listen ADDR:PORT     where to listen (default 127.0.0.1:2323); 0.0.0.0:PORT or\n"
           "                         [::]:PORT for every address\n"
           "  --inetd                serve the one connection on standard input and output\n"
           "  --max-callers N        callers at once (default 100, 1 to 10000)\n"
           "  --max-per-address N    callers at once from one address (default 4, 1 to 10000)\n"
           "  --longest-stay SECONDS then the caller is shown the way out, as if Escape were\n"
           "                         pressed (default 600, 1 to 86400)\n"
           "  --idle-cutoff SECONDS  a caller that takes no output for this long is cut off\n"
           "                         (default 30, 1 to 86400)\n"
           "  --mode MODE            ";
// The help's column, and its lines' width to 84 columns.
constexpr std::size_t kHelpColumn = 25;
constexpr std::size_t kHelpWidth = 59;
constexpr std::string_view kModeHelpHead = "every caller in this picture mode: ";
constexpr std::string_view kModeHelpTail = " (default: found for each caller)";
constexpr auto kModeHelp = WrappedText<kModeHelpHead.size() + kPictureModeListSize + kModeHelpTail.size()>(
    {kModeHelpHead, kPictureModeList.View(), kModeHelpTail}, kHelpWidth);
constexpr auto kModeNames = PictureModeList<PictureModeListSize(", ", ", ")>(", ", ", ");
constexpr std::string_view kUsageTail =
           "\n"
           "  --help                 this text\n"
           "  --version              the version\n"
           "Under systemd socket activation the sockets passed are served instead of --listen.\n"
           "SIGTERM or SIGINT: every caller is shown the way out and the end screen, then the\n"
           "service ends; a second one ends it at once.\n"
           "Exit status: 0 ended by a signal (or, with --inetd, the call is over), 1 cannot\n"
           "listen (or the help or the version cannot be written), 2 bad options.\n";

}  // namespace

const char* ServeUsage() {
    static const std::string usage = [] {
        std::string text(kUsageHead);
        for (const char c : kModeHelp.View()) {
            text += c;
            if (c == '\n') text.append(kHelpColumn, ' ');
        }
        return text += kUsageTail;
    }();
    return usage.c_str();
}

std::variant<ServeOptions, std::string> ParseServeOptions(int argc, const char* const* argv) {
    ServeOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const auto value = [&]() -> std::optional<std::string_view> {
            if (i + 1 >= argc) return {};
            return std::string_view(argv[++i]);
        };
        const auto number = [&](long least, long most) -> std::variant<long, std::string> {
            const auto text = value();
            if (!text) return std::string(arg) + " needs a value";
            const auto n = Number(*text, least, most);
            if (!n) {
                return std::string(arg) + ": " + std::string(*text) + " is not a number from " +
                       std::to_string(least) + " to " + std::to_string(most);
            }
            return *n;
        };
        if (arg == "--help" || arg == "-h") {
            o.help = true;
        } else if (arg == "--version") {
            o.version = true;
        } else if (arg == "--inetd") {
            o.inetd = true;
        } else if (arg == "--listen") {
            const auto text = value();
            if (!text || text->empty()) return std::string("--listen needs ADDR:PORT");
            // The port is checked here: the resolver would take 70000 modulo 65536
            // and listen somewhere nobody asked for.
            const std::size_t colon = text->rfind(':');
            if (colon == std::string_view::npos || !Number(text->substr(colon + 1), 0, 65535)) {
                return "--listen " + std::string(*text) + ": not ADDR:PORT with a port from 0 to 65535";
            }
            o.listen = std::string(*text);
        } else if (arg == "--mode") {
            const auto text = value();
            const auto mode = text ? PictureModeNamed(*text) : std::nullopt;
            if (!mode) return "--mode needs one of " + std::string(kModeNames.View());
            o.mode = mode;
        } else if (arg == "--max-callers" || arg == "--max-per-address" || arg == "--longest-stay" ||
                   arg == "--idle-cutoff") {
            const bool seconds = arg == "--longest-stay" || arg == "--idle-cutoff";
            const auto n = number(1, seconds ? 86400 : 10000);
            if (const auto* error = std::get_if<std::string>(&n)) return *error;
            const long v = std::get<long>(n);
            if (arg == "--max-callers") o.mostCallers = static_cast<int>(v);
            else if (arg == "--max-per-address") o.mostPerAddress = static_cast<int>(v);
            else if (arg == "--longest-stay") o.limits.longestStay = std::chrono::seconds(v);
            else o.limits.idleCutoff = std::chrono::seconds(v);
        } else {
            return "unknown option " + std::string(arg);
        }
    }
    return o;
}

}  // namespace intro::serve
