// The simulator's command line and scenario language, against tables of good and bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "cli/options.h"
#include "run/press.h"
#include "run/rtc_date.h"
#include "run/set_clock.h"
#include "run/scenario.h"
#include "run/speed.h"
#include "run/timefmt.h"
#include "window/window_keys.h"

namespace {

using namespace sim;
using board::ms_to_cycles;
using board::s_to_cycles;

// Each text goes through time_parse and the result is compared in board cycles. The rows with bare
// numbers pin the clock rate itself: 0.25 ms as 16000 cycles is 64 cycles a microsecond, or 64
// million a second. The other rows lean on ms_to_cycles and s_to_cycles, so they would not notice
// if those helpers and the parser drifted together.
TEST(SimTime, GoodAndBadTimes) {
    // Rounding is to the nearest cycle: 1.000000001 s is 64000000.064 cycles and gives 64000000,
    // while 0.00000001 s is 0.64 of a cycle and gives 1. A fraction is accepted on the last part
    // only, so 1h30.5m is 3600 + 1830 seconds.
    struct good_t {
        const char* text;
        cycles_t cycles;
    } good[] = {
        {"0s", 0},
        {"300ms", ms_to_cycles(300)},
        {"1.5s", ms_to_cycles(1500)},
        {"2m", s_to_cycles(120)},
        {"1h", s_to_cycles(3600)},
        {"30d", s_to_cycles(30ull * 86400)},
        {"0.25ms", 16000},
        {"0.000000015625s", 1},      // one cycle exactly
        {"1.000000001s", 64000000},  // below half a cycle: rounded to the nearest
        {"0.00000001s", 1},          // 0.64 of a cycle
        // Parts from the largest unit down, as people write a duration.
        {"1h30m", s_to_cycles(5400)},
        {"2d12h", s_to_cycles(2 * 86400 + 12 * 3600)},
        {"1m30s", s_to_cycles(90)},
        {"1s500ms", ms_to_cycles(1500)},
        {"1d2h3m4s5ms", s_to_cycles(86400 + 7384) + ms_to_cycles(5)},
        {"1h30.5m", s_to_cycles(3600 + 1830)},
        {"3335999d17h", s_to_cycles(3335999ull * 86400 + 17 * 3600)},  // near the last board cycle
    };
    for (const good_t& g : good) {
        // Starts at 1 so that the "0s" row proves the parser wrote a zero; with 0 here it would
        // pass even if the output were never touched.
        cycles_t c = 1;
        std::string err;
        EXPECT_TRUE(time_parse(g.text, c, err)) << g.text << ": " << err;
        EXPECT_EQ(c, g.cycles) << g.text;
    }
    // The upper limit is where the count no longer fits in 64 bits. 2^64 cycles at 64 a
    // microsecond is about 288230376151 seconds; 3335999d17h is 288230374800 seconds and fits, and
    // one hour more is 288230378400 and must be refused, although each part alone would fit.
    struct bad_t {
        const char* text;
        const char* message;
    } bad[] = {
        {"", "missing"},
        {"5", "needs a unit"},
        {"1.5", "needs a unit"},
        {"s", "not a time"},
        {"-1s", "not a time"},
        {"1.s", "not a time"},
        {".5s", "not a time"},
        {"5 s", "unknown unit ' s'"},
        {"5sec", "unknown unit 'sec'"},
        {"5S", "unknown unit 'S'"},
        {"1e3s", "unknown unit 'e3s'"},
        {"99999999999999999999d", "too large"},
        {"4000000d", "too large"},
        {"30m1h", "largest unit to the smallest"},
        {"1m1m", "largest unit to the smallest"},
        {"1s1s", "largest unit to the smallest"},
        {"1.5h30m", "only the last part"},
        {"1h30", "needs a unit"},
        {"1h 30m", "without spaces"},
        {"1h-30m", "without spaces"},
        {"3335999d18h", "too large"},  // the parts add up past the last board cycle
    };
    for (const bad_t& b : bad) {
        // An arbitrary nonzero mark: the last expectation of the loop finds it unchanged, which
        // shows that time_parse stores its result only once the whole text has been accepted.
        cycles_t c = 7;
        std::string err;
        EXPECT_FALSE(time_parse(b.text, c, err)) << b.text;
        // Looks for a fragment, so the wording around it may change without touching the table.
        // The error text is printed on failure to show what came instead.
        EXPECT_NE(err.find(b.message), std::string::npos) << b.text << " gave: " << err;
        EXPECT_EQ(c, 7u) << "a refused time leaves the output alone";
    }
}

// What people read in messages and the window: the unit that suits the size, no padding
// zeros, to the microsecond.
TEST(SimTime, TextIsAsPeopleWriteIt) {
    // Rounding happens on whole microseconds of 64 cycles: 12 cycles past 2 s is under half and
    // vanishes, 32 cycles is exactly half and goes up to 2.000001 s. The form changes with size:
    // ms below a second, s below a minute, then HH:MM:SS, with a day count in front from 24 hours
    // on.
    struct case_t {
        cycles_t cycles;
        const char* text;
    } cases[] = {
        {0, "0 s"},
        {ms_to_cycles(300), "300 ms"},
        {ms_to_cycles(1) / 2, "0.5 ms"},
        {1, "0 s"},             // one cycle: to the nearest microsecond
        {64, "0.001 ms"},
        {s_to_cycles(2) + 12, "2 s"},  // a few cycles past: still 2 s
        {s_to_cycles(2) + 32, "2.000001 s"},
        {s_to_cycles(1), "1 s"},
        {s_to_cycles(5), "5 s"},
        {ms_to_cycles(1250), "1.25 s"},
        {s_to_cycles(12) + 64 * 345678, "12.345678 s"},
        {s_to_cycles(59) + ms_to_cycles(999), "59.999 s"},
        {s_to_cycles(60), "00:01:00"},
        {s_to_cycles(5400), "01:30:00"},
        {s_to_cycles(3600) + ms_to_cycles(500), "01:00:00.5"},
        {s_to_cycles(86400 + 2 * 3600 + 3 * 60 + 4), "1d 02:03:04"},
        {s_to_cycles(30ull * 86400), "30d 00:00:00"},
    };
    for (const case_t& c : cases) EXPECT_EQ(time_text(c.cycles), c.text) << c.cycles;
    // What is printed under a minute reads back as the same time, without the space.
    for (cycles_t t : {ms_to_cycles(300), ms_to_cycles(1250), s_to_cycles(12) + 64 * 345678, cycles_t(64)}) {
        // The four times are multiples of 64 cycles, that is whole microseconds, so the text loses
        // nothing and the comparison can be exact. 64 cycles becomes "0.001 ms" and must come back
        // as 64.
        std::string text = time_text(t);
        // time_parse takes the blank as part of the unit and refuses "300 ms", so it has to go
        // first. This relies on the text holding a blank, which is so for times under a minute;
        // without one, erase would throw.
        text.erase(text.find(' '), 1);
        cycles_t back = 0;
        std::string err;
        ASSERT_TRUE(time_parse(text, back, err)) << text << ": " << err;
        EXPECT_EQ(back, t) << text;
    }
}

TEST(SimTime, FormatIsExactSecondsWithMicroseconds) {
    EXPECT_EQ(time_format(0), "0.000000");
    EXPECT_EQ(time_format(ms_to_cycles(1500)), "1.500000");
    EXPECT_EQ(time_format(s_to_cycles(30ull * 86400) + 64 * 7), "2592000.000007");
    EXPECT_EQ(time_format(63), "0.000000");  // below a microsecond: truncated, never rounded up
}

// Splits at every '|' and keeps empty pieces, because an empty argument is a case of its own:
// "--wav|" gives "--wav" and "", where "--wav" gives one piece. An empty input gives one empty
// string and not an empty list, so a caller that wants no arguments has to build that list itself.
std::vector<std::string> words(const std::string& s) {
    std::vector<std::string> out;
    size_t i = 0;
    for (;;) {
        const size_t j = s.find('|', i);
        out.push_back(s.substr(i, j == std::string::npos ? std::string::npos : j - i));
        if (j == std::string::npos) return out;
        // When the '|' is the last character, i becomes s.size(). substr allows that position and
        // returns an empty string, which is how the trailing empty argument comes out.
        i = j + 1;
    }
}

// Goes through several command lines with the same options_t. Each parse has to start again from
// the defaults, as the scenario name is expected to be the one from the latest line and not an
// earlier one.
TEST(SimOptions, GoodCommandLines) {
    options_t o;
    std::string err;
    // '|' separates the arguments, so that paths with spaces stay one argument.
    ASSERT_EQ(options_parse({}, o, err), OPTIONS_RUN);
    // The defaults of a run without arguments. has_until is a flag apart from the time, so that no
    // limit can be told from a limit of zero.
    EXPECT_EQ(o.console, "-");
    EXPECT_FALSE(o.has_until);
    EXPECT_FALSE(o.headless);

    // Mixes the two ways of giving a value, "--wav=a.wav" and "--console" followed by its value,
    // and puts a flag right before the scenario name, so a flag that swallowed the next argument
    // would lose run.scn.
    ASSERT_EQ(options_parse(words("--until|30d|--headless|--console|out dir/c.txt|--wav=a.wav|--transcript|-|"
                                  "--events|ev.txt|--screenshot|1.5s:shot 1.png|--screenshot=2m:C:/x.png|"
                                  "--clips|my.bin|--realtime|run.scn"),
                            o, err),
              OPTIONS_RUN)
        << err;
    EXPECT_TRUE(o.has_until);
    EXPECT_EQ(o.until, s_to_cycles(30ull * 86400));
    EXPECT_TRUE(o.headless);
    EXPECT_TRUE(o.realtime);
    EXPECT_EQ(o.console, "out dir/c.txt");
    EXPECT_EQ(o.wav, "a.wav");
    EXPECT_EQ(o.transcript, "-");
    EXPECT_EQ(o.events, "ev.txt");
    EXPECT_EQ(o.clips, "my.bin");
    EXPECT_EQ(o.scenario, "run.scn");
    // Stops the test here if the count is wrong, since the lines below index the list.
    // --screenshot may be repeated, and the entries keep the order of the command line.
    ASSERT_EQ(o.screenshots.size(), 2u);
    EXPECT_EQ(o.screenshots[0].first, ms_to_cycles(1500));
    EXPECT_EQ(o.screenshots[0].second, "shot 1.png");
    EXPECT_EQ(o.screenshots[1].first, s_to_cycles(120));
    EXPECT_EQ(o.screenshots[1].second, "C:/x.png") << "only the first colon splits TIME from FILE";

    // "-" is the scenario from standard input; after "--" a name that starts with '-' is a scenario.
    ASSERT_EQ(options_parse(words("-"), o, err), OPTIONS_RUN);
    EXPECT_EQ(o.scenario, "-");
    ASSERT_EQ(options_parse(words("--|--odd.scn"), o, err), OPTIONS_RUN);
    EXPECT_EQ(o.scenario, "--odd.scn");

    // --gdb passes here with a board image named and no --host, while the table of bad lines has
    // --gdb alone refused. Port 0 is accepted, and the address is kept as it was written.
    ASSERT_EQ(options_parse(words("--image|x.elf|--gdb|0.0.0.0:0|--gdb-wait|--profile|p.txt|--trace=t.json"), o, err),
              OPTIONS_RUN)
        << err;
    EXPECT_EQ(o.debug.gdb, "0.0.0.0:0");
    EXPECT_TRUE(o.debug.gdb_wait);
    EXPECT_EQ(o.debug.profile, "p.txt");
    EXPECT_EQ(o.debug.trace, "t.json");

    // Help and version have results of their own, apart from OPTIONS_RUN and OPTIONS_ERROR, so the
    // caller can tell them from a normal start and from a mistake.
    EXPECT_EQ(options_parse(words("--help"), o, err), OPTIONS_HELP);
    EXPECT_EQ(options_parse(words("-h"), o, err), OPTIONS_HELP);
    EXPECT_EQ(options_parse(words("--version"), o, err), OPTIONS_VERSION);
}

TEST(SimOptions, BadCommandLines) {
    // The rows on the form of the --gdb address also give --host arm. Without it the parser stops
    // at the complaint that --gdb needs the ARM host, as the row with port 3333 shows, and the
    // address would not be what the message is about. 70000 is refused because a port ends at
    // 65535. A missing value and an empty one get different messages.
    struct bad_t {
        const char* args;
        const char* message;
    } bad[] = {
        {"--until", "--until needs a value"},
        {"--until|5", "needs a unit"},
        {"--until=", "needs a non-empty value"},
        {"--console", "--console needs a value"},
        {"--wav|", "--wav needs a non-empty value"},
        {"--screenshot|shot.png", "expected TIME:FILE"},
        {"--screenshot|2s:", "expected TIME:FILE"},
        {"--screenshot|2:x.png", "needs a unit"},
        {"--headless=yes", "--headless takes no value"},
        {"--frobnicate", "unknown option --frobnicate"},
        {"-x", "unknown option -x"},
        {"a.scn|b.scn", "several scenarios run one after another without the window: add --headless"},
        {"--gdb|3333", "--gdb serves the board image on the ARM host"},
        {"--host|arm|--gdb|70000", "is not a port"},
        {"--host|arm|--gdb|:1", "no host before the port"},
        {"--host|arm|--gdb|localhost:", "is not a port"},
        {"--host|arm|--gdb-wait", "give --gdb PORT too"},
        {"--gdb-wait=1", "--gdb-wait takes no value"},
        {"--trace", "--trace needs a value"},
        {"--profile=", "--profile needs a non-empty value"},
    };
    for (const bad_t& b : bad) {
        // New options and a new error text for each row, so nothing left by one refused line can
        // make the next one pass.
        options_t o;
        std::string err;
        EXPECT_EQ(options_parse(words(b.args), o, err), OPTIONS_ERROR) << b.args;
        EXPECT_NE(err.find(b.message), std::string::npos) << b.args << " gave: " << err;
    }
}

// --speed, --realtime, --exit-at-end and --out, alone and together.
TEST(SimOptions, SpeedEndAndOut) {
    // has_speed tells a chosen speed from the default: no option and "--speed max" both give
    // SPEED_MAX, but only the second sets the flag. --realtime counts as choosing speed 1, so it
    // may stand next to "--speed 1".
    struct good_t {
        const char* args;
        bool has_speed;
        double speed;
        bool exit_at_end;
        const char* out_dir;
    } good[] = {
        {"", false, SPEED_MAX, false, ""},
        {"--speed|1", true, 1, false, ""},
        {"--speed=0.25", true, 0.25, false, ""},
        {"--speed|60|--headless", true, 60, false, ""},
        {"--speed|max", true, SPEED_MAX, false, ""},
        {"--speed|.5", true, 0.5, false, ""},
        {"--realtime", true, 1, false, ""},
        {"--realtime|--speed|1", true, 1, false, ""},
        {"--exit-at-end|--out|results", false, SPEED_MAX, true, "results"},
        {"--out=my dir", false, SPEED_MAX, false, "my dir"},
    };
    for (const good_t& g : good) {
        options_t o;
        std::string err;
        // words("") would give one empty argument, so the row for an empty command line is turned
        // into an empty list here.
        const std::vector<std::string> args = *g.args ? words(g.args) : std::vector<std::string>{};
        ASSERT_EQ(options_parse(args, o, err), OPTIONS_RUN) << g.args << ": " << err;
        EXPECT_EQ(o.has_speed, g.has_speed) << g.args;
        // Exact comparison of doubles is fine for these rows: 0.25, 0.5, 1 and 60 are represented
        // without error in binary.
        EXPECT_EQ(o.speed, g.speed) << g.args;
        EXPECT_EQ(o.exit_at_end, g.exit_at_end) << g.args;
        EXPECT_EQ(o.out_dir, g.out_dir) << g.args;
    }
    // Only plain numbers and the lower-case word max are taken: a sign, a leading blank, nan, a
    // trailing letter and a number beyond the range of a double (1e400) all get the same message.
    // Zero and values past a million are numbers but have messages of their own. A speed other
    // than 1 clashes with --realtime whichever comes first.
    struct bad_t {
        const char* args;
        const char* message;
    } bad[] = {
        {"--speed", "--speed needs a value"},
        {"--speed|0", "would stop the clock"},
        {"--speed|0.0", "would stop the clock"},
        {"--speed|-2", "is not a number or max"},
        {"--speed|fast", "is not a number or max"},
        {"--speed|2x", "is not a number or max"},
        {"--speed|MAX", "is not a number or max"},
        {"--speed|nan", "is not a number or max"},
        {"--speed|1e400", "is not a number or max"},
        {"--speed| 1", "is not a number or max"},
        {"--speed|2000000", "more than a million times"},
        {"--realtime|--speed|2", "--realtime is --speed 1"},
        {"--speed|max|--realtime", "--realtime is --speed 1"},
        {"--exit-at-end=no", "--exit-at-end takes no value"},
        {"--out", "--out needs a value"},
        {"--out=", "--out needs a non-empty value"},
    };
    for (const bad_t& b : bad) {
        options_t o;
        std::string err;
        EXPECT_EQ(options_parse(words(b.args), o, err), OPTIONS_ERROR) << b.args;
        EXPECT_NE(err.find(b.message), std::string::npos) << b.args << " gave: " << err;
    }
}

// A speed below 1 is shown as a fraction when its inverse is a whole number, so 0.25 is 1/4x. The
// inverse of 0.3 is 3.33..., so it stays decimal.
TEST(SimOptions, SpeedText) {
    EXPECT_EQ(speed_text(SPEED_MAX), "max");
    EXPECT_EQ(speed_text(1), "1x");
    EXPECT_EQ(speed_text(0.25), "1/4x");
    EXPECT_EQ(speed_text(0.5), "1/2x");
    EXPECT_EQ(speed_text(0.3), "0.3x");
    EXPECT_EQ(speed_text(1024), "1024x");
    EXPECT_EQ(speed_text(2.5), "2.5x");
}

// --help (and so the man page) tells every key the window takes, quitting and the
// screenshot key included, and the least time a press from the window lasts.
TEST(SimOptions, HelpTellsEveryWindowKey) {
    const std::string help = options_usage();
    // The searches for key rows start from this heading, so that a similar line among the options
    // above cannot stand in for a missing key.
    const size_t keys = help.find("Window keys:\n");
    ASSERT_NE(keys, std::string::npos) << help;
    for (const window_key_t& k : WINDOW_KEYS) {
        // A row is found by its start: line break, two blanks, the keys, one more blank. The final
        // blank keeps a key from matching a longer name that begins the same way.
        const size_t at = help.find(std::string("\n  ") + k.keys + " ", keys);
        ASSERT_NE(at, std::string::npos) << k.keys;
        // Cuts out this one row before looking for its description, so a description on another
        // key's row does not count. The search for the end starts at at + 1 because at itself is
        // the line break in front of the row.
        EXPECT_NE(help.substr(at, help.find('\n', at + 1) - at).find(k.what), std::string::npos) << k.keys;
    }
    // The loop above can only ask for what WINDOW_KEYS holds, so a key dropped from the table
    // would go unnoticed there. This fixed list catches that; a key renamed on purpose has to be
    // changed here too.
    for (const char* key : {"Q Esc", "S ", "Space", "+ -", "L R", "0-9 A-F"})
        EXPECT_NE(help.find(std::string("\n  ") + key, keys), std::string::npos) << key;
    // The number comes from PRESS_HOLD_MS and follows it, but the line break is part of the
    // expected text: wrapping this paragraph of the help differently makes the test fail.
    EXPECT_NE(help.find(std::to_string(PRESS_HOLD_MS) + " ms of board time at least and until the\nfirmware has read it"),
              std::string::npos);
    // The scenario steps and --set-clock and --junit are told too.
    for (const char* w : {"set clock YYYY-MM-DD HH:MM:SS, set clock now", "--set-clock", "--junit FILE", "SCENARIO..."})
        EXPECT_NE(help.find(w), std::string::npos) << w;
}

TEST(SimScenario, GoodLinesBecomeTheirSteps) {
    const char* text =
        "# a whole-line comment\n"
        "\n"
        "at 1.5s key E          # press keypad key E\n"
        "key c hold 1s\n"
        "wait 2s\n"
        "wait quiet\n"
        "wait quiet 1s\n"
        "type 2512aF\n"
        "button left\n"
        "button right hold 2s\n"
        "\tat 20s\n"
        "screenshot out dir/after#1.png   # name with a space and a '#'\n"
        "end 30s\n";
    scenario_t sc;
    std::string err;
    ASSERT_TRUE(scenario_parse(text, "t.scn", sc, err)) << err;
    // Has to stop the test on a wrong count, because the steps are then read through a bare
    // pointer up to s[10] with no bounds test.
    ASSERT_EQ(sc.steps.size(), 11u);
    using S = scenario_step_t;
    const S* s = sc.steps.data();
    EXPECT_EQ(s[0].kind, S::KEY);
    EXPECT_EQ(s[0].line, 3);
    EXPECT_TRUE(s[0].has_at);
    EXPECT_EQ(s[0].at, ms_to_cycles(1500));
    EXPECT_EQ(s[0].key, 14);
    EXPECT_EQ(s[0].hold, ms_to_cycles(300));
    EXPECT_EQ(s[1].key, 12);
    EXPECT_FALSE(s[1].has_at);
    EXPECT_EQ(s[1].hold, s_to_cycles(1));
    EXPECT_EQ(s[2].kind, S::WAIT);
    EXPECT_EQ(s[2].time, s_to_cycles(2));
    EXPECT_EQ(s[3].kind, S::WAIT_QUIET);
    EXPECT_EQ(s[3].time, ms_to_cycles(500));
    EXPECT_EQ(s[4].time, s_to_cycles(1));
    EXPECT_EQ(s[5].kind, S::TYPE);
    // The keys are held as values 0 to 15 and not as characters: "2512aF" becomes the bytes 2, 5,
    // 1, 2, 10, 15. The length is given because such a string may hold a zero byte for key 0.
    EXPECT_EQ(s[5].keys, std::string("\x02\x05\x01\x02\x0A\x0F", 6));
    EXPECT_EQ(s[6].kind, S::BUTTON);
    EXPECT_EQ(s[6].key, 0);
    EXPECT_EQ(s[7].key, 1);
    EXPECT_EQ(s[7].hold, s_to_cycles(2));
    // An "at" alone on its line is a step of its own, with the time in at. In front of another
    // step, as on the first one, it makes no extra step and only sets has_at and at there.
    EXPECT_EQ(s[8].kind, S::AT);
    EXPECT_EQ(s[8].at, s_to_cycles(20));
    EXPECT_EQ(s[9].kind, S::SCREENSHOT);
    // A '#' inside a word belongs to the name, and so do the blanks between words. The comment
    // starts at the '#' that follows a blank, and the blanks before it are dropped.
    EXPECT_EQ(s[9].file, "out dir/after#1.png");
    EXPECT_EQ(s[10].kind, S::END);
    EXPECT_TRUE(s[10].has_time);
    EXPECT_EQ(s[10].time, s_to_cycles(30));
    EXPECT_EQ(s[10].line, 13);

    // The same scenario_t is filled again, and the count must be 1 and not 12: a parse replaces
    // the steps of the one before. An empty file is a valid scenario with no steps.
    ASSERT_TRUE(scenario_parse("end\n", "e.scn", sc, err)) << err;
    ASSERT_EQ(sc.steps.size(), 1u);
    EXPECT_FALSE(sc.steps[0].has_time);
    ASSERT_TRUE(scenario_parse("", "empty.scn", sc, err)) << err;
    EXPECT_TRUE(sc.steps.empty());
    ASSERT_TRUE(scenario_parse("key 1\r\nend\r\n", "dos.scn", sc, err)) << "CRLF line ends: " << err;
    EXPECT_EQ(sc.steps.size(), 2u);
}

TEST(SimScenario, BadLinesAreReportedWithFileAndLine) {
    // The parser adds up the least time the steps above need and refuses a moment before that sum.
    // "at 5s key 1" ends at 5.3 s at the earliest, with the default hold of 300 ms, so "at 3s"
    // cannot be met; two typed keys count as 1.6 s. An end with a time is held to the same rule.
    struct bad_t {
        const char* text;
        const char* message;  // the whole message, "FILE:LINE: what"
    } bad[] = {
        {"kee 1", "b.scn:1: unknown step 'kee' (at, key, type, button, wait, screenshot, expect, rtc, set clock, end)"},
        {"\n\nkey G", "b.scn:3: 'G' is not a key (0 to 9 or A to F)"},
        {"key 10", "b.scn:1: '10' is not a key (0 to 9 or A to F)"},
        {"key", "b.scn:1: key needs a key, 0 to 9 or A to F"},
        {"key 1 hold", "b.scn:1: hold needs a time (hold 1s)"},
        {"key 1 hold 0ms", "b.scn:1: a hold of 0 presses nothing"},
        {"key 1 for 2s", "b.scn:1: unexpected 'for'"},
        {"key 1 hold 2s extra", "b.scn:1: unexpected 'extra'"},
        {"button middle", "b.scn:1: 'middle' is not a button (left or right)"},
        {"button", "b.scn:1: button needs left or right"},
        {"type", "b.scn:1: type needs the keys to press (type 251224)"},
        {"type 12x4", "b.scn:1: type: 'x' is not a key (0 to 9 or A to F)"},
        {"type 12 34", "b.scn:1: unexpected '34'"},
        {"wait", "b.scn:1: wait needs a time (wait 2s) or quiet"},
        {"wait 2", "b.scn:1: time 2 needs a unit (ms, s, m, h or d)"},
        {"wait quiet 5x", "b.scn:1: time 5x: unknown unit 'x' (ms, s, m, h or d)"},
        {"wait quiet 1s 2s", "b.scn:1: unexpected '2s'"},
        {"screenshot", "b.scn:1: screenshot needs a file name"},
        {"screenshot   # only a comment", "b.scn:1: screenshot needs a file name"},
        {"at", "b.scn:1: at needs a time (at 1.5s key E)"},
        {"at soon key 1", "b.scn:1: 'soon' is not a time (a number with ms, s, m, h or d, such as 1.5s or 1h30m)"},
        {"end now", "b.scn:1: 'now' is not a time (a number with ms, s, m, h or d, such as 1.5s or 1h30m)"},
        {"end\nkey 1", "b.scn:2: this step comes after the end on line 1 and would never run"},
        // An "at" that the steps above cannot have reached in time.
        {"at 5s key 1\nat 3s key 2", "b.scn:2: at 3 s comes before the steps above can have run (5.3 s at the earliest)"},
        {"wait 2s\nat 1s key 1", "b.scn:2: at 1 s comes before the steps above can have run (2 s at the earliest)"},
        {"type 12\nat 1s key 1", "b.scn:2: at 1 s comes before the steps above can have run (1.6 s at the earliest)"},
        {"wait 10s\nend 5s", "b.scn:2: end 5 s comes before the steps above can have run (10 s at the earliest)"},
        {"Key 1", "b.scn:1: unknown step 'Key' (at, key, type, button, wait, screenshot, expect, rtc, set clock, end)"},
    };
    for (const bad_t& b : bad) {
        scenario_t sc;
        std::string err;
        EXPECT_FALSE(scenario_parse(b.text, "b.scn", sc, err)) << b.text;
        // Compares the whole text, so any change of wording shows up here. A new kind of step
        // changes the list in the "unknown step" rows, and again in
        // EveryErrorOfAFileIsReportedAtOnce.
        EXPECT_EQ(err, b.message) << b.text;
    }
}

// set clock: a date and time checked against the calendar, or now (resolved when it runs).
TEST(SimScenario, SetClockTakesADateAndTimeOrNow) {
    // Both forms keep their text in rtc_text. A written date is also split into the fields of
    // date, whereas "now" stays as that word, since its value is not known until the step runs.
    scenario_t sc;
    std::string err;
    ASSERT_TRUE(scenario_parse("set clock 2024-02-29 23:59:58\nat 40s set clock now\n", "c.scn", sc, err)) << err;
    ASSERT_EQ(sc.steps.size(), 2u);
    EXPECT_EQ(sc.steps[0].kind, scenario_step_t::SET_CLOCK);
    EXPECT_EQ(sc.steps[0].rtc_text, "2024-02-29 23:59:58");
    EXPECT_EQ(sc.steps[0].date.mday, 29u);
    EXPECT_EQ(sc.steps[0].date.sec, 58u);
    EXPECT_EQ(sc.steps[1].rtc_text, "now");
    EXPECT_TRUE(sc.steps[1].has_at);
    // The length 13 is needed: the month 02 starts with a zero byte, and without a length the
    // string would end after three keys. Traced: E, then 2 9 for the day, 0 2 for the month, 2 4
    // for the year, and 2 3 5 9 5 8 for the time.
    EXPECT_EQ(set_clock_keys(sc.steps[0].date), std::string("\x0e\x02\x09\x00\x02\x02\x04\x02\x03\x05\x09\x05\x08", 13))
        << "E, then DDMMYYhhmmss";
    struct bad_t {
        const char* text;
        const char* message;
    } bad[] = {
        {"set", "c.scn:1: set needs clock, then a date and a time (set clock 2024-12-31 23:59:55) or now"},
        {"set time now", "c.scn:1: set needs clock, then a date and a time (set clock 2024-12-31 23:59:55) or now"},
        {"set clock", "c.scn:1: set clock needs a date and a time (set clock 2024-12-31 23:59:55) or now"},
        {"set clock 2024-12-31", "c.scn:1: set clock needs a date and a time (set clock 2024-12-31 23:59:55) or now"},
        {"set clock 2025-02-29 10:00:00", "c.scn:1: 2025-02-29: February 2025 has 28 days"},
        {"set clock 2024-12-31 24:00:00", "c.scn:1: 24:00:00"},
        {"set clock 2100-01-01 00:00:00", "c.scn:1: 2100"},
        {"set clock now later", "c.scn:1: unexpected 'later'"},
        {"set clock 2024-12-31 23:59:55 x", "c.scn:1: unexpected 'x'"},
    };
    for (const bad_t& b : bad) {
        EXPECT_FALSE(scenario_parse(b.text, "c.scn", sc, err)) << b.text;
        // rfind from position 0 asks whether the error begins with the message. That lets the rows
        // for 24:00:00 and 2100 give only the start; the full wording is pinned by the rtc rows of
        // BadLinesSayWhatIsWrong.
        EXPECT_EQ(err.rfind(b.message, 0), 0u) << b.text << " gave: " << err;
    }
}

// The dates the clock is set to when its dialogue ends, seconds later.
TEST(SimRtcDate, LaterDatesCrossMinutesDaysMonthsAndYears) {
    // The start is in the command line's form with a T and the result in the form with a blank.
    // One second after 28 February gives the 29th in 2024 and 1 March in 2023. At the end of 2099,
    // the last year the board's clock keeps, the date stays at its last second and does not run on
    // to 2100.
    struct case_t {
        const char* from;
        unsigned seconds;
        const char* to;
    } cases[] = {
        {"2024-12-31T23:59:50", 0, "2024-12-31 23:59:50"},   {"2024-12-31T23:59:50", 12, "2025-01-01 00:00:02"},
        {"2024-02-28T23:59:59", 1, "2024-02-29 00:00:00"},   {"2023-02-28T23:59:59", 1, "2023-03-01 00:00:00"},
        {"2024-04-30T12:00:00", 86400, "2024-05-01 12:00:00"}, {"2099-12-31T23:59:59", 5, "2099-12-31 23:59:59"},
    };
    for (const case_t& c : cases) {
        rtc_date_t d;
        std::string err;
        ASSERT_TRUE(rtc_date_parse_iso(c.from, d, err)) << err;
        EXPECT_EQ(rtc_date_text(rtc_date_later(d, c.seconds)), c.to) << c.from << " + " << c.seconds;
    }
}

// The steps meet with no slack: key 1 ends at 1000 + 300 = 1300 ms, key 2 at 1300 + 1000 = 2300
// ms, and the wait at 3300 ms. A moment equal to the earliest possible one must be accepted; only
// an earlier one is an error.
TEST(SimScenario, AnAtExactlyWhenThePreviousStepsEndIsFine) {
    scenario_t sc;
    std::string err;
    EXPECT_TRUE(scenario_parse("at 1s key 1\nat 1300ms key 2 hold 1s\nwait 1s\nend 3300ms\n", "ok.scn", sc, err)) << err;
}

TEST(SimScenario, AFileThatCannotBeReadIsAnError) {
    scenario_t sc;
    std::string err;
    EXPECT_FALSE(scenario_load("/nonexistent/dir/x.scn", sc, err));
    // The message has the file name but no line number, since no line was read. Only its start is
    // compared, which leaves room for a reason after it.
    EXPECT_EQ(err.rfind("/nonexistent/dir/x.scn: cannot read", 0), 0u) << err;
}

// The steps that check what the clock says, prints and shows, and the bench's clock setting.
class SimCheckSteps : public ::testing::Test {
protected:
    // Runs before each test of the fixture, so every test has a directory of its own and tests
    // running side by side do not share files.
    void SetUp() override {
        // A local array and not a pointer to a literal, because mkdtemp writes the generated name
        // over the six X's in place.
        char tmpl[] = "/tmp/torivel-parse-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // A picture of a dark panel (all white), a text file, and a picture of the wrong size.
        board::board_t b;
        std::string err;
        // The second argument is the scale: 1 gives a picture of 320 x 240, the size the LCD steps
        // accept, and 2 gives 640 x 480, which one of the bad lines needs for its message about
        // the size.
        ASSERT_TRUE(b.lcd.write_png(dir_ + "/white.png", 1, err)) << err;
        ASSERT_TRUE(b.lcd.write_png(dir_ + "/twice.png", 2, err)) << err;
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete before a test reads it.
        std::ofstream(dir_ + "/not.png") << "hello\n";
    }
    void TearDown() override {
        // With an error code, remove_all reports a failed clean-up there instead of throwing out
        // of TearDown. The result is ignored, as a leftover directory does not make the test
        // wrong.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    // Set by SetUp and kept without a slash at the end; the tests add "/name" to it for paths and
    // for expected messages.
    std::string dir_;
};

TEST_F(SimCheckSteps, GoodLinesBecomeTheirSteps) {
    // Two layers of escapes meet here. The C++ compiler takes the first, so the scenario itself
    // holds \", \t, \x41 and \n, and the parser turns those into a quote, a tab, the letter A and
    // a line feed. The '#' inside the quotes is text; the one after the closing quote starts a
    // comment.
    const std::string text =
        "wait said \"son las una y media de la tarde\"\n"
        "wait said \"gracias\" 10s   # a bound\n"
        "expect said \"Has elegido este sonido <gato>\"\n"
        "expect said nothing\n"
        "wait console \"Hora: 13:30:\" 2s\n"
        "expect console \"a \\\"q\\\" #1\\t\\x41\\n\"   # escapes, and a # inside the text\n"
        "expect console nothing\n"
        "expect led left on\n"
        "expect led right off\n"
        "expect digit 5\n"
        "expect digit f\n"
        "expect digit off\n"
        "expect screen hash 00fF\n"
        "expect screen white.png\n"
        "rtc 2024-02-29 23:59:59\n"
        "key 5 down\n"
        "button left down\n"
        "key 5 up\n"
        "button left up\n";
    scenario_t sc;
    std::string err;
    // The name given here need not exist as a file: the text is passed directly, and the name
    // serves for messages and for finding white.png in the same directory.
    ASSERT_TRUE(scenario_parse(text, dir_ + "/t.scn", sc, err)) << err;
    ASSERT_EQ(sc.steps.size(), 19u);
    using S = scenario_step_t;
    const S* s = sc.steps.data();
    EXPECT_EQ(s[0].kind, S::WAIT_SAID);
    EXPECT_EQ(s[0].text, "son las una y media de la tarde");
    EXPECT_EQ(s[0].time, s_to_cycles(60)) << "60 s unless told";
    EXPECT_EQ(s[1].time, s_to_cycles(10));
    EXPECT_EQ(s[2].kind, S::EXPECT_SAID);
    EXPECT_TRUE(s[3].nothing);
    EXPECT_EQ(s[4].kind, S::WAIT_CONSOLE);
    EXPECT_EQ(s[4].time, s_to_cycles(2));
    EXPECT_EQ(s[5].kind, S::EXPECT_CONSOLE);
    EXPECT_EQ(s[5].text, "a \"q\" #1\tA\n");
    EXPECT_TRUE(s[6].nothing);
    EXPECT_EQ(s[7].kind, S::EXPECT_LED);
    // The LED steps use the same field and numbering as the buttons: key 0 is left and 1 is right.
    EXPECT_EQ(s[7].key, 0);
    EXPECT_TRUE(s[7].on);
    EXPECT_EQ(s[8].key, 1);
    EXPECT_FALSE(s[8].on);
    // The digit is held as the character shown, in upper case, so a small f becomes 'F'. A dark
    // digit is a blank, which keeps it apart from '0'.
    EXPECT_EQ(s[9].symbol, '5');
    EXPECT_EQ(s[10].symbol, 'F');
    EXPECT_EQ(s[11].symbol, ' ');
    EXPECT_EQ(s[12].kind, S::EXPECT_HASH);
    // Hexadecimal digits are taken in either case and leading zeros do not matter: 00fF is 255.
    EXPECT_EQ(s[12].hash, 0xFFu);
    EXPECT_EQ(s[13].kind, S::EXPECT_SCREEN);
    EXPECT_EQ(s[13].file, dir_ + "/white.png") << "found next to the scenario";
    ASSERT_TRUE(s[13].picture);
    // The picture is loaded while parsing, so a missing or unsuitable file is reported before
    // anything runs. It holds one byte per pixel, 320 x 240 = 76800 of them, and the white of a
    // dark panel is 0.
    EXPECT_EQ(*s[13].picture, std::vector<uint8_t>(320 * 240, 0));
    EXPECT_EQ(s[14].kind, S::RTC);
    EXPECT_EQ(s[14].rtc_text, "2024-02-29 23:59:59");
    // 29 February 2024 was a Thursday: weekday 4, counting from 1 on Monday.
    const board::rtc_model_t::fields_t& f = s[14].rtc;
    // The fields follow the clock's own counting: the year is the offset from 2000, so 2024 is 24,
    // while months and days start at 1.
    EXPECT_EQ(std::vector<unsigned>({f.year, f.mon, f.mday, f.wday, f.hour, f.min, f.sec}),
              std::vector<unsigned>({24, 2, 29, 4, 23, 59, 59}));
    EXPECT_EQ(s[15].kind, S::KEY);
    // A press may be split into down and up, with other steps in between. Here key 5 and the left
    // button are down together, which is allowed because the rule about a second press is kept for
    // each control separately.
    EXPECT_EQ(s[15].press, S::DOWN);
    EXPECT_EQ(s[16].kind, S::BUTTON);
    EXPECT_EQ(s[16].press, S::DOWN);
    EXPECT_EQ(s[17].press, S::UP);
    EXPECT_EQ(s[18].press, S::UP);
}

TEST_F(SimCheckSteps, BadLinesSayWhatIsWrong) {
    // std::string and not const char*, since some rows are put together at run time with the
    // test's directory or with 2000 repeated letters. Several errors would otherwise show only
    // during the run, such as a text that makes no sound or a key put up that was not down; the
    // rows require them to be found while parsing.
    struct bad_t {
        std::string text;
        std::string message;  // what follows "FILE:LINE: "
    } bad[] = {
        {"wait said \"son las", "the text has no closing quote (\")"},
        {"wait said son", "wait said: the text goes in double quotes (wait said \"son\")"},
        {"wait said", "wait said needs a \"TEXT\" in double quotes"},
        {"wait said \"\"", "the text makes no sound: the speech engine plays nothing for it"},
        {"wait said \"?!\"", "the text makes no sound: the speech engine plays nothing for it"},
        {"wait said \"hola\" 0s", "wait said with at most 0 s can never see it come: write expect said"},
        {"wait said \"hola\" 5", "time 5 needs a unit (ms, s, m, h or d)"},
        {"wait said \"hola\"5s", "a blank is missing after the closing quote"},
        {"wait said \"hola\" 5s 6s", "unexpected '6s'"},
        {"wait said \"<perro>\"", "'<' names a chronometer sound: <silbato>, <camion>, <gato> or <estornudo>"},
        {"expect said \"\xE2\x86\x92\"", "the text has a character the speech engine cannot read"},
        {"expect said \"" + std::string(2000, 'a') + "\"", "the text is too long for the speech engine"},
        {"wait console \"\"", "wait console \"\": an empty text is always there; give the text to wait for"},
        {"expect console \"a\\q\"", "unknown escape \\q (\\n, \\t, \\r, \\\\, \\\", \\xHH)"},
        {"expect console \"\\xg\"", "\\x needs one or two hexadecimal digits (\\x0a)"},
        {"expect said \"hola\" extra", "unexpected 'extra'"},
        {"expect", "expect needs what to look at: said, console, led, digit or screen"},
        {"expect smell", "expect smell: expected said, console, led, digit or screen"},
        {"expect led middle on", "expect led needs left or right, then on or off (expect led left on)"},
        {"expect led left dim", "expect led left needs on or off"},
        {"expect digit G", "'G' is not a symbol of the digit (0 to 9, A to F, or off)"},
        {"expect digit", "expect digit needs the symbol shown, 0 to 9 or A to F, or off"},
        {"expect screen hash xyz", "'xyz' is not a screen hash (up to 16 hexadecimal digits)"},
        {"expect screen hash", "expect screen hash needs the hash screenshot prints (16 hexadecimal digits)"},
        {"expect screen", "expect screen needs a PNG file of the LCD (320 x 240), or hash HEX"},
        {"expect screen missing.png", "cannot read " + dir_ + "/missing.png: No such file or directory"},
        {"expect screen not.png", dir_ + "/not.png is not a PNG file"},
        {"expect screen twice.png", dir_ + "/twice.png is 640 x 480, not the LCD's 320 x 240"},
        {"rtc 2025-02-29 10:00:00", "2025-02-29: February 2025 has 28 days"},
        {"rtc 2024-02-31 10:00:00", "2024-02-31: February 2024 has 29 days"},
        {"rtc 2024-04-31 10:00:00", "2024-04-31: April 2024 has 30 days"},
        {"rtc 2024-12-31 24:00:00", "24:00:00: a time of day runs from 00:00:00 to 23:59:59"},
        {"rtc 2024-12-31 23:60:00", "23:60:00: a time of day runs from 00:00:00 to 23:59:59"},
        {"rtc 2024-13-01 00:00:00", "2024-13-01: there is no month 13"},
        {"rtc 2024-00-10 00:00:00", "2024-00-10: there is no month 0"},
        {"rtc 2024-01-00 00:00:00", "2024-01-00: January 2024 has 31 days"},
        {"rtc 1999-12-31 00:00:00", "1999-12-31: the board's clock keeps years 2000 to 2099"},
        {"rtc 2100-01-01 00:00:00", "2100-01-01: the board's clock keeps years 2000 to 2099"},
        {"rtc 24-12-31 10:00:00", "'24-12-31' is not a date (YYYY-MM-DD, such as 2024-12-31)"},
        {"rtc 2024-12-31 10:00", "'10:00' is not a time of day (HH:MM:SS, such as 23:59:55)"},
        {"rtc 2024-12-31", "rtc needs a date and a time (rtc 2024-12-31 23:59:55)"},
        {"rtc 2024-12-31 10:00:00 now", "unexpected 'now'"},
        {"key 5 up", "key 5 up: it is not down (no key 5 down above)"},
        {"key 5 down\nbutton left down\nkey 5 down", "key 5 is still down from line 1: put it up first (key 5 up)"},
        {"button right down\nbutton right hold 1s", "button right is still down from line 1: put it up first (button right up)"},
        {"key 5 down now", "unexpected 'now'"},
    };
    for (const bad_t& b : bad) {
        scenario_t sc;
        std::string err;
        EXPECT_FALSE(scenario_parse(b.text, dir_ + "/b.scn", sc, err)) << b.text;
        const int line = 1 + static_cast<int>(std::count(b.text.begin(), b.text.end(), '\n'));
        const std::string where = dir_ + "/b.scn:" + std::to_string(line) + ": ";
        // Compares only as much of the error as is expected, so further detail may follow. substr
        // gives what there is when the error is shorter. The row's text is cut to 80 characters in
        // the failure message because one row is over 2000 long.
        EXPECT_EQ(err.substr(0, where.size() + b.message.size()), where + b.message) << b.text.substr(0, 80);
    }
}

// Every wrong line of a file is reported, in order, each with its own line number; the good
// lines between them do not hide them.
TEST(SimScenario, EveryErrorOfAFileIsReportedAtOnce) {
    const char* text =
        "wait 1s\n"
        "kee 1\n"
        "expect said \"son las\n"
        "key 2\n"
        "rtc 2024-02-30 12:00:00\n"
        "expect led up on\n"
        "end\n"
        "key 3\n";
    scenario_t sc;
    std::string err;
    EXPECT_FALSE(scenario_parse(text, "m.scn", sc, err));
    EXPECT_EQ(err,
              "m.scn:2: unknown step 'kee' (at, key, type, button, wait, screenshot, expect, rtc, set clock, end)\n"
              "m.scn:3: the text has no closing quote (\")\n"
              "m.scn:5: 2024-02-30: February 2024 has 29 days\n"
              "m.scn:6: expect led needs left or right, then on or off (expect led left on)\n"
              "m.scn:8: this step comes after the end on line 7 and would never run");
}

TEST(SimRtcDate, WeekdaysAndTheCommandLineForm) {
    // The dates sit around the leap day rules: 2000 is a leap year although it is a century, and
    // the list reaches the last day of 2099. Sunday is 7 and not 0, as 2023-01-01 shows.
    struct case_t {
        const char* iso;
        unsigned weekday;  // 1 Monday .. 7 Sunday
    } cases[] = {
        {"2000-01-01T00:00:00", 6}, {"2013-01-01T00:00:00", 2}, {"2024-12-31T23:59:55", 2},
        {"2025-01-01T00:00:00", 3}, {"2024-02-29T12:00:00", 4}, {"2099-12-31T23:59:59", 4},
        {"2000-02-29T00:00:00", 2}, {"2023-01-01T08:00:00", 7},
    };
    for (const case_t& c : cases) {
        rtc_date_t d;
        std::string err;
        ASSERT_TRUE(rtc_date_parse_iso(c.iso, d, err)) << c.iso << ": " << err;
        EXPECT_EQ(rtc_weekday(d), c.weekday) << c.iso;
        std::string text = rtc_date_text(d);
        // The date takes ten characters, so position 10 is the blank before the time. Putting a T
        // there restores the form that was parsed, which proves that parsing and printing agree in
        // every field.
        EXPECT_EQ(text.replace(10, 1, "T"), c.iso);
    }
    rtc_date_t d;
    std::string err;
    // The command line form insists on the T, while the scenario steps and rtc_date_text have a
    // blank in that place. The two are not interchangeable, and the message must name the expected
    // form.
    EXPECT_FALSE(rtc_date_parse_iso("2024-12-31 23:59:55", d, err));
    EXPECT_NE(err.find("YYYY-MM-DDTHH:MM:SS"), std::string::npos) << err;

    options_t o;
    ASSERT_EQ(options_parse(words("--rtc|2024-12-31T23:59:55|--keep-going|--record|r.scn"), o, err), OPTIONS_RUN)
        << err;
    EXPECT_EQ(o.rtc, "2024-12-31 23:59:55");
    EXPECT_TRUE(o.keep_going);
    EXPECT_EQ(o.record, "r.scn");
    ASSERT_EQ(options_parse(words("--rtc|now"), o, err), OPTIONS_RUN) << err;
    // --rtc now is turned into a date while parsing. The moment cannot be known here, so only the
    // length is tested: YYYY-MM-DD HH:MM:SS has 19 characters.
    EXPECT_EQ(o.rtc.size(), 19u);
    EXPECT_EQ(options_parse(words("--rtc|2024-02-30T00:00:00"), o, err), OPTIONS_ERROR);
    EXPECT_EQ(err, "--rtc: 2024-02-30: February 2024 has 29 days");
    EXPECT_EQ(options_parse(words("--keep-going=yes"), o, err), OPTIONS_ERROR);

    // --set-clock: through the clock's dialogue; one way of setting the clock at a time.
    ASSERT_EQ(options_parse(words("--set-clock|2024-12-31T23:59:55"), o, err), OPTIONS_RUN) << err;
    // Passes only if the parse forgets the --rtc of the lines above, which used the same
    // options_t; otherwise the two would clash, as in the last case below.
    EXPECT_EQ(o.set_clock, "2024-12-31 23:59:55");
    ASSERT_EQ(options_parse(words("--set-clock=now"), o, err), OPTIONS_RUN) << err;
    // Stays the word "now", unlike --rtc now, which already holds a date at this point.
    EXPECT_EQ(o.set_clock, "now");
    EXPECT_EQ(options_parse(words("--set-clock|2024-13-01T00:00:00"), o, err), OPTIONS_ERROR);
    EXPECT_EQ(err.rfind("--set-clock: ", 0), 0u) << err;
    EXPECT_EQ(options_parse(words("--set-clock|tomorrow"), o, err), OPTIONS_ERROR);
    EXPECT_EQ(options_parse(words("--rtc|now|--set-clock|now"), o, err), OPTIONS_ERROR);
    EXPECT_EQ(err, "--rtc and --set-clock both set the clock: give one of them");
}

// The options that chose the board, as a replay needs them: in order, paths made absolute
// and quoted where a shell would split them; nothing else.
TEST(SimOptions, BoardArgumentsForAReplay) {
    // Shared by all rows on purpose or not, it makes each parse start clean: the last row expects
    // no --host although the row before it gave one.
    options_t o;
    std::string err;
    // Relative paths are expected with this in front, so the test does not depend on the directory
    // it is started from.
    const std::string cwd = std::filesystem::current_path().string();
    // The scenario name, --until, --headless and --speed leave no trace in the result. A path with
    // a blank is put in single quotes, and the quote in it's.elf is written as '\'' (close, an
    // escaped quote, open again). "/data/../data/clips.bin" is shortened to /data/clips.bin, and
    // "--host=native" comes out as two words.
    struct case_t {
        const char* args;
        std::string replay;
    } cases[] = {
        {"--headless|--until|1s|run.scn", ""},
        {"--host|arm", "--host arm"},
        {"--host=native|--speed|4", "--host native"},
        {"--image|my dir/it's.elf|--host|arm", "--image '" + cwd + "/my dir/it'\\''s.elf' --host arm"},
        {"--clips|/data/../data/clips.bin|--image|/x/t.elf", "--clips /data/clips.bin --image /x/t.elf"},
    };
    for (const case_t& c : cases) {
        ASSERT_EQ(options_parse(words(c.args), o, err), OPTIONS_RUN) << c.args << ": " << err;
        EXPECT_EQ(options_board_args(o), c.replay) << c.args;
    }
}

// --help names every step of the language and every option.
TEST(SimOptions, HelpIsComplete) {
    const std::string help = options_usage();
    // Written out by hand, so a new step or option is covered only once it is added here. Each
    // entry is looked for anywhere in the help, which proves that it is mentioned but not in which
    // section.
    for (const char* w : {"at TIME", "key K [hold TIME]", "key K down", "type KEYS", "button left|right",
                          "wait TIME", "wait quiet", "wait said \"TEXT\" [TIME]", "wait console \"TEXT\" [TIME]",
                          "expect said \"TEXT\"|nothing", "expect console \"TEXT\"|nothing",
                          "expect led left|right on|off", "expect digit X|off", "expect screen FILE.png",
                          "expect screen hash HEX", "rtc YYYY-MM-DD HH:MM:SS", "screenshot FILE", "end [TIME]",
                          "--keep-going", "--rtc", "--record FILE", "--until", "--image", "--host", "--out",
                          "start-up sets the clock to 01/01/13 00:00:00"})
        EXPECT_NE(help.find(w), std::string::npos) << w;
}

}  // namespace
