#pragma once
// Board-time to wall-time ratios: 1 is real time, 2 twice as fast, 0.25 a quarter; SPEED_MAX
// is "as fast as the board runs" (no pacing at all).
#include <string>

namespace sim {

constexpr double SPEED_MAX = 0;

// "max" or a positive number ("1", "0.25", "60"). error says what is wrong.
bool speed_parse(const std::string& text, double& out, std::string& error);
// "max", "1x", "1/4x", "2.5x".
std::string speed_text(double speed);

}  // namespace sim
