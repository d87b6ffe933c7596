/*
 * Streams 16-bit stereo frames into a sound file through libsndfile, picking the container from
 * the file name. After open(), frame() and idle_frames() turn board time into a frame index, pad
 * with silence up to it and pass samples through put() into buffer_, which flush() hands to the
 * library in blocks. written_ counts the buffered frames too. The first failure stays in error_
 * and is reported by close(), which has to end the recording.
 */
#include "testbench/audio_file.h"

#include <sndfile.h>

#include <algorithm>

namespace board {

namespace {

constexpr size_t BUFFER_FRAMES = 8192;

// The tail must be given in lower case, since only the end of s is folded.
bool ends_with(const std::string& s, const char* tail) {
    const std::string t(tail);
    if (s.size() < t.size()) return false;
    std::string end = s.substr(s.size() - t.size());
    std::transform(end.begin(), end.end(), end.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return end == t;
}

// 0 when the extension names no format this writes. A name without one (standard output, a
// device, a pipe) gets a WAV.
int format_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    // Only the part after the last slash is searched, so /tmp.d/out has no extension and becomes a
    // WAV, while out.mp3 has one and yields 0.
    const bool has_extension = path.find('.', slash == std::string::npos ? 0 : slash + 1) != std::string::npos;
    if (ends_with(path, ".wav") || !has_extension) return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    if (ends_with(path, ".rf64")) return SF_FORMAT_RF64 | SF_FORMAT_PCM_16;
    if (ends_with(path, ".w64")) return SF_FORMAT_W64 | SF_FORMAT_PCM_16;
    if (ends_with(path, ".flac")) return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    return 0;
}

}  // namespace

// Does not flush: frames still in buffer_ reach the file through close(), which must come first.
audio_file_t::~audio_file_t() {
    if (file_) sf_close(file_);
}

bool audio_file_t::format_known(const std::string& path, std::string& error) {
    if (format_of(path)) return true;
    error = path + ": the extension names no sound format written here (.wav, .w64, .flac or .rf64)";
    return false;
}

bool audio_file_t::fits(const std::string& path, cycles_t end, std::string& error) {
    // An unknown extension gives 0, which is not WAV, so it passes here and is left for
    // format_known() and open() to refuse.
    if ((format_of(path) & SF_FORMAT_TYPEMASK) != SF_FORMAT_WAV || end == NEVER || end <= WAV_MAX_DURATION) return true;
    error = path + ": a run to " + std::to_string(end / MCLK_HZ) + " s of board time is too long for a WAV file (at most " +
            std::to_string(WAV_MAX_DURATION / MCLK_HZ) + " s, 4 GiB); give it a .w64, .flac or .rf64 name";
    return false;
}

bool audio_file_t::open(const std::string& path, std::string& error) {
    const int format = format_of(path);
    if (!format) return format_known(path, error);
    SF_INFO info{};
    info.samplerate = RATE;
    info.channels = 2;
    info.format = format;
    file_ = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file_) {
        error = "cannot write " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    path_ = path;
    max_frames_ = (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV ? WAV_MAX_FRAMES : UINT64_MAX;
    written_ = 0;
    error_.clear();
    buffer_.clear();
    buffer_.reserve(2 * BUFFER_FRAMES);
    return true;
}

void audio_file_t::flush() {
    if (!file_ || buffer_.empty()) return;
    const sf_count_t frames = static_cast<sf_count_t>(buffer_.size() / 2);
    // The count is in frames, not samples. A failed block is dropped like a written one, and a
    // later failure does not replace the first message.
    if (sf_writef_short(file_, buffer_.data(), frames) != frames && error_.empty())
        error_ = "cannot write " + path_ + ": " + sf_strerror(file_);
    buffer_.clear();
}

void audio_file_t::put(int16_t l, int16_t r) {
    if (written_ >= max_frames_) {
        if (error_.empty())
            error_ = path_ + ": the recording filled the 4 GiB a WAV file can hold, at board time " +
                     std::to_string(written_ / RATE) + " s; the rest is not in it (.w64, .flac or .rf64 hold more)";
        return;
    }
    buffer_.push_back(l);
    buffer_.push_back(r);
    ++written_;
    if (buffer_.size() >= 2 * BUFFER_FRAMES) flush();
}

void audio_file_t::silence_until(cycles_t t) {
    // Frame k of the file stands for board time k periods.
    // Past a WAV's limit one frame more is enough to report it.
    const uint64_t want = max_frames_ == UINT64_MAX ? t / period_ : std::min(t / period_, max_frames_ + 1);
    while (written_ < want) put(0, 0);
}

void audio_file_t::frame(const audio_frame_t& f) {
    if (!file_) return;
    // The period is fixed once the file holds a frame, because a new one would shift the index of
    // every later time.
    if (written_ == 0 && f.period) period_ = f.period;
    silence_until(f.time);
    put(f.l, f.r);
}

void audio_file_t::idle_frames(cycles_t first, uint64_t count, cycles_t period) {
    if (!file_ || count == 0) return;
    if (written_ == 0 && period) period_ = period;
    // The run is padded to its end: with first at 10 periods and count 5, the file reaches 15
    // frames.
    silence_until(first + count * period);
}

bool audio_file_t::close(cycles_t end, std::string& error) {
    if (!file_) return true;
    silence_until(end);
    // Must precede sf_close, which knows nothing of the samples still in buffer_.
    flush();
    if (sf_close(file_) != 0 && error_.empty()) error_ = "cannot complete " + path_;
    file_ = nullptr;
    if (!error_.empty()) {
        error = error_;
        return false;
    }
    return true;
}

}  // namespace board
