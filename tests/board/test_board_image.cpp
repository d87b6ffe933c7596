// Board images as the ARM host loads them: the real ELF and raw binary, and damaged or
// foreign files refused before anything is loaded, each with the reason.
#include <gtest/gtest.h>

#include <elf.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "hosts/board_image.h"

namespace {

using namespace board;

// TORIVEL_SOURCE_DIR must be a macro holding a string literal, since it is joined to the rest of
// the path at compile time.
const std::string ELF_PATH = TORIVEL_SOURCE_DIR "/build/arm/torivel.elf";
const std::string BIN_PATH = TORIVEL_SOURCE_DIR "/build/arm/torivel.bin";

// A file that cannot be opened gives an empty vector, because iterators on a failed stream compare
// equal to the end. The tests take an empty result to mean that the image is not built, and skip.
std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(BoardImage, TheBuiltElfAndBinLoadAtTheImageWindowAndEnterMain) {
    const std::vector<uint8_t> elf = read_file(ELF_PATH), bin = read_file(BIN_PATH);
    if (elf.empty() || bin.empty()) GTEST_SKIP() << "the board image has not been built (make arm)";
    board_image_t a, b;
    std::string error;
    ASSERT_TRUE(board_image_parse(elf, a, error)) << error;
    ASSERT_TRUE(board_image_parse(bin, b, error)) << error;
    uint32_t main_addr = 0;
    ASSERT_TRUE(a.find_function("main", main_addr));
    // The ELF names its entry in its header, while the raw binary has no header and so starts at
    // the first byte of the window.
    EXPECT_EQ(a.entry, main_addr);
    EXPECT_EQ(b.entry, IMAGE_BASE);
    EXPECT_EQ(a.symbol_at(main_addr + 4), "main+0x4");
    // The ELF's loaded bytes are the binary's.
    std::vector<uint8_t> from_elf(IMAGE_LIMIT - IMAGE_BASE, 0);
    // Each segment goes to its offset within the window. The buffer starts zeroed, so gaps between
    // segments count as zeros, which is how the flat binary must hold them.
    for (const image_segment_t& s : a.segments)
        std::copy(s.bytes.begin(), s.bytes.end(), from_elf.begin() + (s.addr - IMAGE_BASE));
    EXPECT_TRUE(std::equal(bin.begin(), bin.end(), from_elf.begin()));
}

// One way to spoil a good ELF. The name becomes part of the test's name, so it must be unique and
// hold only letters, digits and underscores.
struct damage_t {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* reason;  // a part of the message
};

// The struct lies over the vector's own bytes, so writing a field edits the image. The reference
// dies when f is resized or reassigned.
Elf32_Ehdr& header(std::vector<uint8_t>& f) { return *reinterpret_cast<Elf32_Ehdr*>(f.data()); }
Elf32_Phdr& first_load(std::vector<uint8_t>& f) {
    Elf32_Ehdr& h = header(f);
    // The scan stops only at a PT_LOAD entry, so f must still be an ELF that has one. Entries are
    // stepped by the size the header gives.
    for (unsigned i = 0;; ++i) {
        Elf32_Phdr& p = *reinterpret_cast<Elf32_Phdr*>(f.data() + h.e_phoff + i * h.e_phentsize);
        if (p.p_type == PT_LOAD) return p;
    }
}

class DamagedImage : public ::testing::TestWithParam<damage_t> {};

TEST_P(DamagedImage, IsRefusedWithItsReason) {
    std::vector<uint8_t> f = read_file(ELF_PATH);
    if (f.empty()) GTEST_SKIP() << "the board image has not been built (make arm)";
    // Every case reads the file afresh, so one case's damage cannot reach the next.
    GetParam().damage(f);
    board_image_t image;
    std::string error;
    EXPECT_FALSE(board_image_parse(f, image, error));
    EXPECT_NE(error.find(GetParam().reason), std::string::npos) << error;
    // A refused image must leave no segments behind that a caller could load.
    EXPECT_TRUE(image.segments.empty());
}

// Each change must trip its own check and no earlier one, or the reason would differ. The 40 bytes
// of truncated_header fall short of the 52 in an Elf32_Ehdr. The raw cases replace the whole file
// with bytes that lack the ELF magic, so they are judged as a plain binary.
const damage_t DAMAGES[] = {
    {"empty", [](std::vector<uint8_t>& f) { f.clear(); }, "empty"},
    {"x86", [](std::vector<uint8_t>& f) { header(f).e_machine = EM_386; }, "not ARM"},
    {"elf64", [](std::vector<uint8_t>& f) { f[EI_CLASS] = ELFCLASS64; }, "not a 32-bit"},
    {"big_endian", [](std::vector<uint8_t>& f) { f[EI_DATA] = ELFDATA2MSB; }, "little-endian"},
    {"object_file", [](std::vector<uint8_t>& f) { header(f).e_type = ET_REL; }, "not an executable"},
    {"truncated_segment", [](std::vector<uint8_t>& f) { f.resize(first_load(f).p_offset + 16); }, "truncated"},
    {"truncated_header", [](std::vector<uint8_t>& f) { f.resize(40); }, "truncated"},
    {"over_the_clips", [](std::vector<uint8_t>& f) { first_load(f).p_paddr = IMAGE_LIMIT - 0x100; }, "passes 0x0C120000: it would overlap the clip set"},
    {"outside_ram", [](std::vector<uint8_t>& f) { first_load(f).p_paddr = 0x00001000; }, "outside the image window"},
    {"thumb_entry", [](std::vector<uint8_t>& f) { header(f).e_entry |= 1; }, "not ARM code"},
    {"entry_elsewhere", [](std::vector<uint8_t>& f) { header(f).e_entry = 0x0C11FFF0; }, "outside every loaded segment"},
    {"raw_too_large", [](std::vector<uint8_t>& f) { f.assign(IMAGE_LIMIT - IMAGE_BASE + 4, 0); }, "overlap the clip set"},
    {"raw_one_byte", [](std::vector<uint8_t>& f) { f.assign(1, 0xEA); }, "1 byte: shorter than its first instruction"},
    {"raw_three_bytes", [](std::vector<uint8_t>& f) { f.assign(3, 0xEA); }, "3 bytes: shorter than its first instruction"},
    // The zero-filled data follows the loaded bytes: an entry there runs zeros (andeq) into the clips.
    {"entry_in_zero_filled_data",
     [](std::vector<uint8_t>& f) { header(f).e_entry = first_load(f).p_paddr + first_load(f).p_filesz; },
     "in the zero-filled data"},
    {"entry_cut_by_the_file", [](std::vector<uint8_t>& f) {
         Elf32_Phdr& p = first_load(f);
         // The entry is set from the old size before that size shrinks. With p_filesz 0x1000 the
         // entry lies at offset 0xFFC and the file's bytes then end at 0xFFE, so half of the first
         // instruction would come from the zero fill.
         header(f).e_entry = p.p_paddr + p.p_filesz - 4;
         p.p_filesz -= 2;
     }, "in the zero-filled data"},
    {"be8", [](std::vector<uint8_t>& f) { header(f).e_flags |= EF_ARM_BE8; }, "BE8"},
    {"version_0", [](std::vector<uint8_t>& f) { header(f).e_version = EV_NONE; }, "e_version 0"},
    {"ehsize_0", [](std::vector<uint8_t>& f) { header(f).e_ehsize = 0; }, "e_ehsize 0"},
};

INSTANTIATE_TEST_SUITE_P(Cases, DamagedImage, ::testing::ValuesIn(DAMAGES),
                         [](const ::testing::TestParamInfo<damage_t>& i) { return std::string(i.param.name); });

TEST(BoardImage, AMissingOrUnreadableFileIsRefused) {
    board_image_t image;
    std::string error;
    EXPECT_FALSE(board_image_read("/nonexistent/torivel.elf", image, error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
    // On Linux a folder can be opened for reading and fails only when read, so it needs a message
    // of its own rather than "cannot open".
    EXPECT_FALSE(board_image_read("/", image, error));
    EXPECT_NE(error.find("/: it is a folder, not a board image"), std::string::npos) << error;
}

}  // namespace
