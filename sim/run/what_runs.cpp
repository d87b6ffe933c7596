/*
 * Puts into words what a session runs: an empty image path means the PC build, and a set one means
 * a board image, named together with its core.
 */
#include "run/what_runs.h"

#include <filesystem>

#include "run/session.h"
#if TORIVEL_HAVE_ARM_HOST
#include "hosts/arm/arm_core.h"
#endif

namespace sim {

std::string what_runs_short(const session_t& session) {
    if (session.image_path().empty()) return "PC build";
    return "board image " + std::filesystem::path(session.image_path()).filename().string() + ", " +
           session.core_name();
}

std::string what_runs_long(const session_t& session) {
    if (session.image_path().empty()) return "the PC build (native host)";
    return "the board image " + session.image_path() + " on the ARM host, " + session.core_name() + " core";
}

std::string what_runs_default_core() {
#if TORIVEL_HAVE_ARM_HOST
    // arm_core.h is included under this same condition, so these names exist only in a build with
    // the ARM host.
    return board::arm_core_name(board::ARM_CORE_DEFAULT);
#else
    return "";
#endif
}

}  // namespace sim
