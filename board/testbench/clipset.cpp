/*
 * Loads a set of sound clips, one binary image with a text manifest beside it, and refuses it
 * unless both agree with the board's fixed slot layout. The loaders read the image and pass it to
 * check_set(), which parses the manifest and then checks the WAV in each slot. The order matters:
 * the parse fills in the addresses and sizes that clipset_check_clip() needs to find the samples.
 * Failures come back as false with a message in error, and the loaders write to out only on
 * success.
 */
#include "testbench/clipset.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "core/bytes.h"
#include "core/printable.h"

namespace board {

namespace {

constexpr const char* MANIFEST_TAG = "torivel-clips-manifest";
constexpr const char* MANIFEST_VERSION = "1";
// A 12-byte RIFF header, a chunk header with 16 bytes of fmt, and the header of the data chunk: 12
// + 24 + 8.
constexpr uint32_t WAV_HEADER_MIN = 44;
// The manifest is a few kilobytes; anything far larger is not one.
constexpr size_t MANIFEST_MAX = 1 << 20;
// The manifest is ASCII and a WAV chunk's tag binary: a message quotes any other byte of
// them exactly, as \xNN.
constexpr printable_t QUOTED = PRINTABLE_ASCII;

// The order of these tables defines the syllable ids, through clipset_syllable_name(). Adding or
// removing an entry also means changing the fixed bounds there.
const char* const VOWELS[] = {"a", "e", "i", "o", "u"};
const char* const CONSONANTS[] = {"b", "d", "f", "g", "j", "k", "l", "m", "n", "N",
                                  "p", "r", "R", "s", "t", "x", "y", "z", "H"};
const char* const CLUSTERS[] = {"bl", "br", "fl", "fr", "gl", "gr", "kl", "kr", "pl", "pr", "tr", "dr"};
const char* const PAUSES[] = {"espacio", "coma", "punto"};

std::string hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08X", v);
    return b;
}

// A number as the manifest writes it: 0x followed by hex digits, or decimal digits.
bool parse_number(const std::string& s, uint32_t& v) {
    bool is_hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    const std::string digits = is_hex ? s.substr(2) : s;
    // Ten digits are enough for 4294967295 and keep x far from overflow, as 16^10 is 2^40. The
    // range test after the loop rejects the rest, such as 4294967296.
    if (digits.empty() || digits.size() > 10) return false;
    uint64_t x = 0;
    for (char c : digits) {
        int d;
        if (c >= '0' && c <= '9') {
            d = c - '0';
        } else if (is_hex && c >= 'a' && c <= 'f') {
            d = c - 'a' + 10;
        } else if (is_hex && c >= 'A' && c <= 'F') {
            d = c - 'A' + 10;
        } else {
            return false;
        }
        x = x * (is_hex ? 16 : 10) + static_cast<uint64_t>(d);
    }
    if (x > UINT32_MAX) return false;
    v = static_cast<uint32_t>(x);
    return true;
}

std::vector<std::string> words_of(const std::string& line) {
    // Splitting on whitespace also drops a trailing carriage return, so lines ended with CR LF
    // parse the same.
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string s; in >> s;) w.push_back(s);
    return w;
}

// A regular file of at most max_size bytes, opened; its size in size. A folder, a device or a
// pipe is refused by what it is: its size says nothing about what reading it would give.
int open_file(const std::string& path, size_t max_size, size_t& size, std::string& error) {
    // O_NONBLOCK keeps the open from hanging on a pipe that has no writer. The type is then tested
    // on the descriptor, so it is that of the file actually opened.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        error = "cannot read " + path + ": " + std::strerror(errno);
    } else if (S_ISDIR(st.st_mode)) {
        error = "cannot read " + path + ": it is a folder, not a file";
    } else if (!S_ISREG(st.st_mode)) {
        error = "cannot read " + path + ": not a regular file";
    } else if (static_cast<uint64_t>(st.st_size) > max_size) {
        error = path + " is too long: " + std::to_string(st.st_size) + " bytes, at most " + std::to_string(max_size);
    } else {
        size = static_cast<size_t>(st.st_size);
        return fd;
    }
    close(fd);
    return -1;
}

