#pragma once
// What a run runs, in the words the window and the terminal use: the PC build of the
// firmware, or a board image on the emulated core.
#include <string>

namespace sim {

class session_t;

// "PC build", or "board image torivel.elf, dynarmic": for the window's status line.
std::string what_runs_short(const session_t& session);
// "the PC build (native host)", or "the board image build/arm/torivel.elf on the ARM host,
// dynarmic core": for the window's title and the line torivel-sim starts a run with.
std::string what_runs_long(const session_t& session);
// The core --host arm runs when no --core is given ("dynarmic"); "" when this build has no
// ARM host.
std::string what_runs_default_core();

}  // namespace sim
