#pragma once
// The speaker's frames streamed to a sound file as they come, so a recording of any length
// costs no memory: a test-bench observer, connected to the codec's speaker output.
//
// The file starts at board time 0: the silence before the first frame (the interface starts
// about 0.75 s after reset) is written too, so a time in the file is the board time of the
// transcript and the console. The format follows the extension (none: WAV): .wav (RIFF WAVE, which holds
// 4 GiB: about 9 h 32 min; a longer recording stops there with an error), .w64 (Sony Wave64),
// .flac (lossless, compressed) and .rf64 for longer ones. All 16-bit stereo at the frame rate.
#include <cstdint>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/signals.h"

struct sf_private_tag;

namespace board {

class audio_file_t : public frame_sink_t {
public:
    static constexpr unsigned RATE = 31250;
    // Frames a RIFF WAVE file can count (its sizes are 32-bit), and the board time they last.
    static constexpr uint64_t WAV_MAX_FRAMES = (0xFFFFFFFFull - 44) / 4;
    static constexpr cycles_t WAV_MAX_DURATION = WAV_MAX_FRAMES * (MCLK_HZ / RATE);
    // False (error says why and what to use) when a run ending at `end` cannot fit the file.
    static bool fits(const std::string& path, cycles_t end, std::string& error);

    audio_file_t() = default;
    ~audio_file_t();
    audio_file_t(const audio_file_t&) = delete;
    audio_file_t& operator=(const audio_file_t&) = delete;

    // Whether the extension names a format this can write (error says which can).
    static bool format_known(const std::string& path, std::string& error);
    bool open(const std::string& path, std::string& error);
    // Pads the file with silence up to board time `end`, then completes it (sizes in the
    // header). False when a write failed on the way (error says why).
    bool close(cycles_t end, std::string& error);
    bool is_open() const { return file_ != nullptr; }
    uint64_t frames_written() const { return written_; }

    void frame(const audio_frame_t& f) override;
    void idle_frames(cycles_t first, uint64_t count, cycles_t period) override;

private:
    void silence_until(cycles_t t);
    void put(int16_t l, int16_t r);
    void flush();

    sf_private_tag* file_ = nullptr;
    std::string path_;
    std::string error_;              // the first write error
    uint64_t written_ = 0;
    uint64_t max_frames_ = UINT64_MAX;           // frames in the file, the silence before the first included
    cycles_t period_ = MCLK_HZ / RATE;
    std::vector<int16_t> buffer_;    // frames not yet handed to the file
};

}  // namespace board
