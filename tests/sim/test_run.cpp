// Headless runs of the whole clock: torivel-sim's outputs are what the board did, the same
// bytes on every run, and errors stop a run before it starts.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <ctime>

#include <filesystem>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "reg_access.h"
#include "run/outputs.h"
#include "run/scenario.h"
#include "run/scenario_run.h"
#include "run/session.h"
#include "s3c44b0x.h"
#include "sim_process.h"

namespace {

using namespace sim;
using board::ms_to_cycles;
using board::s_to_cycles;

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

struct result_t {
    int status = -1;
    std::string out, err;
};

// Runs torivel-sim with these arguments, no shell in between; stdout and stderr captured.
result_t run_sim(const std::string& dir, const std::vector<std::string>& args) {
    const std::string out_path = dir + "/stdout.txt", err_path = dir + "/stderr.txt";
    const simproc::result_t p = simproc::run(args, out_path, err_path);
    return {p.status, read_file(out_path), p.err};
}

class SimRun : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/torivel-sim-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // The welcome, a picture, the time spoken by the left button, a picture after.
        scenario_ = dir_ + "/run.scn";
        write_file(scenario_,
                   "wait 6s\n"
                   "wait quiet\n"
                   "screenshot " + dir_ + "/welcome.png\n"
                   "button left          # speaks the time\n"
                   "wait quiet\n"
                   "key 5\n"
                   "wait 1s\n"
                   "screenshot " + dir_ + "/last.png\n"
                   "end\n");
    }
    void TearDown() override {
        if (!HasFailure()) {
            std::error_code ec;
            std::filesystem::remove_all(dir_, ec);
        }
    }
    std::vector<std::string> output_args(const std::string& tag) const {
        return {"--headless", "--console", dir_ + "/" + tag + "console.txt", "--wav", dir_ + "/" + tag + "audio.wav",
                "--transcript", dir_ + "/" + tag + "transcript.txt", "--events", dir_ + "/" + tag + "events.txt",
                "--screenshot", "2500ms:" + dir_ + "/" + tag + "at2500.png", "--until", "90s", scenario_};
    }
    std::string dir_, scenario_;
};

