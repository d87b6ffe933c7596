/*
 * Turns the bytes of a file into segments, an entry address and a sorted list of functions, or
 * into a message saying why not. The read path checks the file on disk and gathers its bytes, then
 * hands them to the parser, which takes the ELF branch on the magic and the raw branch otherwise.
 * Each failing step sets the error text and returns false at once. Symbols are read last, after
 * the image has been accepted, so a damaged symbol table costs names in reports but does not
 * refuse the image.
 */
#include "hosts/board_image.h"

#include <elf.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace board {

namespace {

constexpr uint32_t INSN_BYTES = 4;  // an ARM instruction

std::string hex32(uint64_t v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%08llX", static_cast<unsigned long long>(v));
    return buf;
}

// Copies a T out of the file at any offset, aligned or not, hence memcpy. Testing off against the
// size first keeps the subtraction from wrapping, so a huge offset out of a damaged header simply
// gives false.
template <typename T>
bool read_at(const std::vector<uint8_t>& f, uint64_t off, T& out) {
    if (off > f.size() || f.size() - off < sizeof(T)) return false;
    std::memcpy(&out, f.data() + off, sizeof(T));
    return true;
}

// The size is compared with the room left rather than added to addr, so a huge size cannot wrap
// round and pass. An end exactly at IMAGE_LIMIT is allowed.
bool in_window(uint64_t addr, uint64_t size) {
    return addr >= IMAGE_BASE && addr <= IMAGE_LIMIT && size <= IMAGE_LIMIT - addr;
}

// To be called only once the window check has failed: a start inside the window then means that
// the end is past it. Returns false so that a caller can return the call itself.
bool window_error(const char* what, uint64_t addr, uint64_t size, std::string& error) {
    const std::string where = std::string(what) + " at " + hex32(addr) + ", " + std::to_string(size) + " bytes, ";
    if (addr >= IMAGE_BASE && addr < IMAGE_LIMIT)
        error = where + "passes " + hex32(IMAGE_LIMIT) + ": it would overlap the clip set";
    else
        error = where + "lies outside the image window " + hex32(IMAGE_BASE) + ".." + hex32(IMAGE_LIMIT);
    return false;
}

void read_symbols(const std::vector<uint8_t>& f, const Elf32_Ehdr& eh, board_image_t& out) {
    // Function symbols for reports; an image without them (stripped) is still an image.
    for (unsigned i = 0; i < eh.e_shnum; ++i) {
        Elf32_Shdr sh;
        // Offsets are worked out in 64 bits, as a 32-bit sum of damaged header fields could wrap
        // back into the file. A section header that cannot be read is skipped like one of another
        // type.
        if (!read_at(f, uint64_t{eh.e_shoff} + uint64_t{i} * eh.e_shentsize, sh) || sh.sh_type != SHT_SYMTAB) continue;
        Elf32_Shdr strtab;
        // A symbol table's sh_link is the index of the section that holds its names.
        if (!read_at(f, uint64_t{eh.e_shoff} + uint64_t{sh.sh_link} * eh.e_shentsize, strtab)) continue;
        // Besides entries too short to read, this turns away an entry size of 0, with which the
        // loop below would not move on.
        if (sh.sh_entsize < sizeof(Elf32_Sym)) continue;
        for (uint64_t off = sh.sh_offset; off + sizeof(Elf32_Sym) <= uint64_t{sh.sh_offset} + sh.sh_size; off += sh.sh_entsize) {
            Elf32_Sym s;
            if (!read_at(f, off, s) || ELF32_ST_TYPE(s.st_info) != STT_FUNC) continue;
            const uint64_t name_off = uint64_t{strtab.sh_offset} + s.st_name;
            if (s.st_name >= strtab.sh_size || name_off >= f.size()) continue;
            const char* name = reinterpret_cast<const char*>(f.data() + name_off);
            // A name ends at its terminator, or at the end of the string table or of the file,
            // whichever comes first, so a missing terminator cannot lead the read past the buffer.
            const size_t max = std::min<uint64_t>(f.size() - name_off, strtab.sh_size - s.st_name);
            // Bit 0 of a function symbol's value marks Thumb code and is no part of the address:
            // 0x8001 is stored as 0x8000.
            out.functions.push_back({s.st_value & ~1u, s.st_size, std::string(name, strnlen(name, max))});
        }
    }
    // symbol_at searches by halves and depends on this order.
    std::sort(out.functions.begin(), out.functions.end(),
              [](const image_symbol_t& a, const image_symbol_t& b) { return a.addr < b.addr; });
}

// Fills out as it goes, so after a failure out may hold some segments; board_image_parse clears
// them. The class and byte order are tested before the header is read as a struct, because the
// other fields only mean something in that layout.
bool parse_elf(const std::vector<uint8_t>& f, board_image_t& out, std::string& error) {
    Elf32_Ehdr eh;
    if (f.size() < EI_NIDENT || f[EI_CLASS] != ELFCLASS32) return error = "an ELF file, but not a 32-bit one", false;
    if (f[EI_DATA] != ELFDATA2LSB) return error = "an ELF file, but not little-endian", false;
    if (!read_at(f, 0, eh)) return error = "the ELF header is truncated", false;
    if (eh.e_ehsize < sizeof(Elf32_Ehdr))
        return error = "the ELF header is malformed (e_ehsize " + std::to_string(eh.e_ehsize) + ", not " +
                       std::to_string(sizeof(Elf32_Ehdr)) + ")", false;
    if (eh.e_version != EV_CURRENT)
        return error = "the ELF header is malformed (e_version " + std::to_string(eh.e_version) + ", not 1)", false;
    if (eh.e_machine != EM_ARM) return error = "an ELF file for another machine (e_machine " + std::to_string(eh.e_machine) + "), not ARM", false;
    // BE8: big-endian code, which the board's little-endian core would run as other instructions.
    if (eh.e_flags & EF_ARM_BE8)
        return error = "an ARM ELF file with big-endian code (BE8): the board runs little-endian", false;
    if (eh.e_type != ET_EXEC) return error = "an ELF file that is not an executable (a relocatable object?)", false;
    if (eh.e_phnum == 0) return error = "the ELF file has no program headers: nothing to load", false;
    // Larger entries are accepted: the loop steps by e_phentsize and reads the part it knows.
    if (eh.e_phentsize < sizeof(Elf32_Phdr)) return error = "the ELF program headers are malformed", false;
    for (unsigned i = 0; i < eh.e_phnum; ++i) {
        Elf32_Phdr ph;
        if (!read_at(f, uint64_t{eh.e_phoff} + uint64_t{i} * eh.e_phentsize, ph))
            return error = "the ELF file is truncated (program header " + std::to_string(i) + ")", false;
        if (ph.p_type != PT_LOAD || ph.p_memsz == 0) continue;
        // Keeps bytes.size() at or below mem_size for each segment, which the zero fill after the
        // bytes relies on.
        if (ph.p_filesz > ph.p_memsz) return error = "segment " + std::to_string(i) + " holds more bytes than it takes in memory", false;
        if (uint64_t{ph.p_offset} + ph.p_filesz > f.size())
            return error = "the ELF file is truncated (segment " + std::to_string(i) + " needs " +
                           std::to_string(uint64_t{ph.p_offset} + ph.p_filesz) + " bytes, the file has " +
                           std::to_string(f.size()) + ")", false;
        // Loaded where its physical address says, as a loader over JTAG would.
        const uint32_t addr = ph.p_paddr;
        if (!in_window(addr, ph.p_memsz)) return window_error(("segment " + std::to_string(i)).c_str(), addr, ph.p_memsz, error);
        image_segment_t seg{addr, std::vector<uint8_t>(f.begin() + ph.p_offset, f.begin() + ph.p_offset + ph.p_filesz), ph.p_memsz};
        out.segments.push_back(std::move(seg));
    }
    if (out.segments.empty()) return error = "the ELF file has no loadable segment", false;
    for (size_t i = 0; i < out.segments.size(); ++i)
        for (size_t j = i + 1; j < out.segments.size(); ++j) {
            const image_segment_t &a = out.segments[i], &b = out.segments[j];
            // Ends are exclusive, so neighbours may touch: 0x100 with 0x40 bytes and a segment at
            // 0x140 do not overlap, since 0x140 < 0x140 is false. With 0x41 bytes they do, and the
            // report names 0x140, the higher start.
            if (a.addr < b.addr + b.mem_size && b.addr < a.addr + a.mem_size)
                return error = "two segments overlap at " + hex32(std::max(a.addr, b.addr)), false;
        }
    out.entry = eh.e_entry;
    if (out.entry & 3) return error = "the entry " + hex32(out.entry) + " is not ARM code (Thumb or misaligned)", false;
    // The entry's instruction must be among the bytes the file loads: the zero-filled data
    // after them holds no code (zeros run on as andeq into whatever follows).
    bool in_segment = false, in_bytes = false;
    for (const image_segment_t& s : out.segments) {
        in_segment |= out.entry >= s.addr && out.entry - s.addr < s.mem_size;
        // The whole instruction has to fit. With 6 bytes loaded and the entry 4 past the start, 4
        // + 4 = 8 exceeds 6 and the entry is refused, even where mem_size covers it.
        in_bytes |= out.entry >= s.addr && uint64_t{out.entry} - s.addr + INSN_BYTES <= s.bytes.size();
    }
    if (!in_segment) return error = "the entry " + hex32(out.entry) + " lies outside every loaded segment", false;
    if (!in_bytes)
        return error = "the entry " + hex32(out.entry) + " is not among the bytes the file loads: its instruction lies "
                       "(in part) in the zero-filled data", false;
    read_symbols(f, eh, out);
    return true;
}

}  // namespace

