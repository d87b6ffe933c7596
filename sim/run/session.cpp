#include "run/session.h"

#include <algorithm>
#include <future>

#include "testbench/clipset.h"
#include "torivel_main.h"
#if TORIVEL_HAVE_ARM_HOST
#include "hosts/arm/arm_host.h"
#endif

namespace sim {

using namespace board;

namespace {
#ifdef __EMSCRIPTEN__
constexpr std::launch CLIPS_LAUNCH = std::launch::deferred;
#else
constexpr std::launch CLIPS_LAUNCH = std::launch::async;
#endif
}  // namespace

std::string default_clips_path() { return std::string(TORIVEL_CLIPS_DIR) + "/clips.bin"; }

session_t::session_t(const session_options_t& options)
    : board_(std::make_unique<board_t>()), entry_(options.entry ? options.entry : torivel_main) {
    // A run of any length: the console streams to its outputs as it comes, and only its
    // latest part stays in memory for console().
    board_->uart.set_console_limit(CONSOLE_KEPT);
    // A bench setting of the clock made before the firmware's first own setting follows it.
    board_->rtc.on_time_set([this] {
        for (const rtc_model_t::fields_t& f : rtc_pending_) board_->rtc.set_time(f);
        rtc_pending_.clear();
    });
    // The clip set is read into RAM and checked there, and the transcript given its clips, on
    // a thread of its own while the host is made (the board image's core takes the longer: its
    // JIT's module is opened and started). They share nothing: the clip area is a part of RAM
    // no host touches when it loads, and the transcript reads its clips from there. What is
    // reported stays in the order of a host made first, then a set loaded. The page has no
    // threads: there the set is read after the host is made, as it comes to be asked for.
    const std::string clips_path = options.clips_path.empty() ? default_clips_path() : options.clips_path;
    clipset_t clips;
    std::string clips_why;
    std::future<bool> clips_read;  // declared last: the thread is done before what it uses goes
    if (options.load_clips)
        clips_read = std::async(CLIPS_LAUNCH, [&] {
            if (!clipset_load_in_ram(clips_path, board_->ram, clips, clips_why)) return false;
            board_->transcript.set_clipset(clips);
            return true;
        });
    if (options.image.empty()) {
        auto native = std::make_unique<native_host_t>(*board_);
        native_ = native.get();
        host_ = std::move(native);
    } else {
#if TORIVEL_HAVE_ARM_HOST
        arm_core_kind_t core = ARM_CORE_DEFAULT;
        if (!options.core.empty() && !arm_core_from_name(options.core, core)) {
            error_ = "unknown ARM core " + options.core + " (expected dynarmic or unicorn)";
            return;
        }
        auto arm = std::make_unique<arm_host_t>(*board_, core);
        if (!arm->core_ready()) {
            error_ = arm->error();
            return;
        }
        if (!arm->load_file(options.image)) {
            error_ = "board image refused: " + arm->error();
            return;
        }
        arm_ = arm.get();
        image_ = options.image;
        host_ = std::move(arm);
#else
        error_ = "this build has no ARM host (libunicorn-dev or libdynarmic-dev was missing): it cannot run " + options.image;
        return;
#endif
    }
    if (!options.load_clips) return;
    if (!clips_read.get()) {
        error_ = "clip set " + clips_path + " refused: " + clips_why;
        return;
    }
    // A session reads the transcript's clips, not its frames: a long run keeps only those
    // the recogniser still needs.
    board_->transcript.set_keep_frames(false);
}

session_t::~session_t() {
    // The host's thread runs firmware code against the board: stop it first.
    host_.reset();
}

void session_t::start() {
    if (started_) return;
    started_ = true;
    if (native_) native_->start(entry_);  // a loaded image is entered at its first slice
}

cycles_t session_t::now() const { return board_->clock.now(); }

std::string session_t::core_name() const {
#if TORIVEL_HAVE_ARM_HOST
    if (arm_) return arm_core_name(arm_->core_kind());
#endif
    return "";
}

void session_t::set_slice_hook(slice_hook_t hook, cycles_t slice) {
    hook_ = std::move(hook);
    slice_ = slice ? slice : 1;
}

void session_t::run_until(cycles_t t) {
    t = std::min(t, limit_);
    while (!stopped_ && !halted() && now() < t) {
        cycles_t next = t;
        if (hook_) {
            const cycles_t boundary = (now() / slice_ + 1) * slice_;
            next = std::min(t, boundary);
        }
        if (!host_) break;
        host_->run_until(next);
        if (hook_ && !hook_(*this)) stopped_ = true;
    }
}

namespace {
bool press_valid(int target) { return target >= 0 && target < PRESS_TARGETS; }
}  // namespace

void session_t::press_set(int target, bool down) {
    press_state_t& p = presses_[target];
    p.down = down;
    if (down) ++press_counts_[target];
    if (target < PRESS_KEYS) down ? board_->keypad.press(target) : board_->keypad.release(target);
    else down ? board_->buttons.press(target - PRESS_BUTTON_LEFT) : board_->buttons.release(target - PRESS_BUTTON_LEFT);
    if (press_listener_) press_listener_(target, down, now());
}

void session_t::press_down(int target) {
    if (!press_valid(target)) return;
    press_state_t& p = presses_[target];
    ++p.sources;
    if (p.release) {  // down again before its release: one longer press
        board_->clock.cancel(p.release);
        p.release = 0;
    }
    if (p.down) return;
    p.since = p.hold_until = now();
    press_set(target, true);
}

void session_t::press_up(int target, cycles_t min_hold) {
    if (!press_valid(target)) return;
    const cycles_t since = presses_[target].since;
    press_release(target, min_hold > NEVER - since ? NEVER : since + min_hold);
}

void session_t::press(int target, cycles_t hold) {
    if (!press_valid(target)) return;
    press_down(target);
    press_release(target, hold > NEVER - now() ? NEVER : now() + hold);
}

// A source lets go; the last one lets the target up at `until` at the earliest.
void session_t::press_release(int target, cycles_t until) {
    press_state_t& p = presses_[target];
    if (p.sources == 0) return;
    p.hold_until = std::max(p.hold_until, until);
    if (--p.sources > 0 || !p.down) return;
    if (now() >= p.hold_until) {
        press_set(target, false);
        return;
    }
    p.release = board_->clock.at(p.hold_until, PRIO_TESTBENCH, [this, target] {
        presses_[target].release = 0;
        press_set(target, false);
    }, "press released");
}

bool session_t::pressed(int target) const { return press_valid(target) && presses_[target].down; }

uint64_t session_t::press_count(int target) const { return press_valid(target) ? press_counts_[target] : 0; }

int session_t::queue_press(int target) {
    if (!press_valid(target)) return 0;
    queued_t q;
    q.ticket = next_ticket_++;
    q.target = target;
    queue_.push_back(q);
    queue_step();
    return q.ticket;
}

void session_t::queue_release(int ticket) {
    for (queued_t& q : queue_)
        if (q.ticket == ticket) q.held = false;
    queue_step();
}

// What tells that the firmware has looked: a key down is read through the keypad's matrix,
// a push-button and the key-down line through port G's data register.
uint64_t session_t::firmware_reads(int target, bool down) const {
    if (down && target < PRESS_KEYS) return board_->keypad.reads();
    return board_->ports.data_reads(PORT_G);
}

void session_t::queue_wake(cycles_t at) {
    board_->clock.cancel(queue_event_);
    queue_event_ = board_->clock.at(std::max(at, now()), PRIO_TESTBENCH, [this] {
        queue_event_ = 0;
        queue_step();
    }, "queued press moves on");
}

// Moves the queue's head on as far as it goes now, and wakes when it can go further.
void session_t::queue_step() {
    while (!queue_.empty()) {
        queued_t& q = queue_.front();
        const cycles_t t = now();
        if (q.phase == queued_t::WAITING) {
            press_down(q.target);
            q.phase = queued_t::DOWN;
            q.since = t;
            q.reads = firmware_reads(q.target, true);
        }
        if (q.phase == queued_t::DOWN) {
            if (q.seen == NEVER && firmware_reads(q.target, true) != q.reads) q.seen = t;
            const bool given_up = t >= q.since + PRESS_SEEN_LIMIT;
            if (q.seen == NEVER && !given_up) {
                queue_wake(t + PRESS_POLL);  // the margin counts from the read: look often
                return;
            }
            if (q.held) return;  // queue_release() comes back here
            const cycles_t up = std::max(q.since + PRESS_HOLD, q.seen == NEVER ? t : q.seen + PRESS_SEEN_MARGIN);
            if (t < up) {
                queue_wake(up);
                return;
            }
            press_up(q.target);
            q.phase = queued_t::GAP;
            q.since = t;
            q.reads = firmware_reads(q.target, false);
        }
        const bool seen_up = firmware_reads(q.target, false) != q.reads || t >= q.since + PRESS_SEEN_LIMIT;
        if (!seen_up || t < q.since + PRESS_GAP) {
            queue_wake(seen_up ? q.since + PRESS_GAP : std::max(t + PRESS_POLL, q.since + PRESS_GAP));
            return;
        }
        queue_.pop_front();
    }
}

void session_t::set_rtc(const rtc_model_t::fields_t& fields) {
    if (board_->rtc.time_sets() == 0) rtc_pending_.push_back(fields);
    else board_->rtc.set_time(fields);
}

void session_t::reset_board() {
#if TORIVEL_HAVE_ARM_HOST
    if (!arm_) return;
    board_ram_t& ram = board_->ram;
    const std::vector<uint8_t> clips(ram.at(CLIP_AREA_BASE), ram.at(CLIP_AREA_BASE) + CLIP_AREA_SIZE);
    const cycles_t was = now();
    board_->transcript.settle();  // what was said up to the reset stays said
    board_->reset();
    std::copy(clips.begin(), clips.end(), ram.at(CLIP_AREA_BASE));
    // The board's reset dropped every event: the presses' releases and the queue's wake-ups.
    for (int t = 0; t < PRESS_TARGETS; ++t) {
        const bool was_down = presses_[t].down;
        presses_[t] = press_state_t{};
        if (was_down && press_listener_) press_listener_(t, false, 0);
    }
    queue_.clear();
    queue_event_ = 0;
    arm_->restart();
    board_->events.add(0, "reset", "the debugger reset the board at " + host_time_text(was));
#endif
}

bool session_t::wait_quiet(cycles_t silence, cycles_t limit) {
    const cycles_t start = now();
    const cycles_t end = limit > NEVER - start ? NEVER : start + limit;
    for (;;) {
        const cycles_t quiet_from = std::max(board_->audio.last_sound_time(), start);
        const cycles_t quiet_at = quiet_from > NEVER - silence ? NEVER : quiet_from + silence;
        if (now() >= quiet_at) return true;
        if (now() >= end || now() >= limit_ || halted() || stopped_) return false;
        run_until(std::min(quiet_at, end));
    }
}

std::string session_t::console() const { return board_->uart.console(); }

std::vector<transcript_entry_t> session_t::transcript() const { return board_->transcript.entries(); }

std::string session_t::transcript_names() const {
    std::string out;
    for (const transcript_entry_t& e : transcript()) {
        if (!out.empty()) out += ' ';
        out += e.name;
    }
    return out;
}

bool session_t::halted() const { return host_ && host_->stopped_fatally(); }

std::string session_t::halt_report() const { return host_ ? host_->halt_report() : std::string(); }

}  // namespace sim
