// torivel-sim against hostile input, signals and failing outputs: a refused run touches
// nothing, a signal finishes every output, a write error is reported with its reason.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sndfile.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "run/scenario.h"
#include "sim_process.h"
#include "testbench/clipset.h"

namespace {

namespace fs = std::filesystem;
using simproc::read_file;

void write_file(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

// One line, no control bytes: a message never drives the terminal it is shown on.
bool one_clean_line(const std::string& s) {
    if (s.empty() || s.back() != '\n') return false;
    for (size_t i = 0; i + 1 < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

std::set<std::string> listing(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir)) names.insert(e.path().string());
    return names;
}

// What every file under dir holds, but the run's standard output and error.
std::map<std::string, std::string> contents(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (e.is_regular_file() && name != "stdout.txt" && name != "stderr.txt")
            files[e.path().string()] = read_file(e.path());
    }
    return files;
}

// The files made, changed or gone between two looks, by name.
std::string changes(const std::map<std::string, std::string>& before, const std::map<std::string, std::string>& after) {
    std::string names;
    for (const auto& [name, text] : after) {
        auto it = before.find(name);
        if (it == before.end() || it->second != text) names += name + " ";
    }
    for (const auto& [name, text] : before)
        if (!after.count(name)) names += name + " ";
    return names;
}

class SimRobust : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/torivel-sim-robust-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        if (!HasFailure()) {
            std::error_code ec;
            fs::remove_all(dir_, ec);
        }
    }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    simproc::result_t run(const std::vector<std::string>& args, const std::string& out = "") {
        return simproc::run(args, out.empty() ? path("stdout.txt") : out, path("stderr.txt"));
    }
    std::string dir_;
};

// Everything that can be known before the run is checked before any output is made: the
// clip set, the scenario, every output's folder and writability, outputs that would
// overwrite each other or an input. Every output named keeps what it held, and no file
// appears.
TEST_F(SimRobust, ARefusedRunLeavesEveryOutputAsItWas) {
    fs::create_directory(path("m"));  // a clip set of the right size whose manifest is a folder
    write_file(path("m/clips.bin"), "");
    fs::resize_file(path("m/clips.bin"), board::CLIPSET_SIZE);
    fs::create_directory(path("m/clips.manifest"));
    fs::create_directory(path("folder.scn"));
    write_file(path("good.scn"), "wait 1s\nend\n");
    write_file(path("shot-nodir.scn"), "wait 1s\nscreenshot " + path("nodir/x.png") + "\nend\n");
    write_file(path("esc.scn"), "wait 1s\nkey \x1b[2J\n");
    const std::string long_name = path(std::string(5000, 'a') + ".png");

    const std::vector<std::string> outputs = {"--console", path("console.txt"), "--wav", path("audio.wav"),
                                              "--transcript", path("transcript.txt"), "--events", path("events.txt"),
                                              "--screenshot", "1s:" + path("shot.png")};
    struct case_t {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--clips", "/nonexistent/clips.bin", "--until", "1s"}, "/nonexistent/clips.bin"},
        {{"--clips", dir_, "--until", "1s"}, "clips.bin: No such file or directory"},
        {{"--clips", path("m/clips.bin"), "--until", "1s"}, "clips.manifest: it is a folder"},
        {{"--until", "1s", path("folder.scn")}, "folder.scn: cannot read: it is a folder"},
        {{"/dev/zero"}, "/dev/zero: more than 1048576 bytes"},
        {{"--until", "1s", path("esc.scn")}, "esc.scn:2: '\\x1B[2J' is not a key"},
        {{"--until", "1s", "--screenshot", "1s:" + dir_}, "cannot write " + dir_ + ": it is a folder"},
        {{"--until", "1s", "--screenshot", "1s:/proc/x.png"}, "cannot write /proc/x.png:"},
        {{"--until", "1s", "--screenshot", "1s:" + long_name}, "File name too long"},
        {{path("shot-nodir.scn")}, "shot-nodir.scn:2: screenshot: cannot write " + path("nodir/x.png") + ": no folder"},
        {{"--until", "1s", "--transcript", path("audio.wav")}, "--wav and --transcript both write"},
        {{"--until", "1s", "--events", dir_ + "/./m/../console.txt"}, "--console and --events both write"},
        {{"--until", "1s", "--screenshot", "2s:" + path("shot.png")}, "--screenshot and --screenshot both write"},
        {{"--screenshot", "1s:" + path("good.scn"), path("good.scn")}, "would overwrite the scenario"},
        {{"--until", "10h"}, "too long for a WAV file"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.message);
        for (const char* name : {"console.txt", "audio.wav", "transcript.txt", "events.txt", "shot.png"})
            write_file(path(name), std::string("precious ") + name);
        std::set<std::string> before = listing(dir_);
        before.erase(path("stderr.txt"));
        std::vector<std::string> args = {"--headless"};
        args.insert(args.end(), outputs.begin(), outputs.end());
        args.insert(args.end(), c.args.begin(), c.args.end());
        const simproc::result_t r = run(args, "/dev/null");
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_TRUE(one_clean_line(r.err)) << r.err;
        for (const char* name : {"console.txt", "audio.wav", "transcript.txt", "events.txt", "shot.png"})
            EXPECT_EQ(read_file(path(name)), std::string("precious ") + name) << name << " was touched";
        std::set<std::string> after = listing(dir_);
        after.erase(path("stderr.txt"));
        EXPECT_EQ(after, before) << "a refused run made a file";
    }
}

