#pragma once
// What the speaker gets: every frame that leaves the IIS FIFO, at its board time, after the
// codec's volume, mute and DAC power; silence frames while the interface runs with nothing
// to send are included, so the sound keeps its timing.
//
// Underruns: a frame that finds the FIFO short between two frames that were fed, less than
// PLAYBACK_GAP apart, is a stall inside one playback (a listener hears a click or a stutter);
// each such stretch counts once. A longer silence ends one playback and the next frame fed
// starts another, so pauses between phrases are not underruns.
//
// Transcript: the frames fed to the IIS (before the codec's volume, so volume and mute do not
// hide a clip) are parsed into clips of the loaded set, left to right: at each position, the
// clips whose first frames hash alike are compared in full and the longest that matches wins;
// where none does, the parse moves on by one frame. A clip never spans the gap between two
// playbacks. Clips of pure digital silence whose lengths added up to another's could not be
// told apart; the clip set's pause lengths (60, 190, 260 ms) avoid that.
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "clipset.h"
#include "clock.h"

namespace board {

class board_t;

struct transcript_entry_t {
    cycles_t time;     // board time of the clip's first frame
    unsigned id;       // syllable id, or sound index for the chronometer sounds
    std::string name;  // "ka", "espacio", "silbato"...
};

class audio_sink_t {
public:
    static constexpr cycles_t PLAYBACK_GAP = ms_to_cycles(50);
    static constexpr unsigned DEFAULT_RATE = 31250;

    explicit audio_sink_t(board_t& b);
    // Empties the recording; the clip set and the listeners stay.
    void reset();

    // From the IIS model: one frame (fed: it came from the FIFO; otherwise the FIFO was short
    // and it went out silent), or a run of silent frames of an idle interface.
    void frame(int16_t l, int16_t r, cycles_t time, cycles_t period, bool fed);
    void idle_frames(cycles_t first, uint64_t count, cycles_t period);

    // Test-bench face. Each call first brings the interface up to the current board time.
    const std::vector<int16_t>& samples() const;   // interleaved L R
    cycles_t start_time() const;                    // of the first frame (0 if none)
    uint64_t frames() const;                        // sent so far, recorded or not
    // The recording of samples() (and so write_wav) can be switched off for long runs that
    // need only the transcript: the rest of this face keeps working. Idle frames are kept as
    // a count until a sound follows them or samples() is asked for, so a quiet board costs
    // no memory either way.
    void set_recording(bool on) { recording_ = on; }
    uint64_t underruns() const;
    cycles_t last_sound_time() const;               // of the last frame not silent (0 if none)
    bool write_wav(const std::string& path, std::string& error) const;
    void set_clipset(const clipset_t& set);
    std::vector<transcript_entry_t> transcript() const;
    // Live sound: every frame, idle ones included, as it leaves (while a listener is set the
    // interface schedules every frame instead of deriving idle ones later).
    void on_frame(std::function<void(int16_t l, int16_t r, cycles_t time)> fn) {
        board_sync();  // the frames due so far are not live any more
        listeners_.push_back(std::move(fn));
        board_sync();
    }
    bool live() const { return !listeners_.empty(); }

    // The frames fed to the IIS as it sent them (before the codec), packed L | R << 16.
    const std::vector<uint32_t>& fed() const;

private:
    struct clip_t {
        unsigned id;
        std::string name;
        std::vector<uint32_t> frames;
    };
    struct run_t {              // fed frames evenly spaced in time
        uint64_t first;
        cycles_t time;
        cycles_t period;
        uint64_t count;
    };
    static constexpr unsigned KEY_FRAMES = 8;
    static uint64_t key_of(const uint32_t* frames);
    cycles_t fed_time(uint64_t index) const;
    uint64_t playback_end(uint64_t index) const;
    void emit(int16_t l, int16_t r, cycles_t time);
    void board_sync() const;

    void flush_idle() const;

    board_t& board_;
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
    std::vector<uint32_t> fed_;
    std::vector<run_t> runs_;
    std::vector<uint64_t> playback_starts_;   // fed index where each playback begins
    std::vector<std::function<void(int16_t, int16_t, cycles_t)>> listeners_;

    std::vector<clip_t> clips_;
    std::unordered_map<uint64_t, std::vector<size_t>> index_;
    std::vector<size_t> short_clips_;          // fewer frames than KEY_FRAMES
    // The part of the transcript that no later frame can change.
    mutable std::vector<transcript_entry_t> committed_;
    mutable uint64_t parse_pos_ = 0;
};

}  // namespace board
