// The clip-set loader on small synthetic sets: a good set loads and lands in RAM; every kind of
// damage is refused with a message that names it, and RAM is left as it was.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <tuple>

#include "testbench/clipset.h"

namespace {

using namespace board;
namespace fs = std::filesystem;

// Clips share one index here: the syllables come first and the sounds follow, so index 183 is
// sound 1. The manifest and the loader's result keep the same order.
constexpr unsigned TOTAL = CLIPSET_SYLLABLES + CLIPSET_SOUNDS;

// Shifts the value out lowest byte first, so the bytes come out little-endian, as RIFF wants them,
// whatever the host's own order.
void put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
// Takes exactly four characters and no terminator, so a shorter tag must be padded, as in "fmt ".
void put_tag(std::vector<uint8_t>& b, const char* tag) { b.insert(b.end(), tag, tag + 4); }

// The defaults describe a clip the loader accepts; a damage case changes one field and leaves the
// rest right.
struct wav_shape_t {
    uint16_t format = 1;
    uint16_t channels = 2;
    uint32_t rate = 31250;
    uint16_t bits = 16;
    uint32_t data_bytes = 16;
    bool note_before_fmt = false;  // a LIST chunk whose text holds the word "data"
};

// Builds the part after the RIFF size first, since that size is known only when the chunks are
// complete. With the default shape "fmt " lies at offset 12, the "data" tag at 36, its size at 40
// and the samples at 44, 60 bytes in all. The damage cases write to these offsets directly, so a
// change of layout here breaks them.
std::vector<uint8_t> make_wav(const wav_shape_t& s, uint8_t fill) {
    std::vector<uint8_t> body;
    put_tag(body, "WAVE");
    if (s.note_before_fmt) {
        // The LIST tag lands at offset 12 and its size at 16, INFO at 20 and the text "data" at
        // 24. The real data chunk moves from 36 to 52.
        put_tag(body, "LIST");
        put32(body, 8);
        put_tag(body, "INFO");
        put_tag(body, "data");
    }
    put_tag(body, "fmt ");
    put32(body, 16);
    put16(body, s.format);
    put16(body, s.channels);
    put32(body, s.rate);
    // Byte rate and frame size are derived from the shape, so a changed rate, channel count or
    // sample width still gives a header that agrees with itself. The defaults give 125000 bytes a
    // second and 4 bytes a frame.
    put32(body, s.rate * s.channels * s.bits / 8);
    put16(body, static_cast<uint16_t>(s.channels * s.bits / 8));
    put16(body, s.bits);
    put_tag(body, "data");
    put32(body, s.data_bytes);
    // The samples count up from the fill and wrap at 256, so clips with different fills differ and
    // a clip landing in another's slot would show.
    for (uint32_t i = 0; i < s.data_bytes; ++i) body.push_back(static_cast<uint8_t>(fill + i));
    // RIFF chunks start on even offsets. The pad byte is left out of the chunk's own size but
    // counts in the RIFF size.
    if (s.data_bytes & 1) body.push_back(0);
    std::vector<uint8_t> wav;
    put_tag(wav, "RIFF");
    // The RIFF size leaves out the tag and the size field themselves: 52 for a 60-byte file.
    put32(wav, static_cast<uint32_t>(body.size()));
    wav.insert(wav.end(), body.begin(), body.end());
    return wav;
}

// A complete set with a tiny clip in every slot, which a case then damages.
struct synthetic_set_t {
    // Starts as zeros because the loader refuses a slot with anything but zeros after its WAV.
    std::vector<uint8_t> image = std::vector<uint8_t>(CLIPSET_SIZE, 0);
    std::vector<std::string> lines;  // the manifest, header first
    // What put() last stored for each clip. Bytes changed through at() do not reach it.
    std::vector<std::vector<uint8_t>> wavs;

