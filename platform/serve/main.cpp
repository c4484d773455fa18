// intro-serve: plays the intro to every telnet caller, each their own, in
// one process stepped by one 70 Hz clock. The options, the log lines and the
// exit statuses are in options.cpp's usage text and docs/intro-serve.md.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>
#include <variant>

#include <cerrno>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "platform/serve/listen.h"
#include "platform/serve/log.h"
#include "platform/serve/options.h"
#include "platform/serve/server.h"
#include "platform/host/program_text.h"
#include "platform/host/stop_signals.h"

namespace {

constexpr intro::host::StopSignal kStopSignals[] = {{SIGTERM, false}, {SIGINT, false}};

// SIGHUPs, counted: no request to end for a daemon, the service's own.
std::atomic<int> gHangUps{0};

extern "C" void CountHangUp(int) { gHangUps.fetch_add(1); }

// Started with 0, 1 or 2 closed, the first descriptors the service opens
// would take their place: a caller's socket as standard error, read by the
// log. They are held on /dev/null instead, before anything else opens one.
void HoldStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        // The lower ones open, the lowest free descriptor is this one.
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) open("/dev/null", O_RDWR);
    }
}

}  // namespace

int main(int argc, char** argv) {
    using namespace intro;
    using namespace intro::serve;
    HoldStandardDescriptors();
    // Signals asking the service to end, counted: the first lets the callers
    // leave, the second closes them at once.
    const std::atomic<int>& endSignals = intro::host::InstallStopHandlers(kStopSignals).count;
    const auto parsed = ParseServeOptions(argc, argv);
    if (const auto* error = std::get_if<std::string>(&parsed)) {
        std::fprintf(stderr, "intro-serve: %s\n%s", error->c_str(), ServeUsage().c_str());
        return kExitBadOptions;
    }
    ServeOptions options = std::get<ServeOptions>(parsed);
    if (options.help || options.version) {
        return options.help ? intro::WriteProgramText("intro-serve", "help", ServeUsage())
                            : intro::WriteProgramText("intro-serve", "version", intro::VersionText("intro-serve"));
    }
    struct sigaction hangUp {};
    hangUp.sa_handler = CountHangUp;
    sigemptyset(&hangUp.sa_mask);
    sigaction(SIGHUP, &hangUp, nullptr);
    // A descriptor for every caller: as many as the system lets this process have.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    if (options.workers == 0) {
        const bool known = getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY;
        options.workers = DefaultWorkers(options.mostCallers, known ? files.rlim_cur : UINT64_MAX);
    }

    std::vector<int> listeners;
    std::string listening;
    if (!options.inetd) {
        auto activated = ActivatedSockets();
        if (const auto* error = std::get_if<std::string>(&activated)) {
            std::fprintf(stderr, "intro-serve: %s\n", error->c_str());
            return kExitFailed;
        }
        listeners = std::move(std::get<std::vector<int>>(activated));
        if (listeners.empty()) {
            const auto listened = Listen(options.listen);
            if (const auto* error = std::get_if<std::string>(&listened)) {
                std::fprintf(stderr, "intro-serve: %s\n", error->c_str());
                return kExitFailed;
            }
            listeners.push_back(std::get<int>(listened));
            listening = "listening on " + LocalName(listeners.back());
        } else {
            listening = "serving " + std::to_string(listeners.size()) + " sockets from systemd";
        }
    }
    std::string error;
    ServiceLog log(LogDestination(options.inetd), error);
    if (!error.empty()) {
        std::fprintf(stderr, "intro-serve: cannot start the log: %s\n", error.c_str());
        return kExitFailed;
    }
    if (!listening.empty()) log.Write(listening);
    return Serve(listeners, options.inetd, options, log, {endSignals, gHangUps});
}
