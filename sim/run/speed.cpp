/*
 * Turns a speed given as text into a ratio and back, refusing numbers that cannot serve as a pace.
 */
#include "run/speed.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace sim {

namespace {
constexpr double SPEED_HIGHEST = 1e6;  // past this, pacing means nothing: use max
}

bool speed_parse(const std::string& text, double& out, std::string& error) {
    if (text == "max") {
        out = SPEED_MAX;
        return true;
    }
    const char* s = text.c_str();
    char* end = nullptr;
    // strtod() would also take leading blanks, a sign, "inf" or "nan"; the first character rules
    // these out. The end check refuses "2x", and isfinite() an overflow such as 1e999.
    const bool plain = !text.empty() && ((text[0] >= '0' && text[0] <= '9') || text[0] == '.');
    const double v = plain ? std::strtod(s, &end) : 0;
    if (!plain || end != s + text.size() || !std::isfinite(v)) {
        error = "speed '" + text + "' is not a number or max (1 is real time, 2 twice as fast, 0.5 half)";
        return false;
    }
    // SPEED_MAX is 0, so a zero let through would mean max.
    if (v <= 0) {
        error = "speed " + text + " would stop the clock: give a ratio above 0, or max";
        return false;
    }
    if (v > SPEED_HIGHEST) {
        error = "speed " + text + " is more than a million times real time: give max for as fast as possible";
        return false;
    }
    out = v;
    return true;
}

std::string speed_text(double speed) {
    if (speed == SPEED_MAX) return "max";
    char buf[48];
    const double inverse = 1 / speed;
    // The tolerance absorbs the division's rounding: 0.25 gives 4 and prints as 1/4x, while 0.3
    // gives 3.33 and prints as 0.3x.
    if (speed < 1 && std::fabs(inverse - std::round(inverse)) < 1e-9)
        std::snprintf(buf, sizeof buf, "1/%.0fx", inverse);
    else
        std::snprintf(buf, sizeof buf, "%gx", speed);
    return buf;
}

}  // namespace sim
