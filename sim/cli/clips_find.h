#pragma once
// Where torivel-sim's clip set is: named on the command line or in TORIVEL_CLIPS, or found
// beside the program (its clips folder, the share/torivel/clips of the prefix the program is
// installed under, the build tree it was built in), then under the prefix it was built for.
// A clip set is a folder: clips.bin with its clips.manifest.
#include <string>
#include <vector>

namespace sim {

constexpr const char* CLIPS_ENV = "TORIVEL_CLIPS";

// The places looked at when nothing is named, in order, for the program in exe_dir.
std::vector<std::string> clips_candidates(const std::string& exe_dir);

// given: --clips ("" when not given); a folder stands for its clips.bin. False with error
// when nothing names a clip set and no candidate holds one.
bool clips_find(const std::string& given, std::string& path, std::string& error);

// The folder of the running program ("" if it cannot be told).
std::string program_dir();

// The prefix a program in exe_dir is installed under: the folder above its bin, when that
// holds share/torivel; "" when it is not installed (the build tree, a copy elsewhere).
std::string installed_prefix(const std::string& exe_dir);

// The board image --host arm runs: share/torivel/board/torivel.elf of the prefix the program
// is installed under, or the build tree's while the program is still where the build put it.
// False with error (the places looked at) when there is none.
bool arm_image_find(std::string& path, std::string& error);

}  // namespace sim