    synthetic_set_t() {
        char b[128];
        std::snprintf(b, sizeof b, "torivel-clips-manifest 1 base 0x%08X size 0x%08X clips %u",
                      CLIPSET_BASE, CLIPSET_SIZE, TOTAL);
        lines.push_back(b);
        for (unsigned i = 0; i < TOTAL; ++i) {
            // Both vectors grow before put() runs, because put() assigns to lines[i + 1] and
            // wavs[i] and does not extend them.
            lines.emplace_back();
            wavs.emplace_back();
            put(i, make_wav(wav_shape_t{}, static_cast<uint8_t>(i)));
        }
    }
    // Syllables sit in equal slots, so theirs is a multiplication: clip 49 is at 0x0C200000 + 49 *
    // 0x8000 = 0x0C388000. Sounds differ in size and come from a table.
    static uint32_t address(unsigned i) {
        return i < CLIPSET_SYLLABLES ? CLIPSET_SYLLABLE_BASE + CLIPSET_SYLLABLE_SLOT * i
                                     : SOUND_SLOTS[i - CLIPSET_SYLLABLES].base;
    }
    static uint32_t slot(unsigned i) {
        return i < CLIPSET_SYLLABLES ? CLIPSET_SYLLABLE_SLOT : SOUND_SLOTS[i - CLIPSET_SYLLABLES].size;
    }
    // Turns the clip's RAM address into an offset in the image, 0x268000 for clip 49. Writing
    // through it leaves the manifest line as it was, which is how a case makes the two disagree.
    uint8_t* at(unsigned i) { return image.data() + (address(i) - CLIPSET_BASE); }
    // Puts a WAV file in clip i's slot and describes it in the manifest.
    void put(unsigned i, const std::vector<uint8_t>& wav) {
        // The whole slot is cleared first, or the tail of a longer earlier WAV would stay behind
        // and be refused as padding that is not zero. The WAV must fit the slot: the copy does not
        // check it.
        std::memset(at(i), 0, slot(i));
        std::memcpy(at(i), wav.data(), wav.size());
        wavs[i] = wav;
        bool syllable = i < CLIPSET_SYLLABLES;
        // Sounds number from 0 again in the manifest, so clip 185 is written as sound 3.
        unsigned id = syllable ? i : i - CLIPSET_SYLLABLES;
        std::string name = syllable ? clipset_syllable_name(id) : clipset_sound_name(id);
        char b[128];
        std::snprintf(b, sizeof b, "0x%08X 0x%05X %zu %s %u %s", address(i), slot(i), wav.size(),
                      syllable ? "syllable" : "sound", id, name.c_str());
        lines[i + 1] = b;
    }
    // Replaces both files. The streams close before it returns, the first at the end of its
    // statement, so a load right after sees complete files.
    void write(const fs::path& dir) const {
        std::ofstream(dir / "clips.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        std::ofstream m(dir / "clips.manifest");
        for (const std::string& l : lines) m << l << "\n";
    }
};

class clipset_loader : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal. A directory for each test keeps parallel runs apart.
        char tmpl[] = "/tmp/torivel-clipset-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // RAM starts with a pattern, so any write by a refused load shows.
        std::memset(ram.at(CLIPSET_BASE), 0xA5, CLIPSET_SIZE);
    }
    void TearDown() override { fs::remove_all(dir); }
    // Compares the clip area only, and with the value SetUp fills it with: the two must change
    // together. The pattern is built once and shared by later calls.
    bool ram_untouched() const {
        static const std::vector<uint8_t> pattern(CLIPSET_SIZE, 0xA5);
        return std::memcmp(ram.at(CLIPSET_BASE), pattern.data(), CLIPSET_SIZE) == 0;
    }
    // The loader is given the image's path alone; the manifest lies beside it under its own name.
    std::string bin() const { return (dir / "clips.bin").string(); }

    fs::path dir;
    board_ram_t ram;
};

