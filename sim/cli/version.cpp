/*
 * Builds the version text, whose last lines depend on whether this build has an ARM core and
 * whether a board image is found.
 */
#include "cli/version.h"

#include "cli/clips_find.h"
#include "run/what_runs.h"

namespace sim {

std::string version_text(const std::string& version, const std::string& built) {
    std::string text = "torivel-sim " + version + "\n" + "Built " + built + ".\n" +
                       "Without --host or --image it runs the PC build of the firmware (--host native).\n";
    const std::string core = what_runs_default_core();
    if (core.empty()) return text + "This build has no ARM host: it cannot run a board image.\n";
    std::string image, error;
    // A missing image is no failure here: the search's error becomes a sentence of the text, with
    // its full stop added.
    if (arm_image_find(image, error))
        text += "--host arm runs the board image " + image + " on the " + core + " core.\n";
    else
        text += error + ".\n--host arm runs it on the " + core + " core.\n";
    return text;
}

}  // namespace sim
