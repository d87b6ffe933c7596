/*
 * Opens the two SDL libraries at run time and fills one process-wide table of function pointers
 * from the header's name lists. The first sdl_lib_load() does the work and later calls repeat its
 * outcome, so a failed load is not tried again. sdl_lib() hands the table out unchecked.
 */
#include "window/sdl_lib.h"

#include <dlfcn.h>

#include <mutex>

namespace sim {

namespace {

constexpr const char* SDL_SONAME = "libSDL2-2.0.so.0";
constexpr const char* SDL_TTF_SONAME = "libSDL2_ttf-2.0.so.0";

sdl_lib_t g_lib;
bool g_loaded = false;
std::string g_error;

void* open_lib(const char* soname, std::string& error) {
    // Kept loaded for the life of the process: windows close, the libraries stay.
    void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* e = dlerror();
        error = std::string("cannot load ") + (e ? e : soname);
    }
    return handle;
}

template <typename F>
bool take(void* handle, const char* soname, const char* name, F& fn, std::string& error) {
    fn = reinterpret_cast<F>(dlsym(handle, name));
    // Only the first missing name is reported, and the caller's error must be empty for that.
    if (!fn && error.empty()) error = std::string(soname) + " has no " + name;
    return fn != nullptr;
}

bool load(sdl_lib_t& lib, std::string& error) {
    void* sdl = open_lib(SDL_SONAME, error);
    if (!sdl) return false;
    void* ttf = open_lib(SDL_TTF_SONAME, error);
    if (!ttf) return false;
    bool ok = true;
// &= does not short-circuit, so the other names are still looked up after a miss.
#define SDL_LIB_TAKE(name) ok &= take(sdl, SDL_SONAME, #name, lib.name, error);
    SDL_LIB_FUNCTIONS(SDL_LIB_TAKE)
#undef SDL_LIB_TAKE
#define SDL_LIB_TAKE_TTF(name) ok &= take(ttf, SDL_TTF_SONAME, #name, lib.name, error);
    SDL_LIB_TTF_FUNCTIONS(SDL_LIB_TAKE_TTF)
#undef SDL_LIB_TAKE_TTF
    return ok;
}

}  // namespace

bool sdl_lib_load(std::string& error) {
    static std::once_flag once;
    std::call_once(once, [] { g_loaded = load(g_lib, g_error); });
    if (!g_loaded) error = g_error;
    return g_loaded;
}

bool sdl_lib_loaded() { return g_loaded; }

const sdl_lib_t& sdl_lib() { return g_lib; }

}  // namespace sim
