#pragma once
// What the clock says and speaks, as the tests of both hosts expect it: the console's
// start-up text, and the clips the speech engine plays for a text.
#include <memory>
#include <string>
#include <vector>

#include "sintesisVoz.h"
#include "sintesisVoz_internal.h"
#include "testbench/clipset.h"

namespace clockexpect {

inline const std::string BANNER =
    "\n\n Ejecutando kernel de planificación no expropiativa\n"
    " --------------------------------------------------\n\n";

inline std::string task_lines() {
    std::string s;
    for (int i = 1; i <= 9; ++i) s += " Task " + std::to_string(i) + ": iniciada.\n";
    return s;
}

// The clip names the speech engine plays for a text, in order: the firmware's own syllables.
inline std::vector<std::string> clips_of(const std::string& text) {
    const auto silabas = std::make_unique<silabas_t>();
    textoASilabas(text.c_str(), silabas.get());
    std::vector<std::string> names;
    for (uint32 n = 0; n < silabas->numSilabas; ++n) names.push_back(board::clipset_syllable_name(silabas->silaba[n]));
    return names;
}

}  // namespace clockexpect
