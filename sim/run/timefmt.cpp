// Times as users write them: a decimal number and a unit, or several parts from the largest
// unit down (1h30m), converted exactly to board cycles; and board times printed the same way.
#include <cinttypes>
#include <cstdio>

#include "run/timefmt.h"

namespace sim {

using board::MCLK_HZ;

namespace {

typedef unsigned __int128 u128_t;

const char* const UNITS_HINT = "a number with ms, s, m, h or d";

// Cycles per unit, 0 for a word that is no unit. Larger units have larger ranks.
uint64_t unit_cycles(const std::string& unit, int& rank) {
    struct unit_t {
        const char* name;
        uint64_t cycles;
    } const units[] = {{"ms", MCLK_HZ / 1000}, {"s", MCLK_HZ}, {"m", 60 * MCLK_HZ}, {"h", 3600 * MCLK_HZ},
                       {"d", 86400 * MCLK_HZ}};
    for (int i = 0; i < 5; ++i)
        if (unit == units[i].name) {
            rank = i;
            return units[i].cycles;
        }
    return 0;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The digits of `value / unit` after the point, trailing zeros dropped ("" when whole).
std::string fraction_digits(u128_t value, u128_t unit, int digits) {
    std::string out;
    u128_t rest = value % unit;
    for (int i = 0; i < digits && rest != 0; ++i) {
        rest *= 10;
        out += static_cast<char>('0' + static_cast<int>(rest / unit));
        rest %= unit;
    }
    return out.empty() ? out : "." + out;
}

}  // namespace

bool time_parse(const std::string& text, cycles_t& out, std::string& error) {
    if (text.empty()) {
        error = std::string("a time is missing (") + UNITS_HINT + ")";
        return false;
    }
    const std::string not_a_time = "'" + text + "' is not a time (" + UNITS_HINT + ", such as 1.5s or 1h30m)";
    u128_t total = 0;
    int last_rank = 5;
    bool had_fraction = false;
    size_t i = 0;
    while (i < text.size()) {
        if (!is_digit(text[i])) {
            error = i == 0 ? not_a_time : "time " + text + ": write its parts without spaces, largest first (1h30m)";
            return false;
        }
        if (had_fraction) {
            error = "time " + text + ": only the last part can have a fraction (1h30.5m, not 1.5h30m)";
            return false;
        }
        u128_t whole = 0, frac = 0, frac_div = 1;
        while (i < text.size() && is_digit(text[i])) {
            whole = whole * 10 + static_cast<unsigned>(text[i] - '0');
            if (whole > UINT64_MAX) {
                error = "time " + text + " is too large";
                return false;
            }
            ++i;
        }
        if (i < text.size() && text[i] == '.') {
            ++i;
            bool frac_digits = false;
            while (i < text.size() && is_digit(text[i])) {
                // Digits past a picosecond cannot change the cycle count's rounding in practice.
                if (frac_div < 1000000000000ull) {
                    frac = frac * 10 + static_cast<unsigned>(text[i] - '0');
                    frac_div *= 10;
                }
                frac_digits = true;
                ++i;
            }
            if (!frac_digits) {
                error = not_a_time;
                return false;
            }
            had_fraction = true;
        }
        const size_t unit_start = i;
        while (i < text.size() && is_letter(text[i])) ++i;
        const std::string unit = text.substr(unit_start, i - unit_start);
        int rank = 0;
        const uint64_t per = unit_cycles(unit, rank);
        if (per == 0) {
            const std::string rest = text.substr(unit_start);
            error = rest.empty() ? "time " + text + " needs a unit (ms, s, m, h or d)"
                                 : "time " + text + ": unknown unit '" + rest + "' (ms, s, m, h or d)";
            return false;
        }
        if (rank >= last_rank) {
            error = "time " + text + ": its parts go from the largest unit to the smallest, each once (1h30m)";
            return false;
        }
        last_rank = rank;
        total += whole * per + (frac * per + frac_div / 2) / frac_div;
        if (total >= board::NEVER) {
            error = "time " + text + " is too large";
            return false;
        }
    }
    out = static_cast<cycles_t>(total);
    return true;
}

std::string time_format(cycles_t t) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%" PRIu64 ".%06" PRIu64, t / MCLK_HZ, (t % MCLK_HZ) / (MCLK_HZ / 1000000));
    return buf;
}

std::string time_text(cycles_t t) {
    // To the nearest microsecond: finer than anything a person reads, and a run that
    // stops a few cycles past a whole second still reads as that second.
    const uint64_t us = t / 64 + (t % 64 >= 32 ? 1 : 0);
    static_assert(MCLK_HZ == 64000000, "64 cycles a microsecond");
    if (us == 0) return "0 s";
    if (us < 1000000) return std::to_string(us / 1000) + fraction_digits(us, 1000, 3) + " ms";
    const uint64_t s = us / 1000000;
    const std::string frac = fraction_digits(us, 1000000, 6);
    if (s < 60) return std::to_string(s) + frac + " s";
    char buf[64];
    if (s >= 86400)
        std::snprintf(buf, sizeof buf, "%" PRIu64 "d %02" PRIu64 ":%02" PRIu64 ":%02" PRIu64, s / 86400, s / 3600 % 24,
                      s / 60 % 60, s % 60);
    else
        std::snprintf(buf, sizeof buf, "%02" PRIu64 ":%02" PRIu64 ":%02" PRIu64, s / 3600, s / 60 % 60, s % 60);
    return buf + frac;
}

}  // namespace sim
