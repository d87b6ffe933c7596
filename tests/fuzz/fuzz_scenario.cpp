// The scenario and time parser: whatever the bytes, a time is parsed exactly or refused, a
// scenario is a list of sound steps or one "FILE:LINE: what" message, and a parsed scenario
// written back out parses to the same steps. Messages shown through printable() are one
// clean line.
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/printable.h"
#include "fuzz_check.h"
#include "run/scenario.h"
#include "run/timefmt.h"

namespace {

using namespace sim;
using board::MCLK_HZ;
using board::NEVER;

// It holds no colon or digits, so the line number in a message can be read straight after this
// name and one colon.
const std::string FILE_NAME = "fuzz.scn";

// Text for a message, as torivel-sim quotes what people write.
std::string shown(const std::string& text) { return board::printable(text, board::PRINTABLE_UTF8); }

// A time written exactly: seconds with the twelve decimals a cycle (1/64 MHz) needs.
std::string exact_time(cycles_t c) {
    char b[64];
    // Splitting off the whole seconds keeps the arithmetic exact in integers: rest is below 64e6,
    // so rest * 15625 stays below 1e12 and fits the twelve digits. One cycle gives
    // "0.000000015625s".
    const unsigned long long whole = c / MCLK_HZ, rest = c % MCLK_HZ;
    // rest / 64e6 = rest * 15625 / 1e12
    std::snprintf(b, sizeof b, "%llu.%012llus", whole, rest * 15625ull);
    return b;
}

// A plain range test, since the fuzzer's bytes may be negative as char, which the standard isdigit
// does not accept.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The grammar time_parse accepts: one or more parts, each digits, optionally '.' and digits
// (the last part only), then a unit; the units from the largest down, each once (1h30m, 2.5s).
bool time_grammar(const std::string& t) {
    static const char* const UNITS[] = {"d", "h", "m", "s", "ms"};  // largest first
    size_t i = 0;
    // Below every valid rank, so any unit may come first. It is still -1 at the end for an empty
    // text, which is therefore refused.
    int last = -1;
    bool fraction = false;
    while (i < t.size()) {
        // A part after a fraction is refused: "1.5h30m" fails here on its second round.
        if (fraction) return false;
        const size_t start = i;
        while (i < t.size() && is_digit(t[i])) ++i;
        if (i == start) return false;
        if (i < t.size() && t[i] == '.') {
            const size_t f = ++i;
            while (i < t.size() && is_digit(t[i])) ++i;
            if (i == f) return false;
            fraction = true;
        }
        // The unit is everything up to the next digit or point, so "ms" is read whole and a stray
        // space or sign becomes part of a unit that matches nothing.
        const size_t u = i;
        while (i < t.size() && !is_digit(t[i]) && t[i] != '.') ++i;
        const std::string unit = t.substr(u, i - u);
        int rank = -1;
        for (int k = 0; k < 5; ++k)
            if (unit == UNITS[k]) rank = k;
        // Covers three refusals at once: an unknown unit (rank -1), a repeated one, and a larger
        // one after a smaller. "1h30m" has ranks 1, 2 and passes; "30m1h" has 2, 1 and fails.
        if (rank <= last) return false;
        last = rank;
    }
    return last >= 0;
}

void check_time(const std::string& text) {
    // An arbitrary mark that shows whether a refused parse wrote to its output.
    cycles_t c = 12345;
    std::string error;
    const bool ok = time_parse(text, c, error);
    if (!ok) {
        FUZZ_CHECK(c == 12345, "a refused time changed its output");
        FUZZ_CHECK(!error.empty(), "refused without a message");
        // time_grammar works on its own, without the parser, so the two check each other. It knows
        // no upper limit, hence a well-formed time may be refused only as too large.
        FUZZ_CHECK(!time_grammar(text) || error.find("too large") != std::string::npos,
                   "refused a well-formed time: %s", error.c_str());
        return;
    }
    FUZZ_CHECK(time_grammar(text), "accepted '%s'", shown(text).c_str());
    FUZZ_CHECK(c < NEVER, "a time at NEVER");
    cycles_t back = 0;
    FUZZ_CHECK(time_parse(exact_time(c), back, error) && back == c, "%s does not read back", exact_time(c).c_str());
    // time_format keeps whole microseconds: read back, it is the time cut to them.
    FUZZ_CHECK(time_parse(time_format(c) + "s", back, error) && back == c - c % 64, "time_format(%llu)",
               static_cast<unsigned long long>(c));
}

void check_printable(const std::string& text) {
    const std::string p = board::printable(text, board::PRINTABLE_UTF8);
    for (size_t i = 0; i < p.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(p[i]);
        FUZZ_CHECK(b >= 0x20 && b != 0x7F, "control byte 0x%02X left in a message", b);
        // In UTF-8 the C1 controls U+0080 to U+009F are 0xC2 followed by 0x80 to 0x9F, so the byte
        // test above would miss them.
        if (b == 0xC2 && i + 1 < p.size()) {
            const unsigned char n = static_cast<unsigned char>(p[i + 1]);
            FUZZ_CHECK(n < 0x80 || n > 0x9F, "a C1 control left in a message");
        }
    }
    // Text already made printable must pass through unchanged, or quoting a message twice would
    // alter it.
    FUZZ_CHECK(board::printable(p, board::PRINTABLE_UTF8) == p, "printable() is not stable");
}

std::string key_name(int k) { return std::string(1, "0123456789ABCDEF"[k & 15]); }

// A text in double quotes with C escapes, as a scenario writes it.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    // Read as unsigned so that bytes from 0x80 up are copied as they are rather than taken for
    // control bytes. A line feed must be escaped because each step is written on one line; a tab
    // becomes \x09.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') out += '\\', out += static_cast<char>(c);
        else if (c == '\n') out += "\\n";
        else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else out += static_cast<char>(c);
    }
    return out + "\"";
}

