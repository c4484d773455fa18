// How long a caller's connection may take none of the output waiting for
// it before the caller is taken to be gone: intro-serve's --idle-cutoff
// default, and a door's limit.
#pragma once

#include <chrono>

namespace intro {

inline constexpr std::chrono::seconds kCallerIdleCutoff{30};

}  // namespace intro
