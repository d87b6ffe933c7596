#include "testbench/transcript.h"

#include <algorithm>

#include "core/bytes.h"

namespace board {

namespace {
uint32_t pack(int16_t l, int16_t r) {
    return static_cast<uint32_t>(static_cast<uint16_t>(l)) | (static_cast<uint32_t>(static_cast<uint16_t>(r)) << 16);
}
// Frames held back before a parse when they are not kept: enough that parsing is rare.
constexpr size_t PARSE_BATCH = 1u << 16;
}  // namespace

void transcript_t::reset() {
    have_fed_ = false;
    last_fed_time_ = 0;
    fed_.clear();
    base_ = 0;
    total_ = 0;
    runs_.clear();
    playback_starts_.clear();
    committed_.clear();
    parse_pos_ = 0;
    starvations_ = 0;
}

void transcript_t::frames(const audio_frame_t* f, size_t n) {
    size_t i = 0;
    while (i < n) {
        // Most frames are fed one period after the last one fed: they only make the last run
        // longer, and go in together, up to the frame that brings on a parse.
        if (have_fed_ && f[i].fed && f[i].period <= PLAYBACK_GAP) {
            run_t& run = runs_.back();
            const cycles_t period = run.period;
            const size_t room = fed_.size() < 2 * PARSE_BATCH - 1 ? 2 * PARSE_BATCH - 1 - fed_.size() : 0;
            const size_t end = keep_frames_ ? n : std::min<size_t>(n, i + room);
            cycles_t t = last_fed_time_;
            size_t j = i;
            while (j < end && f[j].fed && f[j].period == period && f[j].time == t + period) {
                fed_.push_back(pack(f[j].l, f[j].r));
                t = f[j].time;
                ++j;
            }
            if (j > i) {
                run.count += j - i;
                total_ += j - i;
                last_fed_time_ = t;
                i = j;
                continue;
            }
        }
        take(f[i++]);
    }
}

uint64_t transcript_t::max_batch() const {
    if (keep_frames_) return ANY_BATCH;
    // The frame that brings the held frames to the parse's batch parses at once.
    return fed_.size() < 2 * PARSE_BATCH ? 2 * PARSE_BATCH - fed_.size() : 1;
}

void transcript_t::take(const audio_frame_t& f) {
    if (!f.fed) return;
    // The last run ends with the last frame fed: most frames come one period after it and
    // only make it longer.
    run_t* run = have_fed_ ? &runs_.back() : nullptr;
    if (run && run->period == f.period && f.time == last_fed_time_ + f.period && f.period <= PLAYBACK_GAP) {
        ++run->count;
    } else {
        if (!have_fed_ || f.time - last_fed_time_ > PLAYBACK_GAP) playback_starts_.push_back(total_);
        if (run && run->period == f.period && f.time == run->time + run->period * run->count) ++run->count;
        else runs_.push_back({total_, f.time, f.period, 1});
    }
    fed_.push_back(pack(f.l, f.r));
    ++total_;
    have_fed_ = true;
    last_fed_time_ = f.time;
    if (!keep_frames_ && fed_.size() >= 2 * PARSE_BATCH) {
        parse();
        drop_parsed();
    }
}

void transcript_t::set_keep_frames(bool keep) {
    sync();  // frames already sent come in under the setting they were sent under
    keep_frames_ = keep;
    if (!keep) drop_parsed();
}

const std::vector<uint32_t>& transcript_t::fed() const {
    sync();
    return fed_;
}

uint64_t transcript_t::starvations() const {
    sync();
    parse();
    return starvations_;
}

uint64_t transcript_t::key_of(const uint32_t* frames) {
    uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (unsigned i = 0; i < KEY_FRAMES; ++i) {
        h ^= frames[i];
        h *= 1099511628211ull;
    }
    return h;
}

void transcript_t::set_clipset(const clipset_t& set) {
    clips_.clear();
    index_.clear();
    short_clips_.clear();
    for (const clip_info_t& info : set.clips) {
        const uint32_t start = info.address + info.data_offset;
        const uint32_t frames = info.data_bytes / 4;  // a trailing lone sample is never sent
        if (frames == 0) continue;
        const uint8_t* src = nullptr;
        if (start >= CLIPSET_BASE && start - CLIPSET_BASE + uint64_t{frames} * 4 <= set.image.size())
            src = set.image.data() + (start - CLIPSET_BASE);
        else if (board_ram_t::contains(start, frames * 4))
            src = ram_.at(start);
        if (!src) continue;
        clip_t c{info.id, info.name, std::vector<uint32_t>(frames)};
        for (uint32_t i = 0; i < frames; ++i) c.frames[i] = le32(src + 4 * i);
        clips_.push_back(std::move(c));
    }
    for (size_t i = 0; i < clips_.size(); ++i) {
        if (clips_[i].frames.size() >= KEY_FRAMES) index_[key_of(clips_[i].frames.data())].push_back(i);
        else short_clips_.push_back(i);
    }
    committed_.clear();
    parse_pos_ = base_;
    starvations_ = 0;
}

cycles_t transcript_t::fed_time(uint64_t index) const {
    auto it = std::upper_bound(runs_.begin(), runs_.end(), index,
                               [](uint64_t i, const run_t& r) { return i < r.first; });
    const run_t& r = *(it - 1);
    return r.time + r.period * (index - r.first);
}

cycles_t transcript_t::fed_end(uint64_t index) const {
    auto it = std::upper_bound(runs_.begin(), runs_.end(), index,
                               [](uint64_t i, const run_t& r) { return i < r.first; });
    const run_t& r = *(it - 1);
    return r.time + r.period * (index - r.first + 1);
}

uint64_t transcript_t::playback_end(uint64_t index) const {
    auto it = std::upper_bound(playback_starts_.begin(), playback_starts_.end(), index);
    return it == playback_starts_.end() ? total_ : *it;
}

void transcript_t::commit(const transcript_entry_t& e, uint64_t end) const {
    // A clip that crosses from one run of back-to-back frames into another was held up.
    auto run = std::upper_bound(runs_.begin(), runs_.end(), parse_pos_,
                                [](uint64_t i, const run_t& r) { return i < r.first; }) - 1;
    if (end > run->first + run->count) ++starvations_;
    for (const auto& fn : listeners_) fn(e);
    if (keep_entries_) committed_.push_back(e);
    parse_pos_ = end;
}

// Frames, runs and playback starts wholly before the parse position are no longer needed.
void transcript_t::drop_parsed() const {
    if (keep_frames_ || parse_pos_ <= base_) return;
    fed_.erase(fed_.begin(), fed_.begin() + static_cast<std::ptrdiff_t>(parse_pos_ - base_));
    base_ = parse_pos_;
    auto run = std::upper_bound(runs_.begin(), runs_.end(), base_,
                                [](uint64_t i, const run_t& r) { return i < r.first; });
    if (run - runs_.begin() > 1) runs_.erase(runs_.begin(), run - 1);
    auto start = std::upper_bound(playback_starts_.begin(), playback_starts_.end(), base_);
    if (start - playback_starts_.begin() > 1) playback_starts_.erase(playback_starts_.begin(), start - 1);
}

std::vector<transcript_entry_t> transcript_t::entries() const {
    sync();
    const std::vector<transcript_entry_t> provisional = parse();
    std::vector<transcript_entry_t> out = committed_;
    out.insert(out.end(), provisional.begin(), provisional.end());
    return out;
}

void transcript_t::settle() {
    sync();
    for (const transcript_entry_t& e : parse()) {
        for (const auto& fn : listeners_) fn(e);
        if (keep_entries_) committed_.push_back(e);
    }
    parse_pos_ = total_;
}

std::vector<transcript_entry_t> transcript_t::provisional() const {
    sync();
    return parse();
}

std::vector<transcript_entry_t> transcript_t::parse() const {
    std::vector<transcript_entry_t> provisional;
    const uint64_t n = total_;
    uint64_t pos = parse_pos_;
    bool settled = true;  // everything up to pos is final
    while (pos < n) {
        const uint64_t limit = playback_end(pos);
        const bool open_end = limit == n;  // more frames may still come
        const clip_t* best = nullptr;
        bool pending = false;
        auto consider = [&](size_t ci) {
            const clip_t& c = clips_[ci];
            const uint64_t len = c.frames.size();
            const uint64_t avail = std::min<uint64_t>(len, limit - pos);
            if (!std::equal(c.frames.begin(), c.frames.begin() + static_cast<std::ptrdiff_t>(avail), frame_at(pos)))
                return;
            if (avail == len) {
                if (!best || len > best->frames.size()) best = &c;
            } else if (open_end) {
                pending = true;
            }
        };
        if (limit - pos >= KEY_FRAMES) {
            auto it = index_.find(key_of(frame_at(pos)));
            if (it != index_.end())
                for (size_t ci : it->second) consider(ci);
        } else if (open_end) {
            pending = true;  // too few frames yet to look this position up
        }
        for (size_t ci : short_clips_) consider(ci);

        if (best) {
            // A longer clip that may still match makes this choice provisional.
            if (pending) settled = false;
            const transcript_entry_t e{fed_time(pos), best->id, best->name,
                                       fed_end(pos + best->frames.size() - 1)};
            pos += best->frames.size();
            if (settled) commit(e, pos);
            else provisional.push_back(e);
        } else if (pending) {
            break;
        } else {
            ++pos;
            if (settled) parse_pos_ = pos;
        }
    }
    return provisional;
}

}  // namespace board