// size bytes of the open file into `to`; closes it.
bool read_all(int fd, const std::string& path, uint8_t* to, size_t size, std::string& error) {
    size_t got = 0;
    while (got < size) {
        // read() may return less than asked, so the loop goes on from got; an interrupted call is
        // repeated, and end of file or another error stops it.
        const ssize_t n = read(fd, to + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    if (got == size) return true;
    error = "cannot read " + path + ": " + (errno ? std::strerror(errno) : "it shrank while being read");
    return false;
}

// A whole regular file of at most max_size bytes.
bool read_file(const std::string& path, size_t max_size, std::vector<uint8_t>& bytes, std::string& error) {
    size_t size = 0;
    const int fd = open_file(path, max_size, size, error);
    if (fd < 0) return false;
    bytes.resize(size);
    return read_all(fd, path, bytes.data(), size, error);
}

// The checks of a set whose image (size bytes read from bin_path) is at `image`: the size,
// then the manifest beside it, then every clip. Appends the clips to `clips`.
bool check_set(const std::string& bin_path, const uint8_t* image, size_t size, std::vector<clip_info_t>& clips,
               std::string& error) {
    // Both loaders open the image with CLIPSET_SIZE as the limit, so a size that differs here is a
    // smaller one.
    if (size != CLIPSET_SIZE) {
        error = bin_path + " is truncated: " + std::to_string(size) + " bytes, the clip area is " +
                std::to_string(CLIPSET_SIZE);
        return false;
    }
    const std::string manifest_path = clipset_manifest_path(bin_path);
    std::vector<uint8_t> manifest;
    if (!read_file(manifest_path, MANIFEST_MAX, manifest, error)) return false;
    if (!clipset_parse_manifest(manifest_path, std::string(manifest.begin(), manifest.end()), clips, error)) {
        return false;
    }
    for (clip_info_t& c : clips) {
        // The parse has already matched each address to the layout, so this offset follows the
        // layout and not whatever the file says. The check also writes data_offset and data_bytes
        // into c.
        if (!clipset_check_clip(image + (c.address - CLIPSET_BASE), c, error)) {
            error = bin_path + ": " + error;
            return false;
        }
    }
    return true;
}

}  // namespace

std::string clipset_manifest_path(const std::string& bin_path) {
    size_t slash = bin_path.find_last_of('/');
    size_t dot = bin_path.find_last_of('.');
    // A dot before the last slash belongs to a folder: "a.b/clips" becomes "a.b/clips.manifest",
    // and "a.b/clips.bin" gives the same.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return bin_path + ".manifest";
    }
    return bin_path.substr(0, dot) + ".manifest";
}

namespace {

// Which clip line i of the manifest must describe.
void expected_clip(unsigned i, clip_info_t& c) {
    if (i < CLIPSET_SYLLABLES) {
        c.id = i;
        c.name = clipset_syllable_name(i);
        c.syllable = true;
        c.address = syllable_slot(i);
        c.slot_size = CLIPSET_SYLLABLE_SLOT;
    } else {
        const clip_slot_t& s = SOUND_SLOTS[i - CLIPSET_SYLLABLES];
        // Sound ids start again from 0, so an id names a clip only together with its kind.
        c.id = i - CLIPSET_SYLLABLES;
        c.name = s.name;
        c.syllable = false;
        c.address = s.base;
        c.slot_size = s.size;
    }
}

}  // namespace

