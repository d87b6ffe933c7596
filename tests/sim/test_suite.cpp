// Several scenarios in one call, as a test runner runs its tests: a line each and a count,
// a JUnit report with a test case each, the first failure ending the call unless
// --keep-going, every scenario read before any runs, and a signal ending the call with the
// report of what ran.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "cli/suite.h"
#include "sim_program.h"

namespace {

using namespace simtest;
namespace fs = std::filesystem;

const std::string SIM = std::string(TORIVEL_BIN_DIR) + "/torivel-sim";

// The XML's elements nest and close, and every & starts an entity: what a JUnit reader needs.
::testing::AssertionResult well_formed(const std::string& xml) {
    if (xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0) != 0)
        return ::testing::AssertionFailure() << "no XML declaration";
    std::vector<std::string> open;
    const std::regex tag("<(/?)([a-z-]+)[^<>]*?(/?)>");
    const std::string body = xml.substr(xml.find("?>") + 2);
    for (auto it = std::sregex_iterator(body.begin(), body.end(), tag); it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[2];
        if ((*it)[1] == "/") {
            if (open.empty() || open.back() != name) return ::testing::AssertionFailure() << "</" << name << "> closes nothing";
            open.pop_back();
        } else if ((*it)[3] != "/") {
            open.push_back(name);
        }
    }
    if (!open.empty()) return ::testing::AssertionFailure() << "<" << open.back() << "> is not closed";
    if (std::regex_search(xml, std::regex("&(?!(amp|lt|gt|quot|apos);)")))
        return ::testing::AssertionFailure() << "a bare &";
    if (std::regex_search(body, std::regex(">[^<]*<[^/a-z]")) || body.find('\x01') != std::string::npos)
        return ::testing::AssertionFailure() << "a stray < or control character";
    return ::testing::AssertionSuccess();
}

class SimSuite : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = make_temp_dir("sim-suite");
        ASSERT_FALSE(dir_.empty());
        write_file(dir_ + "/pass.scn", "wait 1s\nend\n");
        write_file(dir_ + "/fail.scn", "wait 1s\nexpect led left on\nexpect digit 7\nend\n");
        write_file(dir_ + "/also.scn", "wait 2s\nscreenshot also.png\nend\n");
    }
    void TearDown() override {
        if (!HasFailure()) {
            std::error_code ec;
            fs::remove_all(dir_, ec);
        }
    }
    run_result_t sim(std::vector<std::string> args) {
        args.insert(args.begin(), SIM);
        proc_t p;
        p.argv = args;
        p.cwd = dir_;
        return proc_run(p, dir_);
    }
    std::string dir_;
};