// No output may write over a file the run reads (the scenario, an expected screen, the
// board image, the clip set and its manifest) or over another output, however its path is
// spelled: as given, through "..", through a symbolic or a hard link, or a link to a file
// not made yet. Refused before anything is written; every file keeps what it held.
TEST_F(SimRobust, AnOutputOverAnInputOrAnotherOutputIsRefused) {
    fs::create_directory(path("sub"));
    fs::create_directory(path("c"));
    fs::copy_file(std::string(TORIVEL_CLIPS_DIR) + "/clips.bin", path("c/clips.bin"));
    fs::copy_file(std::string(TORIVEL_CLIPS_DIR) + "/clips.manifest", path("c/clips.manifest"));
    const bool have_image = fs::exists(TORIVEL_ARM_ELF);
    if (have_image) fs::copy_file(TORIVEL_ARM_ELF, path("i.elf"));
    // The expected screen: any picture of the LCD's size.
    ASSERT_EQ(run({"--headless", "--until", "1s", "--console", "/dev/null", "--screenshot", "0s:" + path("pic.png")}).status,
              0);
    write_file(path("s.scn"), "wait 1s\nexpect screen pic.png\nend\n");
    fs::create_symlink("s.scn", path("link.scn"));
    fs::create_hard_link(path("s.scn"), path("hard.scn"));
    fs::create_symlink("later.json", path("dangling.json"));
    write_file(path("x.wav"), "precious x.wav");

    struct case_t {
        std::vector<std::string> args;
        std::string message;
        bool needs_image = false;
    } cases[] = {
        {{"s.scn", "--trace", "s.scn"}, "--trace s.scn would overwrite the scenario (s.scn)"},
        {{"s.scn", "--profile", "sub/../s.scn"}, "--profile sub/../s.scn would overwrite the scenario"},
        {{"s.scn", "--transcript", "link.scn"}, "--transcript link.scn would overwrite the scenario"},
        {{"s.scn", "--events", "hard.scn"}, "--events hard.scn would overwrite the scenario"},
        {{"link.scn", "--console", dir_ + "/s.scn"}, "would overwrite the scenario (link.scn)"},
        {{"s.scn", "--trace", "./pic.png"}, "--trace ./pic.png would overwrite the expected screen of s.scn:2 (pic.png)"},
        {{"s.scn", "--screenshot", "0s:pic.png"}, "would overwrite the expected screen of s.scn:2"},
        {{"--image", "i.elf", "--transcript", "i.elf"}, "--transcript i.elf would overwrite the board image (i.elf)", true},
        {{"--image", "sub/../i.elf", "--trace", dir_ + "/i.elf"}, "would overwrite the board image", true},
        {{"--clips", "c/clips.bin", "--trace", "c/clips.bin"}, "--trace c/clips.bin would overwrite the clip set"},
        {{"--clips", "c/clips.bin", "--profile", "c/../c/clips.manifest"}, "would overwrite the clip set's manifest"},
        {{"--wav", "x.wav", "--trace", "x.wav"}, "--wav and --trace both write x.wav"},
        {{"--trace", "t.json", "--profile", "sub/../t.json"}, "--trace and --profile both write"},
        {{"--profile", "dangling.json", "--events", "later.json"}, "--events and --profile both write dangling.json"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.message);
        if (c.needs_image && !have_image) continue;
        const std::map<std::string, std::string> before = contents(dir_);
        simtest::proc_t p;
        p.argv = {simproc::SIM, "--headless", "--until", "1s", "--console", "/dev/null"};
        p.argv.insert(p.argv.end(), c.args.begin(), c.args.end());
        p.cwd = dir_;
        p.err_path = path("stderr.txt");
        const simtest::run_result_t r = simtest::proc_run(p, dir_, simproc::DEADLINE_S);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_TRUE(one_clean_line(r.err)) << r.err;
        EXPECT_EQ(changes(before, contents(dir_)), "") << "a refused run changed or made these files";
    }
}

