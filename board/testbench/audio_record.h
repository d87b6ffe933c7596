#pragma once
// What the speaker gets: every frame the codec passes on, at its board time, after its
// volume, mute and DAC power; silence frames while the interface runs with nothing to send
// are included, so the sound keeps its timing. A test-bench observer: connect it to the
// codec's speaker output; it changes nothing on the board.
//
// Underruns: a frame that finds the FIFO short between two frames that were fed, less than
// PLAYBACK_GAP apart, is a stall inside one playback; each such stretch counts once. A
// longer silence ends one playback and the next frame fed starts another, so pauses between
// phrases are not underruns. (Whether a stall fell inside a clip, where a listener hears it,
// or between two clips of a phrase, the transcript tells: transcript_t::starvations().)
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/signals.h"

namespace board {

class audio_record_t : public frame_sink_t {
public:
    static constexpr cycles_t PLAYBACK_GAP = ms_to_cycles(50);
    static constexpr unsigned DEFAULT_RATE = 31250;

    // Asked for every frame due before any answer below.
    void connect_source(frame_source_t* source) { source_ = source; }
    // Empties the recording; the listeners stay.
    void reset();

    void frame(const audio_frame_t& f) override;
    void idle_frames(cycles_t first, uint64_t count, cycles_t period) override;

    const std::vector<int16_t>& samples() const;   // interleaved L R
    cycles_t start_time() const;                    // of the first frame (0 if none)
    uint64_t frames() const;                        // sent so far, recorded or not
    // The recording of samples() (and so write_wav) can be switched off for long runs: the
    // rest of this face keeps working and memory stays flat. Idle frames are kept as a count
    // until a sound follows them or samples() is asked for, so a quiet board costs no memory.
    void set_recording(bool on) { recording_ = on; }
    uint64_t underruns() const;
    cycles_t last_sound_time() const;               // of the last frame not silent (0 if none)
    // Frames a second at the first frame's period (DEFAULT_RATE before any frame).
    unsigned rate() const;
    bool write_wav(const std::string& path, std::string& error) const;
    // Every frame, idle ones included, as it is taken in.
    void on_frame(std::function<void(int16_t l, int16_t r, cycles_t time)> fn) {
        sync();
        listeners_.push_back(std::move(fn));
    }

private:
    void emit(int16_t l, int16_t r, cycles_t time);
    void sync() const { if (source_) source_->sync(); }
    void flush_idle() const;

    frame_source_t* source_ = nullptr;
    bool recording_ = true;
    mutable std::vector<int16_t> samples_;
    mutable uint64_t pending_idle_ = 0;   // silent frames not yet written into samples_
    uint64_t frames_total_ = 0;
    bool started_ = false;
    cycles_t start_ = 0;
    cycles_t first_period_ = 0;
    cycles_t last_sound_ = 0;
    uint64_t underruns_ = 0;
    uint64_t starved_run_ = 0;
    bool have_fed_ = false;
    cycles_t last_fed_time_ = 0;
    std::vector<std::function<void(int16_t, int16_t, cycles_t)>> listeners_;
};

}  // namespace board
