/*
 * Prepares the place where a scenario's screenshots are written, before the run. One function
 * creates the output folder; the other rewrites the parsed steps in place, or checks the current
 * folder when none is given.
 */
#include "run/scenario_outputs.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace sim {

namespace fs = std::filesystem;

bool out_dir_make(const std::string& dir, std::string& error) {
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return true;
    fs::create_directories(dir, ec);
    if (ec) {
        error = "--out " + dir + ": cannot make the folder: " + ec.message();
        return false;
    }
    return true;
}

bool scenario_place_outputs(scenario_t& scenario, const std::string& out_dir, std::string& error) {
    const std::string folder = out_dir.empty() ? std::string(".") : out_dir;
    for (scenario_step_t& s : scenario.steps) {
        // A name of "-" and an absolute path stay as they are, and need no writable folder.
        if (s.kind != scenario_step_t::SCREENSHOT || s.file == "-" || fs::path(s.file).is_absolute()) continue;
        if (out_dir.empty() && access(folder.c_str(), W_OK) != 0) {
            std::error_code ec;
            const fs::path here = fs::current_path(ec);
            error = scenario.filename + ":" + std::to_string(s.line) + ": screenshot " + s.file +
                    " would go in the current folder" + (ec ? std::string() : ", " + here.string()) +
                    ", which cannot be written to: give --out DIR";
            return false;
        }
        // Normalising tidies the joined name: "out" and "./a.png" give "out/a.png".
        if (!out_dir.empty()) s.file = (fs::path(folder) / s.file).lexically_normal().string();
    }
    return true;
}

}  // namespace sim
