// bench_lcd [torivel.elf]: the cost of one full-screen clear and of one large digit.
//
// 1. Native host, board cycles: the PC build of the driver against the board model. Only
//    register accesses cost board time there; the frame buffer is plain RAM.
// 2. Board image, ARM instructions: the functions of the ARM build (torivel.elf, by default
//    build/arm/torivel.elf) run on Unicorn's ARM core, counting the instructions executed
//    and the frame-buffer bytes read and written. Needs Debian's libunicorn-dev at build
//    time and a built image; skipped with a note otherwise.
#include <elf.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "board.h"
#include "hosts/native/native_host.h"
#include "lcd.h"

#if TORIVEL_HAVE_UNICORN
#include <unicorn/unicorn.h>
#endif

namespace {

// Measures by reading the board clock before and after each driver call, so a figure holds only
// the board time that the call itself consumed. The calls share one board and run in start-up
// order: init, clear, on, then the digits.
void native_figures() {
    board::board_t b;
    board::native_host_t host(b);
    // The difference is taken before printing, which keeps the output out of the figure. Seconds
    // times 1e6 gives the microseconds.
    auto cost = [&](const char* what, auto&& fn) {
        const board::cycles_t t0 = b.clock.now();
        fn();
        const board::cycles_t d = b.clock.now() - t0;
        std::printf("  %-38s %8llu board cycles (%.2f us)\n", what, static_cast<unsigned long long>(d),
                    board::cycles_to_seconds(d) * 1e6);
    };
    std::printf("native host (PC build of the driver, board model):\n");
    cost("lcd_init", [] { lcd_init(); });
    cost("lcd_clear", [] { lcd_clear(); });
    cost("lcd_on", [] { lcd_on(); });
    cost("lcd_putdisplay 8 (all seven segments)", [] { lcd_putdisplay(0, 59, 79, 179, BLACK, 8); });
    cost("lcd_putdisplay 1", [] { lcd_putdisplay(0, 59, 79, 179, BLACK, 1); });
    std::printf("  (frame-buffer writes are plain RAM on the native host: only register accesses\n"
                "   cost board time there)\n");
}

#if TORIVEL_HAVE_UNICORN

// The ELF file as read, kept whole for symbol lookups, beside the loadable segments copied out of
// it for the emulator.
struct image_t {
    std::vector<uint8_t> file;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> segments;  // address, bytes (bss as zeros)
    // Walks the section headers to the symbol table, whose sh_link gives the index of the string
    // table holding the names. The first exact match wins. It returns 0 when the name is absent,
    // as in a stripped image, and then leaves *size untouched, so callers set it beforehand.
    uint32_t symbol(const char* name, uint32_t* size = nullptr) const {
        const auto* eh = reinterpret_cast<const Elf32_Ehdr*>(file.data());
        const auto* sh = reinterpret_cast<const Elf32_Shdr*>(file.data() + eh->e_shoff);
        for (unsigned i = 0; i < eh->e_shnum; ++i) {
            if (sh[i].sh_type != SHT_SYMTAB) continue;
            const auto* syms = reinterpret_cast<const Elf32_Sym*>(file.data() + sh[i].sh_offset);
            const char* names = reinterpret_cast<const char*>(file.data() + sh[sh[i].sh_link].sh_offset);
            for (unsigned k = 0; k < sh[i].sh_size / sizeof(Elf32_Sym); ++k)
                if (std::strcmp(names + syms[k].st_name, name) == 0) {
                    if (size) *size = syms[k].st_size;
                    return syms[k].st_value;
                }
        }
        return 0;
    }
};

// Fills img from the file, or returns false with the reason in error. Section headers are not
// looked at here; symbol() reads them later from img.file, which must therefore stay in place.
bool load_image(const std::string& path, image_t& img, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "no board image at " + path + " (build it with the arm preset, or pass its path)";
        return false;
    }
    img.file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    const auto* eh = reinterpret_cast<const Elf32_Ehdr*>(img.file.data());
    // The size test comes first so that the header fields are read only when a whole header is
    // present.
    if (img.file.size() < sizeof(Elf32_Ehdr) || std::memcmp(eh->e_ident, ELFMAG, SELFMAG) != 0 ||
        eh->e_ident[EI_CLASS] != ELFCLASS32 || eh->e_machine != EM_ARM) {
        error = path + " is not a 32-bit ARM ELF file";
        return false;
    }
    const auto* ph = reinterpret_cast<const Elf32_Phdr*>(img.file.data() + eh->e_phoff);
    for (unsigned i = 0; i < eh->e_phnum; ++i) {
        if (ph[i].p_type != PT_LOAD || ph[i].p_memsz == 0) continue;
        // The buffer has the size in memory, not in the file, and starts as zeros. With 0x100
        // bytes in the file and 0x180 in memory, the last 0x80 stay zero, as start-up code would
        // leave them.
        std::vector<uint8_t> bytes(ph[i].p_memsz, 0);
        std::memcpy(bytes.data(), img.file.data() + ph[i].p_offset, ph[i].p_filesz);
        img.segments.emplace_back(ph[i].p_vaddr, std::move(bytes));
    }
    return true;
}

