// Scenario files: one step a line, parsed whole before anything runs.
#include "run/scenario.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <utility>

#include "run/expect.h"
#include "run/timefmt.h"

namespace sim {

using board::NEVER;

namespace {

// A carriage return counts as blank, so the lines of a CRLF file parse like any others; '\n' is
// missing because getline has already removed it. Comparing with fixed characters keeps the locale
// out of it, and the bytes of a UTF-8 letter, which may be negative as char, are just not blank.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// A comment starts at a '#' at the start of the line or after blank space, so a file
// name such as shot#2.png stays whole; a '#' inside a quoted text is part of the text.
std::string strip_comment(const std::string& line) {
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        // Inside quotes a backslash takes the next character with it, so \" does not close the
        // text. In a line such as expect said "a # b" # note, the first '#' is passed over because
        // quoted is true, and the line is cut at the second.
        if (quoted && line[i] == '\\') ++i;
        else if (line[i] == '"') quoted = !quoted;
        else if (!quoted && line[i] == '#' && (i == 0 || is_space(line[i - 1]))) return line.substr(0, i);
    }
    return line;
}

// A word and its offset in the string that was split. The offset lets the parser go back to the
// line itself for arguments whose inner blanks matter, such as a file name.
struct token_t {
    std::string text;
    size_t pos;
};

// Cuts at runs of blanks and knows nothing of quotes: a quoted text with spaces comes out as
// several tokens. A blank or comment-only line gives an empty list, which scenario_parse skips.
std::vector<token_t> split(const std::string& s) {
    std::vector<token_t> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && is_space(s[i])) ++i;
        // Trailing blanks end here; without this test they would add an empty last token.
        if (i == s.size()) break;
        const size_t start = i;
        while (i < s.size() && !is_space(s[i])) ++i;
        out.push_back({s.substr(start, i - start), start});
    }
    return out;
}