// Compares each clip line with expected_clip(), so the WAV size is the one value really learned
// from it. Clips are appended as they pass: after a failure, clips still holds those before the
// bad line.
bool clipset_parse_manifest(const std::string& path, const std::string& text, std::vector<clip_info_t>& clips,
                            std::string& error) {
    constexpr unsigned TOTAL = CLIPSET_SYLLABLES + CLIPSET_SOUNDS;
    std::istringstream in(text);
    std::string line;
    unsigned number = 0;
    auto bad = [&](const std::string& what) {
        error = path + " line " + std::to_string(number) + ": " + what;
        return false;
    };

    // Raised before the read, so a message about a missing line names the place where it should
    // have been.
    ++number;
    if (!std::getline(in, line)) return bad("empty manifest");
    std::vector<std::string> w = words_of(line);
    uint32_t base = 0, size = 0, count = 0;
    // The word count comes first: the || chain stops there, and the indexes after it need all
    // eight words.
    if (w.size() != 8 || w[0] != MANIFEST_TAG || w[2] != "base" || w[4] != "size" || w[6] != "clips" ||
        !parse_number(w[3], base) || !parse_number(w[5], size) || !parse_number(w[7], count)) {
        return bad("expected '" + std::string(MANIFEST_TAG) + " " + MANIFEST_VERSION +
                   " base <address> size <bytes> clips <count>'");
    }
    if (w[1] != MANIFEST_VERSION) {
        return bad("manifest version " + printable(w[1], QUOTED) + ", this board reads " + MANIFEST_VERSION);
    }
    if (base != CLIPSET_BASE || size != CLIPSET_SIZE) {
        return bad("image at " + hex(base) + " size " + hex(size) + ", the board's clip area is " +
                   hex(CLIPSET_BASE) + " size " + hex(CLIPSET_SIZE));
    }
    if (count != TOTAL) return bad(std::to_string(count) + " clips, expected " + std::to_string(TOTAL));

    for (unsigned i = 0; i < TOTAL; ++i) {
        ++number;
        if (!std::getline(in, line)) {
            return bad("missing: the manifest ends after " + std::to_string(i) + " of " +
                       std::to_string(TOTAL) + " clips");
        }
        clip_info_t want{};
        expected_clip(i, want);
        const std::string kind = want.syllable ? "syllable" : "sound";
        w = words_of(line);
        clip_info_t c{};
        uint32_t id = 0;
        if (w.size() != 6 || !parse_number(w[0], c.address) || !parse_number(w[1], c.slot_size) ||
            !parse_number(w[2], c.wav_size) || !parse_number(w[4], id)) {
            return bad("expected '<address> <slot size> <wav size> " + kind + " <id> <name>', found '" +
                       printable(line, QUOTED) + "'");
        }
        if (w[3] != kind || id != want.id || w[5] != want.name) {
            return bad("found " + printable(w[3] + " " + w[4] + " " + w[5], QUOTED) + ", expected " + kind +
                       " " + std::to_string(want.id) + " " + want.name);
        }
        if (c.address != want.address || c.slot_size != want.slot_size) {
            return bad(kind + " " + want.name + " at " + hex(c.address) + " slot " + hex(c.slot_size) +
                       ", its slot is " + hex(want.address) + " size " + hex(want.slot_size));
        }
        if (c.wav_size > c.slot_size) {
            return bad(kind + " " + want.name + ": WAV size " + std::to_string(c.wav_size) +
                       " is larger than its slot (" + std::to_string(c.slot_size) + ")");
        }
        c.id = want.id;
        c.name = want.name;
        c.syllable = want.syllable;
        clips.push_back(c);
    }
    ++number;
    while (std::getline(in, line)) {
        if (!words_of(line).empty()) return bad("unexpected line after the last clip");
        ++number;
    }
    return true;
}

