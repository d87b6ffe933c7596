// Clip sets read as the firmware reads them (the clip set's scan for the "data" tag); espeak-ng
// through the clip generator's own synthesis and resampling code, so the reference is made the
// way the clips are.
#include "rendering.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "clipgen.h"
#include "core/bytes.h"
#include "core/memory_map.h"
#include "testbench/clipset.h"

namespace speechq {

namespace {

constexpr uint32_t IMAGE_BASE = board::CLIPSET_BASE;
constexpr uint32_t SYLLABLE_BASE = board::CLIPSET_SYLLABLE_BASE;
constexpr uint32_t SYLLABLE_SLOT = board::CLIPSET_SYLLABLE_SLOT;
constexpr float SILENCE = 64.0f;

}  // namespace

// On failure `error` says why and `set` may be half filled, with slots before the bad one already
// replaced, so callers must not use it then.
bool clip_set_load(const std::string& bin_path, clip_set_t& set, std::string& error) {
    std::ifstream in(bin_path, std::ios::binary);
    if (!in) {
        error = "cannot read the clip set " + bin_path;
        return false;
    }
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Offsets into the image are board addresses less IMAGE_BASE. The size needed runs to the end
    // of the last syllable slot and is checked before a pointer is formed into those slots.
    const size_t need = SYLLABLE_BASE - IMAGE_BASE + size_t{SYLLABLE_SLOT} * SYLLABLE_CLIPS;
    if (image.size() < need) {
        error = bin_path + ": " + std::to_string(image.size()) + " bytes, too short for the syllable slots (" +
                std::to_string(need) + ")";
        return false;
    }
    set.path = bin_path;
    // The samples of the "data" chunk the firmware's player finds in the slot at `offset`.
    auto read_slot = [&](size_t offset, uint32_t slot_size, const std::string& what, samples_t& c) {
        const uint8_t* slot = image.data() + offset;
        uint32_t first = 0, bytes = 0;
        if (!board::clipset_find_data(slot, slot_size, first, bytes)) {
            error = bin_path + ": " + what + " has no \"data\" chunk in its slot";
            return false;
        }
        // A frame is two 16-bit channels, 4 bytes. Comparing with what is left after `first`,
        // instead of adding `first + bytes`, keeps a huge chunk size from wrapping round in 32
        // bits.
        if (bytes % 4 != 0 || bytes > slot_size - first) {
            error = bin_path + ": " + what + ": a data chunk of " + std::to_string(bytes) +
                    " bytes does not fit its slot as whole frames";
            return false;
        }
        c.clear();
        // Stepping 4 bytes takes channel 0 and passes over channel 1. The cast to int16_t must
        // come before the one to float, so that 0xFFFF reads as -1 and not as 65535.
        for (uint32_t f = 0; f < bytes / 4; ++f) c.push_back(static_cast<float>(static_cast<int16_t>(board::le16(slot + first + 4 * f))));
        return true;
    };
    set.clips.assign(SYLLABLE_CLIPS, {});
    for (unsigned id = 0; id < SYLLABLE_CLIPS; ++id) {
        if (!read_slot((SYLLABLE_BASE - IMAGE_BASE) + size_t{SYLLABLE_SLOT} * id, SYLLABLE_SLOT,
                       "clip " + std::to_string(id) + " " + board::clipset_syllable_name(id), set.clips[id]))
            return false;
    }
    set.sounds.assign(board::SOUND_SLOT_COUNT, {});
    for (size_t i = 0; i < board::SOUND_SLOT_COUNT; ++i) {
        const board::clip_slot_t& slot = board::SOUND_SLOTS[i];
        if (!read_slot(slot.base - IMAGE_BASE, slot.size, std::string("sound ") + slot.name, set.sounds[i])) return false;
    }
    return true;
}

// Each span starts at the length rendered so far: clips of 100 and 50 samples give starts 0 and
// 100. An identifier outside the set makes `at` throw std::out_of_range.
rendering_t render_clips(const clip_set_t& set, const std::vector<uint8_t>& ids) {
    rendering_t r;
    for (uint8_t id : ids) {
        const samples_t& c = set.clips.at(id);
        r.spans.push_back({id, static_cast<long>(r.samples.size()), static_cast<long>(c.size())});
        r.samples.insert(r.samples.end(), c.begin(), c.end());
    }
    return r;
}

bool render_reference(const std::string& text, samples_t& out, std::string& error,
                      std::vector<ref_phoneme_t>* phonemes) {
    // Initialisation happens once per process. The flag is set only after success, so a failed
    // start is tried again on the next call.
    static bool started = false;
    if (!started) {
        // As the generator does: soxr's portable engine, the same samples on every machine.
        setenv("SOXR_USE_SIMD", "0", 1);
        if (!clipgen::speech_init(error)) return false;
        started = true;
    }
    clipgen::utterance_t u;
    if (!clipgen::speech_say(text, clipgen::voice_t{}, u, error)) return false;
    clipgen::audio_t raw(u.samples.size());
    // The values are converted without scaling, so the reference stays in the units of the
    // synthesised samples.
    for (size_t i = 0; i < u.samples.size(); ++i) raw[i] = static_cast<float>(u.samples[i]);
    if (phonemes != nullptr) {
        phonemes->clear();
        // Positions move from the voice's rate to the frame rate: at 22050 Hz, sample 2205 becomes
        // 3125. The product is taken in double, so it neither overflows nor truncates before
        // rounding.
        for (const clipgen::phoneme_t& p : u.phonemes)
            phonemes->push_back({p.name, std::lround(static_cast<double>(p.sample) * FRAME_RATE / u.rate_hz)});
    }
    return clipgen::audio_resample(raw, u.rate_hz, out, error);
}

// The ends close in from both sides, so quiet stretches inside the sound are kept and a sample of
// exactly 64 counts as audible. When nothing is audible both results equal the size of x, an empty
// range.
std::pair<long, long> audible_range(const samples_t& x) {
    long first = 0, last = static_cast<long>(x.size());
    while (first < last && std::fabs(x[static_cast<size_t>(first)]) < SILENCE) ++first;
    while (last > first && std::fabs(x[static_cast<size_t>(last - 1)]) < SILENCE) --last;
    return {first, last};
}

}  // namespace speechq