std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && is_space(s[b])) ++b;
    while (e > b && is_space(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// Keypad keys are named by their hexadecimal digit, in either case.
int key_value(const std::string& k) {
    // One character exactly, so "10" is refused rather than read as key 1. "E" gives 'E' - 'A' +
    // 10 = 14, and "b" gives 11.
    if (k.size() != 1) return -1;
    const char c = k[0];
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Compares with NEVER - b instead of adding first, so a sum past NEVER is caught before it is
// formed and stays at NEVER.
cycles_t add_sat(cycles_t a, cycles_t b) { return a > NEVER - b ? NEVER : a + b; }

// Reads all of fd, up to SCENARIO_MAX_BYTES; error names what stopped it.
bool read_all(int fd, std::string& text, std::string& error) {
    char buf[65536];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        // A signal may interrupt a read before any data arrives; that is no error, so the read is
        // tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::string("cannot read: ") + std::strerror(errno);
            return false;
        }
        if (n == 0) return true;
        // Checked before the append, so text never grows past the bound, even from an endless
        // device. A text of exactly SCENARIO_MAX_BYTES is still accepted.
        if (text.size() + static_cast<size_t>(n) > SCENARIO_MAX_BYTES) {
            error = "more than " + std::to_string(SCENARIO_MAX_BYTES) + " bytes: too long for a scenario";
            return false;
        }
        text.append(buf, static_cast<size_t>(n));
    }
}

// Parses one line whose comment is already gone. The token offsets index raw, so both must come
// from the same string. The line and the file name are held by reference, so the parser must not
// outlive them; scenario_parse uses it as a temporary within one statement.
class line_parser_t {
public:
    line_parser_t(const std::string& raw, std::vector<token_t> tokens, const std::string& filename)
        : raw_(raw), t_(std::move(tokens)), filename_(filename) {}

    // Needs at least one token, as t_[0] is read unchecked. On failure step may be half filled;
    // the caller drops it.
    bool parse(scenario_step_t& step, std::string& error) {
        size_t i = 0;
        if (t_[0].text == "at") {
            if (t_.size() < 2) return fail(error, "at needs a time (at 1.5s key E)");
            if (!time_parse(t_[1].text, step.at, error)) return false;
            step.has_at = true;
            // The step's own word now follows the time: in "at 1.5s key E", i is 2 and rest is 3,
            // while in a plain "key E" they are 0 and 1.
            i = 2;
            if (i == t_.size()) {
                step.kind = scenario_step_t::AT;  // a lone "at TIME": let board time reach it
                return true;
            }
        }
        const std::string& word = t_[i].text;
        const size_t rest = i + 1;
        // The check steps are asked first and shown the second word too, so a pair they claim
        // never reaches the branches below, "wait" included. They are given the line from their
        // first argument on, not the tokens, which keeps the spacing inside a quoted text.
        if (check_step_word(word, rest < t_.size() ? t_[rest].text : std::string()))
            return check_step_parse(word, rest < t_.size() ? raw_.substr(t_[rest].pos) : std::string(), filename_, step,
                                    error);
        if (word == "key") {
            step.kind = scenario_step_t::KEY;
            if (rest >= t_.size()) return fail(error, "key needs a key, 0 to 9 or A to F");
            step.key = key_value(t_[rest].text);
            if (step.key < 0) return fail(error, "'" + t_[rest].text + "' is not a key (0 to 9 or A to F)");
            return hold(step, rest + 1, error);
        }
        if (word == "button") {
            step.kind = scenario_step_t::BUTTON;
            if (rest >= t_.size()) return fail(error, "button needs left or right");
            if (t_[rest].text == "left") step.key = 0;
            else if (t_[rest].text == "right") step.key = 1;
            else return fail(error, "'" + t_[rest].text + "' is not a button (left or right)");
            return hold(step, rest + 1, error);
        }
        if (word == "type") {
            step.kind = scenario_step_t::TYPE;
            if (rest >= t_.size()) return fail(error, "type needs the keys to press (type 251224)");
            for (char c : t_[rest].text) {
                const int k = key_value(std::string(1, c));
                if (k < 0) return fail(error, std::string("type: '") + c + "' is not a key (0 to 9 or A to F)");
                // Keys are stored as values, not letters: "251224" becomes the chars 2, 5, 1, 2,
                // 2, 4, and key 0 is a zero byte. The string must therefore be walked by its size
                // and never treated as a C string.
                step.keys += static_cast<char>(k);
            }
            return no_more(rest + 1, error);
        }
        if (word == "wait") {
            if (rest < t_.size() && t_[rest].text == "quiet") {
                step.kind = scenario_step_t::WAIT_QUIET;
                // The default silence when no time follows; has_time stays false to tell the two
                // forms apart.
                step.time = SCENARIO_SILENCE;
                if (rest + 1 < t_.size()) {
                    if (!time_parse(t_[rest + 1].text, step.time, error)) return false;
                    step.has_time = true;
                }
                // Without a time this index lies one past the end of the tokens, which no_more
                // accepts.
                return no_more(rest + 2, error);
            }
            step.kind = scenario_step_t::WAIT;
            if (rest >= t_.size()) return fail(error, "wait needs a time (wait 2s) or quiet");
            if (!time_parse(t_[rest].text, step.time, error)) return false;
            step.has_time = true;
            return no_more(rest + 1, error);
        }
        if (word == "screenshot") {
            step.kind = scenario_step_t::SCREENSHOT;
            // The rest of the line is the file name, as written (it may hold spaces).
            step.file = rest < t_.size() ? trim(raw_.substr(t_[rest].pos)) : std::string();
            // An empty name means no token followed the word, since a token holds at least one
            // character that is not blank.
            if (step.file.empty()) return fail(error, "screenshot needs a file name");
            // A zero byte would cut the name short: another file would be written.
            for (char c : step.file)
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                    return fail(error, "screenshot: the file name holds a control character");
            return true;
        }
        if (word == "set") {
            step.kind = scenario_step_t::SET_CLOCK;
            if (rest >= t_.size() || t_[rest].text != "clock")
                return fail(error, "set needs clock, then a date and a time (set clock 2024-12-31 23:59:55) or now");
            if (rest + 1 < t_.size() && t_[rest + 1].text == "now") {
                // scenario_run looks for this very word to choose between the PC's time and
                // step.date, which stays unset here.
                step.rtc_text = "now";
                return no_more(rest + 2, error);
            }
            if (rest + 2 >= t_.size())
                return fail(error, "set clock needs a date and a time (set clock 2024-12-31 23:59:55) or now");
            if (!rtc_date_parse(t_[rest + 1].text, t_[rest + 2].text, step.date, error)) return false;
            // Written back from the parsed date, so the text has one form however the line spelled
            // it.
            step.rtc_text = rtc_date_text(step.date);
            return no_more(rest + 3, error);
        }
        if (word == "end") {
            step.kind = scenario_step_t::END;
            if (rest < t_.size()) {
                if (!time_parse(t_[rest].text, step.time, error)) return false;
                step.has_time = true;
            }
            return no_more(rest + 1, error);
        }
        return fail(error,
                    "unknown step '" + word + "' (at, key, type, button, wait, screenshot, expect, rtc, set clock, end)");
    }

private:
    // Always returns false, so that a caller can set the message and give up in one return
    // statement.
    static bool fail(std::string& error, const std::string& what) {
        error = what;
        return false;
    }
    // Every step form ends here or consumes the whole line, so that a stray word is an error
    // instead of being silently ignored. An index at or past the end means nothing is left.
    bool no_more(size_t i, std::string& error) const {
        if (i < t_.size()) return fail(error, "unexpected '" + t_[i].text + "'");
        return true;
    }
    // Parses what may follow a key or button: down, up, hold TIME or nothing. With nothing, the
    // step keeps its defaults, a press held for PRESS_HOLD. down and up take no time, so "key E
    // down 1s" is refused by no_more.
    bool hold(scenario_step_t& step, size_t i, std::string& error) const {
        if (i < t_.size() && (t_[i].text == "down" || t_[i].text == "up")) {
            step.press = t_[i].text == "down" ? scenario_step_t::DOWN : scenario_step_t::UP;
            return no_more(i + 1, error);
        }
        if (i < t_.size() && t_[i].text == "hold") {
            if (i + 1 >= t_.size()) return fail(error, "hold needs a time (hold 1s)");
            if (!time_parse(t_[i + 1].text, step.hold, error)) return false;
            if (step.hold == 0) return fail(error, "a hold of 0 presses nothing");
            return no_more(i + 2, error);
        }
        return no_more(i, error);
    }

    const std::string& raw_;
    std::vector<token_t> t_;
    const std::string& filename_;
};

// The least board time a step can take, to catch an "at" that could never be on time.
cycles_t least_duration(const scenario_step_t& s) {
    switch (s.kind) {
    case scenario_step_t::KEY:
    case scenario_step_t::BUTTON: return s.press == scenario_step_t::HOLD ? s.hold : 0;
    case scenario_step_t::TYPE: return s.keys.size() * (PRESS_HOLD + SCENARIO_SILENCE);
    case scenario_step_t::WAIT:
    case scenario_step_t::WAIT_QUIET: return s.time;
    default: return check_step_least(s);
    }
}


}  // namespace

