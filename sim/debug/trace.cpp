/*
 * Turns board events and the host's task and handler calls into a JSON array that is written while
 * the run goes on. A start time is kept in state_t until the matching end arrives; then slice()
 * formats the event and put() appends it to the file, while events without a length go through
 * instant(). The board's listeners share state_t with trace_t and may outlive it, so they test
 * closed before touching anything. Call open() first, and finish() to write the slices that are
 * still open.
 */
#include "debug/trace.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "testbench/clipset.h"

namespace sim {

using board::NEVER;

namespace {

// The longest console line kept whole; the rest of a longer one is counted, not kept.
constexpr size_t MAX_LINE = 1024;
// A slice's name: the start of its text.
constexpr size_t MAX_NAME = 80;
// Length of one clip frame in board cycles; clip() adds it to an entry's end, so the slice reaches
// one frame past that time.
constexpr cycles_t FRAME_PERIOD = board::MCLK_HZ / board::CLIPSET_FRAME_RATE;

// Indexed by track_t, so the order must follow that enum. Tracks start at 1, which leaves the
// first name blank.
const char* const TRACK_NAMES[] = {
    "", "Task1", "Task2", "Task3", "Task4", "Task5", "Task6", "Task7", "Task8", "Task9", "interrupts", "clips",
    "words", "keys and buttons", "LED left", "LED right", "digit", "console", "codec", "board"};

// Bytes of a valid UTF-8 sequence starting at s[i], or 0.
size_t utf8_length(const std::string& s, size_t i) {
    const uint8_t c = static_cast<uint8_t>(s[i]);
    size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    // A sequence cut off by the end of the string counts as invalid, which also keeps the loop
    // below inside the string.
    if (!n || i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<uint8_t>(s[i + k]) & 0xC0) != 0x80) return 0;
    return n;
}

}  // namespace

std::string json_escape(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (size_t i = 0; i < text.size(); ++i) {
        const uint8_t c = static_cast<uint8_t>(text[i]);
        char buf[8];
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c == 0x7F) {
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (const size_t n = utf8_length(text, i)) {
            out.append(text, i, n);
            // The loop's own ++i steps over the last byte of the sequence.
            i += n - 1;
        } else {
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        }
    }
    return out;
}

std::string trace_time(cycles_t t) {
    // 64 cycles a microsecond: the fraction is a multiple of 1/64 = 0.015625.
    char buf[40];
    // The remainder is at most 63, and 63 * 15625 = 984375 still fits six digits. For t = 97 this
    // gives 97 / 64 = 1 and 33 * 15625 = 515625, so "1.515625".
    std::snprintf(buf, sizeof buf, "%" PRIu64 ".%06" PRIu64, t / 64, (t % 64) * 15625);
    return buf;
}

struct trace_t::state_t {
    FILE* f = nullptr;
    std::string path;
    bool failed = false;
    bool closed = false;
    // Zero means that nothing has been written: put() then opens the array, and the closing code
    // writes a complete empty one.
    uint64_t bytes = 0;

    cycles_t task_from[TASKS];
    std::string handler;
    cycles_t handler_from = NEVER;
    cycles_t key_from[16];
    cycles_t button_from[2];
    cycles_t led_from[2];
    std::string digit;
    cycles_t digit_from = NEVER;
    std::string line;
    size_t line_bytes = 0;
    cycles_t line_from = NEVER;
    std::string word;
    unsigned word_clips = 0;
    cycles_t word_from = NEVER, word_end = 0;

    // NEVER marks a slice that is not open. Zero would not do, as it is a valid board time.
    state_t() {
        for (cycles_t& t : task_from) t = NEVER;
        for (cycles_t& t : key_from) t = NEVER;
        for (cycles_t& t : button_from) t = NEVER;
        for (cycles_t& t : led_from) t = NEVER;
    }

    // The separator goes before an event, not after it, so the array can be closed at any point
    // without a trailing comma. After a short write nothing more is added, and finish() reports
    // the failure.
    void put(const std::string& event) {
        if (!f || failed) return;
        const std::string text = (bytes ? ",\n" : "[\n") + event;
        if (std::fwrite(text.data(), 1, text.size(), f) != text.size()) failed = true;
        bytes += text.size();
    }
    static std::string args_of(const std::string& key, const std::string& value) {
        return value.empty() ? std::string() : ",\"args\":{\"" + key + "\":\"" + json_escape(value) + "\"}";
    }
    // args is ready-made JSON that brings its own leading comma, as args_of() returns it. The name
    // is cut before it is escaped, so the cut cannot split an escape sequence.
    void slice(int track, const std::string& name, cycles_t from, cycles_t to, const std::string& args = "") {
        // Keeps the unsigned difference below from wrapping round to a huge duration.
        if (to < from) to = from;
        put("{\"name\":\"" + json_escape(name.substr(0, MAX_NAME)) + "\",\"ph\":\"X\",\"ts\":" + trace_time(from) +
            ",\"dur\":" + trace_time(to - from) + ",\"pid\":1,\"tid\":" + std::to_string(track) + args + "}");
    }
    void instant(int track, const std::string& name, cycles_t t, const std::string& args = "") {
        put("{\"name\":\"" + json_escape(name.substr(0, MAX_NAME)) + "\",\"ph\":\"i\",\"s\":\"t\",\"ts\":" +
            trace_time(t) + ",\"pid\":1,\"tid\":" + std::to_string(track) + args + "}");
    }

