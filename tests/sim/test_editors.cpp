// The editor's configuration in .vscode, checked against the program it drives: the files
// are plain JSON, the tasks name make targets that exist, the problem matcher picks the
// FILE:LINE lines out of a failed scenario's real output, and the gdb commands the launch
// configuration issues attach gdb-multiarch to a --gdb-wait torivel-sim and run the board
// image to its end.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>

#include "sim_program.h"

namespace {

using json = nlohmann::json;
using namespace simtest;
namespace fs = std::filesystem;

const std::string SRC = TORIVEL_SOURCE_DIR;
const std::string SIM = std::string(TORIVEL_BIN_DIR) + "/torivel-sim";
const std::string ELF = TORIVEL_ARM_ELF;

// Strict JSON: VS Code would take comments and trailing commas, other readers would not.
json read_json(const std::string& path) {
    const std::string text = read_file(path);
    EXPECT_FALSE(text.empty()) << path;
    return json::parse(text, nullptr, false, false);
}

// VS Code's one variable the configuration uses.
std::string expand(std::string s) {
    const std::string var = "${workspaceFolder}";
    for (size_t at; (at = s.find(var)) != std::string::npos;) s.replace(at, var.size(), SRC);
    return s;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// The targets the Makefile defines: "name:" or "a b c:" at the start of a line.
std::set<std::string> make_targets() {
    std::set<std::string> out;
    const std::regex rule("^([A-Za-z0-9_. -]+):($|[^=])");
    for (const std::string& l : lines_of(read_file(SRC + "/Makefile"))) {
        std::smatch m;
        if (!std::regex_search(l, m, rule)) continue;
        std::istringstream names(m[1].str());
        for (std::string n; names >> n;) out.insert(n);
    }
    return out;
}

const json* task_named(const json& tasks, const std::string& label) {
    for (const json& t : tasks["tasks"])
        if (t.value("label", "") == label) return &t;
    return nullptr;
}

std::vector<std::string> strings(const json& array) {
    std::vector<std::string> out;
    for (const json& a : array) out.push_back(a.get<std::string>());
    return out;
}

class SimEditors : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = make_temp_dir("sim-editors");
        ASSERT_FALSE(dir_.empty());
        tasks_ = read_json(SRC + "/.vscode/tasks.json");
        launch_ = read_json(SRC + "/.vscode/launch.json");
        ASSERT_FALSE(tasks_.is_discarded()) << ".vscode/tasks.json is not plain JSON";
        ASSERT_FALSE(launch_.is_discarded()) << ".vscode/launch.json is not plain JSON";
        ASSERT_TRUE(tasks_["tasks"].is_array());
        ASSERT_TRUE(launch_["configurations"].is_array());
    }
    void TearDown() override {
        if (sim_ > 0) {
            kill(-sim_, SIGKILL);
            waitpid(sim_, nullptr, 0);
        }
        if (!HasFailure()) {
            std::error_code ec;
            fs::remove_all(dir_, ec);
        }
    }
    std::string dir_;
    json tasks_, launch_;
    pid_t sim_ = 0;
};

// Every file of the configuration reads as strict JSON, and the launch's debugger is the
// extension the workspace recommends.
TEST_F(SimEditors, EveryFileIsPlainJson) {
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(SRC + "/.vscode")) {
        if (e.path().extension() != ".json") continue;
        ++files;
        EXPECT_FALSE(read_json(e.path().string()).is_discarded()) << e.path() << " is not plain JSON";
    }
    EXPECT_GE(files, 3u);
    const json extensions = read_json(SRC + "/.vscode/extensions.json");
    ASSERT_FALSE(extensions.is_discarded());
    const std::vector<std::string> wanted = strings(extensions["recommendations"]);
    for (const json& c : launch_["configurations"]) {
        if (c.value("type", "") == "cppdbg") {
            EXPECT_NE(std::find(wanted.begin(), wanted.end(), "ms-vscode.cpptools"), wanted.end());
        }
    }
}