TEST(SimScenarioText, AByteOrderMarkIsNotPartOfTheFirstStep) {
    sim::scenario_t sc;
    std::string err;
    ASSERT_TRUE(sim::scenario_parse("\xEF\xBB\xBF" "key 5\nend\n", "bom.scn", sc, err)) << err;
    ASSERT_EQ(sc.steps.size(), 2u);
    EXPECT_EQ(sc.steps[0].kind, sim::scenario_step_t::KEY);
    EXPECT_EQ(sc.steps[0].key, 5);
    // Only at the start: elsewhere the same bytes are an unknown step.
    EXPECT_FALSE(sim::scenario_parse("key 5\n\xEF\xBB\xBF" "end\n", "bom.scn", sc, err));
    EXPECT_EQ(err.rfind("bom.scn:2: ", 0), 0u) << err;
}

// A zero byte in a screenshot's name would cut it short and write another file; no control
// character is taken in a name.
TEST(SimScenarioText, AScreenshotNameWithAControlCharacterIsRefused) {
    for (const std::string& text : {std::string("screenshot a\0b.png\n", 19), std::string("screenshot a\x1b[2Jb.png\n")}) {
        sim::scenario_t sc;
        std::string err;
        EXPECT_FALSE(sim::scenario_parse(text, "c.scn", sc, err));
        EXPECT_EQ(err, "c.scn:1: screenshot: the file name holds a control character");
    }
}

