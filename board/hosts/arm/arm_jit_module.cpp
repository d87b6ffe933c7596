#include "hosts/arm/arm_jit_module.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace board {

namespace fs = std::filesystem;

namespace {

std::string program_dir() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.parent_path().string();
}

bool same_folder(const std::string& a, const std::string& b) {
    std::error_code ec;
    return !a.empty() && !b.empty() && fs::equivalent(a, b, ec);
}

// A program of this build: in its bin folder or anywhere in its build tree (the tests).
bool in_build(const std::string& exe_dir) {
    if (same_folder(exe_dir, TORIVEL_BIN_DIR)) return true;
    std::error_code ec;
    const fs::path tree = fs::weakly_canonical(TORIVEL_BUILD_DIR, ec);
    if (ec) return false;
    const fs::path exe = fs::weakly_canonical(exe_dir, ec);
    if (ec) return false;
    const auto rel = exe.lexically_relative(tree);
    return !rel.empty() && *rel.begin() != "..";
}

bool is_file(const std::string& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// libdynarmic needs libLLVM-14.so.1 for a disassembler the core never asks for; the stand-in
// beside the module (arm_jit_llvm_stand_in.c) carries that soname, so once it is loaded the
// dynamic loader takes it for LLVM and the real one, some 48 MB resident, is never mapped.
// Without it (or should it not load) the module brings the real LLVM: the same run, bigger.
void open_llvm_stand_in(const std::string& module_path) {
    const std::string path = (fs::path(module_path).parent_path() / ARM_JIT_LLVM_STAND_IN_FILE).string();
    if (is_file(path) && !dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) dlerror();
}

// dlopen's answer for path: the entry point, or nullptr with why.
arm_jit_make_fn open_module(const std::string& path, std::string& why) {
    open_llvm_stand_in(path);
    // Never closed: the JIT's code stays mapped for the process's life.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* e = dlerror();
        why = e ? e : "dlopen failed";
        return nullptr;
    }
    auto make = reinterpret_cast<arm_jit_make_fn>(dlsym(handle, ARM_JIT_MAKE_SYMBOL));
    if (!make) why = path + " has no " + ARM_JIT_MAKE_SYMBOL;
    return make;
}

struct loaded_t {
    arm_jit_make_fn make = nullptr;
    std::string error;
};

loaded_t load_once() {
    loaded_t out;
    const char* env = std::getenv(ARM_JIT_MODULE_ENV);
    if (env && *env) {
        out.make = open_module(env, out.error);
        if (!out.make) out.error = std::string(ARM_JIT_MODULE_ENV) + " is " + env + ": " + out.error;
        return out;
    }
    const std::vector<std::string> places = arm_jit_module_candidates(program_dir());
    for (const std::string& p : places) {
        if (!is_file(p)) continue;
        out.make = open_module(p, out.error);
        if (!out.make) out.error = p + ": " + out.error;
        return out;
    }
    out.error = std::string("no ") + ARM_JIT_MODULE_FILE + " in";
    for (size_t i = 0; i < places.size(); ++i) out.error += (i ? ", " : " ") + places[i];
    return out;
}

}  // namespace

std::vector<std::string> arm_jit_module_candidates(const std::string& exe_dir) {
    std::vector<std::string> out;
    if (!exe_dir.empty()) {
        const fs::path d(exe_dir);
        out.push_back((d / ARM_JIT_MODULE_FILE).lexically_normal().string());
        out.push_back((d / ".." / "lib" / "torivel" / ARM_JIT_MODULE_FILE).lexically_normal().string());
        if (in_build(exe_dir)) out.push_back(std::string(TORIVEL_JIT_MODULE_BUILT));
    }
    out.push_back(std::string(TORIVEL_JIT_MODULE_INSTALLED));
    return out;
}

arm_jit_make_fn arm_jit_module_load(std::string& error) {
    static std::once_flag once;
    static loaded_t loaded;
    std::call_once(once, [] { loaded = load_once(); });
    if (!loaded.make) error = loaded.error;
    return loaded.make;
}

}  // namespace board