TEST_F(clipset_loader, good_set_loads_into_ram_at_its_addresses) {
    synthetic_set_t set;
    // A clip with an odd-sized chunk before its fmt chunk: the walk must step over the pad byte.
    std::vector<uint8_t> wav = make_wav(wav_shape_t{}, 7);
    // The size field says 3 while the chunk takes up 12 bytes with its header and pad byte. A walk
    // that skipped 3 and not 4 would read the next tag one byte early.
    const uint8_t odd_chunk[] = {'n', 'o', 't', 'e', 3, 0, 0, 0, 'a', 'b', 'c', 0};
    wav.insert(wav.begin() + 12, std::begin(odd_chunk), std::end(odd_chunk));
    // The inserted bytes must be counted in the RIFF size, or the loader refuses the clip for that
    // instead. Here it grows from 52 to 64.
    uint32_t riff = static_cast<uint32_t>(wav.size() - 8);
    std::memcpy(wav.data() + 4, &riff, 4);
    set.put(50, wav);
    // A sound whose "data" header ends exactly where the firmware's scan ends (32 KiB).
    std::vector<uint8_t> sound = make_wav(wav_shape_t{}, 9);
    std::vector<uint8_t> pad;
    put_tag(pad, "JUNK");
    // The payload is 32716 bytes and the chunk 32724 with its header. Put in at 36, it moves the
    // "data" tag to 32760, so the 8-byte header ends at 32768 and the samples start there.
    put32(pad, 0x8000 - 8 - 36 - 8);
    pad.resize(0x8000 - 8 - 36, 0);
    sound.insert(sound.begin() + 36, pad.begin(), pad.end());
    riff = static_cast<uint32_t>(sound.size() - 8);
    std::memcpy(sound.data() + 4, &riff, 4);
    // This has to be a sound: the WAV is 32784 bytes long and a syllable's slot holds 32768.
    set.put(185, sound);
    set.write(dir);

    clipset_t out;
    std::string error;
    ASSERT_TRUE(clipset_load(bin(), ram, out, error)) << error;
    // Fatal, because the loop below indexes the clips up to TOTAL.
    ASSERT_EQ(out.clips.size(), TOTAL);
    for (unsigned i = 0; i < TOTAL; ++i) {
        const clip_info_t& c = out.clips[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.syllable, i < CLIPSET_SYLLABLES);
        EXPECT_EQ(c.id, c.syllable ? i : i - CLIPSET_SYLLABLES);
        EXPECT_EQ(c.address, synthetic_set_t::address(i));
        EXPECT_EQ(c.slot_size, synthetic_set_t::slot(i));
        EXPECT_EQ(c.wav_size, set.wavs[i].size());
        // Clip 50 has its samples at 44 + 12 = 56, clip 185 at 32768 and the others at 44.
        EXPECT_EQ(c.data_offset, i == 50 ? 44u + sizeof odd_chunk : i == 185 ? 0x8000u : 44u);
        EXPECT_EQ(c.data_bytes, 16u);
        EXPECT_EQ(0, std::memcmp(ram.at(c.address), set.wavs[i].data(), c.wav_size));
    }
    EXPECT_EQ(out.clips[49].name, "ka");
    EXPECT_EQ(out.clips[181].name, "punto");
    EXPECT_EQ(out.clips[184].name, "gato");
    // The loop compared the WAV bytes only; this also covers the padding and the space between
    // slots.
    EXPECT_EQ(0, std::memcmp(ram.at(CLIPSET_BASE), out.image.data(), CLIPSET_SIZE));
}

TEST_F(clipset_loader, load_then_install_is_the_same_as_one_load) {
    synthetic_set_t set;
    set.write(dir);
    clipset_t out;
    std::string error;
    ASSERT_TRUE(clipset_load(bin(), out, error)) << error;
    EXPECT_TRUE(ram_untouched()) << "reading a set alone must not touch RAM";
    clipset_install(out, ram);
    // Compared with the set as it was built and not with the loaded copy, so a mistake made in
    // reading cannot hide on both sides.
    EXPECT_EQ(0, std::memcmp(ram.at(CLIPSET_BASE), set.image.data(), CLIPSET_SIZE));
}

// Read straight into a freshly cleared clip area: the same clips and the same RAM, and no
// copy of the image on the side.
TEST_F(clipset_loader, a_load_in_ram_is_the_same_as_a_load_and_an_install) {
    synthetic_set_t set;
    set.put(50, make_wav(wav_shape_t{}, 7));
    set.write(dir);
    clipset_t apart, in_ram;
    std::string error;
    ASSERT_TRUE(clipset_load(bin(), apart, error)) << error;
    // SetUp left the pattern in the area, and a load in place expects zeros there.
    std::memset(ram.at(CLIPSET_BASE), 0, CLIPSET_SIZE);
    ASSERT_TRUE(clipset_load_in_ram(bin(), ram, in_ram, error)) << error;
    // The separately loaded image is the reference, since the load in place keeps none of its own.
    EXPECT_EQ(0, std::memcmp(ram.at(CLIPSET_BASE), apart.image.data(), CLIPSET_SIZE));
    EXPECT_TRUE(in_ram.image.empty());
    ASSERT_EQ(in_ram.clips.size(), apart.clips.size());
    for (size_t i = 0; i < apart.clips.size(); ++i) {
        const clip_info_t &a = apart.clips[i], &b = in_ram.clips[i];
        SCOPED_TRACE(a.name);
        // Ties together the fields to compare; a field added to clip_info_t is checked only once
        // it is added to both lists.
        EXPECT_EQ(std::tie(a.id, a.name, a.syllable, a.address, a.slot_size, a.wav_size, a.data_offset, a.data_bytes),
                  std::tie(b.id, b.name, b.syllable, b.address, b.slot_size, b.wav_size, b.data_offset, b.data_bytes));
    }
}

