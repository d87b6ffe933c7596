/*
 * Collects press changes in the order they are reported and turns them into scenario text on
 * request. Times stay whole cycle counts until they are printed as exact decimals, so no rounding
 * enters the replay. A press and its release share one line when nothing came between them.
 */
#include "run/record.h"

#include "run/outputs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace sim {

using board::MCLK_HZ;

// At 64 MHz, 96000000 cycles give 1 and a rest of 32000000; the rest times ten holds 5 seconds'
// worth, so the result is "1.5s".
std::string time_exact(cycles_t t) {
    std::string s = std::to_string(t / MCLK_HZ);
    cycles_t rest = t % MCLK_HZ;
    if (rest) {
        s += '.';
        // 64 MHz is 2^12 * 5^6: twelve decimals always end the fraction.
        while (rest) {
            rest *= 10;
            s += static_cast<char>('0' + rest / MCLK_HZ);
            rest %= MCLK_HZ;
        }
    }
    return s + "s";
}

void press_recorder_t::change(int target, bool down, cycles_t time) {
    // Keeps targets without a name out of the scenario lines.
    if (target < 0 || target >= PRESS_TARGETS) return;
    changes_.push_back({target, down, time});
}

std::string press_recorder_t::scenario(cycles_t end, const std::string& note, const std::string& replay_args) const {
    std::string out = "# Recorded by torivel-sim --record: the presses made in the window, in board time.\n";
    if (!note.empty()) out += "# " + note + "\n";
    out += "# Replay: torivel-sim --headless " + (replay_args.empty() ? "" : replay_args + " ") + "FILE\n";
    if (!rtc_.empty()) out += "rtc " + rtc_ + "            # --rtc: right after the start-up's own setting\n";
    // Marks releases already told by a hold line, so the loop does not write them again as "up".
    std::vector<bool> written(changes_.size(), false);
    for (size_t i = 0; i < changes_.size(); ++i) {
        if (written[i]) continue;
        const change_t& c = changes_[i];
        const std::string name = press_name(c.target);
        if (!c.down) {
            out += "at " + time_exact(c.time) + " " + name + " up\n";
            continue;
        }
        // Its release, and whether anything else happens while it is held.
        size_t up = i + 1;
        while (up < changes_.size() && !(changes_[up].target == c.target && !changes_[up].down)) ++up;
        // A hold needs the release to be the very next change and strictly later. A press never
        // released, or released in the same cycle, gets a "down" line instead.
        const bool alone = up == i + 1 && up < changes_.size() && changes_[up].time > c.time;
        if (alone) {
            out += "at " + time_exact(c.time) + " " + name + " hold " + time_exact(changes_[up].time - c.time) + "\n";
            written[up] = true;
        } else {
            out += "at " + time_exact(c.time) + " " + name + " down\n";
        }
    }
    return out + "end " + time_exact(end) + "\n";
}

bool press_recorder_t::write(const std::string& path, cycles_t end, const std::string& note,
                             const std::string& replay_args, std::string& error) const {
    return write_text(path, scenario(end, note, replay_args), error);
}

}  // namespace sim