std::string press_text(const scenario_step_t& s) {
    if (s.press == scenario_step_t::DOWN) return " down";
    if (s.press == scenario_step_t::UP) return " up";
    // The hold time is written out in full even where the scenario may have left it to a default,
    // so reading back does not depend on that default.
    return " hold " + exact_time(s.hold);
}

// A step as the scenario language writes it.
std::string step_text(const scenario_step_t& s) {
    std::string t = s.has_at ? "at " + exact_time(s.at) + " " : "";
    switch (s.kind) {
    // Returned without the prefix t, which would otherwise write the time twice.
    case scenario_step_t::AT: return "at " + exact_time(s.at);
    case scenario_step_t::KEY: return t + "key " + key_name(s.key) + press_text(s);
    // For buttons and LEDs key holds the side: 0 is left, anything else right.
    case scenario_step_t::BUTTON: return t + "button " + (s.key ? "right" : "left") + press_text(s);
    case scenario_step_t::TYPE: {
        std::string keys;
        for (char k : s.keys) keys += key_name(k);
        return t + "type " + keys;
    }
    case scenario_step_t::WAIT: return t + "wait " + exact_time(s.time);
    // The time is optional here and is written only if given, because same_step compares has_time
    // too.
    case scenario_step_t::WAIT_QUIET: return t + "wait quiet" + (s.has_time ? " " + exact_time(s.time) : "");
    case scenario_step_t::SCREENSHOT: return t + "screenshot " + s.file;
    case scenario_step_t::END: return t + "end" + (s.has_time ? " " + exact_time(s.time) : "");
    case scenario_step_t::WAIT_SAID:
    case scenario_step_t::WAIT_CONSOLE:
        return t + (s.kind == scenario_step_t::WAIT_SAID ? "wait said " : "wait console ") + quoted(s.text) +
               (s.has_time ? " " + exact_time(s.time) : "");
    case scenario_step_t::EXPECT_SAID:
    case scenario_step_t::EXPECT_CONSOLE:
        return t + (s.kind == scenario_step_t::EXPECT_SAID ? "expect said " : "expect console ") +
               (s.nothing ? std::string("nothing") : quoted(s.text));
    case scenario_step_t::EXPECT_LED:
        return t + "expect led " + (s.key ? "right" : "left") + (s.on ? " on" : " off");
    // A space stands for a dark digit and is written as the word "off".
    case scenario_step_t::EXPECT_DIGIT: return t + "expect digit " + (s.symbol == ' ' ? std::string("off") : std::string(1, s.symbol));
    case scenario_step_t::EXPECT_HASH: {
        char buf[24];
        std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(s.hash));
        return t + "expect screen hash " + buf;
    }
    case scenario_step_t::EXPECT_SCREEN: return t + "expect screen " + s.file;
    case scenario_step_t::RTC: return t + "rtc " + s.rtc_text;
    case scenario_step_t::SET_CLOCK: return t + "set clock " + s.rtc_text;
    }
    // A kind without a case above ends up as an empty line, which cannot read back as the same
    // step. A new kind therefore needs a case here and its fields in same_step.
    return "";
}