struct damage_t {
    const char* what;
    // Either changes the files in place, or changes the set and writes it again with rewrite().
    // Changes to the set alone would not reach the loader.
    std::function<void(synthetic_set_t&, const fs::path&)> damage;  // runs after the set is written
    std::vector<std::string> message;  // each must appear in the error
};

void rewrite(synthetic_set_t& s, const fs::path& dir) { s.write(dir); }

// Each message names the check that must refuse the set, so a case keeps everything that is
// checked earlier correct. The addresses, names and line numbers are written out as text and must
// follow any change of the memory map or clip order.
const damage_t DAMAGES[] = {
    {"missing image", [](synthetic_set_t&, const fs::path& d) { fs::remove(d / "clips.bin"); },
     {"cannot open", "clips.bin"}},
    {"missing manifest", [](synthetic_set_t&, const fs::path& d) { fs::remove(d / "clips.manifest"); },
     {"cannot open", "clips.manifest"}},
    {"truncated image",
     [](synthetic_set_t&, const fs::path& d) { fs::resize_file(d / "clips.bin", CLIPSET_SIZE - 1000); },
     {"clips.bin is truncated", std::to_string(CLIPSET_SIZE - 1000)}},
    {"overlong image",
     [](synthetic_set_t&, const fs::path& d) { fs::resize_file(d / "clips.bin", CLIPSET_SIZE + 4); },
     {"too long"}},
    {"damaged RIFF tag",
     [](synthetic_set_t& s, const fs::path& d) { std::memcpy(s.at(49), "RIFX", 4); rewrite(s, d); },
     {"syllable 49 ka at 0x0C388000", "no RIFF/WAVE header"}},
    {"damaged WAVE tag",
     [](synthetic_set_t& s, const fs::path& d) { s.at(183)[9] = 'X'; rewrite(s, d); },
     {"sound 1 camion at 0x0C132000", "no RIFF/WAVE header"}},
    {"RIFF size disagrees with the manifest",
     [](synthetic_set_t& s, const fs::path& d) { s.at(3)[4] += 4; rewrite(s, d); },
     {"syllable 3 o", "RIFF size"}},
    {"wrong sample rate",
     [](synthetic_set_t& s, const fs::path& d) {
         wav_shape_t w;
         w.rate = 22050;
         // Stored with put() and not patched in place, so the manifest line and the RIFF size
         // match the new file and the rate alone is wrong.
         s.put(184, make_wav(w, 1));
         rewrite(s, d);
     },
     {"sound 2 gato", "wrong format", "22050 Hz"}},
    {"mono clip",
     [](synthetic_set_t& s, const fs::path& d) {
         wav_shape_t w;
         w.channels = 1;
         s.put(0, make_wav(w, 1));
         rewrite(s, d);
     },
     {"syllable 0 a", "wrong format", "1 channels"}},
    {"8-bit clip",
     [](synthetic_set_t& s, const fs::path& d) {
         wav_shape_t w;
         w.bits = 8;
         // Half the sample width also halves the frame, and make_wav() writes both to match,
         // leaving the width as the reason for refusal.
         s.put(10, make_wav(w, 1));
         rewrite(s, d);
     },
     {"syllable 10 k", "wrong format", "8 bits"}},
    {"not PCM",
     [](synthetic_set_t& s, const fs::path& d) {
         wav_shape_t w;
         w.format = 3;
         s.put(11, make_wav(w, 1));
         rewrite(s, d);
     },
     {"syllable 11 l", "wrong format", "tag 3"}},
    {"no data chunk",
     [](synthetic_set_t& s, const fs::path& d) { std::memcpy(s.at(179) + 36, "dat0", 4); rewrite(s, d); },
     {"syllable 179 espacio", "no \"data\" chunk"}},
    {"data chunk past the slot",
     [](synthetic_set_t& s, const fs::path& d) {
         // Overwrites the data chunk's size at offset 40. The chunk would end at 44 + 36864 =
         // 36908, past the slot's 32768 bytes. The next case writes 20, which ends at 64: inside
         // the slot but past the 60-byte WAV, so it gets the other message.
         uint32_t big = 0x9000;
         std::memcpy(s.at(100) + 40, &big, 4);
         rewrite(s, d);
     },
     {"syllable 100 xe", "'data'", "runs past its slot"}},
    {"data chunk past the WAV file",
     [](synthetic_set_t& s, const fs::path& d) { s.at(101)[40] = 20; rewrite(s, d); },
     {"syllable 101 xi", "runs past the end of the WAV file"}},
    {"a \"data\" word ahead of the data chunk",
     [](synthetic_set_t& s, const fs::path& d) {
         wav_shape_t w;
         // The file is well formed, with its true data tag at 52. It is refused because the first
         // "data" found byte by byte, at 24, is only text.
         w.note_before_fmt = true;
         s.put(32, make_wav(w, 1));
         rewrite(s, d);
     },
     {"syllable 32 Do", "first \"data\" tag, at offset 24", "not the data chunk"}},
    {"data chunk of part of a frame",
     [](synthetic_set_t& s, const fs::path& d) {
         wav_shape_t w;
         // A frame is 4 bytes, so 14 is three and a half. Being even, it needs no pad byte.
         w.data_bytes = 14;
         s.put(5, make_wav(w, 1));
         rewrite(s, d);
     },
     {"syllable 5 b", "14 bytes is not whole stereo frames"}},
    {"bytes after the WAV in its slot",
     [](synthetic_set_t& s, const fs::path& d) { s.at(7)[200] = 1; rewrite(s, d); },
     {"syllable 7 f", "offset 200", "not zero"}},
    {"a byte deep in the padding after the WAV",
     [](synthetic_set_t& s, const fs::path& d) { s.at(7)[20001] = 1; rewrite(s, d); },
     {"syllable 7 f", "offset 20001", "not zero"}},
    {"the last byte of the slot",
     [](synthetic_set_t& s, const fs::path& d) { s.at(7)[CLIPSET_SYLLABLE_SLOT - 1] = 0x80; rewrite(s, d); },
     {"syllable 7 f", "offset " + std::to_string(CLIPSET_SYLLABLE_SLOT - 1), "not zero"}},
    // What the paths name must be a file: a folder's size reads as the largest offset, a
    // device's as nothing.
    {"image that is a folder",
     [](synthetic_set_t&, const fs::path& d) {
         // The file has to go first, as a directory cannot be created over it.
         fs::remove(d / "clips.bin");
         fs::create_directory(d / "clips.bin");
     },
     {"cannot read", "clips.bin", "folder"}},
    {"manifest that is a folder",
     [](synthetic_set_t&, const fs::path& d) {
         fs::remove(d / "clips.manifest");
         fs::create_directory(d / "clips.manifest");
     },
     {"cannot read", "clips.manifest", "folder"}},
    {"manifest that is a device",
     [](synthetic_set_t&, const fs::path& d) {
         fs::remove(d / "clips.manifest");
         // Reading this device never reaches an end, so the loader has to look at the kind of file
         // before reading it.
         fs::create_symlink("/dev/zero", d / "clips.manifest");
     },
     {"clips.manifest", "not a regular file"}},
    {"manifest far too long",
     [](synthetic_set_t&, const fs::path& d) { fs::resize_file(d / "clips.manifest", 2u << 20); },
     {"clips.manifest is too long", "2097152 bytes"}},
    // The firmware looks for the tag in the first 32 KiB only, in the sounds' larger slots too.
    {"sound whose data chunk lies past the first 32 KiB",
     [](synthetic_set_t& s, const fs::path& d) {
         std::vector<uint8_t> wav = make_wav(wav_shape_t{}, 1);
         std::vector<uint8_t> pad;
         put_tag(pad, "JUNK");
         // With its 8-byte header the chunk adds 32776 bytes at offset 36, so the "data" tag lands
         // at 32812, past the 32768 bytes that are searched.
         put32(pad, 0x8000);
         pad.resize(pad.size() + 0x8000, 0);
         wav.insert(wav.begin() + 36, pad.begin(), pad.end());
         const uint32_t riff = static_cast<uint32_t>(wav.size() - 8);
         std::memcpy(wav.data() + 4, &riff, 4);
         s.put(185, wav);
         rewrite(s, d);
     },
     {"sound 3 estornudo", "\"data\" chunk at offset 32812", "first 32768 bytes", "play nothing"}},
    // Bytes of the files are quoted escaped: a chunk named ESC [ 2 J must not clear the screen.
    {"chunk with control bytes in its name",
     [](synthetic_set_t& s, const fs::path& d) {
         // Replaces the tag and size of the "fmt " chunk. The last four bytes are the size, 0x7FFF
         // or 32767 in little-endian order. The length is given as 8 because the text holds zero
         // bytes.
         std::memcpy(s.at(60) + 12, "\x1b[2J\xff\x7f\x00\x00", 8);
         rewrite(s, d);
     },
     {"syllable 60 me", "chunk '\\x1B[2J' of 32767"}},
    {"manifest line with control bytes",
     [](synthetic_set_t& s, const fs::path& d) {
         // Address, slot, size and id are right for clip 2, so the check of the name is the one
         // that fails and quotes the bytes.
         s.lines[3] = "0x0C210000 0x08000 60 syllable 2 \x1b]0;x\x07";
         rewrite(s, d);
     },
     {"line 4", "found syllable 2 \\x1B]0;x\\x07, expected syllable 2 i"}},
    {"manifest header with another tag",
     [](synthetic_set_t& s, const fs::path& d) { s.lines[0] = "clips 1 base 0x0C120000"; rewrite(s, d); },
     {"clips.manifest line 1", "expected 'torivel-clips-manifest"}},
    {"manifest for another memory map",
     [](synthetic_set_t& s, const fs::path& d) {
         // Only the base differs from a good header.
         s.lines[0] = "torivel-clips-manifest 1 base 0x0C100000 size 0x00690000 clips 186";
         rewrite(s, d);
     },
     {"line 1", "0x0C100000"}},
    {"manifest of another version",
     [](synthetic_set_t& s, const fs::path& d) {
         s.lines[0] = "torivel-clips-manifest 2 base 0x0C120000 size 0x00690000 clips 186";
         rewrite(s, d);
     },
     {"line 1", "version 2"}},
    {"manifest line with a wrong name",
     [](synthetic_set_t& s, const fs::path& d) {
         s.lines[50] = "0x0C388000 0x08000 60 syllable 49 ko";
         rewrite(s, d);
     },
     {"clips.manifest line 51", "found syllable 49 ko, expected syllable 49 ka"}},
    {"manifest lines out of order",
     [](synthetic_set_t& s, const fs::path& d) {
         std::swap(s.lines[25], s.lines[26]);
         rewrite(s, d);
     },
     {"line 26", "expected syllable 24 ba"}},
    {"manifest line with a wrong address",
     [](synthetic_set_t& s, const fs::path& d) {
         // This is the address of syllable 0; the name and id are still those of sound 1.
         s.lines[184] = "0x0C200000 0x26000 60 sound 1 camion";
         rewrite(s, d);
     },
     {"line 185", "camion at 0x0C200000", "its slot is 0x0C132000"}},
    {"manifest line that is not numbers",
     [](synthetic_set_t& s, const fs::path& d) {
         // The G is the last character, so a parser that stopped at the first bad digit and
         // accepted what it had would miss it.
         s.lines[2] = "0x0C20800G 0x08000 60 syllable 1 e";
         rewrite(s, d);
     },
     {"line 3", "expected '<address>", "0x0C20800G"}},
    {"manifest line with a WAV larger than its slot",
     [](synthetic_set_t& s, const fs::path& d) {
         // 40000 is more than the slot's 0x8000, or 32768, bytes.
         s.lines[1] = "0x0C200000 0x08000 40000 syllable 0 a";
         rewrite(s, d);
     },
     {"line 2", "WAV size 40000 is larger than its slot"}},
    {"manifest cut short",
     [](synthetic_set_t& s, const fs::path& d) {
         s.lines.resize(100);
         rewrite(s, d);
     },
     {"line 101", "ends after 99 of 186 clips"}},
    {"manifest with a line too many",
     [](synthetic_set_t& s, const fs::path& d) {
         s.lines.push_back("0x0C7B0000 0x08000 60 syllable 182 extra");
         rewrite(s, d);
     },
     {"line 188", "unexpected line"}},
};

