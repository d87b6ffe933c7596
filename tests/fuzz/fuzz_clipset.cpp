// The clip-set loader's two checks on arbitrary bytes. The first byte chooses: even, the rest
// is a manifest; odd, it is one clip's WAV file in a syllable's slot (bit 1 clear) or in the
// largest sound's slot (bit 1 set). An accepted manifest describes the fixed memory map; an
// accepted clip is one the firmware plays as the loader says; a refusal is one clean line
// that names the file or the clip.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "fuzz_check.h"
#include "testbench/clipset.h"

namespace {

using namespace board;

constexpr unsigned TOTAL = CLIPSET_SYLLABLES + CLIPSET_SOUNDS;

// compare() cuts its range to the message's length, so a message shorter than head fails the check
// instead of throwing. The byte test then allows printable ASCII only, which also rules out line
// breaks.
void check_message(const std::string& error, const std::string& head) {
    FUZZ_CHECK(error.compare(0, head.size(), head) == 0, "message '%s' does not start with '%s'", error.c_str(),
               head.c_str());
    for (unsigned char c : error) FUZZ_CHECK(c >= 0x20 && c < 0x7F, "raw byte 0x%02X in a message", c);
}

void check_manifest(const std::string& text) {
    std::vector<clip_info_t> clips;
    std::string error;
    if (!clipset_parse_manifest("fuzz.manifest", text, clips, error)) {
        check_message(error, "fuzz.manifest line ");
        return;
    }
    // Must come before the loop, which indexes clips up to TOTAL.
    FUZZ_CHECK(clips.size() == TOTAL, "%zu clips", clips.size());
    for (unsigned i = 0; i < TOTAL; ++i) {
        const clip_info_t& c = clips[i];
        const bool syllable = i < CLIPSET_SYLLABLES;
        // Syllables come first and sounds follow with ids from 0 again, so the entry at index
        // CLIPSET_SYLLABLES is sound 0.
        FUZZ_CHECK(c.syllable == syllable && c.id == (syllable ? i : i - CLIPSET_SYLLABLES), "clip %u", i);
        FUZZ_CHECK(c.name == (syllable ? clipset_syllable_name(c.id) : clipset_sound_name(c.id)), "name of %u", i);
        FUZZ_CHECK(c.wav_size <= c.slot_size, "clip %u larger than its slot", i);
        // The lower bound is tested first so that the subtraction cannot wrap, and the sum is made
        // in 64 bits so that a huge slot_size cannot wrap back into range.
        FUZZ_CHECK(c.address >= CLIPSET_BASE && c.address - CLIPSET_BASE + uint64_t{c.slot_size} <= CLIPSET_SIZE,
                   "clip %u outside the clip area", i);
        if (syllable)
            FUZZ_CHECK(c.address == CLIPSET_SYLLABLE_BASE + CLIPSET_SYLLABLE_SLOT * i &&
                           c.slot_size == CLIPSET_SYLLABLE_SLOT,
                       "syllable %u not in its slot", i);
        // Comparing with the earlier clips alone covers each pair once. Slots are half-open
        // ranges, so one may start exactly where another ends.
        for (unsigned j = 0; j < i; ++j)
            FUZZ_CHECK(c.address >= clips[j].address + clips[j].slot_size ||
                           clips[j].address >= c.address + c.slot_size,
                       "clips %u and %u overlap", j, i);
    }
}

void check_clip(const uint8_t* data, size_t size, bool sound) {
    // The id, name and address chosen here are repeated in the message heads expected below, so
    // the two must change together: slot 49 is the 0x0C388000 in the syllable's head.
    clip_info_t c{};
    c.syllable = !sound;
    c.id = sound ? 3 : 49;
    c.name = sound ? "estornudo" : "ka";
    c.address = sound ? 0x0C170000 : CLIPSET_SYLLABLE_BASE + CLIPSET_SYLLABLE_SLOT * 49;
    c.slot_size = sound ? 0x90000 : CLIPSET_SYLLABLE_SLOT;
    std::vector<uint8_t> slot(c.slot_size, 0);
    // Input longer than the slot is cut to it, and shorter input leaves the rest of the slot zero.
    const size_t wav = size < c.slot_size ? size : c.slot_size;
    if (wav) std::memcpy(slot.data(), data, wav);
    c.wav_size = static_cast<uint32_t>(wav);
    std::string error;
    // On success this has also filled in data_offset and data_bytes, which the checks below
    // compare with the bytes themselves.
    if (!clipset_check_clip(slot.data(), c, error)) {
        check_message(error, sound ? "sound 3 estornudo at 0x0C170000: " : "syllable 49 ka at 0x0C388000: ");
        return;
    }
    const uint8_t* w = slot.data();
    FUZZ_CHECK(std::memcmp(w, "RIFF", 4) == 0 && std::memcmp(w + 8, "WAVE", 4) == 0, "accepted without a header");
    // The RIFF size field does not count its own tag and size, eight bytes in all.
    FUZZ_CHECK(le32(w + 4) == c.wav_size - 8, "RIFF size");
    // With a data_offset below 8 this wraps, but the next check refuses that before tag is used as
    // an index. The same check bounds the reads that follow.
    const uint32_t tag = c.data_offset - 8;
    FUZZ_CHECK(c.data_offset >= 8 && tag + 8 <= CLIPSET_DATA_SCAN, "data tag at %u, past the player's scan", tag);
    FUZZ_CHECK(std::memcmp(w + tag, "data", 4) == 0 && le32(w + tag + 4) == c.data_bytes, "no data tag at %u", tag);
    // The first "data" in the file must be the one reported, even at an odd offset or inside
    // another chunk, since a plain scan stops there.
    for (uint32_t p = 0; p < tag; ++p) FUZZ_CHECK(std::memcmp(w + p, "data", 4) != 0, "an earlier data at %u", p);
    FUZZ_CHECK(c.data_bytes % 4 == 0, "part of a frame");
    FUZZ_CHECK(uint64_t{c.data_offset} + c.data_bytes <= c.wav_size, "samples past the WAV file");
    for (uint32_t p = c.wav_size; p < c.slot_size; ++p) FUZZ_CHECK(w[p] == 0, "a byte after the file");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // For example, 0x00 and 0x02 both choose a manifest, 0x01 the syllable slot and 0x03 the sound
    // slot.
    if ((data[0] & 1) == 0)
        check_manifest(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    else
        check_clip(data + 1, size - 1, (data[0] & 2) != 0);
    return 0;
}
