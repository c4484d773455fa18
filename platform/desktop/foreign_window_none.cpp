#include "platform/desktop/foreign_window.h"

namespace intro {

// Without X there is no root window to draw on, and no X errors.
std::optional<std::uint64_t> RootWindowId() { return std::nullopt; }

void ToleratePassingWindows() {}

}  // namespace intro
