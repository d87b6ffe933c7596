#include "window/alsa_quiet.h"

#include <alsa/asoundlib.h>

namespace sim {

namespace {
void on_alsa_error(const char*, int, const char*, int, const char*, ...) {}
}  // namespace

void alsa_quiet() { snd_lib_error_set_handler(&on_alsa_error); }

}  // namespace sim
