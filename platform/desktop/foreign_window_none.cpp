#include "platform/desktop/foreign_window.h"

namespace intro {

// Without X there is no root window to draw on, no foreign window and no
// X errors.
std::optional<std::uint64_t> RootWindowId() { return std::nullopt; }

void ToleratePassingWindows() {}

ForeignWindow ExamineWindow(std::uint64_t) { return ForeignWindow::Missing; }

bool WatchForeignWindow(SDL_Window*) { return false; }

bool ForeignWindowDestroyed(const SDL_Event&, SDL_Window*) { return false; }

void HandleOutstandingXErrors(SDL_Window*) {}

}  // namespace intro
