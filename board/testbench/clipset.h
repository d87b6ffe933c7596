#pragma once
// The clip set: the 182 syllable clips and the four chronometer sounds that the monitor puts in
// board RAM before the firmware starts. torivel-clips writes them as one RAM image, clips.bin
// (the clip area of the memory map, CLIP_AREA_BASE up to CLIP_AREA_END), with a text manifest
// beside it, clips.manifest:
//
//   torivel-clips-manifest 1 base <CLIP_AREA_BASE> size <CLIP_AREA_SIZE> clips 186
//   <address> <slot size> <wav size> syllable|sound <id> <name>     (186 lines)
//
// syllables 0..181 first, then the sounds 0..3 (silbato, camion, gato, estornudo). Every clip is
// a RIFF WAVE file, PCM 16-bit, two channels, 31250 frames a second, at its slot address.
#include <cstdint>
#include <string>
#include <vector>

#include "core/memory_map.h"
#include "core/ram.h"

namespace board {

// The clip area of the memory map, as the clip set sees it.
constexpr uint32_t CLIPSET_BASE = CLIP_AREA_BASE;
constexpr uint32_t CLIPSET_SIZE = CLIP_AREA_SIZE;
constexpr uint32_t CLIPSET_SYLLABLE_BASE = SYLLABLE_BASE;
constexpr uint32_t CLIPSET_SYLLABLE_SLOT = SYLLABLE_SLOT_SIZE;
constexpr unsigned CLIPSET_SYLLABLES = SYLLABLE_SLOTS;
constexpr unsigned CLIPSET_SOUNDS = SOUND_SLOT_COUNT;
constexpr uint32_t CLIPSET_FRAME_RATE = 31250;
// The firmware's player looks for a clip's "data" tag, and the size after it, in the first
// 32 KiB of the clip (a syllable's slot), whatever the slot's size: the four sounds' larger
// slots too.
constexpr uint32_t CLIPSET_DATA_SCAN = 0x8000;

struct clip_info_t {
    unsigned id;           // syllable id 0..181, or sound index 0..3
    std::string name;      // "ka", "espacio", "silbato"...
    bool syllable;         // false for the chronometer sounds
    uint32_t address;      // board address of the WAV file
    uint32_t slot_size;    // bytes reserved for it
    uint32_t wav_size;     // bytes of the WAV file, header included
    uint32_t data_offset;  // from address to the first sample: what the firmware plays
    uint32_t data_bytes;   // the "data" chunk's size
};

struct clipset_t {
    std::vector<clip_info_t> clips;  // syllables 0..181 first, then the four sounds
    std::vector<uint8_t> image;      // the RAM image from CLIPSET_BASE, CLIPSET_SIZE bytes
};

// Reads bin_path (clips.bin) and the manifest beside it (same name, ".manifest") and checks
// everything: sizes, every manifest line against the fixed memory map and the names of the
// inventory, every clip's RIFF/WAVE header and format, and that the firmware's scan for the
// first "data" tag finds the real data chunk inside the slot. On any problem returns false with
// `error` naming the file, line or clip and what is wrong; `out` is then left as it was.
bool clipset_load(const std::string& bin_path, clipset_t& out, std::string& error);
// Copies a loaded set's image into board RAM at CLIPSET_BASE.
void clipset_install(const clipset_t& set, board_ram_t& ram);
// Both: RAM is written only when the whole set is valid.
bool clipset_load(const std::string& bin_path, board_ram_t& ram, clipset_t& out, std::string& error);
// Both, for a board just powered on, whose clip area is all zeros: the file is read straight
// into the clip area and checked there, with no copy of its 6.9 MB on the side. `out` gets
// the clips and no image (a transcript given it reads the clips from RAM). On any problem
// returns false with the error clipset_load() gives, the clip area all zeros again and `out`
// left as it was.
bool clipset_load_in_ram(const std::string& bin_path, board_ram_t& ram, clipset_t& out, std::string& error);

// The manifest clipset_load reads beside bin_path: the same name with ".manifest".
std::string clipset_manifest_path(const std::string& bin_path);
// The two checks clipset_load makes, one at a time (for tools and the fuzz targets).
// The manifest's text; path only names it in messages. Appends the 186 clips to `clips`.
bool clipset_parse_manifest(const std::string& path, const std::string& text, std::vector<clip_info_t>& clips,
                            std::string& error);
// One clip's WAV file: `slot` points at c.slot_size bytes, of which the first c.wav_size are
// the file (c.id, c.name, c.syllable and c.address name it in messages). Sets c.data_offset
// and c.data_bytes to what the firmware will play.
bool clipset_check_clip(const uint8_t* slot, clip_info_t& c, std::string& error);
// The firmware's scan of a clip for what it plays: the first "data" tag whose tag and size
// lie in the first CLIPSET_DATA_SCAN bytes, or in all `size` bytes of the clip when it has
// fewer. It walks no chunks. On success `offset` is where the samples start (after the tag
// and size) and `bytes` the size written after the tag; false when there is no such tag.
bool clipset_find_data(const uint8_t* clip, uint32_t size, uint32_t& offset, uint32_t& bytes);

// The name of syllable `id` (0..181) as the inventory spells it ("a", "N", "Do", "tra",
// "espacio"), "" for an id outside it; and the name of chronometer sound `index` (0..3).
std::string clipset_syllable_name(unsigned id);
std::string clipset_sound_name(unsigned index);
// Whether a clip's name is one of the three pauses (espacio, coma, punto); one of the four
// chronometer sounds.
bool clipset_is_pause(const std::string& name);
bool clipset_is_sound(const std::string& name);

}  // namespace board
