#pragma once
// Where the files a scenario names go: next to the scenario file, or under --out DIR; never
// into whatever folder torivel-sim happens to be started from. Absolute names stay as written.
#include <string>

#include "run/scenario.h"

namespace sim {

// Makes DIR (and its parents) when missing. error says why it cannot.
bool out_dir_make(const std::string& dir, std::string& error);

// Rewrites the scenario's relative file names: under out_dir when it is given, else in the
// scenario's own folder. error ("FILE:LINE: ...") when a scenario read from standard input
// names a relative file without out_dir, or when the scenario's folder cannot be written to
// and no out_dir was given.
bool scenario_place_outputs(scenario_t& scenario, const std::string& out_dir, std::string& error);

}  // namespace sim
