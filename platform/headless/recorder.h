// intro-record: runs the intro on the headless platform and writes what it
// showed.
#pragma once

#include <atomic>

#include "platform/headless/record_options.h"

namespace intro {

// Runs what the options ask for; messages go to stderr. Returns the exit
// status. `stop` holds the number of a signal that asks the run to stop
// (0 while none has): the run then ends with nothing written and status
// 128 + that number.
int Record(const RecordOptions& options, const std::atomic<int>& stop);

int RecordMain(int argc, char** argv, const std::atomic<int>& stop);

}  // namespace intro