// Without --keep-going the first failure ends the call: the rest is reported as not run.
// With it, every scenario runs, and every failure of each is reported.
TEST_F(SimSuite, ALineEachACountAndAJUnitTestCaseEach) {
    struct case_t {
        bool keep_going;
        std::string out;
        std::vector<std::string> in_report, not_in_report;
    } cases[] = {
        {false,
         "PASS pass.scn (board time 1 s)\n"
         "FAIL fail.scn (board time 1 s): fail.scn:2: expected led left on at board time 1 s, got off\n"
         "3 scenarios: 1 passed, 1 failed, 1 not run\n",
         {"<testsuites name=\"torivel-sim\" tests=\"3\" failures=\"1\" errors=\"0\" skipped=\"1\"",
          "<testcase name=\"pass\" classname=\"scenarios\" file=\"pass.scn\" time=\"",
          "<failure type=\"expectation\" message=\"fail.scn:2: expected led left on at board time 1 s, got off\">",
          "<testcase name=\"also\"", "<skipped message=\"not run"},
         {"fail.scn:3"}},
        {true,
         "PASS pass.scn (board time 1 s)\n"
         "FAIL fail.scn (board time 1 s): fail.scn:2: expected led left on at board time 1 s, got off\n"
         "PASS also.scn (board time 2 s)\n"
         "3 scenarios: 2 passed, 1 failed\n",
         {"tests=\"3\" failures=\"1\" errors=\"0\" skipped=\"0\"",
          "fail.scn:2: expected led left on at board time 1 s, got off\nfail.scn:3: expected digit 7 at board time 1 s, "
          "got off\n</failure>"},
         {"<skipped"}},
    };
    for (const case_t& c : cases) {
        std::vector<std::string> args = {"--headless", "--junit", "report.xml", "pass.scn", "fail.scn", "also.scn"};
        if (c.keep_going) args.insert(args.begin(), "--keep-going");
        const run_result_t r = sim(args);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.out, c.out) << "the consoles stay off standard output";
        const std::string xml = read_file(dir_ + "/report.xml");
        EXPECT_TRUE(well_formed(xml)) << xml;
        for (const std::string& w : c.in_report) EXPECT_NE(xml.find(w), std::string::npos) << w << "\n" << xml;
        for (const std::string& w : c.not_in_report) EXPECT_EQ(xml.find(w), std::string::npos) << w << "\n" << xml;
        EXPECT_EQ(fs::exists(dir_ + "/also.png"), c.keep_going);
    }

    // All passing: exit 0; a single scenario gets its report too.
    run_result_t r = sim({"--headless", "--junit", "one.xml", "pass.scn"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "PASS pass.scn (board time 1 s)\n1 scenario: 1 passed, 0 failed\n");
    EXPECT_NE(read_file(dir_ + "/one.xml").find("tests=\"1\" failures=\"0\" errors=\"0\" skipped=\"0\""),
              std::string::npos);
    // --console - puts the consoles back on standard output, each run's before its line.
    write_file(dir_ + "/late.scn", "wait 13s\nend\n");
    r = sim({"--headless", "--console", "-", "late.scn", "late.scn"});
    EXPECT_EQ(r.status, 0) << r.err;
    const size_t first = r.out.find(" Task 9: iniciada."), second = r.out.find(" Task 9: iniciada.", first + 1);
    ASSERT_TRUE(first != std::string::npos && second != std::string::npos) << r.out;
    EXPECT_LT(first, r.out.find("PASS late.scn")) << r.out;
    EXPECT_LT(r.out.find("PASS late.scn"), second) << r.out;
}

// A run that could not be completed is an error, not a failure; the call's exit status is
// the highest of the runs'.
TEST_F(SimSuite, ARunThatCannotBeCompletedIsAnError) {
    write_file(dir_ + "/chrono.scn", "at 12s key C\nwait quiet\nkey C\nwait quiet\nset clock 2024-12-25 13:30:45\nend\n");
    const run_result_t r = sim({"--headless", "--keep-going", "--junit", "r.xml", "chrono.scn", "pass.scn"});
    EXPECT_EQ(r.status, 1) << r.err;
    const std::string xml = read_file(dir_ + "/r.xml");
    EXPECT_TRUE(well_formed(xml)) << xml;
    EXPECT_NE(xml.find("failures=\"0\" errors=\"1\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("<error type=\"run\" message=\"chrono.scn:5: set clock 2024-12-25 13:30:45: the clock did not "
                       "write its time"),
              std::string::npos)
        << xml;
}

// Nothing runs and no file is made when a scenario has errors, two would write the same
// file, or the command line asks for what one run alone can hold.
TEST_F(SimSuite, ErrorsOfAnyScenarioStopTheCallBeforeAnythingRuns) {
    write_file(dir_ + "/bad.scn", "wait 1s\nkee 1\nend 0s\n");
    write_file(dir_ + "/shot.scn", "wait 1s\nscreenshot also.png\nend\n");
    struct case_t {
        std::vector<std::string> args;
        std::vector<std::string> said;
    } cases[] = {
        {{"--headless", "--junit", "r.xml", "pass.scn", "bad.scn", "missing.scn"},
         {"bad.scn:2: unknown step 'kee'", "bad.scn:3: end 0 s comes before", "missing.scn: cannot read"}},
        {{"--headless", "--junit", "r.xml", "also.scn", "shot.scn"},
         {"shot.scn:2: screenshot also.png: also.scn:2 writes it too, and one run would overwrite the other's"}},
        {{"pass.scn", "also.scn"}, {"several scenarios run one after another without the window: add --headless"}},
        {{"--headless", "--transcript", "t.txt", "pass.scn", "also.scn"},
         {"--transcript t.txt holds one run, and each scenario would write over it"}},
        {{"--headless", "--screenshot", "1s:x.png", "pass.scn", "also.scn"}, {"--screenshot holds one run"}},
        {{"--headless", "--junit", "r.xml"}, {"--junit reports on scenarios: give one or more"}},
        {{"--headless", "-", "pass.scn", "-"}, {"- twice: standard input is read once"}},
        {{"--headless", "--junit", dir_ + "/no/such/dir/r.xml", "pass.scn"}, {"--junit: "}},
    };
    for (const case_t& c : cases) {
        const run_result_t r = sim(c.args);
        EXPECT_EQ(r.status, 2) << c.args.back() << ": " << r.err;
        for (const std::string& w : c.said) EXPECT_NE(r.err.find(w), std::string::npos) << w << " in:\n" << r.err;
        EXPECT_EQ(r.out, "") << "nothing ran";
        EXPECT_FALSE(fs::exists(dir_ + "/r.xml"));
        EXPECT_FALSE(fs::exists(dir_ + "/also.png"));
    }
}