bool scenario_parse(const std::string& text, const std::string& filename, scenario_t& out, std::string& error) {
    // Cleared first, so nothing of an earlier parse remains. After a failure out still holds the
    // steps that were accepted, and must not be run.
    out = scenario_t{};
    out.filename = filename;
    // A UTF-8 byte-order mark, as some editors write one, is not part of the first step.
    const bool bom = text.compare(0, 3, "\xEF\xBB\xBF") == 0;
    std::istringstream in(bom ? text.substr(3) : text);
    std::string raw;
    int line = 0;
    int end_line = 0;
    cycles_t earliest = 0;  // the least board time at which the next step can start
    // Wrong lines are collected and parsing goes on, so one pass reports them all.
    std::vector<std::string> errors;
    // Keys and buttons put down and not yet up, by name, with the line that put them down.
    std::vector<std::pair<std::string, int>> held;
    while (std::getline(in, raw)) {
        ++line;
        const std::string code = strip_comment(raw);
        std::vector<token_t> tokens = split(code);
        if (tokens.empty()) continue;
        const std::string where = filename + ":" + std::to_string(line) + ": ";
        // Only the first end counts. Later lines are reported without being parsed, so a mistake
        // inside them is not mentioned as well.
        if (end_line) {
            errors.push_back(where + "this step comes after the end on line " + std::to_string(end_line) +
                             " and would never run");
            continue;
        }
        scenario_step_t step;
        step.line = line;
        std::string what;
        if (!line_parser_t(code, std::move(tokens), filename).parse(step, what)) {
            errors.push_back(where + what);
            continue;
        }
        if (step.has_at) {
            // earliest is a lower bound, so this catches only times that are certainly too soon:
            // after "type 25", two keys need over 1 s, and "at 0.5s" is refused. A time that
            // speech delays further is noticed by scenario_run, which warns and goes on.
            if (step.at < earliest) {
                errors.push_back(where + "at " + time_text(step.at) + " comes before the steps above can have run (" +
                                 time_text(earliest) + " at the earliest)");
                continue;
            }
            // The run waits for this time, so the bound jumps forward to it.
            earliest = step.at;
        }
        if (step.kind == scenario_step_t::END) {
            // Set before the time is checked, so that steps after a mistimed end are still
            // reported.
            end_line = line;
            if (step.has_time && step.time < earliest) {
                errors.push_back(where + "end " + time_text(step.time) + " comes before the steps above can have run (" +
                                 time_text(earliest) + " at the earliest)");
                continue;
            }
        }
        if (step.kind == scenario_step_t::KEY || step.kind == scenario_step_t::BUTTON) {
            // Named by target, not by step.key: the left button and key 0 both have key 0 but are
            // different things to hold.
            const std::string name = press_name(step.target());
            auto it = std::find_if(held.begin(), held.end(), [&](const auto& h) { return h.first == name; });
            if (step.press == scenario_step_t::UP && it == held.end()) {
                errors.push_back(where + name + " up: it is not down (no " + name + " down above)");
                continue;
            }
            // A plain press counts here too: after "key E down", both "key E" and "key E down" are
            // refused until "key E up". Something still down at the end of the file is allowed.
            if (step.press != scenario_step_t::UP && it != held.end()) {
                errors.push_back(where + name + " is still down from line " + std::to_string(it->second) +
                                 ": put it up first (" + name + " up)");
                continue;
            }
            if (step.press == scenario_step_t::DOWN) held.emplace_back(name, line);
            if (step.press == scenario_step_t::UP) held.erase(it);
        }
        // Reached only by accepted steps; a refused line adds nothing to the bound.
        earliest = add_sat(earliest, least_duration(step));
        out.steps.push_back(std::move(step));
    }
    if (errors.empty()) return true;
    error.clear();
    for (const std::string& e : errors) error += (error.empty() ? "" : "\n") + e;
    return false;
}

bool scenario_load(const std::string& path, scenario_t& out, std::string& error) {
    std::string text, why;
    if (path == "-") {
        if (!read_all(STDIN_FILENO, text, why)) {
            error = "-: " + why;
            return false;
        }
        return scenario_parse(text, path, out, error);
    }
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = path + ": cannot read: " + std::strerror(errno);
        return false;
    }
    struct stat st;
    bool ok;
    // Opening a folder for reading can succeed, with only the read failing, so the folder is
    // recognised here to give a clear message. Asking the open descriptor rather than the path
    // makes sure the answer is about the file that will be read.
    if (fstat(fd, &st) != 0) {
        why = std::string("cannot read: ") + std::strerror(errno);
        ok = false;
    } else if (S_ISDIR(st.st_mode)) {
        why = "cannot read: it is a folder, not a scenario file";
        ok = false;
    } else {
        ok = read_all(fd, text, why);  // a pipe or a device too, within the same bound
    }
    // Closed on every path, and only after why is built, as close may change errno.
    close(fd);
    if (!ok) {
        error = path + ": " + why;
        return false;
    }
    return scenario_parse(text, path, out, error);
}

}  // namespace sim
