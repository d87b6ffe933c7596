#pragma once
// A function's name as its source spells it, from an ELF symbol: "_Z9decirHora10rtc_time_t"
// is "decirHora", "_ZL10pintaBarrahhh.constprop.0" is "pintaBarra [clone .constprop.0]".
// A name that is not mangled stays as it is.
#include <string>

namespace sim {

std::string function_name(const std::string& symbol);

}  // namespace sim