// The first SIGINT, SIGTERM or SIGHUP (the terminal closed) ends the run where it is, on
// either host and while the core waits for a debugger: every output is finished (the sound
// file complete and readable in each format, the transcript written, the trace a whole JSON
// array), one line says so, and the exit status tells a script it was not a finished run.
TEST_F(SimRobust, ASignalFinishesEveryOutputAndSaysSo) {
    const bool have_image = fs::exists(TORIVEL_ARM_ELF);
    struct case_t {
        int sig;
        const char* name;
        std::vector<std::string> args;
        const char* sound;
        bool core_runs = true;  // else it waits for a debugger at its first instruction
    } cases[] = {
        {SIGINT, "SIGINT", {}, "audio.wav"},
        {SIGTERM, "SIGTERM", {}, "audio.wav"},
        {SIGHUP, "SIGHUP", {}, "audio.rf64"},
        {SIGHUP, "SIGHUP", {"--host", "arm"}, "audio.flac"},
        {SIGHUP, "SIGHUP", {"--host", "arm", "--gdb", "0", "--gdb-wait"}, "audio.wav", false},
        {SIGTERM, "SIGTERM", {"--host", "arm", "--gdb", "0", "--gdb-wait"}, "audio.rf64", false},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.args.empty() ? "" : " " + c.args.back()) + " " + c.sound);
        if (!c.args.empty() && !have_image) continue;
        for (const char* name : {"console.txt", "events.txt", "transcript.txt", "trace.json", "stderr.txt", "shot.png", c.sound})
            fs::remove(path(name));
        // Paced to wall time, so the run is surely still going when the signal comes; the
        // signal comes once the screenshot at 2 s of board time is there, into the welcome.
        std::vector<std::string> args = {"--headless", "--speed", "10", "--until", "1h", "--console", path("console.txt"),
                                         "--wav", path(c.sound), "--transcript", path("transcript.txt"),
                                         "--events", path("events.txt"), "--trace", path("trace.json"),
                                         "--screenshot", "2s:" + path("shot.png")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const simproc::process_t p = simproc::spawn(args, path("stdout.txt"), path("stderr.txt"));
        auto waiting = [&] { return read_file(path("stderr.txt")).find("waits at its first instruction") != std::string::npos; };
        ASSERT_TRUE(simtest::wait_for([&] { return c.core_runs ? fs::exists(path("shot.png")) : waiting(); }));
        kill(p.pid, c.sig);
        const simproc::result_t r = simproc::wait(p);
        EXPECT_EQ(r.status, 128 + c.sig);
        const std::string last_line = r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1);
        EXPECT_TRUE(one_clean_line(last_line)) << r.err;
        EXPECT_NE(last_line.find(std::string("interrupted by ") + c.name + " at board time "), std::string::npos) << r.err;

        SF_INFO info{};
        SNDFILE* f = sf_open(path(c.sound).c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
        EXPECT_EQ(info.samplerate, 31250);
        if (c.core_runs) {
            EXPECT_GT(info.frames, 1000) << "the sound up to the signal";
        }
        std::vector<int16_t> samples(static_cast<size_t>(info.frames) * 2 + 2);
        EXPECT_EQ(sf_readf_short(f, samples.data(), info.frames), info.frames) << "the data the header promises";
        sf_close(f);
        ASSERT_TRUE(fs::exists(path("transcript.txt")));
        ASSERT_TRUE(fs::exists(path("console.txt")));
        const std::string trace = read_file(path("trace.json"));
        EXPECT_TRUE(nlohmann::json::accept(trace)) << "the trace is cut: ..." << trace.substr(trace.size() > 200 ? trace.size() - 200 : 0);
        if (!c.core_runs) continue;
        // The welcome has started: the codec was set up and its first clips were heard.
        EXPECT_NE(read_file(path("events.txt")).find(" codec "), std::string::npos);
        EXPECT_FALSE(read_file(path("transcript.txt")).empty());
    }
}

// torivel-sim with its standard output on a pipe whose reader takes one line and goes away,
// as "torivel-sim ... | head -1" does. Returns the exit status.
int run_into_head(const std::vector<std::string>& args, const std::string& err_path) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;  // the program holds no end but its standard output
    simtest::proc_t p;
    p.argv.push_back(simproc::SIM);
    p.argv.insert(p.argv.end(), args.begin(), args.end());
    p.out_path = "/dev/fd/" + std::to_string(fds[1]);
    p.err_path = err_path;
    const pid_t pid = simtest::proc_start(p);
    close(fds[1]);
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') {
    }
    close(fds[0]);
    return simtest::proc_wait(pid, simproc::DEADLINE_S);
}

