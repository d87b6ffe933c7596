/*
 * Runs a list of scenarios one after another, each in a forked child, and turns the outcomes into
 * console lines, an exit status and JUnit XML. suite_run first loads and compares the scenarios,
 * then for each one forks, reads the child's report from a pipe as tagged fields and waits for its
 * exit status. Both go into a suite_case_t, whose status steers the rest: negative is not run, 0
 * passed, 128 and up interrupted, the others failed.
 */
#include "cli/suite.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "run/outputs.h"
#include "core/printable.h"
#include "run/scenario_outputs.h"

namespace sim {

namespace fs = std::filesystem;
using wall_clock_t = std::chrono::steady_clock;

namespace {

// The report crosses from the child in fields: a letter, the length in hex, the bytes.
void put_field(std::string& out, char kind, const std::string& text) {
    char head[24];
    // parse_fields counts on a head of nine characters: a 26-byte failure goes out as F0000001a
    // and then its bytes. With the length in front, a text can hold newlines without escaping.
    std::snprintf(head, sizeof head, "%c%08zx", kind, text.size());
    out += head;
    out += text;
}

// Returns false when a head or a text is cut short; the fields read until then stay in the report.
// Empty input is valid and changes nothing, and a field with another letter is passed over.
bool parse_fields(const std::string& in, run_report_t& report) {
    size_t at = 0;
    while (at < in.size()) {
        if (in.size() - at < 9) return false;
        const char kind = in[at];
        const size_t n = std::strtoul(in.substr(at + 1, 8).c_str(), nullptr, 16);
        at += 9;
        if (in.size() - at < n) return false;
        const std::string text = in.substr(at, n);
        at += n;
        if (kind == 'F') report.failures.push_back(text);
        else if (kind == 'E') report.error = text;
        else if (kind == 'T') report.board_time = text;
    }
    return true;
}

// A pipe may take fewer bytes than offered, so the rest is offered again from done on, and a write
// broken off by a signal is retried. Any other error ends the writing, and a field cut short by it
// makes parse_fields return false in the runner.
void write_all(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

// The first thing that went wrong in a run, in one line.
std::string first_problem(const suite_case_t& c) {
    // A failed expectation goes before the error; the bare status is for a run that reported
    // neither, as in "exit status 1".
    if (!c.report.failures.empty()) return c.report.failures.front();
    if (!c.report.error.empty()) return c.report.error;
    return "exit status " + std::to_string(c.status);
}

std::string xml(const std::string& text) {
    std::string out;
    // printable comes before the escaping, so it never sees the entities added here. Both kinds of
    // quote are escaped because the result goes into attributes as well as element text.
    for (char c : board::printable(text, board::PRINTABLE_UTF8)) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string seconds_text(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", s);
    return buf;
}

}  // namespace

std::string junit_text(const std::vector<suite_case_t>& cases, double seconds) {
    size_t failures = 0, errors = 0, skipped = 0;
    // The tests below choose each case's element in the same order, so the counts match: a case
    // with both failures and an error counts as one failure.
    for (const suite_case_t& c : cases) {
        if (c.status < 0) ++skipped;
        else if (c.status != 0 && !c.report.failures.empty()) ++failures;
        else if (c.status != 0) ++errors;
    }
    const std::string counts = " tests=\"" + std::to_string(cases.size()) + "\" failures=\"" + std::to_string(failures) +
                               "\" errors=\"" + std::to_string(errors) + "\" skipped=\"" + std::to_string(skipped) +
                               "\" time=\"" + seconds_text(seconds) + "\"";
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<testsuites name=\"torivel-sim\"" + counts + ">\n";
    out += "  <testsuite name=\"torivel-sim\"" + counts + ">\n";
    for (const suite_case_t& c : cases) {
        const fs::path p(c.path);
        const std::string folder = p.parent_path().generic_string();
        // tests/clock/night.scn gives the classname tests.clock and the name night; a bare
        // night.scn gets the classname scenarios.
        std::string classname = folder.empty() || c.path == "-" ? std::string("scenarios") : folder;
        for (char& ch : classname)
            if (ch == '/') ch = '.';
        const std::string name = c.path == "-" ? std::string("standard input") : p.stem().string();
        out += "    <testcase name=\"" + xml(name) + "\" classname=\"" + xml(classname) + "\" file=\"" + xml(c.path) +
               "\" time=\"" + seconds_text(c.seconds) + "\"";
        if (c.status == 0) {
            out += "/>\n";
            continue;
        }
        out += ">\n";
        if (c.status < 0) {
            out += "      <skipped message=\"not run: a scenario before it failed (--keep-going runs every one)\"/>\n";
        } else if (!c.report.failures.empty()) {
            // The first failure is the message; the text holds every one, a line each.
            std::string all;
            for (const std::string& f : c.report.failures) all += xml(f) + "\n";
            out += "      <failure type=\"expectation\" message=\"" + xml(c.report.failures.front()) + "\">" + all +
                   "</failure>\n";
            if (!c.report.error.empty()) out += "      <system-err>" + xml(c.report.error) + "</system-err>\n";
        } else {
            const std::string what = c.status == 3 ? "halt" : c.status == 2 ? "setup" : "run";
            const std::string message = first_problem(c);
            out += "      <error type=\"" + what + "\" message=\"" + xml(message) + "\">" + xml(message) + "</error>\n";
        }
        out += "    </testcase>\n";
    }
    out += "  </testsuite>\n</testsuites>\n";
    return out;
}

int suite_run(const options_t& opt, const suite_run_one_t& run_one, const std::function<int()>& signal_seen) {
    // Every scenario read and checked before anything runs; no two writing the same file.
    std::vector<scenario_t> scenarios(opt.scenarios.size());
    std::string errors, error;
    if (!opt.out_dir.empty() && !out_dir_make(opt.out_dir, error)) errors += "torivel-sim: " + error + "\n";
    std::vector<std::pair<std::string, std::string>> named;  // file, "FILE:LINE" that names it
    for (size_t i = 0; i < scenarios.size(); ++i) {
        scenario_t placed;  // the run places them itself: this is to compare them
        // placed is filled only after a successful load, since || stops at the first true. A
        // scenario that fails adds its error and the loop goes on, so one call shows the errors of
        // all the files.
        if (!scenario_load(opt.scenarios[i], scenarios[i], error) ||
            !scenario_place_outputs(placed = scenarios[i], opt.out_dir, error)) {
            errors += error + "\n";
            continue;
        }
        for (const scenario_step_t& s : placed.steps) {
            if (s.kind != scenario_step_t::SCREENSHOT || s.file == "-") continue;
            const std::string where = scenarios[i].filename + ":" + std::to_string(s.line);
            // Two steps of one scenario may write the same file. The colon belongs to the compared
            // prefix: without it, an entry day2:4 would pass as one of scenario day's own and the
            // clash would be missed.
            for (const auto& [file, by] : named)
                if (by.compare(0, scenarios[i].filename.size() + 1, scenarios[i].filename + ":") != 0 &&
                    same_file(file, s.file))
                    errors += where + ": screenshot " + s.file + ": " + by +
                              " writes it too, and one run would overwrite the other's\n";
            named.emplace_back(s.file, where);
        }
    }
    if (!opt.junit.empty() && !output_writable(opt.junit, error)) errors += "torivel-sim: --junit: " + error + "\n";
    if (!errors.empty()) {
        // Each message goes through printable by itself, which keeps the line breaks between them
        // out of it.
        for (size_t from = 0, nl; (nl = errors.find('\n', from)) != std::string::npos; from = nl + 1)
            std::fprintf(stderr, "%s\n", board::printable(errors.substr(from, nl - from), board::PRINTABLE_UTF8).c_str());
        return 2;
    }

    const auto start = wall_clock_t::now();
    std::vector<suite_case_t> cases(scenarios.size());
    bool stop = false;
    int worst = 0;
    for (size_t i = 0; i < scenarios.size(); ++i) {
        suite_case_t& c = cases[i];
        c.path = opt.scenarios[i];
        // The case still has its initial status of -1, which means not run. The loop goes on
        // instead of ending so that the remaining cases get their path for the report.
        if (stop || signal_seen()) continue;
        // The child's options name its own scenario alone and no junit path, since the report over
        // all the cases is written at the end of this function.
        options_t one = opt;
        one.scenario = opt.scenarios[i];
        one.scenarios = {one.scenario};
        one.junit.clear();
        one.say_what_runs = i == 0;  // every run is on the same kind of board
        const auto t0 = wall_clock_t::now();
        int fds[2];
        std::fflush(nullptr);  // nothing buffered is written twice
        if (pipe(fds) != 0) {
            std::fprintf(stderr, "torivel-sim: cannot start the run of %s: %s\n", c.path.c_str(), std::strerror(errno));
            return 2;
        }
        const pid_t pid = fork();
        if (pid < 0) {
            std::fprintf(stderr, "torivel-sim: cannot start the run of %s: %s\n", c.path.c_str(), std::strerror(errno));
            return 2;
        }
        if (pid == 0) {
            // A group of its own: a Ctrl-C at the terminal reaches the runner, which passes it
            // on once (a second signal would stop the run at once, its outputs unfinished).
            setpgid(0, 0);
            close(fds[0]);
            run_report_t report;
            const int status = run_one(one, scenarios[i], report);
            std::string out;
            for (const std::string& f : report.failures) put_field(out, 'F', f);
            if (!report.error.empty()) put_field(out, 'E', report.error);
            put_field(out, 'T', report.board_time);
            write_all(fds[1], out);
            close(fds[1]);
            // The exit flushes the child's own stdio buffers and keeps it out of the rest of the
            // loop, where it would start the later scenarios itself.
            std::exit(status);
        }
        // read returns 0 only once no process holds the writing end open, so without this close
        // the loop below would never see the end of the report.
        close(fds[1]);
        // The child's report, then its end; a signal the runner catches is passed on to it.
        std::string data;
        char buf[4096];
        bool passed_on = false;
        // The pipe is read to its end before waitpid because it holds a limited amount: a child
        // with a long report would block in write while the runner waited for its exit. A read
        // broken off by a signal comes round to the check of signal_seen.
        for (;;) {
            if (signal_seen() && !passed_on) {
                kill(pid, signal_seen());
                passed_on = true;
            }
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n > 0) data.append(buf, static_cast<size_t>(n));
            else if (n == 0 || errno != EINTR) break;
        }
        close(fds[0]);
        int st = 0;
        while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
        }
        // A child killed by signal 2 gives 128 + 2 = 130, which falls in the range taken as
        // interrupted below.
        c.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
        c.seconds = std::chrono::duration<double>(wall_clock_t::now() - t0).count();
        // A report cut short cannot stand as a pass, so 0 becomes 1; a status that already tells
        // of a failure is kept.
        if (!parse_fields(data, c.report) && c.status == 0) c.status = 1;
        if (c.status >= 128) {  // the run was interrupted: its result is no pass or failure
            stop = true;
            continue;
        }
        worst = std::max(worst, c.status);
        std::string line = (c.status == 0 ? "PASS " : "FAIL ") + c.path;
        if (!c.report.board_time.empty()) line += " (board time " + c.report.board_time + ")";
        if (c.status != 0) line += ": " + first_problem(c);
        std::printf("%s\n", board::printable(line, board::PRINTABLE_UTF8).c_str());
        std::fflush(stdout);
        if (c.status != 0 && !opt.keep_going) stop = true;
    }
    const double seconds = std::chrono::duration<double>(wall_clock_t::now() - start).count();

