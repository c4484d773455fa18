// intro-serve: plays the intro to every telnet caller, each their own, in
// one process stepped by one 70 Hz clock. The options, the log lines and the
// exit statuses are in options.cpp's usage text and docs/intro-serve.md.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>
#include <variant>

#include <sys/resource.h>

#include "platform/serve/listen.h"
#include "platform/serve/options.h"
#include "platform/serve/server.h"
#include "platform/host/program_text.h"
#include "platform/host/stop_signals.h"

namespace {

constexpr intro::host::StopSignal kStopSignals[] = {{SIGTERM, false}, {SIGINT, false}};

}  // namespace

int main(int argc, char** argv) {
    using namespace intro;
    using namespace intro::serve;
    // Signals asking the service to end, counted: the first lets the callers
    // leave, the second closes them at once.
    const std::atomic<int>& endSignals = intro::host::InstallStopHandlers(kStopSignals).count;
    const auto parsed = ParseServeOptions(argc, argv);
    if (const auto* error = std::get_if<std::string>(&parsed)) {
        std::fprintf(stderr, "intro-serve: %s\n%s", error->c_str(), ServeUsage().c_str());
        return kExitBadOptions;
    }
    const ServeOptions& options = std::get<ServeOptions>(parsed);
    if (options.help || options.version) {
        return options.help ? intro::WriteProgramText("intro-serve", "help", ServeUsage())
                            : intro::WriteProgramText("intro-serve", "version", intro::VersionText("intro-serve"));
    }
    // A descriptor for every caller: as many as the system lets this process have.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }

    std::vector<int> listeners;
    if (!options.inetd) {
        listeners = ActivatedSockets();
        if (listeners.empty()) {
            const auto listened = Listen(options.listen);
            if (const auto* error = std::get_if<std::string>(&listened)) {
                std::fprintf(stderr, "intro-serve: %s\n", error->c_str());
                return kExitFailed;
            }
            listeners.push_back(std::get<int>(listened));
            std::fprintf(stderr, "intro-serve: listening on %s\n", LocalName(listeners.back()).c_str());
        } else {
            std::fprintf(stderr, "intro-serve: serving %zu sockets from systemd\n", listeners.size());
        }
    }
    return Serve(listeners, options.inetd, options, endSignals);
}
