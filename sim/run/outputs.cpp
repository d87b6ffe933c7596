#include "run/outputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "core/printable.h"
#include "run/first_error.h"
#include "run/timefmt.h"

namespace sim {

using namespace board;

namespace {

std::string folder_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Outputs to standard output that a writer wants as a file (libsndfile, libpng: a WAV header
// needs its sizes before the data), or that the run writes as it goes while the console has
// standard output, go through a temporary file copied out at the end.
std::string temp_file(const char* suffix, std::string& error) {
    const char* tmpdir = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/torivel-sim-XXXXXX" + suffix;
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    const int fd = mkstemps(name.data(), static_cast<int>(std::strlen(suffix)));
    if (fd < 0) {
        error = std::string("cannot make a temporary file: ") + std::strerror(errno);
        return "";
    }
    close(fd);
    return name.data();
}

bool copy_to_stdout(const std::string& path, std::string& error) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return error = "cannot read back " + path + ": " + std::strerror(errno), false;
    char buf[65536];
    size_t n;
    bool written = std::fflush(stdout) == 0;
    while (written && (n = std::fread(buf, 1, sizeof buf, f)) > 0) written = std::fwrite(buf, 1, n, stdout) == n;
    written = written && std::fflush(stdout) == 0;
    if (!written) error = std::string("cannot write standard output: ") + std::strerror(errno);
    std::fclose(f);
    return written;
}

template <typename F>
bool write_maybe_stdout(const std::string& path, std::string& error, F write) {
    if (path != "-") return write(path, error);
    const std::string tmp = temp_file("", error);
    if (tmp.empty()) return false;
    const bool ok = write(tmp, error) && copy_to_stdout(tmp, error);
    std::remove(tmp.c_str());
    return ok;
}

}  // namespace

bool write_text(const std::string& path, const std::string& text, std::string& error) {
    if (path == "-") {
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
            error = std::string("cannot write standard output: ") + std::strerror(errno);
            return false;
        }
        return true;
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (std::fclose(f) != 0 || !ok) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}


bool output_writable(const std::string& path, std::string& error) {
    if (path.empty() || path == "-") return true;
    auto fail = [&](const std::string& why) {
        error = "cannot write " + path + ": " + why;
        return false;
    };
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return fail("it is a folder");
        // A pipe may have no reader yet; the run's open waits for one.
        if (S_ISFIFO(st.st_mode)) return access(path.c_str(), W_OK) == 0 ? true : fail(std::strerror(errno));
        // Opened for writing but not emptied: what it holds stays until the run starts.
        const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return fail(std::strerror(errno));
        close(fd);
        return true;
    }
    if (errno != ENOENT) return fail(std::strerror(errno));  // a name too long, a file as a folder...
    const std::string dir = folder_of(path);
    struct stat ds;
    if (stat(dir.c_str(), &ds) != 0 || !S_ISDIR(ds.st_mode)) return fail("no folder " + dir);
    // Made and removed at once: only a real creation tells (a read-only or special file
    // system, a full quota, a name the file system refuses).
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0) return errno == EEXIST ? true : fail(std::strerror(errno));  // EEXIST: a link to nothing yet
    close(fd);
    unlink(path.c_str());
    return true;
}

namespace {
// What names a file: its device and inode once it exists, else its absolute path with the
// links on its way resolved (a link to a file not made yet names that file). Devices and
// pipes have none: two outputs may share /dev/null.
std::string file_key(const std::string& path, int links_left = 40) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return "";
        return "inode " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    }
    namespace fs = std::filesystem;
    std::error_code ec;
    if (links_left > 0 && fs::is_symlink(fs::symlink_status(path, ec))) {
        const fs::path target = fs::read_symlink(path, ec);
        if (!ec) return file_key((fs::path(path).parent_path() / target).string(), links_left - 1);
    }
    const fs::path abs = fs::absolute(path, ec);
    if (ec) return "";
    const fs::path canon = fs::weakly_canonical(abs, ec);
    return "path " + (ec ? abs : canon).lexically_normal().string();
}
}  // namespace

bool same_file(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty() || a == "-" || b == "-") return false;
    const std::string ka = file_key(a);
    return !ka.empty() && ka == file_key(b);
}

