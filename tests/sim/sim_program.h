#pragma once
// Running programs from the tests, without a shell in between: arguments as given, the
// environment changed only where asked, standard output and error captured in files, an
// optional working folder and standard input, and a deadline after which the program is
// killed (a hung run fails its test instead of the whole suite).
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace simtest {

inline std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

inline void write_file(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

struct proc_t {
    std::vector<std::string> argv;  // argv[0] is the program's path (or a name looked up in PATH)
    std::vector<std::pair<std::string, std::string>> env;  // set; a value of "\x01" unsets
    std::string cwd;
    std::string stdin_path;  // "" /dev/null
    std::string out_path, err_path;  // "" /dev/null
};

constexpr const char* UNSET = "\x01";

inline pid_t proc_start(const proc_t& p) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    setpgid(0, 0);  // its own group, so that a kill reaches whatever it started
    auto redirect = [](const std::string& path, int fd, int flags) {
        const int f = open(path.empty() ? "/dev/null" : path.c_str(), flags, 0644);
        if (f >= 0) dup2(f, fd);
    };
    redirect(p.stdin_path, 0, O_RDONLY);
    redirect(p.out_path, 1, O_WRONLY | O_CREAT | O_TRUNC);
    redirect(p.err_path, 2, O_WRONLY | O_CREAT | O_TRUNC);
    for (const auto& e : p.env) {
        if (e.second == UNSET) unsetenv(e.first.c_str());
        else setenv(e.first.c_str(), e.second.c_str(), 1);
    }
    if (!p.cwd.empty() && chdir(p.cwd.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    for (const std::string& a : p.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

// The exit status (128 + signal when killed by one), or -1 when the deadline passed first
// (the program is then killed).
inline int proc_wait(pid_t pid, double deadline_s) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(deadline_s);
    for (;;) {
        int st = 0;
        const pid_t r = waitpid(pid, &st, WNOHANG);
        if (r == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        if (r < 0) return -1;
        if (std::chrono::steady_clock::now() >= end) {
            kill(-pid, SIGKILL);
            waitpid(pid, &st, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

struct run_result_t {
    int status = -1;
    std::string out, err;
    double seconds = 0;  // wall time the run took
};

// Runs to the end; out and err go through files in dir.
inline run_result_t proc_run(proc_t p, const std::string& dir, double deadline_s = 300) {
    if (p.out_path.empty()) p.out_path = dir + "/stdout.txt";
    if (p.err_path.empty()) p.err_path = dir + "/stderr.txt";
    const auto t0 = std::chrono::steady_clock::now();
    run_result_t r;
    r.status = proc_wait(proc_start(p), deadline_s);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.out = read_file(p.out_path);
    r.err = read_file(p.err_path);
    return r;
}

// Polls until done() or the deadline; the deadline is only there so a broken run fails.
template <typename F>
bool wait_for(F done, double deadline_s = 120) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(deadline_s);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A fresh folder under /tmp, removed by the caller.
inline std::string make_temp_dir(const char* tag) {
    std::string tmpl = std::string("/tmp/torivel-") + tag + "-XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    return mkdtemp(name.data()) ? std::string(name.data()) : std::string();
}

}  // namespace simtest