    void console_byte(uint8_t byte, cycles_t t) {
        // A line starts at its first byte, even if that is the newline: an empty line becomes a
        // slice of zero length.
        if (line_from == NEVER) line_from = t;
        if (byte == '\n') {
            end_line(t);
            return;
        }
        ++line_bytes;
        if (line.size() < MAX_LINE) line.push_back(static_cast<char>(byte));
    }
    void end_line(cycles_t t) {
        if (line_from == NEVER) return;
        std::string text = line;
        // For a line of 1500 bytes, 1024 are kept and the text ends in "[476 more bytes]".
        if (line_bytes > line.size()) text += " [" + std::to_string(line_bytes - line.size()) + " more bytes]";
        slice(TRACK_CONSOLE, text.empty() ? "(empty line)" : text, line_from, t, args_of("text", text));
        line.clear();
        line_bytes = 0;
        line_from = NEVER;
    }

    void event(const board::board_event_t& e) {
        if (e.kind == "led") {
            const int i = e.text.rfind("left", 0) == 0 ? 0 : 1;
            const bool on = e.text.size() >= 3 && e.text.compare(e.text.size() - 3, 3, " on") == 0;
            // A repeated "on" keeps the first start time, and an "off" with nothing open is
            // ignored.
            if (on && led_from[i] == NEVER) led_from[i] = e.time;
            if (!on && led_from[i] != NEVER) {
                slice(TRACK_LED_LEFT + i, "on", led_from[i], e.time);
                led_from[i] = NEVER;
            }
        } else if (e.kind == "segs") {
            // A digit stays on show until the next one replaces it, so each event ends the slice
            // before it. Its name is the text up to the first space.
            if (digit_from != NEVER) slice(TRACK_DIGIT, digit, digit_from, e.time);
            digit = e.text.substr(0, e.text.find(' '));
            digit_from = e.time;
        } else if (e.kind == "codec") {
            instant(TRACK_CODEC, e.text, e.time);
        } else {
            instant(TRACK_BOARD, e.kind, e.time, args_of("text", e.text));
        }
    }

    void clip(const board::transcript_entry_t& e) {
        const cycles_t end = e.end + FRAME_PERIOD;
        slice(TRACK_CLIPS, e.name, e.time, end, ",\"args\":{\"id\":" + std::to_string(e.id) + "}");
        // A word: the clips between two pauses of one playback.
        const bool breaks = board::clipset_is_pause(e.name) || board::clipset_is_sound(e.name);
        // A pause or a sound ends the word and joins none; so does a gap longer than PLAYBACK_GAP
        // after the last clip. Clips named "a" and "b" followed by a pause give one slice "ab"
        // with a clip count of 2.
        if (word_from != NEVER && (breaks || e.time > word_end + board::transcript_t::PLAYBACK_GAP)) end_word();
        if (breaks) return;
        if (word_from == NEVER) word_from = e.time;
        word += e.name;
        ++word_clips;
        word_end = end;
    }
    void end_word() {
        if (word_from == NEVER) return;
        slice(TRACK_WORDS, word, word_from, word_end, ",\"args\":{\"clips\":" + std::to_string(word_clips) + "}");
        word.clear();
        word_clips = 0;
        word_from = NEVER;
    }
};

trace_t::trace_t(board::board_t& b) : board_(b), s_(std::make_shared<state_t>()) {}

// Slices still open are dropped here; only finish() writes them.
trace_t::~trace_t() {
    // Not finished (an early way out): the file is still made valid JSON.
    if (s_->f) {
        s_->closed = true;
        std::fputs(s_->bytes ? "\n]\n" : "[]\n", s_->f);
        std::fclose(s_->f);
        s_->f = nullptr;
    }
}

uint64_t trace_t::bytes() const { return s_->bytes; }

