// torivel-sim as a user runs it from a shell: the pace of board time, where a scenario's
// files go, and where the clip set and the Dynarmic core's module are found when the program
// is not where it was built.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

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
// run on that core says what is missing and what to use instead, and exits 2; the Unicorn
// core runs all the same.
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
    auto run_moved = [&](const std::string& core, const std::string& env_module = UNSET) {
        proc_t p;
        p.env = {{"TORIVEL_DYNARMIC_MODULE", env_module}};
        p.argv = {moved, "--headless", "--until", "1s", "--image", TORIVEL_ARM_ELF, "--clips", CLIPS, "--core", core,
                  "--console", dir_ + "/console.txt"};
        return proc_run(p, dir_);
    };

    run_result_t r = run_moved("dynarmic");
    EXPECT_EQ(r.status, 2) << "the build's module is not the moved program's";
    EXPECT_NE(r.err.find("torivel-sim: the Dynarmic core is not installed (no libtorivel_dynarmic.so in " + dir_ +
                         "/bin/libtorivel_dynarmic.so, " + dir_ + "/lib/torivel/libtorivel_dynarmic.so"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("): use --core unicorn\n"), std::string::npos) << r.err;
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

}  // namespace
