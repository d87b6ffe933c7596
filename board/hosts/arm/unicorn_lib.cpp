/*
 * Opens the Unicorn library at run time and fills a table of function pointers from it, so the
 * program has no link-time need for it. The first call to unicorn_lib_load() does the work, and
 * later calls get the same table or the same error.
 */
#include "hosts/arm/unicorn_lib.h"

#include <dlfcn.h>

#include <mutex>

namespace board {

namespace {

// The library by its soname: what the runtime package installs (libunicorn2), not the
// development link.
constexpr const char* UNICORN_SONAME = "libunicorn.so.2";

template <typename F>
bool take(void* handle, const char* name, F& fn, std::string& error) {
    // F is deduced from the table's field, so each symbol takes the type declared there.
    fn = reinterpret_cast<F>(dlsym(handle, name));
    if (!fn) error = std::string(UNICORN_SONAME) + " has no " + name;
    return fn != nullptr;
}

bool load(unicorn_lib_t& lib, std::string& error) {
    void* handle = dlopen(UNICORN_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* e = dlerror();
        error = std::string("cannot load Unicorn: ") + (e ? e : UNICORN_SONAME);
        return false;
    }
    // Kept loaded for the life of the process: cores close, the library stays.
    return take(handle, "uc_open", lib.open, error) && take(handle, "uc_close", lib.close, error) &&
           take(handle, "uc_strerror", lib.strerror, error) && take(handle, "uc_ctl", lib.ctl, error) &&
           take(handle, "uc_mem_map_ptr", lib.mem_map_ptr, error) &&
           take(handle, "uc_mem_protect", lib.mem_protect, error) && take(handle, "uc_mmio_map", lib.mmio_map, error) &&
           take(handle, "uc_reg_read", lib.reg_read, error) && take(handle, "uc_reg_write", lib.reg_write, error) &&
           take(handle, "uc_hook_add", lib.hook_add, error) && take(handle, "uc_hook_del", lib.hook_del, error) &&
           take(handle, "uc_emu_start", lib.emu_start, error) && take(handle, "uc_emu_stop", lib.emu_stop, error);
}

}  // namespace

const unicorn_lib_t* unicorn_lib_load(std::string& error) {
    static std::once_flag once;
    static unicorn_lib_t lib{};
    static bool ok = false;
    static std::string why;
    // Threads arriving together wait here for the one load. A failed load is remembered, not tried
    // again, and its partly filled table is never handed out.
    std::call_once(once, [] { ok = load(lib, why); });
    if (!ok) error = why;
    return ok ? &lib : nullptr;
}

}  // namespace board
