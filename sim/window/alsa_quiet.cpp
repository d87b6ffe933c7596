#include "window/alsa_quiet.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>

namespace sim {

namespace {
void on_alsa_error(const char*, int, const char*, int, const char*, ...) {}
}  // namespace

// libasound is opened as SDL2 opens it, with the window: not linked, so a headless run never
// maps it. Without it there is nothing to quieten.
void alsa_quiet() {
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!alsa) {
        dlerror();
        return;
    }
    using set_handler_t = int (*)(snd_lib_error_handler_t);
    auto set_handler = reinterpret_cast<set_handler_t>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (set_handler) set_handler(&on_alsa_error);
}

}  // namespace sim
