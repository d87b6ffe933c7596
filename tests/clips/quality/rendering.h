#pragma once
// The two renderings of a phrase that the benchmark compares: the clips of a clip set played
// back to back as the firmware plays them, and espeak-ng reading the whole phrase.
#include <cstdint>
#include <string>
#include <vector>

#include "clock_phrases.h"
#include "dsp.h"

namespace speechq {

constexpr int FRAME_RATE = 31250;  // the IIS frame rate the clips are recorded at

// The syllable clips of a clip-set image (clips.bin, board RAM from 0x0C120000): for each
// identifier, the samples of channel 0 of the "data" chunk that the firmware's player finds
// in the clip's 32 KiB slot; and the four chronometer sounds from theirs.
struct clip_set_t {
    std::string path;
    std::vector<samples_t> clips;   // by identifier, SYLLABLE_CLIPS of them
    std::vector<samples_t> sounds;  // the chronometer's: silbato, camion, gato, estornudo
};
bool clip_set_load(const std::string& bin_path, clip_set_t& set, std::string& error);

// One clip's place in a rendering.
struct clip_span_t {
    uint8_t id;
    long start;   // first sample
    long length;  // samples
};

struct rendering_t {
    samples_t samples;
    std::vector<clip_span_t> spans;  // in order, back to back
};
rendering_t render_clips(const clip_set_t& set, const std::vector<uint8_t>& ids);

// One phoneme of espeak-ng's reading: its name ("a", "tS", "_" for a pause) and first sample.
struct ref_phoneme_t {
    std::string name;
    long start;
};

// espeak-ng's Spanish voice at its own rate, pitch and range reading `text`, resampled to the
// frame rate, in 16-bit sample units; with `phonemes`, where each phoneme starts at that rate.
bool render_reference(const std::string& text, samples_t& out, std::string& error,
                      std::vector<ref_phoneme_t>* phonemes = nullptr);

// First and one-past-last sample louder than the silence level (64 units): the audible part.
std::pair<long, long> audible_range(const samples_t& x);

}  // namespace speechq
