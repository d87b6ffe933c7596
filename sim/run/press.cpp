/*
 * Names press targets, testing the two push-buttons before the range check, which would reject
 * them.
 */
#include "run/press.h"

namespace sim {

std::string press_name(int target) {
    if (target == PRESS_BUTTON_LEFT) return "button left";
    if (target == PRESS_BUTTON_RIGHT) return "button right";
    if (target < 0 || target >= PRESS_KEYS) return "";
    // Target 14 becomes 'A' + 4, key E.
    return std::string("key ") + static_cast<char>(target < 10 ? '0' + target : 'A' + target - 10);
}

}  // namespace sim
