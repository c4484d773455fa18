// intro-record: runs the intro on the headless platform and writes what it
// showed.
#pragma once

#include "platform/headless/record_options.h"

namespace intro {

// Runs what the options ask for; messages go to stderr. Returns the exit
// status.
int Record(const RecordOptions& options);

int RecordMain(int argc, char** argv);

}  // namespace intro
