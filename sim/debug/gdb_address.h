#pragma once
// Where the GDB server listens: --gdb's value.
#include <cstdint>
#include <string>

namespace sim {

// "PORT" (on 127.0.0.1, the loopback: nothing else can reach it) or "HOST:PORT" for another
// address, given explicitly ("[::1]:PORT" for IPv6). Port 0: any free one.
bool gdb_listen_parse(const std::string& text, std::string& host, uint16_t& port, std::string& error);

}  // namespace sim