// A signal ends the call: the run under way finishes its outputs, no other starts, and the
// report holds what ran, the rest not run; the exit status is the signal's.
TEST_F(SimSuite, ASignalEndsTheCallWithTheReportOfWhatRan) {
    write_file(dir_ + "/first.scn", "end\n");
    write_file(dir_ + "/long.scn", "wait 1h\nend\n");
    proc_t p;
    p.argv = {SIM, "--headless", "--speed", "1", "--junit", "r.xml", "first.scn", "long.scn", "pass.scn"};
    p.cwd = dir_;
    p.out_path = dir_ + "/out.txt";
    p.err_path = dir_ + "/err.txt";
    const pid_t pid = proc_start(p);
    ASSERT_TRUE(wait_for([&] { return read_file(dir_ + "/out.txt").find("PASS first.scn") != std::string::npos; }))
        << read_file(dir_ + "/err.txt");
    kill(pid, SIGTERM);
    EXPECT_EQ(proc_wait(pid, 60), 143) << read_file(dir_ + "/err.txt");
    EXPECT_NE(read_file(dir_ + "/err.txt").find("torivel-sim: interrupted by SIGTERM "), std::string::npos)
        << "the run under way was told: " << read_file(dir_ + "/err.txt");
    EXPECT_EQ(read_file(dir_ + "/out.txt"), "PASS first.scn (board time 0 s)\n3 scenarios: 1 passed, 0 failed, 2 not run\n");
    const std::string xml = read_file(dir_ + "/r.xml");
    EXPECT_TRUE(well_formed(xml)) << xml;
    EXPECT_NE(xml.find("tests=\"3\" failures=\"0\" errors=\"0\" skipped=\"2\""), std::string::npos) << xml;
}

// The report's own text: names, folders as classes, and what a failure quotes made safe.
TEST(SimJunit, QuotedTextIsEscapedAndCountsAddUp) {
    std::vector<sim::suite_case_t> cases(4);
    cases[0].path = "tests/scenarios/ok.scn";
    cases[0].status = 0;
    cases[1].path = "t/odd & <1>.scn";
    cases[1].status = 1;
    cases[1].report.failures = {"t/odd & <1>.scn:3: expected console \"a<b>\" at board time 1 s, got \"\x01\""};
    cases[2].path = "-";
    cases[2].status = 3;
    cases[2].report.error = "the firmware stopped in a fatal handler: 'abort'";
    cases[3].path = "never.scn";
    const std::string xml = sim::junit_text(cases, 1.5);
    EXPECT_TRUE(well_formed(xml)) << xml;
    for (const char* w : {"tests=\"4\" failures=\"1\" errors=\"1\" skipped=\"1\" time=\"1.500\"",
                          "<testcase name=\"ok\" classname=\"tests.scenarios\" file=\"tests/scenarios/ok.scn\"",
                          "name=\"odd &amp; &lt;1&gt;\" classname=\"t\"",
                          "expected console &quot;a&lt;b&gt;&quot; at board time 1 s, got &quot;\\x01&quot;",
                          "<testcase name=\"standard input\" classname=\"scenarios\" file=\"-\"",
                          "<error type=\"halt\" message=\"the firmware stopped in a fatal handler: &apos;abort&apos;\"",
                          "<testcase name=\"never\""})
        EXPECT_NE(xml.find(w), std::string::npos) << w << "\n" << xml;
}

}  // namespace