    size_t passed = 0, failed = 0, not_run = 0;
    for (const suite_case_t& c : cases) {
        if (c.status == 0) ++passed;
        else if (c.status < 0 || c.status >= 128) ++not_run;
        else ++failed;
    }
    std::string summary = std::to_string(cases.size()) + (cases.size() == 1 ? " scenario: " : " scenarios: ") +
                          std::to_string(passed) + " passed, " + std::to_string(failed) + " failed";
    if (not_run) summary += ", " + std::to_string(not_run) + " not run";
    std::printf("%s\n", summary.c_str());
    std::fflush(stdout);
    // junit_text knows only negative statuses as skipped; a 130 left here would come out as an
    // error.
    for (suite_case_t& c : cases)
        if (c.status >= 128) c.status = -1;  // interrupted: as not run
    if (!opt.junit.empty()) {
        if (!write_text(opt.junit, junit_text(cases, seconds), error)) {
            std::fprintf(stderr, "torivel-sim: --junit: %s\n", board::printable(error, board::PRINTABLE_UTF8).c_str());
            // An unwritten report turns even a full pass into 2, while a worst of 3 stays 3. After
            // a signal, the return below decides.
            if (!signal_seen()) return std::max(worst, 2);
        }
    }
    if (signal_seen()) return 128 + signal_seen();
    return worst;
}

}  // namespace sim
