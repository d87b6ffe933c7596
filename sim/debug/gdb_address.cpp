#include "debug/gdb_address.h"

namespace sim {

bool gdb_listen_parse(const std::string& text, std::string& host, uint16_t& port, std::string& error) {
    std::string port_part = text;
    host = "127.0.0.1";
    // The last colon is the one that splits, so [::1]:3333 gives the host ::1, without its
    // brackets, and the port 3333.
    const size_t colon = text.rfind(':');
    if (colon != std::string::npos) {
        host = text.substr(0, colon);
        port_part = text.substr(colon + 1);
        if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
        if (host.empty()) {
            error = "--gdb " + text + ": no host before the port (give PORT, or HOST:PORT)";
            return false;
        }
    }
    // The checks for digits and length come first, so stoul cannot throw.
    if (port_part.empty() || port_part.size() > 5 || port_part.find_first_not_of("0123456789") != std::string::npos ||
        std::stoul(port_part) > 65535) {
        error = "--gdb " + text + ": '" + port_part + "' is not a port (0 to 65535; 0 picks a free one)";
        return false;
    }
    port = static_cast<uint16_t>(std::stoul(port_part));
    return true;
}

}  // namespace sim