std::string board_image_t::symbol_at(uint32_t addr) const {
    // Finds the first function that starts after addr; the one before it is the only candidate.
    // For a function main at 0x100 of size 0x20, 0x11c gives "main+0x1c" and 0x120 gives "".
    auto it = std::upper_bound(functions.begin(), functions.end(), addr,
                               [](uint32_t a, const image_symbol_t& s) { return a < s.addr; });
    if (it == functions.begin()) return "";
    const image_symbol_t& s = *(it - 1);
    // A symbol of size 0 counts as one byte long, so its own address still finds it.
    if (addr - s.addr >= std::max<uint32_t>(s.size, 1)) return "";
    char off[16];
    std::snprintf(off, sizeof off, "+0x%x", addr - s.addr);
    return s.name + (addr == s.addr ? "" : off);
}

// The list is ordered by address, not name, hence the walk from the front. Of several functions
// with one name the lowest address wins; addr is left alone when none matches.
bool board_image_t::find_function(const std::string& name, uint32_t& addr) const {
    for (const image_symbol_t& s : functions)
        if (s.name == name) return addr = s.addr, true;
    return false;
}

bool board_image_parse(const std::vector<uint8_t>& file, board_image_t& out, std::string& error) {
    out = board_image_t{};
    if (file.empty()) return error = "the board image is empty", false;
    if (file.size() >= SELFMAG && std::memcmp(file.data(), ELFMAG, SELFMAG) == 0) {
        if (!parse_elf(file, out, error)) {
            // A refused ELF leaves an empty image, not the segments gathered before the fault.
            out = board_image_t{};
            return false;
        }
        return true;
    }
    // A raw image: its bytes from the load address, entered there.
    if (file.size() > IMAGE_LIMIT - IMAGE_BASE)
        return window_error("the raw image", IMAGE_BASE, file.size(), error);
    if (file.size() < INSN_BYTES)
        return error = "the raw image is " + std::to_string(file.size()) + (file.size() == 1 ? " byte" : " bytes") +
                       ": shorter than its first instruction (4 bytes)", false;
    out.entry = IMAGE_BASE;
    out.segments.push_back({IMAGE_BASE, file, static_cast<uint32_t>(file.size())});
    return true;
}

// When the file cannot be read, out keeps what it held; once parsing starts it is reset.
bool board_image_read(const std::string& path, board_image_t& out, std::string& error) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return error = "cannot open the board image " + path + ": " + std::strerror(errno), false;
    // Asked before opening, since on Linux a stream may open a folder and fail only at the first
    // read.
    if (S_ISDIR(st.st_mode)) return error = path + ": it is a folder, not a board image", false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return error = "cannot open the board image " + path + ": " + std::strerror(errno), false;
    std::vector<uint8_t> file;
    char buf[65536];
    // Bounded: nothing larger than a few times the window can be an image.
    constexpr size_t MAX_FILE = 64u << 20;
    // The last, short block makes read() fail but still counts in gcount(): 100000 bytes come as
    // 65536, then as 34464 with the stream failed.
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        file.insert(file.end(), buf, buf + in.gcount());
        if (file.size() > MAX_FILE) return error = "the board image " + path + " is too large to be one", false;
    }
    // Reaching the end sets the fail bit too, so only bad() tells a read error from a normal end.
    if (in.bad()) return error = "cannot read the board image " + path, false;
    if (!board_image_parse(file, out, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

}  // namespace board