struct counts_t {
    uint64_t instructions = 0, fb_reads = 0, fb_writes = 0;
};

void count_instruction(uc_engine*, uint64_t, uint32_t, void* user) { ++static_cast<counts_t*>(user)->instructions; }
// Adds the width of the access, not one per access: a 32-bit store counts 4 bytes written, a
// halfword load 2 bytes read. The hook is registered for reads and writes only, so whatever is not
// a write is a read.
void count_access(uc_engine*, uc_mem_type type, uint64_t, int size, int64_t, void* user) {
    auto* c = static_cast<counts_t*>(user);
    (type == UC_MEM_WRITE ? c->fb_writes : c->fb_reads) += static_cast<uint64_t>(size);
}

// Calls fn(args) in the image, r0 to r3 then the stack, and counts until it returns.
bool run(const image_t& img, uint32_t fn, std::vector<uint32_t> args, uint32_t fb, uint32_t fb_size,
         counts_t& c, std::string& error) {
    constexpr uint32_t RAM = board::RAM_BASE, RAM_SIZE = board::RAM_SIZE, STACK_TOP = board::SVC_STACK_TOP,
                       RETURN = board::MONITOR_RETURN_ADDR;
    uc_engine* uc = nullptr;
    if (uc_open(UC_ARCH_ARM, UC_MODE_ARM, &uc) != UC_ERR_OK) {
        error = "cannot start the ARM core";
        return false;
    }
    uc_ctl_set_cpu_model(uc, UC_CPU_ARM_926);  // ARMv5: runs the ARMv4T image as the ARM7TDMI does
    // Nothing but RAM is mapped. A function that touches an address outside it stops with an
    // emulator error, which is reported below in place of a figure.
    uc_mem_map(uc, RAM, RAM_SIZE, UC_PROT_ALL);
    for (const auto& [addr, bytes] : img.segments) uc_mem_write(uc, addr, bytes.data(), bytes.size());
    // The ARM calling convention passes the fifth and later arguments on the stack, lowest address
    // first. The six of lcd_putdisplay give sp = STACK_TOP - 8, with args[4] at sp and args[5] at
    // sp + 4.
    uint32_t sp = STACK_TOP - 4 * static_cast<uint32_t>(args.size() > 4 ? args.size() - 4 : 0);
    for (size_t i = 4; i < args.size(); ++i) uc_mem_write(uc, sp + 4 * (i - 4), &args[i], 4);
    const int arg_regs[] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3};
    for (size_t i = 0; i < args.size() && i < 4; ++i) uc_reg_write(uc, arg_regs[i], &args[i]);
    // The function returns to this address, which is also where the emulation is told to stop.
    uint32_t lr = RETURN;
    uc_reg_write(uc, UC_ARM_REG_SP, &sp);
    uc_reg_write(uc, UC_ARM_REG_LR, &lr);
    uc_hook code, mem;
    // A begin above the end, 1 and 0, means every address in Unicorn, so all executed code is
    // counted, called helpers included.
    uc_hook_add(uc, &code, UC_HOOK_CODE, reinterpret_cast<void*>(count_instruction), &c, 1, 0);
    // The end of a hook range is inclusive, hence the - 1. Stack and other data accesses fall
    // outside it and are not counted.
    uc_hook_add(uc, &mem, UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(count_access), &c,
                fb, fb + fb_size - 1);
    // No time limit, but at most 100000000 instructions, so a function that never returns still
    // ends.
    const uc_err err = uc_emu_start(uc, fn, RETURN, 0, 100000000);
    uint32_t pc = 0;
    uc_reg_read(uc, UC_ARM_REG_PC, &pc);
    uc_close(uc);
    // Reaching the instruction limit is not an error to Unicorn, so the program counter must also
    // show that the function came back.
    if (err != UC_ERR_OK || pc != RETURN) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "the image's code stopped at 0x%08X: %s", pc, uc_strerror(err));
        error = buf;
        return false;
    }
    return true;
}

