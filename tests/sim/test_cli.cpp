// torivel-sim as a user runs it from a shell: the pace of board time, where a scenario's
// files go, and where the clip set and the Dynarmic core's module are found when the program
// is not where it was built.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <regex>
#include <sstream>

#include "sim_program.h"

namespace {

using namespace simtest;
namespace fs = std::filesystem;

const std::string SIM = std::string(TORIVEL_BIN_DIR) + "/torivel-sim";
const std::string CLIPS = std::string(TORIVEL_CLIPS_DIR) + "/clips.bin";

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

class SimCli : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = make_temp_dir("sim-cli");
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override {
        if (!HasFailure()) {
            std::error_code ec;
            fs::remove_all(dir_, ec);
        }
    }
    run_result_t sim(std::vector<std::string> args, proc_t p = {}) {
        args.insert(args.begin(), SIM);
        p.argv = args;
        return proc_run(p, dir_);
    }
    std::string dir_;
};

// Board time against wall time. Only the lower bound is checked: pacing never lets board
// time run ahead, while a busy machine may always make a run slower.
TEST_F(SimCli, SpeedPacesBoardTimeToWallTime) {
    const proc_t no_display{{}, {{"DISPLAY", UNSET}, {"WAYLAND_DISPLAY", UNSET}, {"SDL_VIDEODRIVER", UNSET}}, "", "", "", ""};
    struct case_t {
        std::vector<std::string> args;
        double least_seconds;
        const char* says;  // on standard error, "" nothing in particular
    } cases[] = {
        {{"--headless", "--speed", "4", "--until", "1s"}, 0.25, ""},
        {{"--headless", "--speed", "0.5", "--until", "250ms"}, 0.5, ""},
        {{"--headless", "--realtime", "--until", "500ms"}, 0.5, ""},
        // The window wanted and no display for it (make run on a server): real time, said so.
        {{"--until", "500ms"}, 0.5, "running headless, at real time (--speed max to run as fast as possible)"},
        {{"--speed", "2", "--until", "1s"}, 0.5, "running headless, at speed 2x"},
    };
    for (const case_t& c : cases) {
        const run_result_t r = sim(c.args, no_display);
        EXPECT_EQ(r.status, 0) << r.err;
        std::string line;
        for (const std::string& a : c.args) line += " " + a;
        EXPECT_GE(r.seconds, c.least_seconds * 0.99) << line;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

// A scenario's screenshots go under --out, or into the current folder; never next to the
// scenario, whose folder may be one the user cannot write to (an installed example). Names
// on the command line are used as given.
TEST_F(SimCli, ScenarioFilesGoUnderOutOrIntoTheCurrentFolder) {
    fs::create_directories(dir_ + "/scenarios");
    fs::create_directories(dir_ + "/cwd");
    const std::string scn = dir_ + "/scenarios/shots.scn";
    write_file(scn, "wait 1s\nscreenshot one.png\nscreenshot " + dir_ + "/absolute.png\nend\n");
    fs::permissions(dir_ + "/scenarios", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    proc_t in_cwd;
    in_cwd.cwd = dir_ + "/cwd";

    run_result_t r = sim({"--headless", "--screenshot", "500ms:given.png", scn}, in_cwd);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(exists(dir_ + "/cwd/one.png"));
    EXPECT_TRUE(exists(dir_ + "/absolute.png"));
    EXPECT_TRUE(exists(dir_ + "/cwd/given.png")) << "a name on the command line is used as given";
    EXPECT_FALSE(exists(dir_ + "/scenarios/one.png")) << "nothing goes next to the scenario";

    r = sim({"--headless", "--out", dir_ + "/results/run1", scn}, in_cwd);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(exists(dir_ + "/results/run1/one.png")) << "--out is made when missing";

    // A scenario from standard input names its files the same way.
    write_file(dir_ + "/stdin.scn", "wait 1s\nscreenshot piped.png\nend\n");
    proc_t piped = in_cwd;
    piped.stdin_path = dir_ + "/stdin.scn";
    r = sim({"--headless", "-"}, piped);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(exists(dir_ + "/cwd/piped.png"));
    r = sim({"--headless", "--out", dir_ + "/piped", "-"}, piped);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(exists(dir_ + "/piped/piped.png"));
    fs::permissions(dir_ + "/scenarios", fs::perms::owner_write, fs::perm_options::add);

    // A current folder that cannot be written to is found out before the run (root writes anywhere).
    if (geteuid() != 0) {
        fs::permissions(dir_ + "/cwd", fs::perms::owner_write, fs::perm_options::remove);
        r = sim({"--headless", scn}, in_cwd);
        fs::permissions(dir_ + "/cwd", fs::perms::owner_write, fs::perm_options::add);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(scn + ":2: screenshot one.png would go in the current folder, " + dir_ +
                             "/cwd, which cannot be written to: give --out DIR"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.out, "") << "nothing ran";
    }

    // --out where no folder can be made.
    write_file(dir_ + "/file", "");
    r = sim({"--headless", "--out", dir_ + "/file/sub", scn}, in_cwd);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--out " + dir_ + "/file/sub: cannot make the folder"), std::string::npos) << r.err;
}

// A copy of the program elsewhere finds a clip set beside it, or under the share/torivel of
// the prefix it sits in, or where TORIVEL_CLIPS or --clips says; and says where it looked
// when there is none.
TEST_F(SimCli, TheClipSetIsFoundBesideTheProgram) {
    fs::create_directories(dir_ + "/bin");
    const std::string moved = dir_ + "/bin/torivel-sim";
    fs::copy_file(SIM, moved);
    fs::permissions(moved, fs::perms::owner_all, fs::perm_options::add);
    proc_t no_env;
    no_env.env = {{"TORIVEL_CLIPS", UNSET}};
    auto run_moved = [&](std::vector<std::string> args, proc_t p) {
        args.insert(args.begin(), moved);
        args.insert(args.end(), {"--headless", "--until", "1s", "--console", dir_ + "/console.txt"});
        p.argv = args;
        return proc_run(p, dir_);
    };

    const bool installed_elsewhere = exists(std::string(TORIVEL_INSTALL_CLIPS_DIR) + "/clips.bin");
    run_result_t r = run_moved({}, no_env);
    if (!installed_elsewhere) {
        EXPECT_EQ(r.status, 2) << "the build's clip set is not the moved program's";
        EXPECT_NE(r.err.find("no clip set found; looked for " + dir_ + "/bin/clips/clips.bin, " + dir_ +
                             "/share/torivel/clips/clips.bin, " + TORIVEL_INSTALL_CLIPS_DIR + "/clips.bin"),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("--clips FILE or set TORIVEL_CLIPS"), std::string::npos) << r.err;
    }

    fs::create_directories(dir_ + "/share/torivel");
    fs::create_directory_symlink(TORIVEL_CLIPS_DIR, dir_ + "/share/torivel/clips");
    r = run_moved({}, no_env);
    EXPECT_EQ(r.status, 0) << "under the prefix the program is in: " << r.err;
    fs::remove(dir_ + "/share/torivel/clips");
    fs::create_directory_symlink(TORIVEL_CLIPS_DIR, dir_ + "/bin/clips");
    r = run_moved({}, no_env);
    EXPECT_EQ(r.status, 0) << "in a clips folder beside the program: " << r.err;
    fs::remove(dir_ + "/bin/clips");

    proc_t env = no_env;
    env.env = {{"TORIVEL_CLIPS", TORIVEL_CLIPS_DIR}};
    r = run_moved({}, env);
    EXPECT_EQ(r.status, 0) << "TORIVEL_CLIPS naming the folder: " << r.err;
    env.env = {{"TORIVEL_CLIPS", dir_ + "/none"}};
    r = run_moved({}, env);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("TORIVEL_CLIPS is " + dir_ + "/none, where there is no clip set"), std::string::npos) << r.err;
    r = run_moved({"--clips", CLIPS}, env);
    EXPECT_EQ(r.status, 0) << "--clips before TORIVEL_CLIPS: " << r.err;
}

// A copy of the program elsewhere loads the Dynarmic core's module from beside it, from the
// lib/torivel of the prefix it sits in, or where TORIVEL_DYNARMIC_MODULE says. Without one a
// run on that core (named or the default) says what is missing and what to use instead, and
// exits 2; the Unicorn core runs all the same.
TEST_F(SimCli, TheDynarmicCoreRunsOnlyWhereItsModuleIsFound) {
    const std::string module_dir = TORIVEL_JIT_MODULE_DIR;
    if (module_dir.empty()) GTEST_SKIP() << "this build has no ARM host";
    if (!exists(TORIVEL_ARM_ELF)) GTEST_SKIP() << "the board image is not built (make arm)";
    const std::string module = module_dir + "/libtorivel_dynarmic.so";
    fs::create_directories(dir_ + "/bin");
    fs::create_directories(dir_ + "/lib/torivel");
    const std::string moved = dir_ + "/bin/torivel-sim";
    fs::copy_file(SIM, moved);
    fs::permissions(moved, fs::perms::owner_all, fs::perm_options::add);
    // core "": none named, the default (Dynarmic).
    auto run_moved = [&](const std::string& core, const std::string& env_module = UNSET) {
        proc_t p;
        p.env = {{"TORIVEL_DYNARMIC_MODULE", env_module}};
        p.argv = {moved, "--headless", "--until", "1s", "--image", TORIVEL_ARM_ELF, "--clips", CLIPS,
                  "--console", dir_ + "/console.txt"};
        if (!core.empty()) p.argv.insert(p.argv.end(), {"--core", core});
        return proc_run(p, dir_);
    };

    run_result_t r;
    for (const std::string core : {"dynarmic", ""}) {
        r = run_moved(core);
        EXPECT_EQ(r.status, 2) << "the build's module is not the moved program's";
        EXPECT_NE(r.err.find("torivel-sim: the Dynarmic core is not installed (no libtorivel_dynarmic.so in " + dir_ +
                             "/bin/libtorivel_dynarmic.so, " + dir_ + "/lib/torivel/libtorivel_dynarmic.so"),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("): use --core unicorn\n"), std::string::npos) << r.err;
    }
    r = run_moved("unicorn");
    EXPECT_EQ(r.status, 0) << "the Unicorn core needs no module: " << r.err;

    for (const std::string& place : {dir_ + "/lib/torivel/libtorivel_dynarmic.so", dir_ + "/bin/libtorivel_dynarmic.so"}) {
        fs::create_symlink(module, place);
        r = run_moved("dynarmic");
        EXPECT_EQ(r.status, 0) << place << ": " << r.err;
        fs::remove(place);
    }

    r = run_moved("dynarmic", module);
    EXPECT_EQ(r.status, 0) << "TORIVEL_DYNARMIC_MODULE naming the module: " << r.err;
    const std::string not_module = dir_ + "/console.txt";
    r = run_moved("dynarmic", not_module);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("the Dynarmic core is not installed (TORIVEL_DYNARMIC_MODULE is " + not_module + ": "),
              std::string::npos)
        << r.err;
}

// Beside the module, the stand-in for LLVM (which libdynarmic links for its disassembler)
// keeps the real library out of the process; a module found without it brings the real
// LLVM and runs all the same. The dynamic loader's own log (LD_DEBUG) says what it loaded.
TEST_F(SimCli, TheDynarmicCoreRunsWithOrWithoutItsLlvmStandIn) {
    const std::string module_dir = TORIVEL_JIT_MODULE_DIR;
    if (module_dir.empty()) GTEST_SKIP() << "this build has no ARM host";
    if (!exists(TORIVEL_ARM_ELF)) GTEST_SKIP() << "the board image is not built (make arm)";
    const std::string lib = dir_ + "/lib/torivel";
    fs::create_directories(dir_ + "/bin");
    fs::create_directories(lib);
    const std::string moved = dir_ + "/bin/torivel-sim";
    fs::copy_file(SIM, moved);
    fs::create_symlink(module_dir + "/libtorivel_dynarmic.so", lib + "/libtorivel_dynarmic.so");
    const std::regex real_llvm("calling init: \\S*/libLLVM-14\\.so\\.1\\n");
    auto run_moved = [&](const std::string& console) {
        proc_t p;
        p.env = {{"TORIVEL_DYNARMIC_MODULE", UNSET}, {"LD_DEBUG", "files"}};
        p.argv = {moved, "--headless", "--until", "10s", "--image", TORIVEL_ARM_ELF, "--clips", CLIPS, "--core",
                  "dynarmic", "--console", console};
        return proc_run(p, dir_);
    };

    run_result_t r = run_moved(dir_ + "/without.txt");
    ASSERT_EQ(r.status, 0) << "without the stand-in: " << r.err;
    EXPECT_TRUE(std::regex_search(r.err, real_llvm)) << "the real LLVM was not loaded: " << r.err;

    fs::create_symlink(module_dir + "/libtorivel_llvm_stand_in.so", lib + "/libtorivel_llvm_stand_in.so");
    r = run_moved(dir_ + "/with.txt");
    ASSERT_EQ(r.status, 0) << "with the stand-in: " << r.err;
    EXPECT_FALSE(std::regex_search(r.err, real_llvm)) << "the real LLVM was loaded: " << r.err;
    EXPECT_NE(r.err.find("calling init: " + lib + "/libtorivel_llvm_stand_in.so\n"), std::string::npos) << r.err;

    const std::string console = read_file(dir_ + "/with.txt");
    EXPECT_NE(console, "");
    EXPECT_EQ(read_file(dir_ + "/without.txt"), console) << "the stand-in changed the run";
}

// A run that starts says what runs, once, on standard error: the PC build, or the board image
// by the path it was given or found at, on its core. A run refused before it starts does not.
TEST_F(SimCli, ARunSaysWhatRunsOnceAtTheStart) {
    const bool have_image = exists(TORIVEL_ARM_ELF) && !std::string(TORIVEL_JIT_MODULE_DIR).empty();
    if (have_image) fs::copy_file(TORIVEL_ARM_ELF, dir_ + "/mine.elf");
    const std::string arm = "torivel-sim: running the board image ";
    struct case_t {
        std::vector<std::string> args;
        std::string line;
        bool needs_image;
    } cases[] = {
        {{}, "torivel-sim: running the PC build (native host)", false},
        {{"--host", "native"}, "torivel-sim: running the PC build (native host)", false},
        {{"--host", "arm"}, arm + TORIVEL_ARM_ELF + " on the ARM host, dynarmic core", true},
        {{"--host", "arm", "--core", "unicorn"}, arm + TORIVEL_ARM_ELF + " on the ARM host, unicorn core", true},
        {{"--image", "mine.elf", "--core", "dynarmic"}, arm + "mine.elf on the ARM host, dynarmic core", true},
    };
    proc_t here;
    here.cwd = dir_;
    for (const case_t& c : cases) {
        if (c.needs_image && !have_image) continue;
        std::vector<std::string> args = {"--headless", "--until", "1s", "--console", dir_ + "/console.txt"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const run_result_t r = sim(args, here);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, c.line + "\n");
    }

    // Several scenarios in one call: one line for the call.
    write_file(dir_ + "/a.scn", "wait 1s\nend\n");
    write_file(dir_ + "/b.scn", "wait 1s\nend\n");
    run_result_t r = sim({"--headless", dir_ + "/a.scn", dir_ + "/b.scn"}, here);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "torivel-sim: running the PC build (native host)\n");

    // Refused: the error alone.
    write_file(dir_ + "/bad.scn", "jump 3\n");
    r = sim({"--headless", dir_ + "/bad.scn"}, here);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.find("running"), std::string::npos) << r.err;
}

