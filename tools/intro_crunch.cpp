#include "platform/host/stop_signals.h"
#include "tools/crunch_tool.h"

int main(int argc, char** argv) {
    // No signal asks for a shut-down: one ends the conversion at once.
    intro::host::InstallStopHandlers({});
    return intro::CrunchMain(argc, argv);
}
