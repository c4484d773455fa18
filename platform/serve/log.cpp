#include "platform/serve/log.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <system_error>
#include <thread>

#include <pthread.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <syslog.h>
#include <unistd.h>

namespace intro::serve {

// What the loop and the writer share; the writer keeps it alive when it is
// left blocked at the end.
struct LogQueue {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::string> lines;
    std::size_t bytes = 0;
    std::uint64_t dropped = 0;
    bool reopen = false;
    bool done = false;     // no more lines: the writer ends once the queue is empty
    bool finished = false; // the writer has ended
};

namespace {

// Enough for a burst of every caller connecting or ending at once; a log
// that takes none of it holds no more than this.
constexpr std::size_t kMostLines = 512;
constexpr std::size_t kMostBytes = 128 * 1024;
// How long the last lines may take to go out when the service ends.
constexpr auto kLastWait = std::chrono::seconds(1);

// One line on standard error in one write where it can, without taking
// memory for it.
void WriteLine(std::string_view line) {
    constexpr std::string_view kName = "intro-serve: ";
    iovec parts[] = {{const_cast<char*>(kName.data()), kName.size()},
                     {const_cast<char*>(line.data()), line.size()},
                     {const_cast<char*>("\n"), 1}};
    iovec* next = parts;
    int left = 3;
    while (left > 0) {
        const ssize_t n = writev(STDERR_FILENO, next, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a log that cannot be written loses the line, not the service
        auto written = static_cast<std::size_t>(n);
        while (left > 0 && written >= next->iov_len) {
            written -= next->iov_len;
            ++next;
            --left;
        }
        if (left > 0) {
            next->iov_base = static_cast<char*>(next->iov_base) + written;
            next->iov_len -= written;
        }
    }
}

void Writer(std::shared_ptr<LogQueue> q, LogTo to) {
    std::unique_lock held(q->lock);
    for (;;) {
        q->changed.wait(held, [&] { return !q->lines.empty() || q->reopen || q->done; });
        if (q->reopen) {
            q->reopen = false;
            held.unlock();
            closelog();
            openlog("intro-serve", LOG_PID, LOG_DAEMON);
            held.lock();
            continue;
        }
        if (q->lines.empty()) break;
        std::string line = std::move(q->lines.front());
        q->lines.pop_front();
        q->bytes -= line.size();
        held.unlock();
        if (to == LogTo::Syslog) syslog(LOG_INFO, "%s", line.c_str());
        else WriteLine(line);
        held.lock();
    }
    q->finished = true;
    q->changed.notify_all();
}

}  // namespace

LogTo LogDestination(bool inetd) {
    if (!inetd) return LogTo::StandardError;
    struct stat err {}, in {};
    if (fstat(STDERR_FILENO, &err) != 0) return LogTo::StandardError;
    const bool theConnection = fstat(STDIN_FILENO, &in) == 0 && err.st_dev == in.st_dev && err.st_ino == in.st_ino;
    return theConnection || S_ISSOCK(err.st_mode) ? LogTo::Syslog : LogTo::StandardError;
}

ServiceLog::ServiceLog(LogTo to, std::string& error) : to_(to), queue_(std::make_shared<LogQueue>()) {
    if (to == LogTo::Syslog) openlog("intro-serve", LOG_PID, LOG_DAEMON);
    // The signals are the event loop's business: the writer takes none.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    try {
        std::thread(Writer, queue_, to).detach();
    } catch (const std::system_error& e) {
        error = e.what();
        queue_->finished = true;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

ServiceLog::~ServiceLog() {
    std::unique_lock held(queue_->lock);
    queue_->done = true;
    queue_->changed.notify_all();
    queue_->changed.wait_for(held, kLastWait, [&] { return queue_->finished; });
}

void ServiceLog::Write(std::string_view line) noexcept {
    std::lock_guard held(queue_->lock);
    LogQueue& q = *queue_;
    try {
        const std::string count = q.dropped == 0 ? std::string() : std::to_string(q.dropped) + " log lines dropped";
        const std::size_t room = count.empty() ? 1 : 2;
        if (q.finished || q.lines.size() + room > kMostLines || q.bytes + count.size() + line.size() > kMostBytes) {
            ++q.dropped;
            return;
        }
        if (!count.empty()) {
            q.lines.push_back(count);
            q.bytes += count.size();
            q.dropped = 0;
        }
        q.lines.emplace_back(line);
        q.bytes += line.size();
        q.changed.notify_all();
    } catch (const std::bad_alloc&) {
        ++q.dropped;
    }
}

void ServiceLog::Drop() noexcept {
    std::lock_guard held(queue_->lock);
    ++queue_->dropped;
}

void ServiceLog::Reopen() noexcept {
    if (to_ != LogTo::Syslog) return;
    std::lock_guard held(queue_->lock);
    queue_->reopen = true;
    queue_->changed.notify_all();
}

}  // namespace intro::serve
