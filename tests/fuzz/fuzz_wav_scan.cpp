// The WAV player's "data" scan (iis_playwawFile, DMA mode) on any bytes at three places in
// board RAM, chosen by the first byte: a syllable's slot, the largest sound's slot, or the
// very end of RAM. What it programs into BDMA0 must be what an independent reading of the
// bytes says: from the first "data" tag whose size lies in the first 32 KiB, the size in
// whole frames, never past the end of RAM, nothing when there is no tag. And where the
// clip-set loader accepts the bytes as a clip, the player plays exactly what the loader says.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "fuzz_check.h"
#include "hosts/native/native_host.h"
#include "iis.h"
#include "testbench/clipset.h"

namespace {

using namespace board;

constexpr uint32_t RAM_END = 0x0C800000;  // one past the last byte
constexpr uint32_t SCAN = 0x8000;
constexpr uint32_t DMA_MAX = 0xFFFFC;
constexpr uint32_t BDISRC0 = 0x01F80004, BDICNT0 = 0x01F8000C;

struct place_t {
    uint32_t address;
    uint32_t slot;  // bytes that belong to the clip (0: up to the end of RAM)
};
const place_t SYLLABLE = {CLIPSET_SYLLABLE_BASE + CLIPSET_SYLLABLE_SLOT * 100, CLIPSET_SYLLABLE_SLOT};
const place_t SOUND = {0x0C170000, 0x90000};

struct bench_t {
    board_t b;
    native_host_t host{b};
    unsigned runs = 0;
    size_t written[3] = {};  // how far the last input at each place reached
};

bench_t& bench() {
    static std::unique_ptr<bench_t> one = std::make_unique<bench_t>();
    return *one;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    bench_t& t = bench();
    const unsigned where = data[0] % 3;
    const uint8_t* bytes = data + 1;
    size_t n = size - 1;

    place_t p = where == 0 ? SYLLABLE : where == 1 ? SOUND : place_t{0, 0};
    if (where == 2) {
        if (n == 0) return 0;  // a clip lies in RAM: at the end, it has one byte at least
        if (n > SCAN) n = SCAN;
        p.address = RAM_END - static_cast<uint32_t>(n);
    } else if (n > p.slot) {
        n = p.slot;
    }
    // The clip, then zeros over what the last input there left (RAM starts zeroed), so the
    // scan and the loader see this input alone.
    uint8_t* ram = t.b.ram.at(p.address);
    if (where == 2) {
        if (t.written[2]) std::memset(t.b.ram.at(RAM_END - static_cast<uint32_t>(t.written[2])), 0, t.written[2]);
    } else if (t.written[where] > n) {
        std::memset(ram + n, 0, t.written[where] - n);
    }
    if (n) std::memcpy(ram, bytes, n);
    t.written[where] = n;

    // Independently: the first tag with its size inside the first 32 KiB and inside RAM.
    const uint32_t limit = std::min<uint32_t>(SCAN, RAM_END - p.address);
    int64_t tag = -1;
    for (uint32_t i = 0; i + 8 <= limit; ++i)
        if (ram[i] == 'd' && ram[i + 1] == 'a' && ram[i + 2] == 't' && ram[i + 3] == 'a') {
            tag = i;
            break;
        }
    uint32_t expect_src = 0, expect_count = 0;
    if (tag >= 0) {
        expect_src = p.address + static_cast<uint32_t>(tag) + 8;
        uint32_t size_field = le32(ram + tag + 4);
        const uint32_t room = RAM_END - expect_src;
        if (size_field > room) size_field = room;
        expect_count = std::min(size_field & ~3u, DMA_MAX);
    }

    iis_init(IIS_DMA);  // BDMA0's registers cleared, no transfer running
    iis_playwawFile(reinterpret_cast<const uint8*>(static_cast<uintptr_t>(p.address)));
    const uint32_t icnt = t.b.bus.read(BDICNT0, 4);
    const uint32_t src = t.b.bus.read(BDISRC0, 4) & 0x0FFFFFFF;
    const uint32_t count = icnt & 0xFFFFF;
    if (expect_count == 0) {
        FUZZ_CHECK(icnt == 0, "a transfer of %u bytes from 0x%08X where none was due", count, src);
    } else {
        FUZZ_CHECK(icnt != 0, "no transfer where %u bytes from 0x%08X were due", expect_count, expect_src);
        FUZZ_CHECK(src == expect_src && count == expect_count, "%u bytes from 0x%08X, not %u from 0x%08X", count, src,
                   expect_count, expect_src);
    }
    FUZZ_CHECK(icnt == 0 || uint64_t{src} + count <= RAM_END, "the transfer runs past RAM: %u bytes from 0x%08X",
               count, src);

    // Where the loader takes the bytes as a clip of this slot, the two agree on what plays.
    if (where != 2) {
        clip_info_t c{};
        c.syllable = where == 0;
        c.name = "fuzz";
        c.address = p.address;
        c.slot_size = p.slot;
        c.wav_size = static_cast<uint32_t>(n);
        std::string error;
        if (clipset_check_clip(ram, c, error)) {
            const uint32_t loader_count = std::min(c.data_bytes, DMA_MAX);
            FUZZ_CHECK(loader_count == 0 ? icnt == 0 : src == p.address + c.data_offset && count == loader_count,
                       "the loader says %u bytes at offset %u, the player plays %u from offset %u", c.data_bytes,
                       c.data_offset, icnt ? count : 0, src - p.address);
        }
    }

    // What the brief transfer fed to the IIS is not kept: a long fuzzing run stays small.
    if (++t.runs % 1024 == 0) t.b.audio.reset();
    return 0;
}
