#pragma once
// torivel-sim as a process of its own: arguments without a shell, standard output to a file
// of the test's choosing (/dev/full for write errors), standard error captured, and the
// process left running for signals when asked.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace simproc {

const std::string SIM = std::string(TORIVEL_BIN_DIR) + "/torivel-sim";

inline std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

struct process_t {
    pid_t pid = -1;
    std::string err_path;
};

// Starts torivel-sim; its standard output goes to out_path, standard error to err_path.
inline process_t spawn(const std::vector<std::string>& args, const std::string& out_path, const std::string& err_path) {
    process_t p;
    p.err_path = err_path;
    p.pid = fork();
    if (p.pid == 0) {
        const int o = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int i = open("/dev/null", O_RDONLY);
        dup2(o, 1);
        dup2(e, 2);
        dup2(i, 0);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(SIM.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(SIM.c_str(), argv.data());
        _exit(127);
    }
    return p;
}

struct result_t {
    int status = -1;  // the exit status, or 128 + the signal that ended it
    std::string err;
};

inline result_t wait(const process_t& p) {
    result_t r;
    int st = 0;
    waitpid(p.pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    r.err = read_file(p.err_path);
    return r;
}

inline result_t run(const std::vector<std::string>& args, const std::string& out_path, const std::string& err_path) {
    return wait(spawn(args, out_path, err_path));
}

}  // namespace simproc
