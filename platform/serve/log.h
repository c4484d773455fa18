// The service's log: one line per event, on standard error, or on syslog
// when standard error is a caller's own connection (inetd passing the
// socket as 0, 1 and 2). The event loop only queues a line; a thread of the
// log's own writes it, so that a log that blocks (a terminal stopped with
// Ctrl+S, a pipe nobody reads, a syslog daemon behind) never stops the
// callers. The queue is bounded: a line that does not fit is dropped, and
// how many were is logged once lines fit again.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

namespace intro::serve {

enum class LogTo { StandardError, Syslog };

// Where an --inetd service (or any other, `inetd` false) logs.
LogTo LogDestination(bool inetd);

struct LogQueue;

class ServiceLog {
public:
    // The writer started; an empty `error` when it could.
    ServiceLog(LogTo to, std::string& error);
    // The lines still queued are given a moment to go out; a writer still
    // blocked after it is left to the process's exit.
    ~ServiceLog();
    ServiceLog(const ServiceLog&) = delete;
    ServiceLog& operator=(const ServiceLog&) = delete;

    LogTo To() const { return to_; }
    // Queues one line (without the program's name); never blocks or throws.
    void Write(std::string_view line) noexcept;
    // A line that could not even be made (out of memory), counted with the dropped.
    void Drop() noexcept;
    // Syslog's connection made again (SIGHUP), by the writer, between lines.
    void Reopen() noexcept;

private:
    LogTo to_;
    std::shared_ptr<LogQueue> queue_;
};

}  // namespace intro::serve