// The line number is left out, since writing the steps back renumbers them. hold counts only for a
// HOLD press, because press_text does not write it for down and up.
bool same_step(const scenario_step_t& a, const scenario_step_t& b) {
    return a.kind == b.kind && a.has_at == b.has_at && a.at == b.at && a.key == b.key && a.keys == b.keys &&
           a.press == b.press && (a.press != scenario_step_t::HOLD || a.hold == b.hold) && a.has_time == b.has_time &&
           a.time == b.time && a.file == b.file && a.text == b.text && a.nothing == b.nothing && a.on == b.on &&
           a.symbol == b.symbol && a.hash == b.hash && a.rtc_text == b.rtc_text;
}

void check_scenario(const std::string& text) {
    // One more than the line feeds, so a text without any has one line. It is the upper bound for
    // the line numbers in messages and steps.
    size_t lines = 1;
    for (char c : text) lines += c == '\n';
    scenario_t sc;
    std::string error;
    if (!scenario_parse(text, FILE_NAME, sc, error)) {
        const std::string head = FILE_NAME + ":";
        FUZZ_CHECK(error.compare(0, head.size(), head) == 0, "message without the file: %s", shown(error).c_str());
        // If no digits follow the file name, line stays 0 and the next check fails. The loop
        // leaves i within the message, so the compare after it cannot throw.
        size_t i = head.size(), line = 0;
        while (i < error.size() && is_digit(error[i])) line = line * 10 + static_cast<size_t>(error[i++] - '0');
        FUZZ_CHECK(line >= 1 && line <= lines, "message names line %zu of %zu", line, lines);
        FUZZ_CHECK(error.compare(i, 2, ": ") == 0 && error.size() > i + 2, "message without a reason");
        check_printable(error);
        return;
    }
    int last_line = 0;
    cycles_t last_at = 0;
    std::string again;
    for (size_t n = 0; n < sc.steps.size(); ++n) {
        const scenario_step_t& s = sc.steps[n];
        // Strictly increasing, so a line gives at most one step.
        FUZZ_CHECK(s.line > last_line && static_cast<size_t>(s.line) <= lines, "step on line %d", s.line);
        last_line = s.line;
        if (s.has_at) {
            // Equal times are allowed. Steps without a time of their own are skipped, and the
            // comparison is with the last one that had it.
            FUZZ_CHECK(s.at >= last_at, "an at before the one above");
            last_at = s.at;
        }
        FUZZ_CHECK(s.kind != scenario_step_t::END || n + 1 == sc.steps.size(), "a step after the end");
        // The hold must be positive even for a plain down or up, where it is not used in the
        // written form.
        if (s.kind == scenario_step_t::KEY) FUZZ_CHECK(s.key >= 0 && s.key <= 15 && s.hold > 0, "key step");
        if (s.kind == scenario_step_t::BUTTON) FUZZ_CHECK((s.key == 0 || s.key == 1) && s.hold > 0, "button step");
        if (s.kind == scenario_step_t::TYPE) {
            FUZZ_CHECK(!s.keys.empty(), "type without keys");
            for (char k : s.keys) FUZZ_CHECK(k >= 0 && k <= 15, "type key %d", k);
        }
        if (s.kind == scenario_step_t::SCREENSHOT) {
            FUZZ_CHECK(!s.file.empty() && s.file.front() > ' ' && s.file.back() > ' ', "screenshot name not trimmed");
            for (unsigned char c : s.file) FUZZ_CHECK(c >= 0x20 && c != 0x7F, "control byte 0x%02X in a name", c);
        }
        again += step_text(s) + "\n";
    }
    // Written back out, the steps parse to themselves.
    scenario_t back;
    // With no steps the text written back is empty, and that too must be accepted.
    FUZZ_CHECK(scenario_parse(again, FILE_NAME, back, error), "written back, refused: %s\n%s",
               shown(error).c_str(), shown(again).c_str());
    // Must precede the loop, which indexes both lists with the same n.
    FUZZ_CHECK(back.steps.size() == sc.steps.size(), "written back, %zu steps for %zu", back.steps.size(),
               sc.steps.size());
    for (size_t n = 0; n < sc.steps.size(); ++n)
        FUZZ_CHECK(same_step(back.steps[n], sc.steps[n]), "step %zu written back as '%s' differs", n,
                   shown(step_text(sc.steps[n])).c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Only short inputs go to the time parser; the other two checks get every input, whatever its
    // length.
    if (size <= 64) check_time(text);
    check_printable(text);
    check_scenario(text);
    return 0;
}
