/*
 * Records the frames an audio interface sends out, with their times, and reads them back later as
 * samples, a WAV file or a list of recognised clips. Fed frames go unscaled into fed_, while what
 * is heard passes through the gain and emit() into samples_ and on to the listeners. The getters
 * sync the interface before they read, since that can bring in more frames. runs_,
 * playback_starts_ and parse_pos_ hold indexes into fed_, so they have to be cleared together with
 * it.
 */
#include "audio_sink.h"

#include <algorithm>
#include <cmath>

#include "board.h"

#if __has_include(<sndfile.h>)
#include <sndfile.h>
#define TORIVEL_HAVE_SNDFILE 1
#else
#define TORIVEL_HAVE_SNDFILE 0
#endif

namespace board {

namespace {
uint32_t pack(int16_t l, int16_t r) {
    // The casts through uint16_t keep a negative left sample from sign-extending into the right
    // half: l = -1, r = 1 gives 0x0001FFFF.
    return static_cast<uint32_t>(static_cast<uint16_t>(l)) | (static_cast<uint32_t>(static_cast<uint16_t>(r)) << 16);
}

int16_t scale(int16_t v, uint32_t gain_q16) {
    // 65536 is unity gain. Adding 0x8000 before the shift rounds to nearest, so 101 at gain 32768
    // becomes 51, not 50; the clamp catches gains above unity.
    const int64_t s = (static_cast<int64_t>(v) * gain_q16 + 0x8000) >> 16;
    return static_cast<int16_t>(std::clamp<int64_t>(s, INT16_MIN, INT16_MAX));
}
}  // namespace

audio_sink_t::audio_sink_t(board_t& b) : board_(b) {}

void audio_sink_t::reset() {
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
    fed_.clear();
    runs_.clear();
    playback_starts_.clear();
    committed_.clear();
    parse_pos_ = 0;
}

void audio_sink_t::flush_idle() const {
    if (pending_idle_ == 0) return;
    samples_.resize(samples_.size() + 2 * pending_idle_, 0);
    pending_idle_ = 0;
}

void audio_sink_t::emit(int16_t l, int16_t r, cycles_t time) {
    if (!started_) {
        started_ = true;
        start_ = time;
    }
    ++frames_total_;
    if (recording_) {
        // Held-back silence has to go in before this frame, or the sound would land too early in
        // the recording.
        flush_idle();
        samples_.push_back(l);
        samples_.push_back(r);
    }
    if (l != 0 || r != 0) last_sound_ = time;
    for (auto& fn : listeners_) fn(l, r, time);
}

void audio_sink_t::frame(int16_t l, int16_t r, cycles_t time, cycles_t period, bool fed) {
    if (first_period_ == 0) first_period_ = period;
    if (fed) {
        // Needs starved_run_ and last_fed_time_ as they were before this frame, so both are
        // updated only afterwards.
        if (have_fed_ && starved_run_ > 0 && time - last_fed_time_ <= PLAYBACK_GAP) ++underruns_;
        starved_run_ = 0;
        // Runs before the push into fed_, so fed_.size() is the index this frame is about to get.
        if (!have_fed_ || time - last_fed_time_ > PLAYBACK_GAP) playback_starts_.push_back(fed_.size());
        run_t* run = runs_.empty() ? nullptr : &runs_.back();
        // A frame extends the last run only if it falls exactly where the run predicts: a run at
        // time 1000 with period 512 and count 3 takes a frame at 2536.
        if (run && run->period == period && time == run->time + run->period * run->count) ++run->count;
        else runs_.push_back({fed_.size(), time, period, 1});
        fed_.push_back(pack(l, r));
        have_fed_ = true;
        last_fed_time_ = time;
    } else {
        ++starved_run_;
    }
    const uint32_t gain = board_.codec.gain_q16();
    emit(scale(l, gain), scale(r, gain), time);
}

void audio_sink_t::idle_frames(cycles_t first, uint64_t count, cycles_t period) {
    if (count == 0) return;
    if (first_period_ == 0) first_period_ = period;
    starved_run_ += count;
    // With nobody listening the run is only counted; otherwise each frame goes through emit() with
    // its own time.
    if (listeners_.empty()) {
        if (!started_) {
            started_ = true;
            start_ = first;
        }
        frames_total_ += count;
        if (recording_) pending_idle_ += count;
        return;
    }
    for (uint64_t i = 0; i < count; ++i) emit(0, 0, first + i * period);
}

void audio_sink_t::board_sync() const { board_.iis.sync(); }

const std::vector<int16_t>& audio_sink_t::samples() const {
    board_.iis.sync();
    flush_idle();
    return samples_;
}

uint64_t audio_sink_t::frames() const {
    board_.iis.sync();
    return frames_total_;
}

const std::vector<uint32_t>& audio_sink_t::fed() const {
    board_.iis.sync();
    return fed_;
}

cycles_t audio_sink_t::start_time() const {
    board_.iis.sync();
    return start_;
}

uint64_t audio_sink_t::underruns() const {
    board_.iis.sync();
    return underruns_;
}

cycles_t audio_sink_t::last_sound_time() const {
    board_.iis.sync();
    return last_sound_;
}

bool audio_sink_t::write_wav(const std::string& path, std::string& error) const {
    const std::vector<int16_t>& s = samples();
    // Computed after samples(), whose sync may bring in the first frame and so set the period. One
    // rate serves the whole file.
    const unsigned rate = first_period_ ? static_cast<unsigned>(std::lround(static_cast<double>(MCLK_HZ) /
                                                                            static_cast<double>(first_period_)))
                                        : DEFAULT_RATE;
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

// ---- transcript ----

uint64_t audio_sink_t::key_of(const uint32_t* frames) {
    // Mixes in whole 32-bit frames, not bytes. A collision costs only time, as transcript()
    // compares the frames themselves.
    uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (unsigned i = 0; i < KEY_FRAMES; ++i) {
        h ^= frames[i];
        h *= 1099511628211ull;
    }
    return h;
}

void audio_sink_t::set_clipset(const clipset_t& set) {
    clips_.clear();
    index_.clear();
    short_clips_.clear();
    for (const clip_info_t& info : set.clips) {
        const uint32_t start = info.address + info.data_offset;
        const uint32_t frames = info.data_bytes / 4;  // a trailing lone sample is never sent
        if (frames == 0) continue;
        const uint8_t* src = nullptr;
        // A set loaded straight into RAM has an empty image, so its clips fail this test and are
        // read from board RAM. A clip found in neither place is left out.
        if (start >= CLIPSET_BASE && start - CLIPSET_BASE + uint64_t{frames} * 4 <= set.image.size())
            src = set.image.data() + (start - CLIPSET_BASE);
        else if (board_ram_t::contains(start, frames * 4))
            src = board_.ram.at(start);
        if (!src) continue;
        clip_t c{info.id, info.name, std::vector<uint32_t>(frames)};
        for (uint32_t i = 0; i < frames; ++i) {
            const uint8_t* p = src + 4 * i;
            // Little-endian bytes, left sample first, give the same layout as pack(), so clips
            // compare directly with fed_.
            c.frames[i] = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                          (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
        }
        clips_.push_back(std::move(c));
    }
    for (size_t i = 0; i < clips_.size(); ++i) {
        if (clips_[i].frames.size() >= KEY_FRAMES) index_[key_of(clips_[i].frames.data())].push_back(i);
        else short_clips_.push_back(i);
    }
    committed_.clear();
    parse_pos_ = 0;
}

cycles_t audio_sink_t::fed_time(uint64_t index) const {
    // Finds the first run that starts after index and steps back one, which needs index <
    // fed_.size(). With runs starting at 0 and 100, index 130 is 30 periods into the second.
    auto it = std::upper_bound(runs_.begin(), runs_.end(), index,
                               [](uint64_t i, const run_t& r) { return i < r.first; });
    const run_t& r = *(it - 1);
    return r.time + r.period * (index - r.first);
}

uint64_t audio_sink_t::playback_end(uint64_t index) const {
    // A position that is itself a start belongs to the playback it opens: with starts 0 and 500,
    // position 499 ends at 500, but position 500 does not.
    auto it = std::upper_bound(playback_starts_.begin(), playback_starts_.end(), index);
    return it == playback_starts_.end() ? fed_.size() : *it;
}

std::vector<transcript_entry_t> audio_sink_t::transcript() const {
    board_.iis.sync();
    std::vector<transcript_entry_t> out = committed_;
    const uint64_t n = fed_.size();
    uint64_t pos = parse_pos_;
    bool settled = true;  // everything up to pos is final
    while (pos < n) {
        const uint64_t limit = playback_end(pos);
        // A playback closes only when the first frame of the next one is fed, so the last one
        // counts as open however long the silence after it.
        const bool open_end = limit == n;  // more frames may still come
        const clip_t* best = nullptr;
        bool pending = false;
        auto consider = [&](size_t ci) {
            const clip_t& c = clips_[ci];
            const uint64_t len = c.frames.size();
            const uint64_t avail = std::min<uint64_t>(len, limit - pos);
            if (!std::equal(c.frames.begin(), c.frames.begin() + static_cast<std::ptrdiff_t>(avail),
                            fed_.begin() + static_cast<std::ptrdiff_t>(pos)))
                return;
            if (avail == len) {
                if (!best || len > best->frames.size()) best = &c;
            } else if (open_end) {
                pending = true;
            }
        };
        if (limit - pos >= KEY_FRAMES) {
            auto it = index_.find(key_of(fed_.data() + pos));
            if (it != index_.end())
                for (size_t ci : it->second) consider(ci);
        } else if (open_end) {
            pending = true;  // too few frames yet to look this position up
        }
        for (size_t ci : short_clips_) consider(ci);

        if (best) {
            // A longer clip that may still match makes this choice provisional.
            if (pending) settled = false;
            out.push_back({fed_time(pos), best->id, best->name});
            pos += best->frames.size();
            // Say clips of 100 and 300 frames start alike and 150 are fed: the short one is
            // reported but not committed, and a later call may replace it. Nothing after it is
            // committed either, since its position depends on that choice.
            if (settled) {
                committed_.push_back(out.back());
                parse_pos_ = pos;
            }
        } else if (pending) {
            // Moving on here would skip the start of a clip that is still arriving.
            break;
        } else {
            ++pos;
            if (settled) parse_pos_ = pos;
        }
    }
    return out;
}

}  // namespace board
