#pragma once
// Where the files a scenario names go: under --out DIR, or in the current folder; never next
// to the scenario (an example in the source tree or under the install prefix is read, not
// written to). Absolute names stay as written.
#include <string>

#include "run/scenario.h"

namespace sim {

// Makes DIR (and its parents) when missing. error says why it cannot.
bool out_dir_make(const std::string& dir, std::string& error);

// Rewrites the scenario's relative file names under out_dir when it is given (they stay
// relative to the current folder otherwise). error ("FILE:LINE: ...") when the folder they
// go to cannot be written to.
bool scenario_place_outputs(scenario_t& scenario, const std::string& out_dir, std::string& error);

}  // namespace sim
