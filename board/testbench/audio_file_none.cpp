// Sound files where libsndfile is missing (the page's build): none can be written, and the
// run says so before it starts.
#include "testbench/audio_file.h"

namespace board {

audio_file_t::~audio_file_t() = default;

bool audio_file_t::format_known(const std::string& path, std::string& error) {
    error = "cannot write " + path + ": this build has no libsndfile";
    return false;
}

bool audio_file_t::fits(const std::string&, cycles_t, std::string&) { return true; }

bool audio_file_t::open(const std::string& path, std::string& error) { return format_known(path, error); }

bool audio_file_t::close(cycles_t, std::string&) { return true; }

void audio_file_t::frame(const audio_frame_t&) {}

void audio_file_t::idle_frames(cycles_t, uint64_t, cycles_t) {}

}  // namespace board
