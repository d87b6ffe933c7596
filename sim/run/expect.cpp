/*
 * Reads and carries out the scenario steps that check the board, wait for something to appear, or
 * set its clock. Reading comes first: check_step_parse turns a line into a step and does as much
 * checking as it can there, even loading the expected picture, so that running can take the step
 * at its word. During the run two listeners gather the clips spoken and the bytes printed since a
 * mark, and a check that passes moves its mark past what it matched, so that checks in a row look
 * for things in that order. The waiting steps drive the session forward themselves, a little board
 * time at a stretch, and look again after each.
 */
#include "run/expect.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "run/png_rgb.h"
#include "run/rtc_date.h"
#include "run/said.h"
#include "run/timefmt.h"

namespace sim {

using board::ms_to_cycles;
using board::NEVER;

namespace fs = std::filesystem;

namespace {

// How often a wait looks again: a fixed step of board time, so a run is the same every time.
constexpr cycles_t WAIT_POLL = ms_to_cycles(20);
// Finer than the other waits, so the step after an rtc starts within a millisecond of board time
// of the setting being taken.
constexpr cycles_t RTC_POLL = ms_to_cycles(1);
// What is printed since the console mark is kept up to this size (about eleven hours of the
// clock's lines); beyond it the oldest half goes (a failure then says so). A run of any length
// stays within a fixed memory.
constexpr size_t CONSOLE_KEPT = 1u << 20;
// Likewise the clips heard since the said mark (some hundreds of phrases: most of a day of
// the clock's busiest talk).
constexpr size_t HEARD_KEPT = 1u << 13;
// A failure quotes at most this much of what was said or printed: its latest part.
constexpr size_t GOT_MAX = 320;
constexpr unsigned LCD_W = 320, LCD_H = 240;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Whether a word was quoted is kept because it changes the meaning: a bare nothing after expect
// said is a keyword, while the same word in quotes is a text to look for.
struct word_t {
    std::string text;
    bool quoted = false;
};

// Blank-separated words; a word that starts with a double quote runs to the closing one,
// with C escapes inside.
bool split_words(const std::string& s, std::vector<word_t>& out, std::string& error) {
    // Words are added to out as they are completed, so after an error it holds those before the
    // fault.
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && is_blank(s[i])) ++i;
        if (i == s.size()) break;
        word_t w;
        // A quote counts just at the start of a word. Inside a bare word it is an ordinary
        // character, so ab"c d" splits into ab"c and d".
        if (s[i] != '"') {
            while (i < s.size() && !is_blank(s[i])) w.text += s[i++];
            out.push_back(w);
            continue;
        }
        w.quoted = true;
        ++i;
        bool closed = false;
        while (i < s.size()) {
            const char c = s[i++];
            if (c == '"') {
                closed = true;
                break;
            }
            if (c != '\\') {
                w.text += c;
                continue;
            }
            // A backslash at the very end has nothing to escape; leaving with closed still false
            // reports it as a missing closing quote.
            if (i == s.size()) break;
            const char e = s[i++];
            switch (e) {
            case 'n': w.text += '\n'; break;
            case 't': w.text += '\t'; break;
            case 'r': w.text += '\r'; break;
            case '\\': w.text += '\\'; break;
            case '"': w.text += '"'; break;
            // Stops after two digits, where C would go on: \x0a5 is a newline followed by the
            // character 5. That way any text may come after the escape.
            case 'x': {
                unsigned v = 0, n = 0;
                while (n < 2 && i < s.size() && std::isxdigit(static_cast<unsigned char>(s[i]))) {
                    const char h = s[i++];
                    // Setting bit 0x20 turns a capital letter into a small one, so both cases
                    // work: for \x4B the digits give 4 and then 4 * 16 + 11 = 75, the letter K.
                    v = v * 16 + static_cast<unsigned>(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
                    ++n;
                }
                if (n == 0) {
                    error = "\\x needs one or two hexadecimal digits (\\x0a)";
                    return false;
                }
                w.text += static_cast<char>(v);
                break;
            }
            default:
                error = std::string("unknown escape \\") + e + " (\\n, \\t, \\r, \\\\, \\\", \\xHH)";
                return false;
            }
        }
        if (!closed) {
            error = "the text has no closing quote (\")";
            return false;
        }
        out.push_back(w);
        // Refuses "abc"def instead of quietly reading it as two words.
        if (i < s.size() && !is_blank(s[i])) {
            error = "a blank is missing after the closing quote";
            return false;
        }
    }
    return true;
}

// Each step calls this with the number of words it has used, so that a stray word at the end is an
// error and not ignored.
bool no_more(const std::vector<word_t>& w, size_t i, std::string& error) {
    if (i < w.size()) {
        error = "unexpected '" + w[i].text + "'";
        return false;
    }
    return true;
}

// Width and height from a PNG's header, read before the picture itself (which could be huge).
bool png_size(const std::string& path, unsigned& w, unsigned& h, std::string& error) {
    std::ifstream f(path, std::ios::binary);
    // Enough for the 8 signature bytes, the first chunk's length and its type at offset 12, then
    // width at 16 and height at 20. PNG requires that first chunk to be IHDR.
    unsigned char head[24];
    if (!f) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    static const unsigned char SIG[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (!f.read(reinterpret_cast<char*>(head), sizeof head) || !std::equal(SIG, SIG + 8, head) ||
        std::string(reinterpret_cast<const char*>(head + 12), 4) != "IHDR") {
        error = path + " is not a PNG file";
        return false;
    }
    // PNG stores its numbers with the highest byte first: 00 00 01 40 is 320. Each byte is made
    // unsigned before the shift, since a large one moved up 24 places would not fit a signed int.
    auto be32 = [&](int at) {
        return static_cast<unsigned>(head[at]) << 24 | static_cast<unsigned>(head[at + 1]) << 16 |
               static_cast<unsigned>(head[at + 2]) << 8 | head[at + 3];
    };
    w = be32(16);
    h = be32(20);
    return true;
}

// Fetches word i as the text of a step; step is the step's name for the messages. Quotes are
// insisted on, as without them a text of several words would be cut at its first blank.
bool parse_text(const std::vector<word_t>& w, size_t i, const std::string& step, std::string& text,
                std::string& error) {
    if (i >= w.size()) {
        error = step + " needs a \"TEXT\" in double quotes";
        return false;
    }
    if (!w[i].quoted) {
        error = step + ": the text goes in double quotes (" + step + " \"" + w[i].text + "\")";
        return false;
    }
    text = w[i].text;
    return true;
}

// Goes through the whole reading of the text to find mistakes early and drops the result. The said
// step reads it again when it runs.
bool parse_said_text(const std::string& text, std::string& error) {
    std::vector<said_unit_t> units;
    return said_expected(text, units, error);
}

// Where relative picture names start. A scenario from standard input has no folder, so the current
// one serves, as it does for a bare file name.
std::string folder_of(const std::string& scenario_file) {
    if (scenario_file == "-") return ".";
    const std::string p = fs::path(scenario_file).parent_path().string();
    return p.empty() ? "." : p;
}

// A text quoted back in a message: C escapes for control bytes, UTF-8 as it is; its latest
// part when long.
std::string quote_back(const std::string& s) {
    size_t from = 0;
    if (s.size() > GOT_MAX) {
        // Keeps the tail: of 1000 bytes, those from 680 on. The cut may fall inside a UTF-8
        // character, whose later bytes look like 10xxxxxx, so the loop moves on to the start of
        // the next one.
        from = s.size() - GOT_MAX;
        while (from < s.size() && (static_cast<unsigned char>(s[from]) & 0xC0) == 0x80) ++from;
    }
    std::string out = from ? "\"..." : "\"";
    for (size_t i = from; i < s.size(); ++i) {
        // Unsigned, because a plain char may be negative from 0x80 up and would then pass for a
        // control byte below 0x20.
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c == '\r') out += "\\r";
        else if (c == '"') out += "\\\"";
        else if (c == '\\') out += "\\\\";
        else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Zero-padded to 16 digits, so that hashes in a message line up and can be copied into a scenario.
std::string hash_text(uint64_t h) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%016" PRIx64, h);
    return buf;
}

std::string digit_text(char c) { return c == ' ' ? "off" : std::string(1, c); }

// Where "what was said/printed" starts, for the messages.
std::string since(int line) { return line ? " since line " + std::to_string(line) : std::string(); }

}  // namespace

// Says whether a line belongs to check_step_parse. The next word matters for wait alone, since
// waiting for a time or for quiet is not handled here.
bool check_step_word(const std::string& word, const std::string& next) {
    if (word == "expect" || word == "rtc") return true;
    return word == "wait" && (next == "said" || next == "console");
}

// Call it for lines that check_step_word accepts: the wait branch reads the first word without
// testing that there is one. On an error the step may be partly filled. Each branch sets the kind
// and whatever fields the matching function further down reads.
bool check_step_parse(const std::string& word, const std::string& rest, const std::string& scenario_file,
                      scenario_step_t& step, std::string& error) {
    std::vector<word_t> w;
    if (!split_words(rest, w, error)) return false;
    using S = scenario_step_t;

    if (word == "rtc") {
        step.kind = S::RTC;
        if (w.size() < 2) {
            error = "rtc needs a date and a time (rtc 2024-12-31 23:59:55)";
            return false;
        }
        rtc_date_t d;
        if (!rtc_date_parse(w[0].text, w[1].text, d, error)) return false;
        // Kept in two forms: the fields are what the session is given, and the text is for the
        // message if the firmware never takes them.
        step.rtc = rtc_fields(d);
        step.rtc_text = rtc_date_text(d);
        return no_more(w, 2, error);
    }

    if (word == "wait") {
        const bool said = w[0].text == "said";
        step.kind = said ? S::WAIT_SAID : S::WAIT_CONSOLE;
        const std::string name = "wait " + w[0].text;
        if (!parse_text(w, 1, name, step.text, error)) return false;
        // An empty text is refused for the console because a search for it succeeds at once at
        // position 0, and the step would check nothing. For speech the parser of the phrase
        // decides.
        if (said ? !parse_said_text(step.text, error) : step.text.empty()) {
            if (!said) error = "wait console \"\": an empty text is always there; give the text to wait for";
            return false;
        }
        step.time = CHECK_WAIT_DEFAULT;
        if (w.size() > 2) {
            if (!time_parse(w[2].text, step.time, error)) return false;
            // With no time to pass, the wait would look once and give up.
            if (step.time == 0) {
                error = name + " with at most 0 s can never see it come: write expect " + w[0].text;
                return false;
            }
            step.has_time = true;
        }
        return no_more(w, 3, error);
    }

    // expect ...
    if (w.empty()) {
        error = "expect needs what to look at: said, console, led, digit or screen";
        return false;
    }
    const std::string& what = w[0].text;
    if (what == "said" || what == "console") {
        const bool said = what == "said";
        step.kind = said ? S::EXPECT_SAID : S::EXPECT_CONSOLE;
        // The bare keyword turns the step around: it passes if there has been nothing since the
        // mark.
        if (w.size() > 1 && !w[1].quoted && w[1].text == "nothing") {
            step.nothing = true;
            return no_more(w, 2, error);
        }
        if (!parse_text(w, 1, "expect " + what, step.text, error)) return false;
        if (said ? !parse_said_text(step.text, error) : step.text.empty()) {
            if (!said) error = "expect console \"\": an empty text is always there; give a text, or nothing";
            return false;
        }
        return no_more(w, 2, error);
    }
    if (what == "led") {
        step.kind = S::EXPECT_LED;
        if (w.size() < 2 || (w[1].text != "left" && w[1].text != "right")) {
            error = "expect led needs left or right, then on or off (expect led left on)";
            return false;
        }
        // The number the board's LEDs are asked by when the step runs: 0 for left, 1 for right.
        step.key = w[1].text == "left" ? 0 : 1;
        if (w.size() < 3 || (w[2].text != "on" && w[2].text != "off")) {
            error = "expect led " + w[1].text + " needs on or off";
            return false;
        }
        step.on = w[2].text == "on";
        return no_more(w, 3, error);
    }
    if (what == "digit") {
        step.kind = S::EXPECT_DIGIT;
        if (w.size() < 2) {
            error = "expect digit needs the symbol shown, 0 to 9 or A to F, or off";
            return false;
        }
        const std::string& x = w[1].text;
        if (x == "off") {
            // A blank stands for a dark digit, matching what the board reports when the step
            // compares the two.
            step.symbol = ' ';
        } else if (x.size() == 1 && std::isxdigit(static_cast<unsigned char>(x[0]))) {
            // Stored as a capital, so expect digit b matches a B on the display.
            step.symbol = static_cast<char>(std::toupper(static_cast<unsigned char>(x[0])));
        } else {
            error = "'" + x + "' is not a symbol of the digit (0 to 9, A to F, or off)";
            return false;
        }
        return no_more(w, 2, error);
    }
    if (what == "screen") {
        if (w.size() >= 2 && !w[1].quoted && w[1].text == "hash") {
            step.kind = S::EXPECT_HASH;
            if (w.size() < 3) {
                error = "expect screen hash needs the hash screenshot prints (16 hexadecimal digits)";
                return false;
            }
            const std::string& h = w[2].text;
            if (h.empty() || h.size() > 16 ||
                !std::all_of(h.begin(), h.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
                error = "'" + h + "' is not a screen hash (up to 16 hexadecimal digits)";
                return false;
            }
            // The test above makes this conversion certain to succeed: there is at least one
            // digit, nothing but digits, and 16 of them fill exactly 64 bits.
            step.hash = std::stoull(h, nullptr, 16);
            return no_more(w, 3, error);
        }
        step.kind = S::EXPECT_SCREEN;
        // The rest of the line is the file's name (it may hold spaces), or a quoted name.
        std::string name;
        if (w.size() >= 2 && w[1].quoted) {
            name = w[1].text;
            if (!no_more(w, 2, error)) return false;
        } else {
            // Takes the name from the raw line, since the split words have lost how many blanks
            // stood between them. The 6 is the length of the word screen, so from screen  my
            // shot.png what remains after trimming is my shot.png.
            const size_t at = rest.find("screen") + 6;
            size_t b = at, e = rest.size();
            while (b < e && is_blank(rest[b])) ++b;
            while (e > b && is_blank(rest[e - 1])) --e;
            name = rest.substr(b, e - b);
        }
        if (name.empty()) {
            error = "expect screen needs a PNG file of the LCD (320 x 240), or hash HEX";
            return false;
        }
        // A relative name starts at the scenario's folder, not at the current one: ../ref/x.png in
        // tests/a.txt becomes ref/x.png.
        const std::string path =
            fs::path(name).is_absolute() ? name : (fs::path(folder_of(scenario_file)) / name).lexically_normal().string();
        unsigned pw = 0, ph = 0;
        if (!png_size(path, pw, ph, error)) return false;
        if (pw != LCD_W || ph != LCD_H) {
            error = path + " is " + std::to_string(pw) + " x " + std::to_string(ph) + ", not the LCD's 320 x 240";
            return false;
        }
        auto levels = std::make_shared<std::vector<uint8_t>>();
        unsigned rw = 0, rh = 0;
        if (!board::read_png_levels(path, *levels, rw, rh, error)) return false;
        // When the step runs it uses the picture without testing it, so a step of this kind may
        // succeed only here, with the picture loaded and its size known to be right.
        step.file = path;
        step.picture = levels;
        return true;
    }
    error = "expect " + what + ": expected said, console, led, digit or screen";
    return false;
}

// Even a waiting step may find its text at the first look, so no board time can be counted on.
cycles_t check_step_least(const scenario_step_t&) { return 0; }

// ---- running ----

// Everything printed since the console mark, from the board's byte listener.
struct scenario_checks_t::console_t {
    std::string since_mark;
    uint64_t dropped = 0;  // bytes since the mark no longer kept
    // Set when the checks go away. The board keeps its listener, which then ignores what comes.
    bool closed = false;
};

// The clips heard since the said mark, as the transcript makes them final (its own list of
// every clip is not needed, and a long run does not keep one).
struct scenario_checks_t::heard_t {
    std::vector<board::transcript_entry_t> final;
    uint64_t base = 0;     // the number of the clip final[0]
    bool dropped = false;  // clips since the mark were let go
    bool closed = false;
};

// Clips are numbered from the moment this object starts listening, and the first one to become
// final is number 0. With two clips still provisional the mark starts at 2, so those two count as
// said before and no check will match them.
scenario_checks_t::scenario_checks_t(session_t& session, const check_options_t& options)
    : session_(session),
      options_(options),
      console_(std::make_shared<console_t>()),
      heard_(std::make_shared<heard_t>()) {
    // The clips not final yet are before the mark: they come first once final.
    said_mark_ = session.board().transcript.provisional().size();
    std::shared_ptr<heard_t> h = heard_;
    session.board().transcript.on_entry([h](const board::transcript_entry_t& e) {
        if (h->closed) return;
        h->final.push_back(e);
        if (h->final.size() > HEARD_KEPT) {
            // Letting half go at once keeps the costly erase at the front rare: at 8193 clips 4096
            // go and 4097 stay. base rises by the same amount, so the numbers of the remaining
            // clips do not change.
            const size_t drop = h->final.size() / 2;
            h->final.erase(h->final.begin(), h->final.begin() + static_cast<std::ptrdiff_t>(drop));
            h->base += drop;
            h->dropped = true;
        }
    });
    // What was printed before the checks existed counts as well. The board does not run between
    // this copy and the registration below, so no byte is missed or taken twice.
    console_->since_mark = session.console();
    std::shared_ptr<console_t> c = console_;
    session.board().uart.on_byte([c](uint8_t byte, cycles_t) {
        if (c->closed) return;
        c->since_mark += static_cast<char>(byte);
        if (c->since_mark.size() > CONSOLE_KEPT) {
            const size_t drop = c->since_mark.size() / 2;
            c->since_mark.erase(0, drop);
            c->dropped += drop;
        }
    });
}

// The listeners stay registered with the board and share these two records, which is why they are
// told to stop and not simply freed.
scenario_checks_t::~scenario_checks_t() {
    console_->closed = true;
    heard_->closed = true;
}

// Gives the clips still kept, final ones first and then those that may yet change, and sets mark
// to the index in that list where checking starts.
std::vector<board::transcript_entry_t> scenario_checks_t::heard(size_t& mark) const {
    // Asked first: what has become final on the way joins the list before it is copied.
    const std::vector<board::transcript_entry_t> open = session_.board().transcript.provisional();
    std::vector<board::transcript_entry_t> all = heard_->final;
    all.insert(all.end(), open.begin(), open.end());
    // From a clip's number to its index: with base 10 and the mark at clip 12, checking starts at
    // index 2. If the marked clip has been let go, it starts with the oldest one kept.
    mark = said_mark_ > heard_->base ? static_cast<size_t>(said_mark_ - heard_->base) : 0;
    return all;
}

std::string scenario_checks_t::kept_note() const {
    if (!heard_->dropped) return "";
    return " (only the latest " + std::to_string(heard_->final.size()) + " clips are kept)";
}

// index counts in the list heard gave, so the board must not run between the two calls. It may lie
// beyond the final clips: with base 10, three final and two provisional, index 4 puts the mark at
// clip 14 while base moves to 13. The next list then starts with clip 13, and its mark of 1 skips
// it.
void scenario_checks_t::said_mark_at(size_t index, int line) {
    heard_t& h = *heard_;
    // Has to come before base is changed below, since index belongs to the old numbering.
    said_mark_ = h.base + index;
    said_mark_line_ = line;
    const size_t drop = std::min(index, h.final.size());
    h.final.erase(h.final.begin(), h.final.begin() + static_cast<std::ptrdiff_t>(drop));
    h.base += drop;
    // Whatever was let go earlier lies before the new mark, so messages need not mention it any
    // more.
    h.dropped = false;
}

// Forgets everything said and printed so far, clips not yet final included. The line number is
// what later messages give as the start of what they quote.
void scenario_checks_t::marks_to_now(int line) {
    size_t mark = 0;
    said_mark_at(heard(mark).size(), line);
    console_->since_mark.clear();
    console_->dropped = 0;
    console_mark_line_ = line;
}

// The three ways a run can be over before a wait has found its text; the wait then gives up
// without using the rest of its time.
bool scenario_checks_t::run_over() const {
    return session_.halted() || session_.stopped() || session_.now() >= session_.time_limit();
}

// Looks before it lets any time pass, so what is already there is found at no cost, and looks once
// more at the deadline itself. A bound of 50 ms means looks at 0, 20, 40 and 50 ms. The function
// found is called again and again and has to fetch fresh data each time.
template <typename F>
bool scenario_checks_t::wait_for(cycles_t bound, F found) {
    const cycles_t now = session_.now();
    // A bound too large to add becomes NEVER; the plain sum would wrap round to a time already
    // past and end the wait at once.
    const cycles_t deadline = bound > NEVER - now ? NEVER : now + bound;
    for (;;) {
        if (found()) return true;
        if (session_.now() >= deadline || run_over()) return false;
        const cycles_t next = session_.now() > NEVER - WAIT_POLL ? NEVER : session_.now() + WAIT_POLL;
        session_.run_until(std::min(deadline, next));
    }
}

// Carries out one step. The LED, digit and screen checks compare the board as it stands and let no
// time pass; the waits and rtc run the board. where is put in front of each failure message. A
// kind that is not handled here passes.
scenario_checks_t::result_t scenario_checks_t::run(const scenario_step_t& s, const std::string& where,
                                                   std::string& message) {
    using S = scenario_step_t;
    board::board_t& b = session_.board();
    const std::string at = " at board time " + time_text(session_.now());
    switch (s.kind) {
    case S::WAIT_SAID:
    case S::EXPECT_SAID: return said(s, where, message);
    case S::WAIT_CONSOLE:
    case S::EXPECT_CONSOLE: return console(s, where, message);
    case S::EXPECT_LED: {
        const bool lit = b.leds.lit(s.key);
        if (lit == s.on) return PASSED;
        message = where + "expected led " + (s.key ? "right" : "left") + (s.on ? " on" : " off") + at + ", got " +
                  (lit ? "on" : "off");
        return FAILED;
    }
    case S::EXPECT_DIGIT: {
        const char shown = b.segs.shown();
        if (shown == s.symbol) return PASSED;
        std::string got = digit_text(shown);
        // The display can show things no scenario can ask for. The board reports them as = and ?,
        // which would tell a reader little, so they are put into words.
        if (shown == '=') got = "the three bars of a fatal stop";
        if (shown == '?') {
            char buf[64];
            std::snprintf(buf, sizeof buf, "a pattern that is no symbol (latch 0x%02x)", b.segs.latch());
            got = buf;
        }
        message = where + "expected digit " + digit_text(s.symbol) + at + ", got " + got;
        return FAILED;
    }
    case S::EXPECT_HASH: {
        const uint64_t h = b.lcd.frame_hash();
        if (h == s.hash) return PASSED;
        message = where + "expected screen hash " + hash_text(s.hash) + at + ", got " + hash_text(h);
        return FAILED;
    }
    case S::EXPECT_SCREEN: return screen(s, where, message);
    case S::RTC: return rtc(s, where, message);
    default: return PASSED;
    }
}

// A phrase that is found moves the mark to its end, so the next check cannot match the same words
// again. Clips before the phrase are passed over without complaint.
scenario_checks_t::result_t scenario_checks_t::said(const scenario_step_t& s, const std::string& where,
                                                    std::string& message) {
    const bool waits = s.kind == scenario_step_t::WAIT_SAID;
    size_t mark = 0;
    std::vector<board::transcript_entry_t> entries;
    if (s.nothing) {
        entries = heard(mark);
        if (!said_any(entries, mark)) {
            // Nothing was said, but the mark still moves, so that the next message counts from
            // this line.
            said_mark_at(entries.size(), s.line);
            return PASSED;
        }
        message = where + "expected said nothing at board time " + time_text(session_.now()) + ", got " +
                  quote_back(said_spelled(entries, mark)) + since(said_mark_line_) + kept_note();
        return FAILED;
    }
    std::vector<said_unit_t> expected;
    std::string why;
    said_expected(s.text, expected, why);  // checked when the line was read
    size_t end = 0;
    // Refreshes entries and mark at each look. After a failure they hold the state of the last
    // look, which the message quotes, and after a match end is an index into that same list.
    auto found = [&] {
        entries = heard(mark);
        return said_find(said_heard(entries, mark), expected, end);
    };
    const bool ok = waits ? wait_for(s.time, found) : found();
    if (ok) {
        said_mark_at(end, s.line);
        return PASSED;
    }
    // A halt or a stop is not held against the wait. Running into the time limit is: that goes on
    // to the failure below, with a note.
    if (waits && (session_.halted() || session_.stopped())) return PASSED;  // the run ends anyway
    const std::string heard_text = said_spelled(entries, mark);
    std::string spelled = said_spelled(expected);
    message = where + "expected said " + quote_back(s.text);
    // Shows the phrase as it was understood when that differs from how the scenario wrote it.
    if (spelled != s.text) message += " (" + spelled + ")";
    if (waits) message += " within " + time_text(s.time);
    message += " at board time " + time_text(session_.now()) + ", got " +
               (heard_text.empty() ? "nothing" : quote_back(heard_text)) + since(said_mark_line_);
    message += kept_note();
    if (waits && session_.now() >= session_.time_limit()) message += " (the run ended first)";
    return FAILED;
}

// Works as said does, but on bytes: the text found is removed together with all that came before
// it. With a, b and c on three lines, a match of b leaves the newline after it and the c.
scenario_checks_t::result_t scenario_checks_t::console(const scenario_step_t& s, const std::string& where,
                                                       std::string& message) {
    const bool waits = s.kind == scenario_step_t::WAIT_CONSOLE;
    console_t& c = *console_;
    if (s.nothing) {
        if (c.since_mark.empty() && c.dropped == 0) {
            console_mark_line_ = s.line;
            return PASSED;
        }
        message = where + "expected console nothing at board time " + time_text(session_.now()) + ", got " +
                  quote_back(c.since_mark) + since(console_mark_line_);
        return FAILED;
    }
    size_t pos = std::string::npos;
    // Searches everything since the mark each time and not just the new bytes, because a text may
    // be half printed at one look and complete at the next.
    auto found = [&] { return (pos = c.since_mark.find(s.text)) != std::string::npos; };
    const bool ok = waits ? wait_for(s.time, found) : found();
    if (ok) {
        // Uses pos from the last look. Bytes lost earlier lie before the new mark, so their count
        // starts again from zero.
        c.since_mark.erase(0, pos + s.text.size());
        c.dropped = 0;
        console_mark_line_ = s.line;
        return PASSED;
    }
    if (waits && (session_.halted() || session_.stopped())) return PASSED;
    message = where + "expected console " + quote_back(s.text);
    if (waits) message += " within " + time_text(s.time);
    message += " at board time " + time_text(session_.now()) + ", got " +
               (c.since_mark.empty() && !c.dropped ? std::string("nothing") : quote_back(c.since_mark)) +
               since(console_mark_line_);
    if (c.dropped) message += " (only the latest " + std::to_string(c.since_mark.size()) + " bytes are kept)";
    if (waits && session_.now() >= session_.time_limit()) message += " (the run ended first)";
    return FAILED;
}

// Compares grey levels pixel by pixel. When some differ it leaves two pictures to look at and
// describes the first difference in the message.
scenario_checks_t::result_t scenario_checks_t::screen(const scenario_step_t& s, const std::string& where,
                                                      std::string& message) {
    board::board_t& b = session_.board();
    const std::vector<uint8_t> frame = b.lcd.frame();
    const std::vector<uint8_t>& want = *s.picture;
    size_t differ = 0, first = 0;
    for (size_t i = 0; i < frame.size() && i < want.size(); ++i)
        if (frame[i] != want[i] && differ++ == 0) first = i;
    if (differ == 0) return PASSED;

    // The picture as it is, and one that shows where: the expected picture faded, each pixel
    // that differs in red.
    const fs::path ref(s.file);
    const fs::path dir = options_.out_dir.empty() ? fs::path() : fs::path(options_.out_dir);  // "": the current folder
    // Both names come from the expected picture, so menu.png gives menu.actual.png and
    // menu.diff.png.
    const std::string stem = ref.stem().string();
    const std::string actual = (dir / (stem + ".actual.png")).string();
    const std::string diff = (dir / (stem + ".diff.png")).string();
    std::vector<uint8_t> rgb(frame.size() * 3);
    for (size_t i = 0; i < frame.size(); ++i) {
        // Squeezes the levels into a pale range: level 0 becomes 255 and level 15 becomes 255 -
        // 255 / 4 = 192. The picture stays readable, and the red of the differing pixels stands
        // out.
        const uint8_t faded = static_cast<uint8_t>(255 - 17 * want[i] / 4);
        const bool same = frame[i] == want[i];
        rgb[3 * i] = same ? faded : 255;
        rgb[3 * i + 1] = same ? faded : 0;
        rgb[3 * i + 2] = same ? faded : 0;
    }
    std::string why, wrote;
    // The second picture is tried only if the first was written. A picture that cannot be written
    // adds its reason to the message and changes nothing else, as the check has failed already.
    if (!b.lcd.write_png(actual, 1, why) || !png_write_rgb(diff, rgb, LCD_W, LCD_H, why))
        wrote = "; " + why;
    else
        wrote = "; wrote " + actual + " and " + diff;
    // The pixels are stored row by row, so index 1000 is column 40 of row 3.
    const unsigned x = static_cast<unsigned>(first % LCD_W), y = static_cast<unsigned>(first / LCD_W);
    message = where + "expected the screen to be " + s.file + " at board time " + time_text(session_.now()) +
              ", got " + std::to_string(differ) + (differ == 1 ? " pixel" : " pixels") +
              " that differ, the first at (" + std::to_string(x) + ", " + std::to_string(y) + "): grey level " +
              std::to_string(frame[first]) + ", not " + std::to_string(want[first]) + wrote;
    return FAILED;
}

// set_rtc leaves the setting waiting, so the board has to run until the firmware's own start-up
// write has been made. The step may therefore use board time, up to RTC_WAIT_LIMIT.
scenario_checks_t::result_t scenario_checks_t::rtc(const scenario_step_t& s, const std::string& where,
                                                   std::string& message) {
    session_.set_rtc(s.rtc);
    const cycles_t start = session_.now();
    while (session_.rtc_waiting() && !run_over() && session_.now() - start < RTC_WAIT_LIMIT)
        session_.run_until(std::min(start + RTC_WAIT_LIMIT, session_.now() + RTC_POLL));
    // A run that is over ends the step without a message, even with the setting still waiting.
    // What remains after this line is a board that ran for the full limit and never took it.
    if (!session_.rtc_waiting() || run_over()) return PASSED;
    message = where + "rtc " + s.rtc_text + ": the firmware did not set its clock within " +
              time_text(RTC_WAIT_LIMIT) + " (the setting waits for the start-up's own write): not applied";
    // STOPPED and not FAILED: no expectation was missed, but the step could not be carried out.
    return STOPPED;
}

}  // namespace sim