// Expects c.slot_size readable bytes at slot. It walks the WAV chunks, repeats the firmware's own
// search for the samples, and accepts the clip only if both arrive at the same data chunk.
bool clipset_check_clip(const uint8_t* slot, clip_info_t& c, std::string& error) {
    const uint32_t w = c.wav_size;
    auto bad = [&](const std::string& what) {
        error = std::string(c.syllable ? "syllable " : "sound ") + std::to_string(c.id) + " " +
                printable(c.name, QUOTED) + " at " + hex(c.address) + ": " + what;
        return false;
    };
    // Tested here too, so the function does not depend on the manifest parse; the chunk walk and
    // the padding test rely on w fitting in the slot.
    if (w > c.slot_size) return bad("WAV size " + std::to_string(w) + " is larger than its slot");
    if (w < WAV_HEADER_MIN || std::memcmp(slot, "RIFF", 4) != 0 || std::memcmp(slot + 8, "WAVE", 4) != 0) {
        return bad("no RIFF/WAVE header");
    }
    // The RIFF size leaves out the first 8 bytes, so a 44-byte file stores 36.
    if (le32(slot + 4) != w - 8) {
        return bad("RIFF size " + std::to_string(le32(slot + 4)) + " does not match the WAV size " +
                   std::to_string(w) + " of the manifest");
    }

    // The chunks of the file.
    const uint8_t* fmt = nullptr;
    uint32_t fmt_size = 0;
    int64_t data_chunk = -1;
    for (uint32_t p = 12; p < w;) {
        if (w - p < 8) return bad("a chunk header is cut off at offset " + std::to_string(p));
        uint32_t size = le32(slot + p + 4);
        std::string id(reinterpret_cast<const char*>(slot + p), 4);
        // Written as a subtraction because p + 8 + size could wrap in 32 bits for a huge size; w -
        // p is at least 8 here.
        if (size > w - p - 8) {
            bool past_slot = uint64_t{p} + 8 + size > c.slot_size;
            return bad("chunk '" + printable(id, QUOTED) + "' of " + std::to_string(size) +
                       " bytes at offset " + std::to_string(p) +
                       (past_slot ? " runs past its slot" : " runs past the end of the WAV file"));
        }
        if (id == "fmt " && fmt == nullptr) {
            fmt = slot + p + 8;
            fmt_size = size;
        } else if (id == "data" && data_chunk < 0) {
            data_chunk = p;
        }
        // Chunks are padded to even length: 5 bytes of content move p by 8 + 5 + 1 = 14. If the
        // last pad byte is absent, p ends at w + 1, which also stops the loop.
        p += 8 + size + (size & 1);
    }
    if (fmt == nullptr || fmt_size < 16) return bad("no fmt chunk");
    const uint16_t tag = le16(fmt), channels = le16(fmt + 2), bits = le16(fmt + 14);
    const uint32_t rate = le32(fmt + 4);
    if (tag != 1 || channels != 2 || rate != CLIPSET_FRAME_RATE || bits != 16 || le16(fmt + 12) != 4 ||
        le32(fmt + 8) != CLIPSET_FRAME_RATE * 4) {
        return bad("wrong format: tag " + std::to_string(tag) + ", " + std::to_string(channels) +
                   " channels, " + std::to_string(rate) + " Hz, " + std::to_string(bits) +
                   " bits (the board plays PCM 16-bit stereo at 31250 Hz)");
    }

    // What the firmware will play: it does not walk the chunks, it takes the first "data" it
    // meets.
    uint32_t first = 0, bytes = 0;
    // Searches the slot, not just the WAV, so the tag might be met in the bytes after it; the
    // comparison with data_chunk below rules that out.
    const bool found = clipset_find_data(slot, c.slot_size, first, bytes);
    if (!found && data_chunk >= 0) {
        return bad("the \"data\" chunk at offset " + std::to_string(data_chunk) + " lies past the first " +
                   std::to_string(CLIPSET_DATA_SCAN) + " bytes, where the firmware looks for it: it would play nothing");
    }
    if (!found) return bad("no \"data\" chunk");
    // For instance, a text chunk before the samples may contain the letters "data". data_chunk is
    // signed and 64 bits wide, so its -1 for no chunk equals no real offset.
    if (first - 8 != data_chunk) {
        return bad("the first \"data\" tag, at offset " + std::to_string(first - 8) +
                   ", is not the data chunk: the firmware would play from there");
    }
    c.data_offset = first;
    c.data_bytes = bytes;
    if (c.data_bytes % 4 != 0) {
        return bad("\"data\" chunk of " + std::to_string(c.data_bytes) + " bytes is not whole stereo frames");
    }
    // Most of the clip area is this padding: it is compared a block at a time, and only a
    // block that is not all zeros is looked at byte by byte.
    static const uint8_t ZEROS[4096] = {};
    // w is at most slot_size, so the subtraction below cannot wrap. The byte loop takes over from
    // the same p, at the first block that is not all zeros or at a tail under 4096 bytes.
    uint32_t p = w;
    while (c.slot_size - p >= sizeof ZEROS && std::memcmp(slot + p, ZEROS, sizeof ZEROS) == 0) p += sizeof ZEROS;
    for (; p < c.slot_size; ++p) {
        if (slot[p] != 0) {
            return bad("byte at offset " + std::to_string(p) +
                       " of its slot, after the WAV file, is not zero (manifest WAV size wrong?)");
        }
    }
    return true;
}