// The files torivel-sim writes are what the board did: compared with a run of the same
// scenario through the library in this process (handing board time over in one piece,
// where the program slices it), byte for byte and pixel for pixel.
TEST_F(SimRun, HeadlessRunWritesConsoleWavPngTranscriptAndEvents) {
    const result_t r = run_sim(dir_, output_args(""));
    ASSERT_EQ(r.status, 0) << r.err;

    session_t session;
    ASSERT_TRUE(session.ok()) << session.error();
    scenario_t sc;
    std::string err;
    ASSERT_TRUE(scenario_load(scenario_, sc, err)) << err;
    run_outputs_t none;
    ASSERT_TRUE(scenario_run(session, sc, none, err)) << err;
    board::board_t& b = session.board();

    EXPECT_FALSE(session.console().empty());
    EXPECT_EQ(read_file(dir_ + "/console.txt"), session.console());
    EXPECT_FALSE(session.transcript().empty()) << "the welcome and the time are spoken";
    EXPECT_EQ(read_file(dir_ + "/transcript.txt"), transcript_text(session.transcript()));
    std::string events;
    for (const board::board_event_t& e : b.events.all()) events += event_line(e);
    EXPECT_EQ(read_file(dir_ + "/events.txt"), events);

    // The transcript's lines: seconds with microseconds, id, name; before each phrase's first
    // clip, its start and end and its words.
    std::istringstream lines(read_file(dir_ + "/transcript.txt"));
    std::string line;
    std::vector<std::string> phrases;
    while (std::getline(lines, line)) {
        double t, end;
        unsigned id;
        char name[64];
        int words = 0;
        if (std::sscanf(line.c_str(), "%lf phrase %lf %n", &t, &end, &words) == 2 && words > 0) {
            EXPECT_GT(end, t) << line;
            phrases.push_back(line.substr(static_cast<size_t>(words)));
            continue;
        }
        EXPECT_EQ(std::sscanf(line.c_str(), "%lf %u %63s", &t, &id, name), 3) << line;
    }
    // The welcome's two phrases (the 700 ms pause between them) and the time.
    ASSERT_EQ(phrases.size(), 3u);
    EXPECT_EQ(phrases[0], "bienbenido");
    EXPECT_EQ(phrases[2].rfind("son las ", 0), 0u) << phrases[2];

    // WAV: the board's frame rate, stereo 16-bit, from board time 0 (silence until the first
    // frame), then exactly the samples the speaker got: a time in the file is board time.
    SF_INFO info{};
    SNDFILE* f = sf_open((dir_ + "/audio.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.samplerate, 31250);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    std::vector<int16_t> samples(static_cast<size_t>(info.frames) * 2);
    EXPECT_EQ(sf_readf_short(f, samples.data(), info.frames), info.frames);
    sf_close(f);
    const std::vector<int16_t>& heard = b.audio.samples();
    const size_t lead = 2 * static_cast<size_t>(b.audio.start_time() / 2048);
    EXPECT_GT(lead, 0u);
    ASSERT_EQ(samples.size(), lead + heard.size());
    EXPECT_TRUE(std::all_of(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(lead), [](int16_t v) { return v == 0; }));
    EXPECT_TRUE(std::equal(heard.begin(), heard.end(), samples.begin() + static_cast<std::ptrdiff_t>(lead)));

    // PNGs: the last one shows the panel as the board has it at the end; all three are
    // 320 x 240 and the same in both runs.
    std::vector<uint8_t> levels;
    unsigned w = 0, h = 0;
    ASSERT_TRUE(board::read_png_levels(dir_ + "/last.png", levels, w, h, err)) << err;
    EXPECT_EQ(w, 320u);
    EXPECT_EQ(h, 240u);
    EXPECT_EQ(levels, b.lcd.frame());
    for (const char* png : {"/welcome.png", "/at2500.png"}) {
        ASSERT_TRUE(board::read_png_levels(dir_ + png, levels, w, h, err)) << png << ": " << err;
        EXPECT_EQ(w * h, 320u * 240u) << png;
    }
    EXPECT_EQ(r.out, "") << "with every output in a file, nothing goes to standard output";
}

TEST_F(SimRun, TwoRunsGiveTheSameBytes) {
    const result_t a = run_sim(dir_, output_args("a-"));
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_TRUE(exists(dir_ + "/welcome.png"));
    const std::string welcome_a = read_file(dir_ + "/welcome.png");
    const std::string last_a = read_file(dir_ + "/last.png");
    const result_t b = run_sim(dir_, output_args("b-"));
    ASSERT_EQ(b.status, 0) << b.err;
    for (const char* name : {"console.txt", "audio.wav", "transcript.txt", "events.txt", "at2500.png"}) {
        const std::string x = read_file(dir_ + "/a-" + name), y = read_file(dir_ + "/b-" + name);
        EXPECT_FALSE(x.empty()) << name;
        EXPECT_TRUE(x == y) << name << " differs between two runs";
    }
    EXPECT_TRUE(welcome_a == read_file(dir_ + "/welcome.png"));
    EXPECT_TRUE(last_a == read_file(dir_ + "/last.png"));
}

// The board image on the emulated core against the PC build, on the example that sets the
// clock: the same console, the same clips, the same screen at the checkpoint, and the same
// bytes twice. Board times differ by what the instructions cost on each host (the PC build
// counts a fixed cost per register access, the image its instructions): the clips start
// within HOST_SKEW of each other.
// On each of the ARM host's cores.
class SimRunOnCore : public SimRun, public ::testing::WithParamInterface<const char*> {};

TEST_P(SimRunOnCore, TheBoardImageSaysPrintsAndShowsWhatThePcBuildDoes) {
    const std::string image = TORIVEL_SOURCE_DIR "/build/arm/torivel.elf";
    if (!exists(image)) GTEST_SKIP() << "no board image (make arm)";
    constexpr double HOST_SKEW = 0.1;  // seconds
    const std::string example = TORIVEL_SOURCE_DIR "/examples/set-the-clock.scn";
    auto run = [&](const std::string& tag, bool arm) {
        const std::string out = dir_ + "/" + tag;
        std::filesystem::create_directory(out);
        std::vector<std::string> args = {"--headless", "--out", out, "--console", out + "/console.txt",
                                         "--transcript", out + "/transcript.txt", "--wav", out + "/audio.wav", example};
        if (arm) args.insert(args.begin(), {"--image", image, "--core", GetParam()});
        const result_t r = run_sim(dir_, args);
        EXPECT_EQ(r.status, 0) << tag << ": " << r.err;
        return out;
    };
    struct clip_t { double time; std::string what; };
    auto clips = [](const std::string& transcript) {  // the clip lines; the phrase lines carry times
        std::istringstream in(transcript);
        std::vector<clip_t> out;
        std::string line;
        while (std::getline(in, line))
            if (line.find(" phrase ") == std::string::npos)
                out.push_back({std::stod(line), line.substr(line.find(' ') + 1)});
        return out;
    };
    // Each host reaches a step at its own board time: a clock line read within the skew of a
    // second's change may show the next second, and the run, which ends after its last step,
    // may hold one line more on one host.
    auto lines_of = [](const std::string& text) {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    };
    auto seconds_of = [](const std::string& line, long& s) {
        int h, m, sec;
        if (std::sscanf(line.c_str(), "  (Task 3) Hora: %d:%d:%d", &h, &m, &sec) != 3) return false;
        s = (h * 60L + m) * 60L + sec;
        return true;
    };
    auto same_console = [&](const std::string& a, const std::string& b) {
        const std::vector<std::string> x = lines_of(a), y = lines_of(b);
        if (std::max(x.size(), y.size()) - std::min(x.size(), y.size()) > 1) return false;
        for (size_t i = 0; i < std::min(x.size(), y.size()); ++i) {
            long s = 0, t = 0;
            if (x[i] != y[i] && !(seconds_of(x[i], s) && seconds_of(y[i], t) && std::labs(s - t) <= 1)) return false;
        }
        return true;
    };
    const std::string n = run("native", false), a = run("arm", true), b = run("arm-again", true);
    EXPECT_TRUE(same_console(read_file(a + "/console.txt"), read_file(n + "/console.txt")))
        << read_file(a + "/console.txt") << "\n----\n" << read_file(n + "/console.txt");
    EXPECT_TRUE(read_file(a + "/set.png") == read_file(n + "/set.png")) << "the screen once the clock is set differs";
    const std::vector<clip_t> said = clips(read_file(n + "/transcript.txt")), heard = clips(read_file(a + "/transcript.txt"));
    ASSERT_FALSE(said.empty());
    ASSERT_EQ(heard.size(), said.size());
    for (size_t i = 0; i < said.size(); ++i) {
        EXPECT_EQ(heard[i].what, said[i].what) << "clip " << i;
        EXPECT_NEAR(heard[i].time, said[i].time, HOST_SKEW) << "clip " << i << " " << said[i].what;
    }
    for (const char* name : {"console.txt", "transcript.txt", "audio.wav", "set.png"})
        EXPECT_TRUE(read_file(a + "/" + name) == read_file(b + "/" + name)) << name << " differs between two runs";
}

INSTANTIATE_TEST_SUITE_P(Cores, SimRunOnCore, ::testing::Values("dynarmic", "unicorn"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

TEST_F(SimRun, ConsoleAndTranscriptGoToStandardOutputByDefaultOrWithDash) {
    write_file(scenario_, "wait 6s\nwait quiet\nend\n");
    const result_t r = run_sim(dir_, {"--headless", "--transcript", "-", scenario_});
    ASSERT_EQ(r.status, 0) << r.err;
    session_t session;
    scenario_t sc;
    std::string err;
    ASSERT_TRUE(scenario_load(scenario_, sc, err)) << err;
    ASSERT_TRUE(scenario_run(session, sc, run_outputs_t{}, err)) << err;
    EXPECT_EQ(r.out, session.console() + transcript_text(session.transcript()));
}

// Usage, scenario, clip-set and output errors: exit 2, a message that says what is wrong,
// and nothing run.
TEST_F(SimRun, ErrorsStopTheRunBeforeItStarts) {
    write_file(dir_ + "/bad.scn", "wait 1s\nkey 1\nbutton up\nend\n");
    struct case_t {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--headless", dir_ + "/bad.scn"}, dir_ + "/bad.scn:3: 'up' is not a button (left or right)"},
        {{"--headless", dir_ + "/missing.scn"}, dir_ + "/missing.scn: cannot read"},
        {{"--headless", "--until", "10"}, "needs a unit"},
        {{"--bogus"}, "unknown option --bogus"},
        {{"--headless", "--clips", dir_ + "/none.bin", "--until", "1s"}, dir_ + "/none.bin"},
        {{"--headless", "--wav", dir_ + "/no/such/dir/a.wav", "--until", "1s"}, "cannot write " + dir_ + "/no/such/dir/a.wav"},
        {{"--headless", "--screenshot", "1s:" + dir_ + "/nodir/a.png", "--until", "1s"}, "no folder " + dir_ + "/nodir"},
        // A WAV file counts its bytes in 32 bits: 10 h of board audio cannot be one.
        {{"--headless", "--wav", dir_ + "/sound.mp3", "--until", "1s"}, "names no sound format"},
        {{"--headless", "--wav", dir_ + "/long.wav", "--until", "10h"}, "too long for a WAV file"},
    };
    for (const case_t& c : cases) {
        const result_t r = run_sim(dir_, c.args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << "stderr: " << r.err;
        EXPECT_EQ(r.out, "") << c.message << ": nothing ran";
    }
    const result_t help = run_sim(dir_, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--screenshot TIME:FILE"), std::string::npos);
    const result_t version = run_sim(dir_, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("torivel-sim ", 0), 0u);
}

TEST_F(SimRun, AScenarioWithoutEndStopsAtUntil) {
    write_file(scenario_, "key 1\n");
    const result_t r = run_sim(dir_, {"--headless", "--until", "3s", scenario_});
    EXPECT_EQ(r.status, 0) << r.err;
    session_t session;
    scenario_t sc;
    std::string err;
    ASSERT_TRUE(scenario_load(scenario_, sc, err)) << err;
    run_outputs_t out;
    out.until = s_to_cycles(3);
    ASSERT_TRUE(scenario_run(session, sc, out, err)) << err;
    EXPECT_EQ(session.now(), s_to_cycles(3));
    EXPECT_EQ(r.out, session.console());
}

// --set-clock sets the clock through its dialogue, so it runs and prints its time every
// second; --rtc only sets the registers, and the clock goes on blinking without time lines.
// now is the PC's time when the setting ends. A clock in chronometer mode takes no setting:
// the step says so, and the run fails.
TEST_F(SimRun, TheClockIsSetThroughItsDialogue) {
    struct case_t {
        std::vector<std::string> args;
        bool time_lines;
    } cases[] = {
        {{"--set-clock", "2024-12-25T13:30:45"}, true},
        {{"--rtc", "2024-12-25T13:30:45"}, false},
    };
    for (const case_t& c : cases) {
        std::vector<std::string> args = {"--headless", "--until", "30s"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const result_t r = run_sim(dir_, args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.find("  (Task 3) Hora: 13:30:") != std::string::npos, c.time_lines) << c.args[0] << r.out;
    }

    const std::time_t before = std::time(nullptr);
    const result_t now = run_sim(dir_, {"--headless", "--until", "25s", "--set-clock", "now"});
    ASSERT_EQ(now.status, 0) << now.err;
    const std::string said = "the clock was set to ";
    const size_t at = now.err.find(said);
    ASSERT_NE(at, std::string::npos) << now.err;
    std::tm set{};
    ASSERT_NE(strptime(now.err.substr(at + said.size(), 19).c_str(), "%Y-%m-%d %H:%M:%S", &set), nullptr) << now.err;
    set.tm_isdst = -1;
    const double ahead = std::difftime(std::mktime(&set), before);
    EXPECT_GE(ahead, 10) << "the time when the setting ends, some 12 s of board time on";
    EXPECT_LE(ahead, 60) << now.err;
    char line[32];
    std::snprintf(line, sizeof line, "  (Task 3) Hora: %d:%d:", set.tm_hour, set.tm_min);
    EXPECT_NE(now.out.find(line), std::string::npos) << now.out;

    const std::string chrono = dir_ + "/chrono.scn";
    write_file(chrono, "at 12s key C\nwait quiet\nkey C\nwait quiet\nset clock 2024-12-25 13:30:45\nend\n");
    const result_t refused = run_sim(dir_, {"--headless", "--console", "/dev/null", chrono});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find(chrono + ":5: set clock 2024-12-25 13:30:45: the clock did not write its time within "
                                        "00:02:00 of key E (it sets its time in clock mode only)"),
              std::string::npos)
        << refused.err;
}

// ---- scenarios that test ----

// What a run with wrong expectations prints and leaves behind.
class SimExpect : public SimRun {
protected:
    void SetUp() override {
        SimRun::SetUp();
        board::board_t b;  // a dark panel: all white
        std::string err;
        ASSERT_TRUE(b.lcd.write_png(dir_ + "/white.png", 1, err)) << err;
        write_file(scenario_,
                   "at 12s rtc 2024-12-31 23:59:55\n"
                   "wait 20s\n"
                   "button left\n"
                   "wait said \"son las doce en punto de la manyana\"\n"
                   "expect said \"es dia 1 de enero\"\n"              // 5: nothing more was said
                   "expect console \"(Task 3) Hora: 0:0:\"\n"         // 6: not set through the dialogue
                   "expect led left on\n"                             // 7: the LEDs blink, off now
                   "expect digit 7\n"                                 // 8: no key was pressed
                   "expect screen hash 0123456789abcdef\n"            // 9
                   "expect screen white.png\n"                        // 10: the clock's screen
                   "wait said \"gracias\" 2s\n"                       // 11: nothing more is said
                   "expect console \"(INT) Se ha pulsado\"\n"         // holds
                   "end\n");
    }
    std::vector<std::string> run_args(const std::string& extra = "") const {
        std::vector<std::string> a = {"--headless", "--out", dir_ + "/out", "--console", dir_ + "/console.txt",
                                      "--transcript", dir_ + "/transcript.txt", "--wav", dir_ + "/audio.wav",
                                      scenario_};
        if (!extra.empty()) a.insert(a.begin(), extra);
        return a;
    }
    static std::vector<std::string> lines(const std::string& text) {
        std::vector<std::string> out;
        std::istringstream in(text);
        std::string l;
        while (std::getline(in, l)) out.push_back(l);
        return out;
    }
    // The lines after the one that says what runs, which a run that started begins with.
    static std::vector<std::string> lines_after_start(const std::string& text) {
        std::vector<std::string> out = lines(text);
        EXPECT_FALSE(out.empty());
        if (out.empty()) return out;
        EXPECT_EQ(out[0], "torivel-sim: running the PC build (native host)");
        out.erase(out.begin());
        return out;
    }
};

// The first expectation that does not hold stops the run: one line, exit 1, and the outputs
// complete as far as the run went (the same as a run of the library that stops there).
TEST_F(SimExpect, TheFirstFailureStopsTheRunAndTheOutputsAreComplete) {
    const result_t r = run_sim(dir_, run_args());
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> err = lines_after_start(r.err);
    ASSERT_EQ(err.size(), 1u) << r.err;
    // The text as the speech engine spells it, and what was said since the mark.
    const std::string want = scenario_ + ":5: expected said \"es dia 1 de enero\" (es dia uno de enero) at board time ";
    EXPECT_EQ(err[0].substr(0, want.size()), want) << err[0];
    EXPECT_EQ(err[0].substr(err[0].size() - 26), ", got nothing since line 4") << err[0];

    session_t session;
    scenario_t sc;
    std::string e;
    ASSERT_TRUE(scenario_load(scenario_, sc, e)) << e;
    std::vector<std::string> failures;
    EXPECT_FALSE(scenario_run(session, sc, run_outputs_t{}, e, check_options_t{}, &failures));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], err[0]);
    EXPECT_LT(session.now(), s_to_cycles(40)) << "no step after the failure ran";
    EXPECT_EQ(read_file(dir_ + "/console.txt"), session.console());
    EXPECT_EQ(read_file(dir_ + "/transcript.txt"), transcript_text(session.transcript()));
    SF_INFO info{};
    SNDFILE* f = sf_open((dir_ + "/audio.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    // The file starts at board time 0: silence until the first frame the speaker got.
    const size_t lead = 2 * static_cast<size_t>(session.board().audio.start_time() / 2048);
    EXPECT_EQ(static_cast<size_t>(info.frames) * 2, lead + session.board().audio.samples().size());
    sf_close(f);
}

// --keep-going: every failed expectation, one line each in the order of the file, the run
// to its end, exit 1. A failed expect screen writes the actual picture and a difference.
TEST_F(SimExpect, KeepGoingReportsEveryFailure) {
    const result_t r = run_sim(dir_, run_args("--keep-going"));
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> err = lines_after_start(r.err);
    ASSERT_EQ(err.size(), 7u) << r.err;
    const std::string f = scenario_ + ":";
    struct want_t {
        int line;
        std::string what, got;
    } want[] = {
        {5, "expected said \"es dia 1 de enero\" (es dia uno de enero) at board time ", ", got nothing since line 4"},
        // The latest part of a long console.
        {6, "expected console \"(Task 3) Hora: 0:0:\" at board time ",
         " Task 9: iniciada.\\n  (INT) Se ha pulsado algún pushbutton...\\n\""},
        {7, "expected led left on at board time ", ", got off"},
        {8, "expected digit 7 at board time ", ", got off"},
        {9, "expected screen hash 0123456789abcdef at board time ", ", got "},
        {10, "expected the screen to be " + dir_ + "/white.png at board time ", " pixels that differ, the first at ("},
        {11, "expected said \"gracias\" (grazias) within 2 s at board time ", ", got nothing since line 4"},
    };
    for (size_t i = 0; i < 7; ++i) {
        const std::string head = f + std::to_string(want[i].line) + ": " + want[i].what;
        EXPECT_EQ(err[i].substr(0, head.size()), head) << err[i];
        EXPECT_NE(err[i].find(want[i].got), std::string::npos) << err[i];
    }
    EXPECT_NE(err[5].find("wrote " + dir_ + "/out/white.actual.png and " + dir_ + "/out/white.diff.png"),
              std::string::npos)
        << err[5];
    // The actual picture is the screen as it was; the difference marks each differing pixel in red.
    std::vector<uint8_t> actual, diff;
    unsigned w = 0, h = 0;
    std::string e;
    ASSERT_TRUE(board::read_png_levels(dir_ + "/out/white.actual.png", actual, w, h, e)) << e;
    EXPECT_EQ(w * h, 320u * 240u);
    size_t ink = 0;
    for (uint8_t v : actual) ink += v != 0;
    EXPECT_GT(ink, 1000u) << "the clock's screen has ink";
    EXPECT_NE(err[5].find(std::to_string(ink) + " pixels that differ"), std::string::npos) << err[5];
    EXPECT_TRUE(exists(dir_ + "/out/white.diff.png"));
    // The run went on to its end: the console step after the failures was checked, and held.
    EXPECT_NE(read_file(dir_ + "/console.txt").find("(INT) Se ha pulsado"), std::string::npos);
}

// A scenario with errors: every one of them, FILE:LINE each, exit 2, nothing run.
TEST_F(SimExpect, EveryErrorOfTheFileIsReportedBeforeAnythingRuns) {
    write_file(scenario_,
               "wait said \"son las\n"
               "expect screen white.png\n"
               "rtc 2024-02-30 12:00:00\n"
               "rtc 2024-12-31 24:00:00\n"
               "expect screen nowhere.png\n"
               "jump 3\n"
               "wait console \"\"\n");
    const result_t r = run_sim(dir_, run_args());
    EXPECT_EQ(r.status, 2);
    const std::vector<std::string> err = lines(r.err);
    ASSERT_EQ(err.size(), 6u) << r.err;
    const std::string f = scenario_ + ":";
    EXPECT_EQ(err[0], f + "1: the text has no closing quote (\")");
    EXPECT_EQ(err[1], f + "3: 2024-02-30: February 2024 has 29 days");
    EXPECT_EQ(err[2], f + "4: 24:00:00: a time of day runs from 00:00:00 to 23:59:59");
    EXPECT_EQ(err[3], f + "5: cannot read " + dir_ + "/nowhere.png: No such file or directory");
    EXPECT_EQ(err[4].rfind(f + "6: unknown step 'jump'", 0), 0u) << err[4];
    EXPECT_EQ(err[5].rfind(f + "7: wait console \"\": an empty text", 0), 0u) << err[5];
    EXPECT_FALSE(exists(dir_ + "/console.txt")) << "nothing ran, no output was made";
}

// ---- the session underneath, with mains of its own ----

int idle_main(void) {
    for (;;) {
        CLKCON |= 0x4;  // idle until an interrupt; none is armed
    }
}

int halting_main(void) {
    HALT();
}

TEST(SimSession, WaitQuietCountsSilenceFromTheCallAndRunUntilKeepsToTheLimit) {
    session_options_t o;
    o.load_clips = false;
    o.entry = idle_main;
    session_t s(o);
    ASSERT_TRUE(s.ok());
    s.start();
    s.run_until(s_to_cycles(2));
    EXPECT_EQ(s.now(), s_to_cycles(2));
    // Nothing ever sounds: quiet exactly `silence` after the call, not at once.
    EXPECT_TRUE(s.wait_quiet(ms_to_cycles(500)));
    EXPECT_EQ(s.now(), s_to_cycles(2) + ms_to_cycles(500));

    s.set_time_limit(s_to_cycles(3));
    s.run_until(s_to_cycles(10));
    EXPECT_EQ(s.now(), s_to_cycles(3));
    EXPECT_FALSE(s.wait_quiet(s_to_cycles(5))) << "the limit came first";
    s.set_time_limit(board::NEVER);

    // Slices end on multiples of the slice, whatever time the run starts from.
    std::vector<cycles_t> seen;
    s.set_slice_hook([&](session_t& x) {
        seen.push_back(x.now());
        return seen.size() < 3;
    }, ms_to_cycles(400));
    s.run_until(s_to_cycles(60));
    EXPECT_EQ(seen, (std::vector<cycles_t>{ms_to_cycles(3200), ms_to_cycles(3600), ms_to_cycles(4000)}));
    EXPECT_TRUE(s.stopped());
    s.run_for(s_to_cycles(1));
    EXPECT_EQ(s.now(), ms_to_cycles(4000)) << "a stopped session stays stopped";
}

TEST(SimSession, WithoutEndUntilOrHookTheRunEndsAfterTheLastStep) {
    session_options_t o;
    o.load_clips = false;
    o.entry = idle_main;
    session_t s(o);
    scenario_t sc;
    std::string err;
    ASSERT_TRUE(scenario_parse("wait 1s\nkey 1 hold 200ms\n", "n.scn", sc, err)) << err;
    EXPECT_TRUE(scenario_run(s, sc, run_outputs_t{}, err)) << err;
    EXPECT_EQ(s.now(), ms_to_cycles(1200));
}

TEST(SimSession, AHaltEndsTheScenarioAndStillWritesTheOutputs) {
    session_options_t o;
    o.load_clips = false;
    o.entry = halting_main;
    session_t s(o);
    char tmpl[] = "/tmp/torivel-sim-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    scenario_t sc;
    std::string err;
    ASSERT_TRUE(scenario_parse("wait 1s\nkey 1\nend 10s\n", "h.scn", sc, err)) << err;
    run_outputs_t out;
    out.events = dir + "/events.txt";
    out.console = dir + "/console.txt";
    EXPECT_FALSE(scenario_run(s, sc, out, err));
    EXPECT_TRUE(s.halted());
    EXPECT_EQ(err, s.halt_report());
    EXPECT_LE(s.now(), s_to_cycles(1)) << "no step after the halt ran";
    EXPECT_NE(read_file(dir + "/events.txt").find(" halt "), std::string::npos);
    EXPECT_TRUE(exists(dir + "/console.txt"));
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

// The checks keep a bounded part of what was said since their mark, as a month-long run
// needs: far more clips than that later, a failure says the older ones were let go, and
// what is said next is still found.
TEST(SimSession, TheChecksKeepTheLatestClipsSaidSinceTheMark) {
    session_t s;
    ASSERT_TRUE(s.ok()) << s.error();
    std::string text = "at 12s rtc 2024-12-25 10:15:00\n";
    for (int i = 0; i < 300; ++i) text += "button left\nwait quiet\n";  // some 9600 clips
    text += "expect said \"es dia veinticinco de diciembre\"\n"  // 602: not said
            "button right\n"
            "wait said \"es dia veinticinco de diciembre\"\n";
    scenario_t sc;
    std::string err;
    ASSERT_TRUE(scenario_parse(text, "long.scn", sc, err)) << err;
    check_options_t keep_going;
    keep_going.keep_going = true;
    std::vector<std::string> failures;
    EXPECT_FALSE(scenario_run(s, sc, run_outputs_t{}, err, keep_going, &failures));
    ASSERT_EQ(failures.size(), 1u) << err;
    EXPECT_EQ(failures[0].rfind("long.scn:602: expected said \"es dia veinticinco de diciembre\"", 0), 0u) << failures[0];
    const std::regex kept(" \\(only the latest [0-9]+ clips are kept\\)$");
    EXPECT_TRUE(std::regex_search(failures[0], kept)) << failures[0];
    EXPECT_GT(s.transcript().size(), 8192u) << "clips heard";
}

TEST(SimSession, ARefusedClipSetIsReported) {
    session_options_t o;
    o.clips_path = "/nonexistent/clips.bin";
    session_t s(o);
    EXPECT_FALSE(s.ok());
    EXPECT_NE(s.error().find("/nonexistent/clips.bin"), std::string::npos) << s.error();
    std::string err;
    EXPECT_FALSE(scenario_run(s, scenario_t{}, run_outputs_t{}, err));
    EXPECT_EQ(err, s.error());
}

}  // namespace
