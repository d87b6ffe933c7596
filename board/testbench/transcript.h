#pragma once
// The transcript: the clips of the loaded set recognised in the frames the IIS interface
// sent (before the codec's volume, so volume and mute do not hide a clip). A test-bench
// observer: connect it to the interface's serial output; it changes nothing on the board.
//
// The fed frames are parsed into clips left to right: at each position, the clips whose first
// frames hash alike are compared in full and the longest that matches wins; where none does,
// the parse moves on by one frame. A clip never spans the gap between two playbacks (fed
// frames more than PLAYBACK_GAP apart). Clips of pure digital silence whose lengths added up
// to another's could not be told apart; the clip set's pause lengths (22, 190, 260 ms) avoid
// that.
//
// Starvation: a recognised clip whose frames did not leave back to back (the FIFO ran dry
// while the clip still had frames to send) is a stall a listener hears; starvations() counts
// such clips. Stalls between two clips of one phrase are not starvation.
//
// Memory: the frames are kept (fed()) unless set_keep_frames(false); then only the frames the
// parse may still need stay, and a run of any length costs the same.
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/clock.h"
#include "core/ram.h"
#include "core/signals.h"
#include "testbench/clipset.h"

namespace board {

struct transcript_entry_t {
    cycles_t time;     // board time of the clip's first frame
    unsigned id;       // syllable id, or sound index for the chronometer sounds
    std::string name;  // "ka", "espacio", "silbato"...
    cycles_t end = 0;  // board time just after its last frame
};

class transcript_t : public frame_sink_t {
public:
    static constexpr cycles_t PLAYBACK_GAP = ms_to_cycles(50);

    // Clips found in RAM rather than in the set's image are read from `ram`.
    explicit transcript_t(const board_ram_t& ram) : ram_(ram) {}
    void connect_source(frame_source_t* source) { source_ = source; }
    // Forgets the frames and the clips recognised; the clip set and the listeners stay.
    void reset();

    void frames(const audio_frame_t* f, size_t n) override;
    void idle_frames(cycles_t, uint64_t, cycles_t) override {}
    // Kept frames are parsed only when asked; otherwise a parse comes after so many frames.
    uint64_t max_batch() const override;

    void set_clipset(const clipset_t& set);
    void set_keep_frames(bool keep);
    // Every clip recognised so far (the last ones may still be provisional while a longer
    // clip can match). With set_keep_entries(false) only those not yet handed to on_entry.
    std::vector<transcript_entry_t> entries() const;
    void set_keep_entries(bool keep) { keep_entries_ = keep; }
    // The clips recognised so far that are not final yet (not handed to on_entry yet): a
    // listener that keeps what on_entry hands it has the whole transcript with these. Asking
    // parses what has come: clips that turn final on the way go to on_entry first.
    std::vector<transcript_entry_t> provisional() const;
    // The board stops sending (a reset): the clips recognised so far are final, and the
    // provisional ones go to on_entry now.
    void settle();
    // Each clip once it is final.
    void on_entry(std::function<void(const transcript_entry_t&)> fn) { listeners_.push_back(std::move(fn)); }
    // Recognised clips during which the FIFO ran dry.
    uint64_t starvations() const;
    // The frames fed to the IIS as it sent them, packed L | R << 16 (kept frames only).
    const std::vector<uint32_t>& fed() const;

private:
    struct clip_t {
        unsigned id;
        std::string name;
        std::vector<uint32_t> frames;
    };
    struct run_t {              // fed frames evenly spaced in time
        uint64_t first;         // absolute index of the run's first frame
        cycles_t time;
        cycles_t period;
        uint64_t count;
    };
    static constexpr unsigned KEY_FRAMES = 8;
    static uint64_t key_of(const uint32_t* frames);
    void take(const audio_frame_t& f);
    void sync() const { if (source_) source_->sync(); }
    cycles_t fed_time(uint64_t index) const;
    cycles_t fed_end(uint64_t index) const;  // just after the frame
    uint64_t playback_end(uint64_t index) const;
    const uint32_t* frame_at(uint64_t index) const { return fed_.data() + (index - base_); }
    void commit(const transcript_entry_t& e, uint64_t end) const;
    void drop_parsed() const;
    // Parses what has come so far; commits what is final and returns what is provisional.
    std::vector<transcript_entry_t> parse() const;

    const board_ram_t& ram_;
    frame_source_t* source_ = nullptr;
    bool keep_frames_ = true;
    bool keep_entries_ = true;
    bool have_fed_ = false;
    cycles_t last_fed_time_ = 0;
    // Fed frames from absolute index base_ on; their timing as runs; playback starts.
    mutable std::vector<uint32_t> fed_;
    mutable uint64_t base_ = 0;
    uint64_t total_ = 0;
    mutable std::vector<run_t> runs_;
    mutable std::vector<uint64_t> playback_starts_;

    std::vector<clip_t> clips_;
    std::unordered_map<uint64_t, std::vector<size_t>> index_;
    std::vector<size_t> short_clips_;          // fewer frames than KEY_FRAMES
    // The part of the transcript that no later frame can change.
    mutable std::vector<transcript_entry_t> committed_;
    mutable uint64_t parse_pos_ = 0;
    mutable uint64_t starvations_ = 0;
    std::vector<std::function<void(const transcript_entry_t&)>> listeners_;
};

}  // namespace board
