#pragma once
// What torivel-sim --version prints: the version, when this program was built, and what a
// run runs when not told (the host, the board image --host arm finds, the core).
#include <string>

namespace sim {

// version: the project's ("0.1.0"); built: the build's time ("2026-12-25 03:40:00 UTC").
std::string version_text(const std::string& version, const std::string& built);

}  // namespace sim