// Every task runs make with a target the Makefile has, or the torivel-sim the build makes;
// what a task depends on and what a launch runs first are tasks that exist.
TEST_F(SimEditors, TheTasksNameMakeTargetsAndTasksThatExist) {
    const std::set<std::string> targets = make_targets();
    ASSERT_TRUE(targets.count("host") && targets.count("arm") && targets.count("test")) << "the Makefile was not read";
    std::set<std::string> made;
    for (const json& t : tasks_["tasks"]) {
        const std::string label = t.value("label", "");
        SCOPED_TRACE(label);
        ASSERT_FALSE(label.empty());
        EXPECT_EQ(t.value("type", ""), "process") << "no shell between the task and its program";
        const std::string command = t.value("command", "");
        const std::vector<std::string> args = strings(t.value("args", json::array()));
        if (command == "make") {
            ASSERT_FALSE(args.empty());
            for (const std::string& a : args)
                if (a.rfind("-", 0) != 0 && a.find('=') == std::string::npos) {
                    EXPECT_TRUE(targets.count(a)) << "make " << a << ": the Makefile has no such target";
                    made.insert(a);
                }
        } else {
            EXPECT_EQ(expand(command), SRC + "/build/bin/torivel-sim") << "the program the host build makes";
            EXPECT_FALSE(t.value("dependsOn", json::array()).empty()) << "built before it runs";
        }
        for (const std::string& d : strings(t.value("dependsOn", json::array())))
            EXPECT_NE(task_named(tasks_, d), nullptr) << "depends on " << d << ", which is no task";
    }
    for (const char* t : {"arm", "host", "test"}) EXPECT_TRUE(made.count(t)) << "no task runs make " << t;
    for (const json& c : launch_["configurations"]) {
        if (c.contains("preLaunchTask")) {
            EXPECT_NE(task_named(tasks_, c["preLaunchTask"].get<std::string>()), nullptr) << c["preLaunchTask"];
        }
    }
}

// The tasks that run scenarios take their failures to the Problems view: the matcher picks
// out exactly the FILE:LINE lines torivel-sim prints for a scenario, failed or refused, with
// the file, the line and the message, and nothing else it prints.
TEST_F(SimEditors, TheProblemMatcherReadsTheLinesOfAFailedScenario) {
    write_file(dir_ + "/failing.scn",
               "# the welcome, then expectations that do not hold\n"
               "wait 14s\n"
               "expect screen hash 0123456789abcdef\n"
               "expect digit 7\n"
               "end\n");
    write_file(dir_ + "/broken.scn", "wait 1s\njump 3\n");
    proc_t p;
    p.argv = {SIM, "--headless", "--keep-going", "--console", dir_ + "/console.txt", dir_ + "/failing.scn"};
    const run_result_t failed = proc_run(p, dir_);
    ASSERT_EQ(failed.status, 1) << failed.err;
    p.argv = {SIM, "--headless", dir_ + "/broken.scn"};
    const run_result_t refused = proc_run(p, dir_);
    ASSERT_EQ(refused.status, 2) << refused.err;
    struct want_t {
        std::string file;
        int line;
        std::string message_starts;
    };
    const std::vector<want_t> want = {{dir_ + "/failing.scn", 3, "expected screen hash 0123456789abcdef at board time "},
                                      {dir_ + "/failing.scn", 4, "expected digit 7 at board time "},
                                      {dir_ + "/broken.scn", 2, "unknown step 'jump'"}};
    const std::string output = failed.err + failed.out + refused.err + refused.out;

    size_t matchers = 0;
    for (const json& t : tasks_["tasks"]) {
        if (!t.contains("problemMatcher") || !t["problemMatcher"].is_object()) continue;
        const json& m = t["problemMatcher"];
        SCOPED_TRACE(t["label"].get<std::string>());
        ++matchers;
        EXPECT_EQ(m["fileLocation"][0], "autoDetect") << "absolute names as given, others from the workspace";
        const json& pattern = m["pattern"];
        const std::regex re(pattern["regexp"].get<std::string>(), std::regex::ECMAScript);
        const int file = pattern["file"], line = pattern["line"], message = pattern["message"];
        std::vector<want_t> got;
        for (const std::string& l : lines_of(output)) {
            std::smatch sm;
            if (!std::regex_search(l, sm, re)) continue;
            got.push_back({sm[file].str(), std::stoi(sm[line].str()), sm[message].str()});
        }
        ASSERT_EQ(got.size(), want.size()) << output;
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(got[i].file, want[i].file);
            EXPECT_EQ(got[i].line, want[i].line);
            EXPECT_EQ(got[i].message_starts.rfind(want[i].message_starts, 0), 0u) << got[i].message_starts;
        }
    }
    EXPECT_GE(matchers, 2u) << "the scenario tasks and the debugger's task each have one";
}

