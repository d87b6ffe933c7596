// Times as users write them: a decimal number and a unit, converted exactly to board cycles.
#include <cinttypes>
#include <cstdio>

#include "session.h"

namespace sim {

using board::MCLK_HZ;

// Reads digits, an optional fraction and a unit, using whole-number arithmetic throughout. out is
// written only on success.
bool time_parse(const std::string& text, cycles_t& out, std::string& error) {
    size_t i = 0;
    unsigned __int128 whole = 0, frac = 0, frac_div = 1;
    bool digits = false;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        whole = whole * 10 + static_cast<unsigned>(text[i] - '0');
        digits = true;
        // Checked at each digit, so whole stays below 2^64 and the 128-bit product with per
        // further down cannot overflow.
        if (whole > UINT64_MAX) {
            error = "time " + text + " is too large";
            return false;
        }
        ++i;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        bool frac_digits = false;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            // Digits past a picosecond cannot change the cycle count's rounding in practice.
            if (frac_div < 1000000000000ull) {
                frac = frac * 10 + static_cast<unsigned>(text[i] - '0');
                frac_div *= 10;
            }
            frac_digits = true;
            ++i;
        }
        // A point needs digits on both sides: "1." is refused here, and ".5s" because no whole
        // digit was seen.
        if (!frac_digits) digits = false;
    }
    if (!digits) {
        error = text.empty() ? std::string("a time is missing (a number with ms, s, m, h or d)")
                             : "'" + text + "' is not a time (a number with ms, s, m, h or d, such as 1.5s)";
        return false;
    }
    const std::string unit = text.substr(i);
    uint64_t per = 0;
    if (unit == "ms") per = MCLK_HZ / 1000;
    else if (unit == "s") per = MCLK_HZ;
    else if (unit == "m") per = 60 * MCLK_HZ;
    else if (unit == "h") per = 3600 * MCLK_HZ;
    else if (unit == "d") per = 86400 * MCLK_HZ;
    else {
        error = unit.empty() ? "time " + text + " needs a unit (ms, s, m, h or d)"
                             : "time " + text + ": unknown unit '" + unit + "' (ms, s, m, h or d)";
        return false;
    }
    // Adding half the divisor rounds the fraction to the nearest cycle. "1.5s" gives whole 1, frac
    // 5 and frac_div 10: one second's cycles plus half as many.
    const unsigned __int128 cycles = whole * per + (frac * per + frac_div / 2) / frac_div;
    // NEVER means no limit, so a time that reaches it is refused.
    if (cycles >= board::NEVER) {
        error = "time " + text + " is too large";
        return false;
    }
    out = static_cast<cycles_t>(cycles);
    return true;
}

std::string time_format(cycles_t t) {
    char buf[48];
    // The rest is cut to microseconds, not rounded. The zero padding keeps 5 microseconds as
    // ".000005" instead of ".5".
    std::snprintf(buf, sizeof buf, "%" PRIu64 ".%06" PRIu64, t / MCLK_HZ, (t % MCLK_HZ) / (MCLK_HZ / 1000000));
    return buf;
}

}  // namespace sim
