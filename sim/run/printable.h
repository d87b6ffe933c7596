#pragma once
// Text from the user's files and arguments, made safe to show in a one-line message.
#include <string>

namespace sim {

// Valid UTF-8 passes as it is (file names, Spanish words); control characters (C0, DEL and
// C1, which a terminal would obey), and bytes that are not UTF-8, become \xNN.
std::string printable(const std::string& text);

}  // namespace sim
