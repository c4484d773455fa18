#include "platform/desktop/root_window.h"

namespace intro {

// Without X there is no root window to draw on.
std::optional<std::uint64_t> RootWindowId() { return std::nullopt; }

}  // namespace intro