bool trace_t::open(const std::string& path, std::string& error) {
    state_t& s = *s_;
    s.path = path;
    s.f = std::fopen(path.c_str(), "wb");
    if (!s.f) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    s.put("{\"name\":\"process_name\",\"ph\":\"M\",\"pid\":1,\"args\":{\"name\":\"torivel board (board time)\"}}");
    for (int t = TRACK_TASK1; t <= TRACK_BOARD; ++t) {
        s.put("{\"name\":\"thread_name\",\"ph\":\"M\",\"pid\":1,\"tid\":" + std::to_string(t) + ",\"args\":{\"name\":\"" +
              TRACK_NAMES[t] + "\"}}");
        s.put("{\"name\":\"thread_sort_index\",\"ph\":\"M\",\"pid\":1,\"tid\":" + std::to_string(t) +
              ",\"args\":{\"sort_index\":" + std::to_string(t) + "}}");
    }
    // The board keeps its listeners for good: they hold the state and fall quiet once closed.
    std::shared_ptr<state_t> sp = s_;
    board_.uart.on_byte([sp](uint8_t byte, cycles_t t) {
        if (!sp->closed) sp->console_byte(byte, t);
    });
    board_.events.on_event([sp](const board::board_event_t& e) {
        if (!sp->closed) sp->event(e);
    });
    board_.transcript.on_entry([sp](const board::transcript_entry_t& e) {
        if (!sp->closed) sp->clip(e);
    });
    // The keypad and button callbacks bring no time, so they read the board's clock. They capture
    // its address and not this, because they can be called after the trace_t is gone.
    board::board_clock_t* clock = &board_.clock;
    board_.keypad.on_change([sp, clock](int key, bool down) {
        if (sp->closed || key < 0 || key >= 16) return;
        if (down) sp->key_from[key] = clock->now();
        else if (sp->key_from[key] != NEVER) {
            static const char HEX[] = "0123456789ABCDEF";
            sp->slice(TRACK_INPUT, std::string("key ") + HEX[key], sp->key_from[key], clock->now());
            sp->key_from[key] = NEVER;
        }
    });
    board_.buttons.on_change([sp, clock](int which, bool down) {
        if (sp->closed || which < 0 || which > 1) return;
        if (down) sp->button_from[which] = clock->now();
        else if (sp->button_from[which] != NEVER) {
            sp->slice(TRACK_INPUT, which ? "button right" : "button left", sp->button_from[which], clock->now());
            sp->button_from[which] = NEVER;
        }
    });
    return true;
}

void trace_t::task_begin(int task, cycles_t t) {
    // A second begin without an end keeps the earlier start.
    if (task >= 0 && task < TASKS && s_->task_from[task] == NEVER) s_->task_from[task] = t;
}

void trace_t::task_end(int task, cycles_t t) {
    state_t& s = *s_;
    if (task < 0 || task >= TASKS || s.task_from[task] == NEVER) return;
    s.slice(TRACK_TASK1 + task, TRACK_NAMES[TRACK_TASK1 + task], s.task_from[task], t);
    s.task_from[task] = NEVER;
}

void trace_t::handler_begin(const std::string& name, cycles_t t) {
    state_t& s = *s_;
    // Only one handler is open at a time: a new one ends the last at the moment it starts, so
    // slices on this track do not overlap.
    if (s.handler_from != NEVER) handler_end(t);
    s.handler = name;
    s.handler_from = t;
}

void trace_t::handler_end(cycles_t t) {
    state_t& s = *s_;
    if (s.handler_from == NEVER) return;
    s.slice(TRACK_INTERRUPTS, s.handler, s.handler_from, t);
    s.handler_from = NEVER;
}

bool trace_t::finish(std::string& error) {
    state_t& s = *s_;
    // Nothing was opened, or the file is already closed.
    if (!s.f) return true;
    const cycles_t now = board_.clock.now();
    // The clips still provisional, then everything still open ends now.
    if (!s.closed) {
        // These clips can still extend the open word, so they go in before end_word().
        for (const board::transcript_entry_t& e : board_.transcript.provisional()) s.clip(e);
        s.end_word();
        for (int k = 0; k < TASKS; ++k) task_end(k, now);
        handler_end(now);
        for (int k = 0; k < 16; ++k)
            if (s.key_from[k] != NEVER) s.slice(TRACK_INPUT, "key " + std::string(1, "0123456789ABCDEF"[k]), s.key_from[k], now);
        for (int b = 0; b < 2; ++b)
            if (s.button_from[b] != NEVER) s.slice(TRACK_INPUT, b ? "button right" : "button left", s.button_from[b], now);
        for (int i = 0; i < 2; ++i)
            if (s.led_from[i] != NEVER) s.slice(TRACK_LED_LEFT + i, "on", s.led_from[i], now);
        if (s.digit_from != NEVER) s.slice(TRACK_DIGIT, s.digit, s.digit_from, now);
        s.end_line(now);
        s.closed = true;
    }
    const char* end = s.bytes ? "\n]\n" : "[]\n";
    bool ok = !s.failed && std::fputs(end, s.f) >= 0;
    // fclose comes first in the expression so that it runs even after a failed write. Its result
    // counts because buffered data may reach the disk only now.
    ok = std::fclose(s.f) == 0 && ok;
    s.f = nullptr;
    if (!ok) error = "cannot write " + s.path;
    return ok;
}

}  // namespace sim