// --version: the version, the time the program was built, and what a run runs when not
// told; a copy of the program away from the build tree has no board image to name.
TEST_F(SimCli, VersionSaysTheBuildTimeAndWhatRunsByDefault) {
    const run_result_t r = sim({"--version"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 4u) << r.out;
    EXPECT_EQ(lines[0], "torivel-sim " TORIVEL_VERSION);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[1], m, std::regex("Built ([0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}) UTC\\.")))
        << lines[1];
    std::tm tm{};
    ASSERT_NE(strptime(m[1].str().c_str(), "%Y-%m-%d %H:%M:%S", &tm), nullptr);
    const time_t built = timegm(&tm);
    struct stat st;
    ASSERT_EQ(stat(SIM.c_str(), &st), 0);
    // Dated before it was linked, and not long before, unless the build was told the time.
    EXPECT_LE(built, st.st_mtime + 1) << lines[1];
    if (!std::getenv("SOURCE_DATE_EPOCH")) {
        EXPECT_GE(built, st.st_mtime - 3600) << lines[1];
    }
    EXPECT_EQ(lines[2], "Without --host or --image it runs the PC build of the firmware (--host native).");
    if (std::string(TORIVEL_JIT_MODULE_DIR).empty()) {
        EXPECT_EQ(lines[3], "This build has no ARM host: it cannot run a board image.");
    } else if (exists(TORIVEL_ARM_ELF)) {
        EXPECT_EQ(lines[3], "--host arm runs the board image " TORIVEL_ARM_ELF " on the dynarmic core.");
    }

    fs::create_directories(dir_ + "/bin");
    const std::string moved = dir_ + "/bin/torivel-sim";
    fs::copy_file(SIM, moved);
    proc_t p;
    p.argv = {moved, "--version"};
    const run_result_t away = proc_run(p, dir_);
    ASSERT_EQ(away.status, 0) << away.err;
    if (!std::string(TORIVEL_JIT_MODULE_DIR).empty()) {
        EXPECT_NE(away.out.find("--host arm: no board image found; looked for " + dir_ +
                                "/share/torivel/board/torivel.elf (build it with make arm, or give --image FILE).\n"
                                "--host arm runs it on the dynarmic core.\n"),
                  std::string::npos)
            << away.out;
    }
}

