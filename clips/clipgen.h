#pragma once
// The clip-set generator: the speech synthesiser, the procedural sounds and the WAV encoder
// shared by torivel-clips. All audio here is mono float at the IIS frame rate, in the units of
// the synthesiser's 16-bit output divided by 32768; one gain for the whole set is applied when
// the clips are written.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace clipgen {

// The frame rate the IIS interface runs at: MCLK 64 MHz, prescaler 7 (divide by 8), 256 MCLK
// cycles per frame.
constexpr int FRAME_RATE = 31250;
constexpr uint32_t WAV_HEADER_BYTES = 44;  // RIFF, fmt and data chunk headers, nothing else

// The largest number of stereo 16-bit frames whose WAV file fits a slot of slot_bytes.
constexpr uint32_t max_frames(uint32_t slot_bytes) { return (slot_bytes - WAV_HEADER_BYTES) / 4; }

using audio_t = std::vector<float>;

// One phoneme of a synthesised utterance: its name and the sample at which it starts.
struct phoneme_t {
    std::string name;
    int sample;
};

// One utterance as espeak-ng produced it, at its own sample rate.
struct utterance_t {
    int rate_hz = 0;
    std::vector<int16_t> samples;
    std::vector<phoneme_t> phonemes;  // pauses ("_", "_:") included
};

// How espeak-ng's Spanish voice is asked to speak: rate in words a minute, base pitch and
// pitch range (0-100 each, 50 espeak-ng's own).
struct voice_t {
    int wpm = 175;
    int pitch = 50;
    int range = 50;
};

// Starts espeak-ng with the Spanish voice. False, with error set, when it cannot.
bool speech_init(std::string& error);
// Speaks `text` with `voice`: plain Spanish text, phonemes in double brackets ("[[k'a]]"), or
// both. Every call starts from the same synthesiser state, so an utterance never depends on the
// ones spoken before it.
bool speech_say(const std::string& text, const voice_t& voice, utterance_t& out, std::string& error);

// Resamples mono float audio from rate_hz to FRAME_RATE; with passband_end (a fraction of the
// lower Nyquist frequency) the band kept ends there instead of at soxr's own edge.
bool audio_resample(const audio_t& in, int rate_hz, audio_t& out, std::string& error, double passband_end = 0);
// Cuts leading and trailing silence (below SILENCE_LEVEL, keeping a margin) and puts a
// raised-cosine fade at both ends, so a clip starts and ends on a zero sample.
// Returns false when nothing is left (the audio was silent); with cut_head, how many samples
// went from the start.
constexpr float SILENCE_LEVEL = 64.0f / 32768.0f;
struct trim_t {
    double keep_before_ms, keep_after_ms;  // kept ahead of the first and behind the last audible sample
    double fade_in_ms, fade_out_ms;
};
// Syllables: cut tight, so that clips played back to back join without a gap inside a word.
constexpr trim_t TRIM_SYLLABLE{0.0, 0.0, 1.5, 1.5};
// The chronometer sounds, played alone.
constexpr trim_t TRIM_SOUND{1.0, 3.0, 3.0, 5.0};
bool audio_trim(audio_t& a, const trim_t& how, size_t* cut_head = nullptr);

// Takes the mean off samples [from, to) of a, through a window that ramps in and out over
// ramp samples, so the stretch is left with no offset and no step at its edges.
// With whole_from below from, the correction is the one that leaves [whole_from, to) with no
// offset, and [whole_from, from) is left as it is.
void audio_zero_mean(audio_t& a, size_t from, size_t to, size_t ramp, size_t whole_from = SIZE_MAX);
// Takes the band below cutoff_hz off samples [from, to) of a (a zero-phase low-pass, fourth
// order, subtracted through the same ramps): what a noise has below it there is an offset
// that moves, and goes with the mean.
void audio_remove_low(audio_t& a, size_t from, size_t to, size_t ramp, double cutoff_hz, int rate_hz);
float audio_peak(const audio_t& a);
// Loudness after BS.1770 (K-weighted, LUFS, full scale 1.0), through libebur128: of a[from, to)
// ungated, the filters having run from a[0] (-HUGE_VAL when silent); and of the whole of a,
// gated (-HUGE_VAL when shorter than 400 ms or silent).
double audio_loudness(const audio_t& a, int rate_hz, size_t from, size_t to);
double audio_loudness_integrated(const audio_t& a, int rate_hz);

// The four chronometer sounds, made procedurally with a fixed-seed noise generator.
audio_t sound_whistle();
audio_t sound_horn();
audio_t sound_meow();
audio_t sound_sneeze();

// Encodes audio (times gain) as a RIFF WAVE file: PCM 16-bit, two identical channels,
// FRAME_RATE frames a second, the 44-byte canonical header.
bool wav_encode(const audio_t& a, float gain, std::vector<uint8_t>& out, std::string& error);

}  // namespace clipgen
