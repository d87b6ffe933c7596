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
    const bool from_stdin = scenario.filename == "-";
    std::string folder = out_dir;
    if (folder.empty() && !from_stdin) {
        folder = fs::path(scenario.filename).parent_path().string();
        if (folder.empty()) folder = ".";
    }
    for (scenario_step_t& s : scenario.steps) {
        if (s.kind != scenario_step_t::SCREENSHOT || s.file == "-" || fs::path(s.file).is_absolute()) continue;
        const std::string where = scenario.filename + ":" + std::to_string(s.line) + ": ";
        if (folder.empty()) {
            error = where + "screenshot " + s.file +
                    ": a scenario read from standard input has no folder for the files it names: give --out DIR";
            return false;
        }
        if (out_dir.empty() && access(folder.c_str(), W_OK) != 0) {
            error = where + "screenshot " + s.file + " would go next to the scenario, in " + folder +
                    ", which cannot be written to: give --out DIR";
            return false;
        }
        s.file = (fs::path(folder) / s.file).lexically_normal().string();
    }
    return true;
}

}  // namespace sim