// A standard output that closes under the console ends the run as a write error does, on
// either host: every other output is finished, one line says why, exit 1 (not a SIGPIPE).
TEST_F(SimRobust, AClosedStandardOutputEndsTheRunAsAWriteError) {
    write_file(path("key.scn"), "at 10s key 1\n");  // a console line after the reader has gone
    for (const char* host : {"native", "arm"}) {
        SCOPED_TRACE(host);
        if (std::string(host) == "arm" && !fs::exists(TORIVEL_ARM_ELF)) continue;
        for (const char* name : {"transcript.txt", "trace.json", "audio.wav"}) fs::remove(path(name));
        const int status = run_into_head({"--headless", "--host", host, path("key.scn"), "--until", "1h", "--wav",
                                          path("audio.wav"), "--transcript", path("transcript.txt"), "--trace",
                                          path("trace.json")},
                                         path("stderr.txt"));
        const std::string all = read_file(path("stderr.txt"));
        // After the line that says what runs, one line says why the run ended.
        ASSERT_EQ(all.rfind("torivel-sim: running ", 0), 0u) << all;
        const std::string err = all.substr(all.find('\n') + 1);
        EXPECT_EQ(status, 1) << all;
        EXPECT_TRUE(one_clean_line(err)) << all;
        EXPECT_NE(err.find("cannot write standard output: Broken pipe"), std::string::npos) << err;
        EXPECT_TRUE(fs::exists(path("transcript.txt")));
        EXPECT_TRUE(nlohmann::json::accept(read_file(path("trace.json"))));
        SF_INFO info{};
        SNDFILE* f = sf_open(path("audio.wav").c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
        EXPECT_GT(info.frames, 31250) << "the sound up to where the run ended";
        std::vector<int16_t> samples(static_cast<size_t>(info.frames) * 2 + 2);
        EXPECT_EQ(sf_readf_short(f, samples.data(), info.frames), info.frames) << "the data the header promises";
        sf_close(f);
    }
}

// A second signal does not wait for the outputs. Both arrive while the program is stopped,
// so the second is surely served while the first is.
TEST_F(SimRobust, ASecondSignalEndsAtOnce) {
    const simproc::process_t p = simproc::spawn({"--headless", "--realtime", "--until", "1h", "--wav", path("a.wav")},
                                                path("stdout.txt"), path("stderr.txt"));
    // The sound file is opened after the handlers are in place: from then on a signal is the
    // program's, however slow its start on a loaded machine.
    for (int i = 0; i < 3000 && !fs::exists(path("a.wav")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(path("a.wav"))) << "the run did not start";
    kill(p.pid, SIGSTOP);
    kill(p.pid, SIGINT);
    kill(p.pid, SIGTERM);
    kill(p.pid, SIGCONT);
    const simproc::result_t r = simproc::wait(p);
    EXPECT_TRUE(r.status == 130 || r.status == 143) << r.status;
    EXPECT_NE(r.err.find("interrupted again: stopped at once"), std::string::npos) << r.err;
}

// Every output reports a failed write the same way, with the reason, and the run fails:
// standard output included (the default console, "-" for any output).
TEST_F(SimRobust, WriteErrorsFailTheRunWithTheReason) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    // The console's first line goes out after the welcome, some 6 s into the run.
    struct case_t {
        std::vector<std::string> args;
        std::string out;  // where standard output goes
        std::string message;
    } cases[] = {
        {{"--until", "8s"}, "/dev/full", "cannot write standard output: No space left on device"},
        {{"--until", "2s", "--console", "/dev/null", "--transcript", "-"}, "/dev/full", "cannot write standard output: No space"},
        {{"--until", "2s", "--console", "/dev/null", "--events", "-"}, "/dev/full", "cannot write standard output: No space"},
        {{"--until", "2s", "--console", "/dev/null", "--wav", "-"}, "/dev/full", "cannot write standard output: No space"},
        {{"--until", "8s", "--console", "/dev/full"}, "", "cannot write /dev/full: No space left on device"},
        {{"--until", "2s", "--events", "/dev/full"}, "", "cannot write /dev/full: No space"},
        {{"--until", "2s", "--transcript", "/dev/full"}, "", "cannot write /dev/full: No space"},
        {{"--until", "2s", "--wav", "/dev/full"}, "", "cannot write /dev/full:"},
        {{"--until", "2s", "--screenshot", "1s:/dev/full"}, "", "cannot write /dev/full: No space"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.message + " " + c.args.back());
        std::vector<std::string> args = {"--headless"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const simproc::result_t r = run(args, c.out);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    const simproc::result_t help = run({"--help"}, "/dev/full");
    EXPECT_EQ(help.status, 1);
    EXPECT_NE(help.err.find("cannot write standard output"), std::string::npos) << help.err;
}

}  // namespace