bool outputs_check(const run_outputs_t& outputs, const scenario_t& scenario, std::string& error,
                   const std::vector<named_file_t>& inputs, const std::vector<named_file_t>& more_outputs) {
    if (!outputs.wav.empty()) {
        // Refused up front when the run is known to last too long for the file's format.
        cycles_t end = outputs.until;
        for (const scenario_step_t& s : scenario.steps)
            if (s.kind == scenario_step_t::END && s.has_time) end = std::min(end, s.time);
        if (!board::audio_file_t::format_known(outputs.wav, error) || !board::audio_file_t::fits(outputs.wav, end, error)) {
            error = "--wav " + error;
            return false;
        }
    }
    // Every output, named as the user named it; nothing is created or emptied here.
    std::vector<named_file_t> all;
    const std::pair<const char*, const std::string*> options[] = {
        {"--console", &outputs.console}, {"--wav", &outputs.wav},
        {"--transcript", &outputs.transcript}, {"--events", &outputs.events}};
    for (const auto& [name, path] : options)
        if (!path->empty()) all.push_back({name, *path});
    for (const auto& shot : outputs.screenshots) all.push_back({"--screenshot", shot.second});
    for (const scenario_step_t& s : scenario.steps)
        if (s.kind == scenario_step_t::SCREENSHOT)
            all.push_back({scenario.filename + ":" + std::to_string(s.line) + ": screenshot", s.file});
    for (const named_file_t& o : more_outputs)
        if (!o.path.empty()) all.push_back(o);

    // Every file the run reads.
    std::vector<named_file_t> read = {{"the scenario", scenario.filename}};
    for (const scenario_step_t& s : scenario.steps)
        if (s.kind == scenario_step_t::EXPECT_SCREEN)
            read.push_back({"the expected screen of " + scenario.filename + ":" + std::to_string(s.line), s.file});
    read.insert(read.end(), inputs.begin(), inputs.end());

    for (size_t i = 0; i < all.size(); ++i) {
        std::string why;
        if (!output_writable(all[i].path, why)) {
            error = all[i].what + ": " + why;
            return false;
        }
        for (const named_file_t& in : read)
            if (same_file(all[i].path, in.path)) {
                error = all[i].what + " " + all[i].path + " would overwrite " + in.what + " (" + in.path + ")";
                return false;
            }
        for (size_t j = 0; j < i; ++j)
            if (same_file(all[i].path, all[j].path)) {
                error = all[j].what + " and " + all[i].what + " both write " + all[i].path +
                        ": one would overwrite the other";
                return false;
            }
    }
    return true;
}


bool write_screenshot(board_t& b, const std::string& path, unsigned scale, std::string& error) {
    return write_maybe_stdout(path, error, [&](const std::string& p, std::string& e) {
        return b.lcd.write_png(p, scale ? scale : 1, e);
    });
}

std::string event_line(const board_event_t& e) { return time_format(e.time) + " " + e.kind + " " + e.text + "\n"; }

// A live output: the board keeps its callbacks for good, so they hold this through a
// shared pointer and fall quiet once it is closed.
struct run_recorder_t::stream_t {
    FILE* f = nullptr;
    bool to_stdout = false;
    std::string path;
    transcript_lines_t lines;  // the transcript's: the phrase not yet written
    std::string failure;  // the reason of the first write that failed
    std::function<void()> on_failure;

    void fail() {
        if (!failure.empty()) return;
        failure = std::strerror(errno ? errno : EIO);
        if (on_failure) on_failure();
    }
    void put(const char* data, size_t n, bool flush) {
        if (!f || !failure.empty()) return;
        errno = 0;
        if (std::fwrite(data, 1, n, f) != n || (flush && std::fflush(f) != 0)) fail();
    }
    bool close(std::string& error) {
        if (!f) return failure.empty();
        errno = 0;
        const bool closed = to_stdout ? std::fflush(f) == 0 : std::fclose(f) == 0;
        if (!closed) fail();
        f = nullptr;
        if (failure.empty()) return true;
        error = "cannot write " + (to_stdout ? std::string("standard output") : path) + ": " + failure;
        return false;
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
    std::function<void()> on_failure;
};

run_recorder_t::~run_recorder_t() {
    std::string ignored;
    board_.codec.speaker().disconnect(&sound_);
    if (!sound_tmp_.empty()) std::remove(sound_tmp_.c_str());
    for (const auto& s : {console_, events_, transcript_})
        if (s) {
            s->on_failure = nullptr;
            s->close(ignored);
        }
    if (!transcript_tmp_.empty()) std::remove(transcript_tmp_.c_str());
    if (shots_) shots_->on_failure = nullptr;
    if (shots_) {
        shots_->closed = true;
        for (auto& s : shots_->list) board_.clock.cancel(s.id);
    }
}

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
    // The transcript is written a phrase at a time as the clips become final; bound for
    // standard output, it waits in a temporary file until the end, after the console.
    if (outputs.transcript == "-" && (transcript_tmp_ = temp_file(".txt", error)).empty()) return false;
    if (!open_one(transcript_tmp_.empty() ? outputs.transcript : transcript_tmp_, transcript_)) return false;
    for (const auto& s : {console_, events_, transcript_})
        if (s) s->on_failure = [this] { if (on_failure_) on_failure_(); };

