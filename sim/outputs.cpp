/*
 * Writes out what a run produces, in two stages around the run itself. open starts the console and
 * event streams and books the timed screenshots on the board's clock, so those outputs come about
 * while the board runs; finish then closes the streams and writes the audio and the transcript
 * from what the board has collected. finish counts on an open that succeeded, since the screenshot
 * list it goes through is made at the end of open. A failure met during the run is remembered and
 * reported by finish, and it does not keep the later outputs from being written.
 */
#include "outputs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "said.h"

namespace sim {

using namespace board;

namespace {

// The folder as stat and access want it: a/b.png gives a, /b.png gives /, and a bare b.png gives
// the current folder instead of an empty string.
std::string folder_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Binary outputs to standard output go through a temporary file: the writers (libsndfile,
// libpng) want a file, and a WAV header needs its sizes before the data.
template <typename F>
bool write_maybe_stdout(const std::string& path, std::string& error, F write) {
    // An ordinary path goes straight to the writer; everything below serves standard output.
    if (path != "-") return write(path, error);
    const char* tmpdir = std::getenv("TMPDIR");
    // An unset and an empty TMPDIR both mean /tmp. mkstemp replaces the six X in place, hence the
    // writable copy with its own closing zero.
    std::string tmpl = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/torivel-sim-XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        error = std::string("cannot make a temporary file: ") + std::strerror(errno);
        return false;
    }
    // Just the name is wanted, as the writer opens the file by itself.
    close(fd);
    const std::string tmp(name.data());
    // No early return from here on: each path has to reach the remove at the end, or the temporary
    // file would stay behind.
    bool ok = write(tmp, error);
    if (ok) {
        FILE* f = std::fopen(tmp.c_str(), "rb");
        if (!f) {
            error = "cannot read back " + tmp;
            ok = false;
        } else {
            std::fflush(stdout);
            char buf[65536];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
                if (std::fwrite(buf, 1, n, stdout) != n) {
                    error = "cannot write to standard output";
                    ok = false;
                    break;
                }
            std::fclose(f);
            std::fflush(stdout);
        }
    }
    std::remove(tmp.c_str());
    return ok;
}

bool write_text(const std::string& path, const std::string& text, std::string& error) {
    if (path == "-") {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
        return true;
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose stands first in the test so that the file is closed even after a short write. Its own
    // result counts as well, because buffered data may reach a full disk only now.
    if (std::fclose(f) != 0 || !ok) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

// A duration equal to the limit still fits. The limit takes the 44 header bytes off and counts 4
// bytes a frame, which leaves 1073741812 frames, or about 34359.7 s at 31250 a second.
bool wav_fits(cycles_t duration, std::string& error) {
    if (duration <= WAV_MAX_DURATION) return true;
    error = "the run's audio, " + time_text(duration) + ", is too long for a WAV file (at most " +
            time_text(WAV_MAX_DURATION) + ", 4 GiB at 31250 frames a second): not written";
    return false;
}

bool output_creatable(const std::string& path, std::string& error) {
    if (path.empty() || path == "-") return true;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    std::fclose(f);
    return true;
}

// Looks without touching: unlike output_creatable, it neither makes the file nor empties one that
// is there.
bool output_folder_ok(const std::string& path, std::string& error) {
    if (path.empty() || path == "-") return true;
    const std::string dir = folder_of(path);
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = "cannot write " + path + ": no folder " + dir;
        return false;
    }
    if (access(dir.c_str(), W_OK) != 0) {
        error = "cannot write " + path + ": folder " + dir + " is not writable";
        return false;
    }
    return true;
}

bool write_screenshot(board_t& b, const std::string& path, unsigned scale, std::string& error) {
    return write_maybe_stdout(path, error, [&](const std::string& p, std::string& e) {
        // A scale of 0 counts as 1, so a caller with no scale set still gets a picture.
        return b.lcd.write_png(p, scale ? scale : 1, e);
    });
}

// Merges two lists in one pass: next points at the first phrase not written yet, and its line goes
// in when the loop reaches the clip it starts with. Phrases starting at clips 0 and 3 of five give
// a phrase line, three clips, a phrase line, two clips. The phrases therefore have to come in
// order of their first clip.
std::string transcript_text(const std::vector<transcript_entry_t>& entries) {
    const std::vector<said_phrase_t> phrases = said_phrases(entries);
    size_t next = 0;
    std::string out;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (next < phrases.size() && phrases[next].first == i) {
            const said_phrase_t& p = phrases[next++];
            out += time_format(p.start) + " phrase " + time_format(p.end) + " " + p.text + "\n";
        }
        const transcript_entry_t& e = entries[i];
        out += time_format(e.time) + " " + std::to_string(e.id) + " " + e.name + "\n";
    }
    return out;
}

std::string event_line(const board_event_t& e) { return time_format(e.time) + " " + e.kind + " " + e.text + "\n"; }

// A live output: the board keeps its callbacks for good, so they hold this through a
// shared pointer and fall quiet once it is closed.
struct run_recorder_t::stream_t {
    FILE* f = nullptr;
    bool to_stdout = false;
    bool failed = false;
    std::string path;