bool clipset_find_data(const uint8_t* clip, uint32_t size, uint32_t& offset, uint32_t& bytes) {
    const uint32_t scan = size < CLIPSET_DATA_SCAN ? size : CLIPSET_DATA_SCAN;
    // A plain byte search that ignores chunk borders. The bound keeps tag and length inside the
    // scan, so the last position tried is scan - 8. When nothing is found, offset and bytes stay
    // as they were.
    for (uint32_t p = 0; p + 8 <= scan; ++p) {
        if (std::memcmp(clip + p, "data", 4) == 0) {
            offset = p + 8;
            bytes = le32(clip + p + 4);
            return true;
        }
    }
    return false;
}

std::string clipset_syllable_name(unsigned id) {
    if (id < 5) return VOWELS[id];
    if (id < 24) return CONSONANTS[id - 5];
    // 19 consonants by 5 vowels fill ids 24 to 118: id 50 is 26 past the start, so 26 / 5 = 5 and
    // 26 % 5 = 1 give "ke".
    if (id < 119) {
        unsigned c = (id - 24) / 5, v = (id - 24) % 5;
        // The one pair the tables do not spell as they stand: id 32 gives c = 1, v = 3 and is
        // named "Do", not "do".
        if (c == 1 && v == 3) return "Do";
        return std::string(CONSONANTS[c]) + VOWELS[v];
    }
    if (id < 179) return std::string(CLUSTERS[(id - 119) / 5]) + VOWELS[(id - 119) % 5];
    // Indexes PAUSES with no check of its own, so CLIPSET_SYLLABLES must not exceed 182.
    if (id < CLIPSET_SYLLABLES) return PAUSES[id - 179];
    return "";
}

std::string clipset_sound_name(unsigned index) {
    return index < CLIPSET_SOUNDS ? SOUND_SLOTS[index].name : "";
}

bool clipset_is_pause(const std::string& name) {
    for (const char* p : PAUSES)
        if (name == p) return true;
    return false;
}

bool clipset_is_sound(const std::string& name) {
    for (const clip_slot_t& s : SOUND_SLOTS)
        if (name == s.name) return true;
    return false;
}

bool clipset_load(const std::string& bin_path, clipset_t& out, std::string& error) {
    // Filled aside and moved at the end, so a failed load leaves out as it was.
    clipset_t set;
    if (!read_file(bin_path, CLIPSET_SIZE, set.image, error)) return false;
    if (!check_set(bin_path, set.image.data(), set.image.size(), set.clips, error)) return false;
    out = std::move(set);
    return true;
}

bool clipset_load_in_ram(const std::string& bin_path, board_ram_t& ram, clipset_t& out, std::string& error) {
    if (!board_ram_t::contains(CLIPSET_BASE, CLIPSET_SIZE)) {
        error = "the clip area lies outside the board RAM";
        return false;
    }
    uint8_t* area = ram.at(CLIPSET_BASE);
    size_t size = 0;
    const int fd = open_file(bin_path, CLIPSET_SIZE, size, error);
    if (fd < 0) return false;
    clipset_t set;
    ram.prefault(CLIPSET_BASE, static_cast<uint32_t>(size));
    // The image is read straight into board RAM and checked there, so set.image stays empty and no
    // second copy is kept.
    if (!read_all(fd, bin_path, area, size, error) || !check_set(bin_path, area, size, set.clips, error)) {
        // The read may have overwritten part of the area, so all of it is cleared. A failed open
        // returns earlier, before this function writes anything there.
        std::memset(area, 0, CLIPSET_SIZE);
        return false;
    }
    out = std::move(set);
    return true;
}

void clipset_install(const clipset_t& set, board_ram_t& ram) {
    // A set from clipset_load_in_ram() has no image, so this returns without touching the clips
    // already in RAM.
    if (set.image.size() != CLIPSET_SIZE || !board_ram_t::contains(CLIPSET_BASE, CLIPSET_SIZE)) return;
    std::memcpy(ram.at(CLIPSET_BASE), set.image.data(), CLIPSET_SIZE);
}

bool clipset_load(const std::string& bin_path, board_ram_t& ram, clipset_t& out, std::string& error) {
    // Here RAM is written only after the checks have passed, and out keeps its own copy of the
    // image.
    if (!clipset_load(bin_path, out, error)) return false;
    clipset_install(out, ram);
    return true;
}

}  // namespace board
