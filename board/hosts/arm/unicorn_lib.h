#pragma once
// Debian's libunicorn, opened on the first use of the Unicorn core rather than with the
// program: the library carries every architecture Unicorn emulates, and loading it at start
// cost every run some 7 ms, the PC build's included, that only a run on Unicorn needs.
// The core reaches the library through this table only.
#include <unicorn/unicorn.h>

#include <string>

namespace board {

struct unicorn_lib_t {
    decltype(&::uc_open) open;
    decltype(&::uc_close) close;
    decltype(&::uc_strerror) strerror;
    decltype(&::uc_ctl) ctl;
    decltype(&::uc_mem_map_ptr) mem_map_ptr;
    decltype(&::uc_mem_protect) mem_protect;
    decltype(&::uc_mmio_map) mmio_map;
    decltype(&::uc_reg_read) reg_read;
    decltype(&::uc_reg_write) reg_write;
    decltype(&::uc_hook_add) hook_add;
    decltype(&::uc_hook_del) hook_del;
    decltype(&::uc_emu_start) emu_start;
    decltype(&::uc_emu_stop) emu_stop;
};

// The library's functions, loaded once a process; nullptr, with what failed in error, when
// the library or one of them is missing.
const unicorn_lib_t* unicorn_lib_load(std::string& error);

}  // namespace board