// The build time comes from the build's clock, or from SOURCE_DATE_EPOCH when it is set (a
// reproducible build); the file is not touched when its text stays the same, so a build
// with nothing new does not relink the program.
TEST_F(SimCli, TheBuildTimeHonoursSourceDateEpoch) {
    const std::string out = dir_ + "/build_time.cpp";
    proc_t p;
    p.argv = {"cmake", "-DOUT=" + out, "-P", std::string(TORIVEL_SOURCE_DIR) + "/cmake/build_time.cmake"};
    p.env = {{"SOURCE_DATE_EPOCH", "1766620800"}};
    ASSERT_EQ(proc_run(p, dir_).status, 0);
    EXPECT_NE(read_file(out).find("\"2025-12-25 00:00:00 UTC\""), std::string::npos) << read_file(out);
    const auto first = fs::last_write_time(out);
    fs::last_write_time(out, first - std::chrono::hours(1));
    ASSERT_EQ(proc_run(p, dir_).status, 0);
    EXPECT_EQ(fs::last_write_time(out), first - std::chrono::hours(1)) << "the same text, the file left alone";
    p.env = {{"SOURCE_DATE_EPOCH", UNSET}};
    ASSERT_EQ(proc_run(p, dir_).status, 0);
    EXPECT_EQ(read_file(out).find("2025-12-25 00:00:00"), std::string::npos) << read_file(out);
}

}  // namespace
