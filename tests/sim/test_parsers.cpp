// The simulator's command line and scenario language, against tables of good and bad input.
#include <gtest/gtest.h>

#include "options.h"
#include "session.h"

namespace {

using namespace sim;
using board::ms_to_cycles;
using board::s_to_cycles;

TEST(SimTime, GoodAndBadTimes) {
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
        cycles_t c = 1;
        std::string err;
        EXPECT_TRUE(time_parse(g.text, c, err)) << g.text << ": " << err;
        EXPECT_EQ(c, g.cycles) << g.text;
    }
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
        cycles_t c = 7;
        std::string err;
        EXPECT_FALSE(time_parse(b.text, c, err)) << b.text;
        EXPECT_NE(err.find(b.message), std::string::npos) << b.text << " gave: " << err;
        EXPECT_EQ(c, 7u) << "a refused time leaves the output alone";
    }
}

// What people read in messages and the window: the unit that suits the size, no padding
// zeros, exact to the cycle.
TEST(SimTime, TextIsAsPeopleWriteIt) {
    struct case_t {
        cycles_t cycles;
        const char* text;
    } cases[] = {
        {0, "0 s"},
        {ms_to_cycles(300), "300 ms"},
        {ms_to_cycles(1) / 2, "0.5 ms"},
        {1, "0.000015625 ms"},  // one cycle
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
    for (cycles_t t : {ms_to_cycles(300), ms_to_cycles(1250), s_to_cycles(12) + 64 * 345678, cycles_t(1)}) {
        std::string text = time_text(t);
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

std::vector<std::string> words(const std::string& s) {
    std::vector<std::string> out;
    size_t i = 0;
    for (;;) {
        const size_t j = s.find('|', i);
        out.push_back(s.substr(i, j == std::string::npos ? std::string::npos : j - i));
        if (j == std::string::npos) return out;
        i = j + 1;
    }
}

TEST(SimOptions, GoodCommandLines) {
    options_t o;
    std::string err;
    // '|' separates the arguments, so that paths with spaces stay one argument.
    ASSERT_EQ(options_parse({}, o, err), OPTIONS_RUN);
    EXPECT_EQ(o.console, "-");
    EXPECT_FALSE(o.has_until);
    EXPECT_FALSE(o.headless);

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

    ASSERT_EQ(options_parse(words("--image|x.elf|--gdb|0.0.0.0:0|--gdb-wait|--profile|p.txt|--trace=t.json"), o, err),
              OPTIONS_RUN)
        << err;
    EXPECT_EQ(o.debug.gdb, "0.0.0.0:0");
    EXPECT_TRUE(o.debug.gdb_wait);
    EXPECT_EQ(o.debug.profile, "p.txt");
    EXPECT_EQ(o.debug.trace, "t.json");

    EXPECT_EQ(options_parse(words("--help"), o, err), OPTIONS_HELP);
    EXPECT_EQ(options_parse(words("-h"), o, err), OPTIONS_HELP);
    EXPECT_EQ(options_parse(words("--version"), o, err), OPTIONS_VERSION);
}

TEST(SimOptions, BadCommandLines) {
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
        {"a.scn|b.scn", "more than one scenario"},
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
        options_t o;
        std::string err;
        EXPECT_EQ(options_parse(words(b.args), o, err), OPTIONS_ERROR) << b.args;
        EXPECT_NE(err.find(b.message), std::string::npos) << b.args << " gave: " << err;
    }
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
    EXPECT_EQ(s[5].keys, std::string("\x02\x05\x01\x02\x0A\x0F", 6));
    EXPECT_EQ(s[6].kind, S::BUTTON);
    EXPECT_EQ(s[6].key, 0);
    EXPECT_EQ(s[7].key, 1);
    EXPECT_EQ(s[7].hold, s_to_cycles(2));
    EXPECT_EQ(s[8].kind, S::AT);
    EXPECT_EQ(s[8].at, s_to_cycles(20));
    EXPECT_EQ(s[9].kind, S::SCREENSHOT);
    EXPECT_EQ(s[9].file, "out dir/after#1.png");
    EXPECT_EQ(s[10].kind, S::END);
    EXPECT_TRUE(s[10].has_time);
    EXPECT_EQ(s[10].time, s_to_cycles(30));
    EXPECT_EQ(s[10].line, 13);

    ASSERT_TRUE(scenario_parse("end\n", "e.scn", sc, err)) << err;
    ASSERT_EQ(sc.steps.size(), 1u);
    EXPECT_FALSE(sc.steps[0].has_time);
    ASSERT_TRUE(scenario_parse("", "empty.scn", sc, err)) << err;
    EXPECT_TRUE(sc.steps.empty());
    ASSERT_TRUE(scenario_parse("key 1\r\nend\r\n", "dos.scn", sc, err)) << "CRLF line ends: " << err;
    EXPECT_EQ(sc.steps.size(), 2u);
}

TEST(SimScenario, BadLinesAreReportedWithFileAndLine) {
    struct bad_t {
        const char* text;
        const char* message;  // the whole message, "FILE:LINE: what"
    } bad[] = {
        {"kee 1", "b.scn:1: unknown step 'kee' (at, key, type, button, wait, screenshot, end)"},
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
        {"Key 1", "b.scn:1: unknown step 'Key' (at, key, type, button, wait, screenshot, end)"},
    };
    for (const bad_t& b : bad) {
        scenario_t sc;
        std::string err;
        EXPECT_FALSE(scenario_parse(b.text, "b.scn", sc, err)) << b.text;
        EXPECT_EQ(err, b.message) << b.text;
    }
}

TEST(SimScenario, AnAtExactlyWhenThePreviousStepsEndIsFine) {
    scenario_t sc;
    std::string err;
    EXPECT_TRUE(scenario_parse("at 1s key 1\nat 1300ms key 2 hold 1s\nwait 1s\nend 3300ms\n", "ok.scn", sc, err)) << err;
}

TEST(SimScenario, AFileThatCannotBeReadIsAnError) {
    scenario_t sc;
    std::string err;
    EXPECT_FALSE(scenario_load("/nonexistent/dir/x.scn", sc, err));
    EXPECT_EQ(err.rfind("/nonexistent/dir/x.scn: cannot read", 0), 0u) << err;
}

}  // namespace