// Each call runs in a new emulator loaded from the image, so nothing carries over from one to the
// next, and lcd_init has not run before any of them.
void arm_figures(const std::string& path) {
    std::printf("board image (%s, ARM instructions on Unicorn):\n", path.c_str());
    image_t img;
    std::string error;
    if (!load_image(path, img, error)) {
        std::printf("  skipped: %s\n", error.c_str());
        return;
    }
    uint32_t fb_size = 0;
    // These are mangled C++ names and must match the build exactly. The tttthj of lcd_putdisplay
    // stands for four unsigned shorts, an unsigned char and an unsigned int; changing the
    // signature makes the lookup fail and the line reads "not in the image".
    const uint32_t fb = img.symbol("_ZL10lcd_buffer", &fb_size);
    const struct {
        const char* what;
        const char* symbol;
        std::vector<uint32_t> args;
    } calls[] = {
        {"lcd_clear", "_Z9lcd_clearv", {}},
        {"lcd_putdisplay 8 (all seven segments)", "_Z14lcd_putdisplaytttthj", {0, 59, 79, 179, BLACK, 8}},
        {"lcd_putdisplay 1", "_Z14lcd_putdisplaytttthj", {0, 59, 79, 179, BLACK, 1}},
        {"lcd_putchar (one 8 x 16 cell)", "_Z11lcd_putchartthc", {112, 8, BLACK, 'R'}},
        {"lcd_putchar_x2 (one 16 x 32 cell)", "_Z14lcd_putchar_x2tthc", {32, 196, BLACK, 'C'}},
        {"lcd_putpixel", "_Z12lcd_putpixeltth", {7, 9, BLACK}},
    };
    for (const auto& call : calls) {
        const uint32_t fn = img.symbol(call.symbol);
        if (!fn || !fb) {
            std::printf("  %-38s not in the image\n", call.what);
            continue;
        }
        counts_t c;
        if (!run(img, fn, call.args, fb, fb_size, c, error)) {
            std::printf("  %-38s %s\n", call.what, error.c_str());
            continue;
        }
        std::printf("  %-38s %9llu instructions, frame buffer: %6llu bytes read, %6llu written\n", call.what,
                    static_cast<unsigned long long>(c.instructions), static_cast<unsigned long long>(c.fb_reads),
                    static_cast<unsigned long long>(c.fb_writes));
    }
}

#else

// Same signature as the Unicorn version, so main calls it without a condition of its own.
void arm_figures(const std::string&) {
    std::printf("board image: skipped (built without Unicorn; install libunicorn-dev to count ARM instructions)\n");
}

#endif

}  // namespace

// The image path comes from the first argument, then TORIVEL_ARM_ELF, then the default build
// directory. The exit status is 0 even when the ARM part is skipped or a call in it fails; only
// the printed text tells.
int main(int argc, char** argv) {
    native_figures();
    const char* env = std::getenv("TORIVEL_ARM_ELF");
    const std::string elf = argc > 1 ? argv[1] : env ? env : std::string(TORIVEL_SOURCE_DIR) + "/build/arm/torivel.elf";
    arm_figures(elf);
    return 0;
}