    if (console_) {
        std::shared_ptr<stream_t> s = console_;
        board_.uart.on_byte([s](uint8_t byte, cycles_t) {
            const char c = static_cast<char>(byte);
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

    if (transcript_) {
        std::shared_ptr<stream_t> s = transcript_;
        auto put = [s](const board::transcript_entry_t& e) {
            if (!s->f) return;
            const std::string lines = s->lines.add(e);
            s->put(lines.data(), lines.size(), false);
        };
        // Clips already final when the recording starts (a session that ran before).
        const std::vector<transcript_entry_t> before = board_.transcript.entries();
        const size_t open = board_.transcript.provisional().size();
        for (size_t i = 0; i + open < before.size(); ++i) put(before[i]);
        board_.transcript.on_entry(put);
    }

    if (!outputs.wav.empty()) {
        std::string path = outputs.wav;
        if (path == "-" && (path = sound_tmp_ = temp_file(".wav", error)).empty()) return false;
        if (!sound_.open(path, error)) return false;
        board_.sync();  // frames before the recording starts are not in it: none, at the start
        board_.codec.speaker().connect(&sound_);
    }

    shots_ = std::make_shared<shots_t>();
    shots_->on_failure = [this] { if (on_failure_) on_failure_(); };
    for (const auto& req : outputs.screenshots) shots_->list.push_back({req.first, req.second});
    const unsigned scale = outputs.png_scale;
    for (size_t i = 0; i < shots_->list.size(); ++i) {
        std::shared_ptr<shots_t> sh = shots_;
        board_t* b = &board_;
        const cycles_t when = std::max(shots_->list[i].time, board_.clock.now());
        shots_->list[i].id = board_.clock.at(when, PRIO_TESTBENCH, [sh, b, i, scale] {
            if (sh->closed) return;
            auto& shot = sh->list[i];
            shot.taken = true;
            std::string why;
            if (!write_screenshot(*b, shot.path, scale, why) && sh->error.empty()) {
                sh->error = why;
                if (sh->on_failure) sh->on_failure();
            }
        }, "screenshot");
    }
    return true;
}

bool run_recorder_t::finish(const run_outputs_t&, std::string& error) {
    if (finished_) return true;
    finished_ = true;
    first_error_t result(error);
    std::string why;
    if (console_) result.keep(console_->close(why), why);
    if (events_) result.keep(events_->close(why), why);
    shots_->closed = true;
    result.keep(shots_->error.empty(), shots_->error);
    for (auto& s : shots_->list) {
        board_.clock.cancel(s.id);
        if (!s.taken)
            std::fprintf(stderr, "torivel-sim: screenshot %s at %s not taken: the run ended at %s\n",
                         board::printable(s.path, board::PRINTABLE_UTF8).c_str(), time_text(s.time).c_str(), time_text(board_.clock.now()).c_str());
    }
    if (sound_.is_open()) {
        board_.sync();  // every frame up to now into the file
        board_.codec.speaker().disconnect(&sound_);
        why.clear();
        result.keep(sound_.close(board_.clock.now(), why), why);
        if (!sound_tmp_.empty()) {
            why.clear();
            result.keep(copy_to_stdout(sound_tmp_, why), why);
            std::remove(sound_tmp_.c_str());
            sound_tmp_.clear();
        }
    }
    if (transcript_) {
        stream_t& t = *transcript_;
        std::string lines;
        for (const transcript_entry_t& e : board_.transcript.provisional()) lines += t.lines.add(e);
        lines += t.lines.finish();
        t.put(lines.data(), lines.size(), false);
        why.clear();
        result.keep(t.close(why), why);
        if (!transcript_tmp_.empty()) {
            why.clear();
            result.keep(copy_to_stdout(transcript_tmp_, why), why);
            std::remove(transcript_tmp_.c_str());
            transcript_tmp_.clear();
        }
    }
    return result.ok();
}

}  // namespace sim
