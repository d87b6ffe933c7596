/*
 * Collects the speaker's frames in memory and keeps figures on them: start, count, last sound,
 * underruns and rate. frame() does the underrun accounting and passes the samples to emit(), which
 * stores them and calls the listeners; idle_frames() takes silence as a bare count when nobody
 * listens. The queries call sync() first, so that frames already due are counted in the answer.
 */
#include "testbench/audio_record.h"

#include <algorithm>
#include <cmath>

#if __has_include(<sndfile.h>)
#include <sndfile.h>
#define TORIVEL_HAVE_SNDFILE 1
#else
// Without the library only write_wav() changes: it fails with an error.
#define TORIVEL_HAVE_SNDFILE 0
#endif

namespace board {

// The source and the recording switch stay too. Clearing first_period_ lets the next frame set
// rate() anew.
void audio_record_t::reset() {
    samples_.clear();
    pending_idle_ = 0;
    frames_total_ = 0;
    started_ = false;
    start_ = 0;
    first_period_ = 0;
    last_sound_ = 0;
    underruns_ = 0;
    starved_run_ = 0;
    have_fed_ = false;
    last_fed_time_ = 0;
}

// Const because samples() needs it; the members it changes are mutable. Three pending frames
// become six zero samples.
void audio_record_t::flush_idle() const {
    if (pending_idle_ == 0) return;
    samples_.resize(samples_.size() + 2 * pending_idle_, 0);
    pending_idle_ = 0;
}

void audio_record_t::emit(int16_t l, int16_t r, cycles_t time) {
    if (!started_) {
        started_ = true;
        start_ = time;
    }
    ++frames_total_;
    if (recording_) {
        // Earlier silence has to go in before this frame, or the sound would move ahead of it.
        flush_idle();
        samples_.push_back(l);
        samples_.push_back(r);
    }
    if (l != 0 || r != 0) last_sound_ = time;
    for (auto& fn : listeners_) fn(l, r, time);
}

void audio_record_t::frame(const audio_frame_t& f) {
    if (first_period_ == 0) first_period_ = f.period;
    if (f.fed) {
        // Fed, three starved, then fed again within PLAYBACK_GAP of the last fed frame adds one
        // underrun, not three. Starvation before the first fed frame never counts.
        if (have_fed_ && starved_run_ > 0 && f.time - last_fed_time_ <= PLAYBACK_GAP) ++underruns_;
        starved_run_ = 0;
        have_fed_ = true;
        last_fed_time_ = f.time;
    } else {
        ++starved_run_;
    }
    emit(f.l, f.r, f.time);
}

void audio_record_t::idle_frames(cycles_t first, uint64_t count, cycles_t period) {
    if (count == 0) return;
    if (first_period_ == 0) first_period_ = period;
    starved_run_ += count;
    if (listeners_.empty()) {
        if (!started_) {
            started_ = true;
            start_ = first;
        }
        frames_total_ += count;
        if (recording_) pending_idle_ += count;
        return;
    }
    // Listeners need each frame at its own time: first 1000, count 3 and period 10 give 1000, 1010
    // and 1020.
    for (uint64_t i = 0; i < count; ++i) emit(0, 0, first + i * period);
}

const std::vector<int16_t>& audio_record_t::samples() const {
    // Comes before flush_idle(), as syncing may add idle frames.
    sync();
    flush_idle();
    return samples_;
}

uint64_t audio_record_t::frames() const {
    sync();
    return frames_total_;
}

cycles_t audio_record_t::start_time() const {
    sync();
    return start_;
}

uint64_t audio_record_t::underruns() const {
    sync();
    return underruns_;
}

cycles_t audio_record_t::last_sound_time() const {
    sync();
    return last_sound_;
}

unsigned audio_record_t::rate() const {
    sync();
    return first_period_ ? static_cast<unsigned>(std::lround(static_cast<double>(MCLK_HZ) /
                                                             static_cast<double>(first_period_)))
                         : DEFAULT_RATE;
}

bool audio_record_t::write_wav(const std::string& path, std::string& error) const {
    const std::vector<int16_t>& s = samples();
    const unsigned rate = this->rate();
#if TORIVEL_HAVE_SNDFILE
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) {
        error = "cannot write " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    const sf_count_t frames = static_cast<sf_count_t>(s.size() / 2);
    const sf_count_t written = frames ? sf_writef_short(f, s.data(), frames) : 0;
    // The error text is fetched before sf_close, after which f is no longer valid.
    std::string werr = written == frames ? "" : sf_strerror(f);
    if (sf_close(f) != 0 && werr.empty()) werr = "closing failed";
    if (!werr.empty()) {
        error = "cannot write " + path + ": " + werr;
        return false;
    }
    return true;
#else
    (void)s;
    (void)rate;
    error = "cannot write " + path + ": this build has no libsndfile";
    return false;
#endif
}

}  // namespace board
