/* libdynarmic links LLVM 14 for one thing only: disassembling the code it translates, which
 * the simulator never asks for. Loading the real libLLVM-14.so.1 costs some 48 MB resident
 * (its relocations and static constructors) in every run on the Dynarmic core. This library
 * takes its place: its soname is libLLVM-14.so.1 and it defines the 13 functions libdynarmic
 * imports, under LLVM's version node (arm_jit_llvm_stand_in.map). The module loader opens it
 * just before the module (arm_jit_module.cpp); the dynamic loader, which takes an object
 * already loaded for any library of the same soname, then never maps the real one.
 *
 * Should anything call the disassembler all the same, it gets what LLVM gives for bytes it
 * cannot decode: no context, no instruction, an empty text. */
#include <stddef.h>
#include <stdint.h>

typedef void* disasm_context_t;
typedef int (*op_info_fn)(void*, uint64_t, uint64_t, uint64_t, int, void*);
typedef const char* (*symbol_lookup_fn)(void*, uint64_t, uint64_t*, uint64_t, const char**);

disasm_context_t LLVMCreateDisasm(const char* triple, void* info, int tag_type, op_info_fn get_op_info,
                                  symbol_lookup_fn symbol_lookup) {
    (void)triple;
    (void)info;
    (void)tag_type;
    (void)get_op_info;
    (void)symbol_lookup;
    return NULL;
}

int LLVMSetDisasmOptions(disasm_context_t context, uint64_t options) {
    (void)context;
    (void)options;
    return 0;
}

void LLVMDisasmDispose(disasm_context_t context) { (void)context; }

size_t LLVMDisasmInstruction(disasm_context_t context, uint8_t* bytes, uint64_t size, uint64_t pc, char* out,
                             size_t out_size) {
    (void)context;
    (void)bytes;
    (void)size;
    (void)pc;
    if (out && out_size > 0) out[0] = '\0';
    return 0;
}

void LLVMInitializeAArch64Disassembler(void) {}
void LLVMInitializeAArch64TargetInfo(void) {}
void LLVMInitializeAArch64TargetMC(void) {}
void LLVMInitializeARMDisassembler(void) {}
void LLVMInitializeARMTargetInfo(void) {}
void LLVMInitializeARMTargetMC(void) {}
void LLVMInitializeX86Disassembler(void) {}
void LLVMInitializeX86TargetInfo(void) {}
void LLVMInitializeX86TargetMC(void) {}
