#pragma once
// What the clock says and speaks, as the tests of both hosts expect it: the console's
// start-up text, and the clips the speech engine plays for a text.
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

// The clip names the speech engine plays for a text, in order.
inline std::vector<std::string> clips_of(const std::string& text) {
    std::vector<char> simple(TXT_MAXLEN), phonetic(TXT_MAXLEN);
    faseMonolitera(text.c_str(), simple.data());
    faseBilitera(simple.data(), phonetic.data());
    std::vector<std::string> names;
    const char* tp = phonetic.data();
    for (;;) {
        syllableId_t id = SILABA_NINGUNA;
        tp = getSyllableId(tp, &id);
        if (!tp) break;
        if (id != SILABA_NINGUNA) names.push_back(board::clipset_syllable_name(id));
    }
    return names;
}

}  // namespace clockexpect