    // After one failed write the stream stays failed and drops the rest, so the file has no gap in
    // the middle. The caller is not told here; close reports it.
    void put(const char* data, size_t n, bool flush) {
        if (!f || failed) return;
        if (std::fwrite(data, 1, n, f) != n) failed = true;
        if (flush) std::fflush(f);
    }
    // Closing twice is harmless, since f is null after the first time. Standard output is flushed
    // but left open, as the transcript or the audio may still go there.
    bool close(std::string& error) {
        if (!f) return true;
        bool ok = !failed;
        if (to_stdout) ok = std::fflush(f) == 0 && ok;
        else ok = std::fclose(f) == 0 && ok;
        f = nullptr;
        if (!ok) error = "cannot write " + (to_stdout ? std::string("standard output") : path);
        return ok;
    }
};

struct run_recorder_t::shots_t {
    struct shot_t {
        cycles_t time;
        std::string path;
        event_id_t id = 0;
        bool taken = false;
    };
    std::vector<shot_t> list;
    std::string error;
    bool closed = false;
};

// For a recorder dropped without finish; after finish the closes do nothing. The pending
// screenshots are cancelled because their callbacks hold a plain pointer to the board. Any of the
// three pointers may be null, when an output was not asked for or open failed.
run_recorder_t::~run_recorder_t() {
    std::string ignored;
    if (console_) console_->close(ignored);
    if (events_) events_->close(ignored);
    if (shots_) {
        shots_->closed = true;
        for (auto& s : shots_->list) board_.clock.cancel(s.id);
    }
}

// An empty path leaves its pointer null, and then no callback is registered for it. If the second
// stream cannot be opened, the first one is closed by the destructor.
bool run_recorder_t::open(const run_outputs_t& outputs, std::string& error) {
    auto open_one = [&](const std::string& path, std::shared_ptr<stream_t>& out) {
        if (path.empty()) return true;
        out = std::make_shared<stream_t>();
        out->path = path;
        if (path == "-") {
            out->f = stdout;
            out->to_stdout = true;
        } else if (!(out->f = std::fopen(path.c_str(), "wb"))) {
            error = "cannot write " + path + ": " + std::strerror(errno);
            return false;
        }
        return true;
    };
    if (!open_one(outputs.console, console_) || !open_one(outputs.events, events_)) return false;

    if (console_) {
        std::shared_ptr<stream_t> s = console_;
        board_.uart.on_byte([s](uint8_t byte, cycles_t) {
            const char c = static_cast<char>(byte);
            // Flushed at line ends, and only on standard output, so that a terminal follows the
            // run line by line while a file keeps the speed of its buffer.
            s->put(&c, 1, s->to_stdout && c == '\n');
        });
    }
    if (events_) {
        std::shared_ptr<stream_t> s = events_;
        board_.events.on_event([s](const board_event_t& e) {
            const std::string line = event_line(e);
            s->put(line.data(), line.size(), s->to_stdout);
        });
    }

    shots_ = std::make_shared<shots_t>();
    // The list is complete before the first callback is booked and does not grow afterwards. The
    // callbacks refer to their entry by index.
    for (const auto& req : outputs.screenshots) shots_->list.push_back({req.first, req.second});
    const unsigned scale = outputs.png_scale;
    for (size_t i = 0; i < shots_->list.size(); ++i) {
        std::shared_ptr<shots_t> sh = shots_;
        board_t* b = &board_;
        // A time already past is moved to the present: with the clock at 5 s, a picture asked for
        // at 2 s is taken at 5 s.
        const cycles_t when = std::max(shots_->list[i].time, board_.clock.now());
        shots_->list[i].id = board_.clock.at(when, PRIO_TESTBENCH, [sh, b, i, scale] {
            if (sh->closed) return;
            auto& shot = sh->list[i];
            // Set before the writing, so a picture that could not be written is reported once, as
            // an error, and not again by finish as one never taken.
            shot.taken = true;
            std::string why;
            if (!write_screenshot(*b, shot.path, scale, why) && sh->error.empty()) sh->error = why;
        });
    }
    return true;
}

bool run_recorder_t::finish(const run_outputs_t& outputs, std::string& error) {
    if (finished_) return true;
    finished_ = true;
    bool ok = true;
    // Keeps the first failure and lets the later steps run. It gets why by reference, so it reads
    // the text as the step beside it in the call has left it.
    auto keep = [&](bool step_ok, const std::string& why) {
        if (!step_ok && ok) {
            error = why;
            ok = false;
        }
    };
    std::string why;
    if (console_) keep(console_->close(why), why);
    if (events_) keep(events_->close(why), why);
    shots_->closed = true;
    keep(shots_->error.empty(), shots_->error);
    for (auto& s : shots_->list) {
        board_.clock.cancel(s.id);
        // A picture due after the end of the run is mentioned on standard error but does not make
        // finish fail.
        if (!s.taken)
            std::fprintf(stderr, "torivel-sim: screenshot %s at %s not taken: the run ended at %s\n",
                         s.path.c_str(), time_text(s.time).c_str(), time_text(board_.clock.now()).c_str());
    }
    // Checked on board time, not on the recording: asking the sink for its frames would
    // first make every idle frame of the run.
    if (!outputs.wav.empty() && !wav_fits(board_.clock.now(), why)) {
        // Audio that is too long counts as a failure, yet the transcript below is still written.
        keep(false, why);
    } else if (!outputs.wav.empty()) {
        why.clear();
        keep(write_maybe_stdout(outputs.wav, why,
                                [&](const std::string& p, std::string& e) { return board_.audio.write_wav(p, e); }),
             why);
    }
    if (!outputs.transcript.empty()) {
        why.clear();
        keep(write_text(outputs.transcript, transcript_text(board_.transcript.entries()), why), why);
    }
    return ok;
}

}  // namespace sim