TEST_F(clipset_loader, damaged_sets_are_refused_with_a_message_and_ram_untouched) {
    // Every round starts from a good set on disk and the patterned RAM. A failed ASSERT leaves the
    // whole loop, so later cases do not run then.
    for (const damage_t& c : DAMAGES) {
        SCOPED_TRACE(c.what);
        synthetic_set_t set;
        set.write(dir);
        c.damage(set, dir);
        clipset_t out;
        // A result that already holds a clip shows whether a refused load clears or fills it.
        out.clips.push_back(clip_info_t{7, "before", true, 0, 0, 0, 0, 0});
        std::string error;
        EXPECT_FALSE(clipset_load(bin(), ram, out, error));
        for (const std::string& part : c.message) EXPECT_NE(error.find(part), std::string::npos) << error;
        // Read as unsigned, so bytes from 0x80 up fail the upper limit instead of turning
        // negative. Line breaks are refused too: a message is one printable line.
        for (unsigned char ch : error) ASSERT_TRUE(ch >= 0x20 && ch < 0x7F) << "raw byte in: " << error;
        EXPECT_TRUE(ram_untouched());
        ASSERT_EQ(out.clips.size(), 1u) << "a refused load must leave its result alone";
        EXPECT_EQ(out.clips[0].name, "before");
        // Read straight into a cleared clip area: the same message, and the area cleared again.
        std::memset(ram.at(CLIPSET_BASE), 0, CLIPSET_SIZE);
        std::string in_ram_error;
        // The same result object is used again, still holding its one clip, so this load must
        // leave it alone as well.
        EXPECT_FALSE(clipset_load_in_ram(bin(), ram, out, in_ram_error));
        EXPECT_EQ(in_ram_error, error);
        // Reading in place may already have filled the area when the damage is found, so a refusal
        // has to leave zeros and not the refused set.
        EXPECT_TRUE(std::all_of(ram.at(CLIPSET_BASE), ram.at(CLIPSET_BASE) + CLIPSET_SIZE, [](uint8_t b) { return b == 0; }));
        ASSERT_EQ(out.clips.size(), 1u);
        // Puts back the pattern that ram_untouched() looks for in the next round.
        std::memset(ram.at(CLIPSET_BASE), 0xA5, CLIPSET_SIZE);
        // Some cases leave a folder or a link to a device under the file names. Writing the next
        // set over those would fail or go to the device, so the directory is emptied first;
        // removal takes the link and not its target.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
}

TEST(clipset_names, follow_the_inventory_layout) {
    // Picks ids at the edges of groups, where a shifted table would show. 182 is the first id past
    // the syllables and gives an empty name.
    const std::pair<unsigned, const char*> names[] = {
        {0, "a"},    {4, "u"},     {5, "b"},      {14, "N"},   {23, "H"},     {24, "ba"},
        {32, "Do"},  {49, "ka"},   {79, "ra"},    {84, "Ra"},  {110, "ze"},   {111, "zi"},
        {117, "Ho"}, {118, "Hu"},  {119, "bla"},  {144, "gra"}, {168, "pru"}, {169, "tra"},
        {174, "dra"}, {178, "dru"}, {179, "espacio"}, {180, "coma"}, {181, "punto"}, {182, ""},
    };
    for (const auto& [id, name] : names) EXPECT_EQ(clipset_syllable_name(id), name) << id;
    EXPECT_EQ(clipset_sound_name(0), "silbato");
    EXPECT_EQ(clipset_sound_name(3), "estornudo");
    EXPECT_EQ(clipset_sound_name(4), "");
    // The pauses are syllable clips 179 to 181, although they are grouped apart from speech by
    // name.
    for (const char* pause : {"espacio", "coma", "punto"}) EXPECT_TRUE(clipset_is_pause(pause)) << pause;
    for (const char* sound : {"silbato", "camion", "gato", "estornudo"}) EXPECT_TRUE(clipset_is_sound(sound)) << sound;
    // Names must match whole and in the same case: a longer word, a bracketed one, a capital or an
    // empty name counts as neither.
    for (const char* other : {"", "a", "Do", "espacios", "<gato>", "Espacio"})
        EXPECT_FALSE(clipset_is_pause(other) || clipset_is_sound(other)) << other;
}

}  // namespace
