#pragma once
// torivel-sim as a process of its own: arguments without a shell, standard output to a file
// of the test's choosing (/dev/full for write errors), standard error captured, and the
// process left running for signals when asked. Built on the tests' program runner.
#include <signal.h>

#include <string>
#include <vector>

#include "sim_program.h"

namespace simproc {

const std::string SIM = std::string(TORIVEL_BIN_DIR) + "/torivel-sim";
// A run that takes longer has hung: it is killed and its test fails.
constexpr double DEADLINE_S = 600;

using simtest::read_file;

struct process_t {
    pid_t pid = -1;
    std::string err_path;
};

// Starts torivel-sim; its standard output goes to out_path, standard error to err_path.
inline process_t spawn(const std::vector<std::string>& args, const std::string& out_path, const std::string& err_path) {
    simtest::proc_t p;
    p.argv.push_back(SIM);
    p.argv.insert(p.argv.end(), args.begin(), args.end());
    p.out_path = out_path;
    p.err_path = err_path;
    return {simtest::proc_start(p), err_path};
}

struct result_t {
    int status = -1;  // the exit status, or 128 + the signal that ended it (-1: it hung)
    std::string err;
};

inline result_t wait(const process_t& p) { return {simtest::proc_wait(p.pid, DEADLINE_S), read_file(p.err_path)}; }

inline result_t run(const std::vector<std::string>& args, const std::string& out_path, const std::string& err_path) {
    return wait(spawn(args, out_path, err_path));
}

}  // namespace simproc
