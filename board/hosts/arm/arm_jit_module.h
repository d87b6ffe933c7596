#pragma once
// Where the Dynarmic core's JIT module (arm_jit.h) is, and loading it: once a process, on
// the first use of the core.
#include <string>
#include <vector>

#include "hosts/arm/arm_jit.h"

namespace board {

// Names the module's file, in place of the places looked at.
constexpr const char* ARM_JIT_MODULE_ENV = "TORIVEL_DYNARMIC_MODULE";

// Loaded from the module's folder just before it, in place of LLVM (arm_jit_llvm_stand_in.c).
constexpr const char* ARM_JIT_LLVM_STAND_IN_FILE = "libtorivel_llvm_stand_in.so";

// The places looked at, in order, for a program in exe_dir: beside it, in lib/torivel of the
// prefix it is installed under, the build tree's for a program of that build, then
// the prefix it was built for.
std::vector<std::string> arm_jit_module_candidates(const std::string& exe_dir);

// The module's entry point; nullptr with error (what was looked at, and why it failed) when
// there is no module to load.
arm_jit_make_fn arm_jit_module_load(std::string& error);

}  // namespace board