// The launch configurations, run as VS Code's C/C++ extension runs them: the task before the
// launch starts torivel-sim holding a board image for gdb (headless here: the test has no
// display), the task's end pattern sees the line that says where it listens, and
// gdb-multiarch loads the program, issues the setup commands and connects to the address
// given; it then breaks in the board image's code, and the run goes on to its end. A
// configuration without a task of its own attaches to the one the first configuration starts.
TEST_F(SimEditors, TheLaunchConfigurationsGdbCommandsAttachAndRunToTheEnd) {
    if (!fs::exists(ELF)) GTEST_SKIP() << "no board image at " << ELF << " (make arm)";
    const json* first_task = nullptr;
    for (const json& c : launch_["configurations"])
        if (!first_task && c.contains("preLaunchTask")) first_task = task_named(tasks_, c["preLaunchTask"].get<std::string>());
    ASSERT_NE(first_task, nullptr) << "no launch configuration starts torivel-sim first";

    const bool have_gdb = proc_run(proc_t{{"gdb-multiarch", "--version"}, {}, "", "", "", ""}, dir_).status == 0;
    if (!have_gdb && std::getenv("CI")) FAIL() << "gdb-multiarch is missing (scripts/bootstrap installs it)";

    size_t configurations = 0;
    for (const json& c : launch_["configurations"]) {
        if (!c.contains("miDebuggerServerAddress")) continue;
        const std::string name = c["name"];
        SCOPED_TRACE(name);
        ++configurations;
        EXPECT_EQ(c.value("type", ""), "cppdbg");
        EXPECT_EQ(c.value("MIMode", ""), "gdb");
        const json* waiting = c.contains("preLaunchTask") ? task_named(tasks_, c["preLaunchTask"].get<std::string>()) : first_task;
        ASSERT_NE(waiting, nullptr);
        ASSERT_TRUE((*waiting)["isBackground"].get<bool>()) << "the launch goes on while torivel-sim runs";
        const std::vector<std::string> task_args = strings((*waiting)["args"]);
        auto gdb_port = std::find(task_args.begin(), task_args.end(), "--gdb");
        ASSERT_NE(gdb_port, task_args.end());
        ASSERT_NE(++gdb_port, task_args.end());
        EXPECT_NE(std::find(task_args.begin(), task_args.end(), "--gdb-wait"), task_args.end());
        // gdb reads the image the task's torivel-sim runs: --image's, or the one --host arm finds.
        const auto image_arg = std::find(task_args.begin(), task_args.end(), "--image");
        const std::string image = image_arg == task_args.end() ? ELF : expand(*std::next(image_arg));
        EXPECT_EQ(expand(c["program"]), image);
        const std::string address = c["miDebuggerServerAddress"];
        EXPECT_EQ(address, "127.0.0.1:" + *gdb_port) << "where the task's torivel-sim listens";
        if (!have_gdb) continue;
        if (!fs::exists(image)) {
            if (std::getenv("CI")) ADD_FAILURE() << image << " is not built";
            continue;
        }

        // The task's torivel-sim on a free port (tests run side by side), headless, with a
        // press of the left button that makes the clock speak the time, and an end.
        write_file(dir_ + "/run.scn", "at 12s button left\nwait quiet\nend\n");
        std::vector<std::string> args = {SIM, "--headless", "--console", dir_ + "/console.txt"};
        for (const std::string& a : task_args) args.push_back(&a == &*gdb_port ? "0" : expand(a));
        args.push_back(dir_ + "/run.scn");
        proc_t sim;
        sim.argv = args;
        sim.err_path = dir_ + "/sim-err-" + std::to_string(configurations) + ".txt";  // none left from before
        sim_ = proc_start(sim);
        std::string port;
        const std::regex listening("GDB server on 127\\.0\\.0\\.1:([0-9]+)");
        ASSERT_TRUE(wait_for([&] {
            std::smatch m;
            const std::string err = read_file(sim.err_path);
            if (std::regex_search(err, m, listening)) port = m[1];
            return !port.empty();
        }, 60))
            << read_file(sim.err_path);
        // The task's patterns on what torivel-sim said, as it says it on the task's port.
        const json& background = (*waiting)["problemMatcher"]["background"];
        std::string said = read_file(sim.err_path);
        said.replace(said.find("127.0.0.1:" + port), 10 + port.size(), address);
        EXPECT_TRUE(std::regex_search(said, std::regex(background["beginsPattern"].get<std::string>()))) << said;
        EXPECT_TRUE(std::regex_search(said, std::regex(background["endsPattern"].get<std::string>()))) << said;

        std::vector<std::string> gdb = {expand(c.value("miDebuggerPath", "gdb")), "-batch", "-nx"};
        for (const json& s : c.value("setupCommands", json::array())) {
            const std::string text = expand(s["text"]);
            // A command of the machine interface, as the extension sends it.
            const std::string command = text.rfind("-", 0) == 0 ? "interpreter-exec mi \"" + text + "\"" : text;
            gdb.insert(gdb.end(), {"-ex", command});
            // One whose failure would stop the launch is tried alone: gdb's status is its own.
            if (!s.value("ignoreFailures", false)) {
                const run_result_t alone = proc_run(
                    proc_t{{gdb[0], "-batch", "-nx", "-ex", command, expand(c["program"])}, {}, dir_, "", "", ""}, dir_, 60);
                EXPECT_EQ(alone.status, 0) << command << ": " << alone.err;
                EXPECT_EQ(alone.err, "") << command;
            }
        }
        gdb.insert(gdb.end(), {"-ex", "target remote 127.0.0.1:" + port, "-ex", "info line decirHora", "-ex",
                               "break decirHora", "-ex", "continue", "-ex", "bt 1", "-ex", "delete", "-ex", "continue",
                               expand(c["program"])});
        const run_result_t g = proc_run(proc_t{gdb, {}, dir_, "", "", ""}, dir_, 300);
        const int sim_status = proc_wait(sim_, 120);
        sim_ = 0;
        const std::string out = g.out + g.err;
        EXPECT_EQ(g.status, 0) << out;
        EXPECT_EQ(sim_status, 0) << read_file(sim.err_path);
        EXPECT_EQ(g.err.find("No symbol table"), std::string::npos) << out;
        EXPECT_TRUE(std::regex_search(out, std::regex("Line [0-9]+ of \".*proyecto\\.cpp\" starts at address"))) << out;
        EXPECT_NE(out.find("Breakpoint 1, decirHora"), std::string::npos) << out;
        EXPECT_NE(out.find("exited normally"), std::string::npos) << out;
        EXPECT_NE(read_file(dir_ + "/console.txt").find("Task 9: iniciada."), std::string::npos);
    }
    EXPECT_GE(configurations, 1u);
    if (!have_gdb) GTEST_SKIP() << "gdb-multiarch is not installed (scripts/bootstrap installs it)";
}

}  // namespace
