/*
 * Locates the clip set and the board image on disk for the command line. Each search builds an
 * ordered list of places, mostly relative to the folder of the running program, and takes the
 * first that is a regular file. When none is, it returns false and puts the places tried in the
 * error text. For clips, a path from the caller or the environment replaces the list.
 */
#include "cli/clips_find.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace sim {

namespace fs = std::filesystem;

namespace {

bool is_file(const std::string& p) {
    std::error_code ec;
    // The error_code overload makes a missing or unreadable path count as false instead of
    // throwing.
    return fs::is_regular_file(p, ec);
}

// A folder names the clips.bin inside it.
std::string as_image(const std::string& p) {
    std::error_code ec;
    return fs::is_directory(p, ec) ? (fs::path(p) / "clips.bin").string() : p;
}

bool same_folder(const std::string& a, const std::string& b) {
    std::error_code ec;
    return !a.empty() && !b.empty() && fs::equivalent(a, b, ec);
}

}  // namespace

std::string program_dir() {
    std::error_code ec;
    // The link is resolved by the Linux kernel; if reading it fails, the empty result makes
    // callers skip the places relative to the program.
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.parent_path().string();
}

std::string installed_prefix(const std::string& exe_dir) {
    if (exe_dir.empty()) return "";
    const fs::path bin = fs::path(exe_dir).lexically_normal();
    std::error_code ec;
    // A trailing slash leaves filename() empty, so "/usr/bin/" is judged by its parent path,
    // "/usr/bin".
    if ((bin.filename().empty() ? bin.parent_path() : bin).filename() != "bin") return "";
    const fs::path prefix = (bin / "..").lexically_normal();
    if (!fs::is_directory(prefix / "share" / "torivel", ec)) return "";
    const std::string p = prefix.string();
    // Normalising "/usr/bin/.." gives "/usr/", returned as "/usr"; the size test keeps a root
    // prefix "/" whole.
    return p.size() > 1 && p.back() == '/' ? p.substr(0, p.size() - 1) : p;
}

std::vector<std::string> clips_candidates(const std::string& exe_dir) {
    std::vector<std::string> out;
    if (!exe_dir.empty()) {
        const fs::path d(exe_dir);
        out.push_back((d / "clips" / "clips.bin").lexically_normal().string());
        out.push_back((d / ".." / "share" / "torivel" / "clips" / "clips.bin").lexically_normal().string());
        // Still in the build tree it was built in: that build's clip set.
        if (same_folder(exe_dir, TORIVEL_BIN_DIR)) out.push_back(std::string(TORIVEL_CLIPS_DIR) + "/clips.bin");
    }
    // Added even when exe_dir is empty, so the list always has an entry.
    out.push_back(std::string(TORIVEL_INSTALL_CLIPS_DIR) + "/clips.bin");
    return out;
}

bool arm_image_find(std::string& path, std::string& error) {
    std::vector<std::string> places;
    const std::string exe_dir = program_dir();
    if (!exe_dir.empty()) {
        places.push_back((fs::path(exe_dir) / ".." / "share" / "torivel" / "board" / "torivel.elf").lexically_normal().string());
        if (same_folder(exe_dir, TORIVEL_BIN_DIR)) places.push_back(TORIVEL_ARM_IMAGE);
    }
    for (const std::string& p : places)
        if (is_file(p)) {
            path = p;
            return true;
        }
    error = "--host arm: no board image found; looked for";
    for (size_t i = 0; i < places.size(); ++i) error += (i ? ", " : " ") + places[i];
    error += " (build it with make arm, or give --image FILE)";
    return false;
}

bool clips_find(const std::string& given, std::string& path, std::string& error) {
    if (!given.empty()) {
        // Accepted without checking that the file exists, so true here does not promise a readable
        // clip set.
        path = as_image(given);
        return true;
    }
    const char* env = std::getenv(CLIPS_ENV);
    // An empty variable counts as unset, but a wrong one fails without trying the list, leaving
    // path changed.
    if (env && *env) {
        path = as_image(env);
        if (is_file(path)) return true;
        error = std::string(CLIPS_ENV) + " is " + env + ", where there is no clip set";
        return false;
    }
    const std::vector<std::string> places = clips_candidates(program_dir());
    for (const std::string& p : places)
        if (is_file(p)) {
            path = p;
            return true;
        }
    error = "no clip set found; looked for";
    for (size_t i = 0; i < places.size(); ++i) error += (i ? ", " : " ") + places[i];
    error += std::string(" (give --clips FILE or set ") + CLIPS_ENV + ")";
    return false;
}

}  // namespace sim
