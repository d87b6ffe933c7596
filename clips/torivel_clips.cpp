// torivel-clips: makes the clip set the firmware speaks with.
//
//   torivel-clips [--inventory clips/inventory.txt] --out DIR
//
// From the syllable inventory it synthesises the 182 syllable clips with espeak-ng, makes the four
// chronometer sounds, and writes into DIR:
//   NNN-name.wav       each syllable clip (NNN its id)
//   extra-name.wav     each chronometer sound
//   clips.bin          the board RAM image of the clip area (board/core/memory_map.h), every
//                      clip's WAV file at its slot address, the rest zero
//   clips.manifest     one line per clip: address, slot size, WAV size, kind, id, name
// Every clip is RIFF WAVE, PCM 16-bit, two identical channels, 31250 frames a second, and fits its
// slot header included. The output depends on nothing but the inventory and the libraries.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "clipgen.h"
#include "core/memory_map.h"

namespace {

using namespace clipgen;

// The clip area and its slots, from the board's memory map.
constexpr uint32_t IMAGE_BASE = board::CLIP_AREA_BASE;
constexpr uint32_t IMAGE_END = board::CLIP_AREA_END;
constexpr uint32_t SYLLABLE_SLOT = board::SYLLABLE_SLOT_SIZE;
constexpr unsigned SYLLABLES = board::SYLLABLE_SLOTS;
constexpr const char* MANIFEST_TAG = "torivel-clips-manifest 1";

// Speaking rates tried in turn (words a minute) until a syllable fits its slot.
constexpr int RATES[] = {165, 175, 200, 230, 260, 300, 350, 400, 450};
// espeak-ng's mid pitch, and no pitch movement: every syllable is said on one level, so that
// syllables cut from different utterances join without a step in pitch.
constexpr int PITCH = 60;
constexpr int PITCH_RANGE = 0;
// The syllables' band ends at 0.85 of espeak-ng's Nyquist frequency (9.4 kHz): with nothing left
// close to the top of the band, the fades at the joins spread nothing above it.
constexpr double SYLLABLE_PASSBAND = 0.85;
// The voice's pitch at that level, near enough to find one period of it.
constexpr double VOICE_F0_HZ = 100.0;
// espeak-ng's consonants come with offsets of their own (the recorded bursts and frication
// sit up to 300 units off zero); each consonant's stretch is brought to a zero mean, through
// ramps of this length so that no step is made where it meets its neighbours.
constexpr double OFFSET_RAMP_MS = 1.0;
// In the noise consonants the offset moves within the stretch (a burst sits off zero for a few
// ms): there everything below this goes, where such a sound has nothing of its own.
constexpr double NOISE_LOW_CUT_HZ = 300.0;

// The loudness every clip's vowel is brought to (K-weighted, ungated over the vowel), and the
// most any sample may reach (about -1 dBFS): when a clip would pass it, the whole set is
// turned down together.
constexpr double NUCLEUS_LUFS = -16.0;
constexpr float SET_PEAK = 0.891f;
// The chronometer sounds against the speech, in LU: as loud as the clock's phrases.
constexpr double SOUNDS_OVER_SPEECH_LU = 0.0;

// What makes each chronometer sound, in the order of board::SOUND_SLOTS (silbato, camion,
// gato, estornudo).
audio_t (*const SOUND_MAKERS[board::SOUND_SLOT_COUNT])() = {sound_whistle, sound_horn, sound_meow, sound_sneeze};

enum class source_t { SPOKEN, SILENCE };

struct entry_t {
    unsigned id = 0;
    std::string name;
    source_t source = source_t::SPOKEN;
    std::string phonemes;  // what espeak-ng is given, "[[a{la}ap'a]]" less the braces
    size_t keep_from = 0;  // the braces: the letters (stress marks left out) before the kept part
    size_t keep_to = 0;    // and before its end
    int silence_ms = 0;
};

struct clip_t {
    unsigned id;
    std::string name;
    bool syllable;
    uint32_t address;
    uint32_t slot;
    audio_t audio;
    int wpm = 0;  // speaking rate used, 0 for silence and sounds
    float gain = 1.0f;
    std::vector<uint8_t> wav;
};

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "torivel-clips: %s\n", message.c_str());
    std::exit(1);
}

bool read_inventory(const std::string& path, std::vector<entry_t>& out, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read the inventory " + path;
        return false;
    }
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::string where = path + ":" + std::to_string(number) + ": ";
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string s; words >> s;) w.push_back(s);
        if (w.empty()) continue;
        entry_t e;
        char* end = nullptr;
        unsigned long id = std::strtoul(w[0].c_str(), &end, 10);
        if (*end != '\0' || id != out.size()) {
            error = where + "expected id " + std::to_string(out.size()) + ", found '" + w[0] + "'";
            return false;
        }
        e.id = static_cast<unsigned>(id);
        if (w.size() < 3) {
            error = where + "expected '<id> <name> [[phonemes with the kept part in {braces}]]' or '<id> <name> silence <ms>'";
            return false;
        }
        e.name = w[1];
        for (char c : e.name) {
            if (!std::isalpha(static_cast<unsigned char>(c))) {
                error = where + "bad clip name '" + e.name + "'";
                return false;
            }
        }
        for (const entry_t& other : out) {
            if (other.name == e.name) {
                error = where + "name '" + e.name + "' already used by id " + std::to_string(other.id);
                return false;
            }
        }
        if (w[2] == "silence") {
            e.source = source_t::SILENCE;
            e.silence_ms = w.size() == 4 ? std::atoi(w[3].c_str()) : 0;
            if (w.size() != 4 || e.silence_ms <= 0) {
                error = where + "expected 'silence <ms>' with a positive length";
                return false;
            }
        } else {
            const std::string& p = w[2];
            if (p.size() < 5 || p.compare(0, 2, "[[") != 0 || p.compare(p.size() - 2, 2, "]]") != 0) {
                error = where + "phonemes must be written [[...]], found '" + p + "'";
                return false;
            }
            if (w.size() != 3) {
                error = where + "nothing may follow the phonemes, found '" + w[3] + "'";
                return false;
            }
            size_t letters = 0, opened = 0, closed = 0;
            for (char c : p.substr(2, p.size() - 4)) {
                if (c == '{') {
                    e.keep_from = letters;
                    ++opened;
                } else if (c == '}') {
                    e.keep_to = letters;
                    closed += opened == 1;
                } else {
                    if (c != '\'' && c != ',') ++letters;
                    e.phonemes += c;
                }
            }
            e.phonemes = "[[" + e.phonemes + "]]";
            if (opened != 1 || closed != 1 || e.keep_to <= e.keep_from) {
                error = where + "the kept part must be marked once in braces around some phonemes, found '" + p + "'";
                return false;
            }
        }
        out.push_back(e);
    }
    if (out.size() != SYLLABLES) {
        error = path + ": " + std::to_string(out.size()) + " syllables, expected " +
                std::to_string(SYLLABLES);
        return false;
    }
    return true;
}

std::string clip_label(const clip_t& c) {
    return (c.syllable ? "syllable " : "sound ") + std::to_string(c.id) + " " + c.name;
}

// espeak-ng's glide from an i into a following vowel: spoken, never written.
const std::string HIATUS = ";";

// The phonemes espeak-ng spoke, pauses and glides left out, must be the ones asked for: a mistyped phoneme
// is dropped or replaced by the synthesiser without a word.
bool check_phonemes(const entry_t& e, const utterance_t& u, std::string& error) {
    std::string asked;
    for (char c : e.phonemes.substr(2, e.phonemes.size() - 4)) {
        if (c != '\'' && c != ',') asked += c;
    }
    std::string spoken, listed;
    for (const phoneme_t& p : u.phonemes) {
        listed += " " + p.name;
        if (!p.name.empty() && p.name[0] != '_' && p.name != HIATUS) spoken += p.name;
    }
    if (spoken != asked) {
        error = "espeak-ng spoke" + listed + " for " + e.phonemes;
        return false;
    }
    return true;
}

bool is_vowel_or_pause(const std::string& phoneme) {
    return phoneme.empty() || phoneme == HIATUS || std::strchr("aeiou_", phoneme[0]) != nullptr;
}
bool is_pause(const std::string& phoneme) { return phoneme.empty() || phoneme[0] == '_'; }
bool is_vowel(const std::string& phoneme) { return !phoneme.empty() && std::strchr("aeiou", phoneme[0]) != nullptr; }

// The phoneme that starts `letters` letters into the spoken phonemes (pauses left out), ph.size()
// at their end, SIZE_MAX when that point falls inside a phoneme's name. A glide there belongs
// to what it leads into: a kept part opens after it and closes before it.
size_t phoneme_at_letter(const std::vector<phoneme_t>& ph, size_t letters, bool opening) {
    size_t seen = 0;
    for (size_t k = 0; k < ph.size(); ++k) {
        if (is_pause(ph[k].name) || (opening && ph[k].name == HIATUS)) continue;
        if (seen == letters) return k;
        if (ph[k].name != HIATUS) seen += ph[k].name.size();
        if (seen > letters) return SIZE_MAX;
    }
    return seen == letters ? ph.size() : SIZE_MAX;
}

// The consonants made of noise, a burst or a hiss with no voice in it.
bool is_noise(const std::string& phoneme) {
    static const char* const NOISE[] = {"p", "t", "k", "f", "s", "x", "T", "tS"};
    return std::find(std::begin(NOISE), std::end(NOISE), phoneme) != std::end(NOISE);
}

bool is_voiced(const std::string& phoneme) {
    static const char* const VOICED[] = {"l", "m", "n", "n^", "**", "R", "l^", "B", "D", "Q"};
    return is_vowel(phoneme) || std::find(std::begin(VOICED), std::end(VOICED), phoneme) != std::end(VOICED);
}

// Within half a period either side of `at`: the loudest point of the voice's period (the most
// energy within `fade` samples either side). Cut there at both ends of every join, the clips
// meet in the same phase of their periods, so the period runs on across the join; and the
// fades, which must be there for the join not to click, dip where the voice is loudest.
size_t loudest_phase(const audio_t& a, size_t at, size_t period, size_t fade) {
    const size_t from = at > period / 2 + fade ? at - period / 2 : fade, to = std::min(a.size() - fade, at + period / 2);
    size_t best = at;
    double most = -1;
    for (size_t t = from; t <= to; ++t) {
        double e = 0;
        for (size_t i = t - fade; i < t + fade; ++i) e += static_cast<double>(a[i]) * a[i];
        if (e > most) {
            most = e;
            best = t;
        }
    }
    return best;
}

// The vowel the clip is levelled by: the last one kept, or else the nearest before the kept
// part (a lone consonant keeps its level against the vowel it was said after).
size_t level_vowel(const std::vector<phoneme_t>& ph, size_t first, size_t last) {
    size_t v = SIZE_MAX;
    for (size_t k = 0; k < ph.size(); ++k) {
        if (!is_vowel(ph[k].name)) continue;
        if (k >= first && k < last) v = k;
        else if (k < first && (v == SIZE_MAX || v < first)) v = k;
        else if (k >= last && v == SIZE_MAX) v = k;
    }
    return v;
}

bool make_syllable(const entry_t& e, clip_t& c, std::string& error) {
    uint32_t limit = max_frames(c.slot);
    if (e.source == source_t::SILENCE) {
        c.audio.assign(static_cast<size_t>(e.silence_ms * FRAME_RATE / 1000), 0.0f);
        if (c.audio.size() > limit) {
            error = std::to_string(e.silence_ms) + " ms of silence do not fit the slot";
            return false;
        }
        return true;
    }
    size_t shortest = SIZE_MAX;
    for (int wpm : RATES) {
        utterance_t u;
        if (!speech_say(e.phonemes, voice_t{wpm, PITCH, PITCH_RANGE}, u, error) || !check_phonemes(e, u, error))
            return false;
        const std::vector<phoneme_t>& ph = u.phonemes;
        const int length = static_cast<int>(u.samples.size());
        auto at = [&](size_t k) { return static_cast<size_t>(std::clamp(k < ph.size() ? ph[k].sample : length, 0, length)); };
        // The part kept: from the phoneme the opening brace stands before (from the very start
        // when it opens the utterance) to the one the closing brace stands before (or the end).
        const size_t first = phoneme_at_letter(ph, e.keep_from, true), last = phoneme_at_letter(ph, e.keep_to, false);
        if (first == SIZE_MAX || last == SIZE_MAX) {
            error = "a brace of " + e.phonemes + " falls inside a phoneme (espeak-ng's phonemes:" + [&] {
                std::string l;
                for (const phoneme_t& p : ph) l += " " + p.name;
                return l;
            }() + ")";
            return false;
        }
        audio_t raw(u.samples.size());
        for (size_t i = 0; i < u.samples.size(); ++i) raw[i] = u.samples[i] / 32768.0f;
        // Inside a voiced stretch the cut goes to the loudest phase of the voice's period.
        const size_t period = static_cast<size_t>(u.rate_hz / VOICE_F0_HZ);
        const size_t fade = static_cast<size_t>(TRIM_SYLLABLE.fade_in_ms * u.rate_hz / 1000.0 + 0.5);
        size_t start = e.keep_from == 0 ? 0 : at(first), end = last == ph.size() ? u.samples.size() : at(last);
        if (e.keep_from > 0 && is_voiced(ph[first].name)) start = loudest_phase(raw, start, period, fade);
        if (last < ph.size() && is_vowel(ph[last - 1].name)) end = loudest_phase(raw, end, period, fade);
        const size_t ramp = static_cast<size_t>(OFFSET_RAMP_MS * u.rate_hz / 1000.0 + 0.5);
        for (size_t k = 0; k < ph.size(); ++k) {
            if (is_vowel_or_pause(ph[k].name)) continue;
            // Only the consonant's audible stretch: the silence of a closure around it stays silent.
            size_t from = at(k), to = at(k + 1);
            while (from < to && std::fabs(raw[from]) < SILENCE_LEVEL) ++from;
            while (to > from && std::fabs(raw[to - 1]) < SILENCE_LEVEL) --to;
            if (is_noise(ph[k].name)) audio_remove_low(raw, from, to, ramp, NOISE_LOW_CUT_HZ, u.rate_hz);
            audio_zero_mean(raw, from, to, ramp);
        }
        // Every clip's vowel at one loudness: espeak-ng says some vowels (u, i) several LU
        // below others, and a phrase of them rises and falls for no reason.
        const size_t v = level_vowel(ph, first, last);
        if (v == SIZE_MAX) {
            error = "no vowel in " + e.phonemes + " to level the clip by";
            return false;
        }
        const double loudness = audio_loudness(raw, u.rate_hz, at(v), at(v + 1));
        if (!std::isfinite(loudness)) {
            error = "espeak-ng's vowel in " + e.phonemes + " is silent";
            return false;
        }
        const float gain = static_cast<float>(std::pow(10.0, (NUCLEUS_LUFS - loudness) / 20));
        raw = audio_t(raw.begin() + static_cast<long>(start), raw.begin() + static_cast<long>(end));
        for (float& x : raw) x *= gain;
        audio_t a;
        if (!audio_resample(raw, u.rate_hz, a, error, SYLLABLE_PASSBAND)) return false;
        size_t cut = 0;
        if (!audio_trim(a, TRIM_SYLLABLE, &cut)) {
            error = "espeak-ng made no sound for " + e.phonemes;
            return false;
        }
        // What is left over (the part periods at the ends of the voice) goes too: a clip adds
        // no offset to the phrase it is played in. Taken off the voice only, when there is one:
        // the noise a clip starts with has no offset of its own left, and would take one on.
        size_t voice = 0;
        for (size_t k = first; k < last && !is_voiced(ph[k].name); ++k) voice = at(k + 1) - start;
        if (voice >= end - start) voice = 0;
        voice = static_cast<size_t>(static_cast<double>(voice) * FRAME_RATE / u.rate_hz);
        voice = voice > cut ? std::min(voice - cut, a.size()) : 0;
        audio_zero_mean(a, voice, a.size(), static_cast<size_t>(OFFSET_RAMP_MS * FRAME_RATE / 1000.0 + 0.5), 0);
        if (a.size() <= limit) {
            c.audio = std::move(a);
            c.wpm = wpm;
            return true;
        }
        shortest = a.size();
    }
    error = "does not fit its slot even at " + std::to_string(RATES[std::size(RATES) - 1]) +
            " words a minute (" + std::to_string(shortest) + " frames, at most " +
            std::to_string(limit) + ")";
    return false;
}

void write_file(const std::filesystem::path& path, const void* data, size_t n) {
    // Written beside and renamed, so an interrupted run never leaves a half-written file.
    std::filesystem::path tmp = path;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(static_cast<const char*>(data), static_cast<std::streamsize>(n));
        if (!out) fail("cannot write " + tmp.string());
    }
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    if (ec) fail("cannot write " + path.string() + ": " + ec.message());
}

const char* const USAGE =
    "Usage: torivel-clips [--inventory INVENTORY] --out DIR\n"
    "Makes the clip set the torivel clock speaks with: synthesises the 182 syllable clips of the\n"
    "inventory with espeak-ng (Spanish voice), makes the four chronometer sounds, and writes them\n"
    "into DIR as NNN-name.wav and extra-name.wav, with clips.bin (the board RAM image to load at\n"
    "0x0C120000) and clips.manifest (one line per clip).\n"
    "\n"
    "Options:\n"
    "  --inventory FILE       the syllable inventory (default: the one installed with the\n"
    "                         program, ../share/torivel/inventory.txt beside it)\n"
    "  --out DIR              where the clip set goes (made if missing)\n"
    "  --help, --version\n"
    "\n"
    "The same inventory and libraries give the same files, byte for byte.\n";

[[noreturn]] void usage() {
    std::fputs(USAGE, stderr);
    std::exit(2);
}

// The inventory installed beside the program, "" when there is none.
std::string installed_inventory() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "";
    const std::filesystem::path p = exe.parent_path() / ".." / "share" / "torivel" / "inventory.txt";
    return std::filesystem::is_regular_file(p, ec) ? p.lexically_normal().string() : "";
}

}  // namespace

int main(int argc, char** argv) {
    auto started = std::chrono::steady_clock::now();
    std::string inventory_path, out_dir;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--inventory" && i + 1 < argc) {
            inventory_path = argv[++i];
        } else if (a == "--out" && i + 1 < argc) {
            out_dir = argv[++i];
        } else if (a == "--help" || a == "-h") {
            std::fputs(USAGE, stdout);
            return 0;
        } else if (a == "--version") {
            std::printf("torivel-clips %s\n", TORIVEL_VERSION);
            return 0;
        } else {
            usage();
        }
    }
    if (inventory_path.empty()) inventory_path = installed_inventory();
    if (inventory_path.empty() || out_dir.empty()) usage();

    // soxr picks its engine by the processor's vector units, and the engines differ in the last
    // bits. The portable engine makes the same samples on every machine.
    setenv("SOXR_USE_SIMD", "0", 1);

    std::string error;
    std::vector<entry_t> inventory;
    if (!read_inventory(inventory_path, inventory, error)) fail(error);
    if (!speech_init(error)) fail(error);

    std::vector<clip_t> clips;
    for (const entry_t& e : inventory) {
        clip_t c{e.id, e.name, true, board::syllable_slot(e.id), SYLLABLE_SLOT, {}, 0, 1.0f, {}};
        if (!make_syllable(e, c, error)) fail(clip_label(c) + ": " + error);
        clips.push_back(std::move(c));
    }
    for (unsigned i = 0; i < board::SOUND_SLOT_COUNT; ++i) {
        const board::clip_slot_t& s = board::SOUND_SLOTS[i];
        clip_t c{i, s.name, false, s.base, s.size, SOUND_MAKERS[i](), 0, 1.0f, {}};
        if (!audio_trim(c.audio, TRIM_SOUND)) fail(clip_label(c) + ": the sound is silent");
        if (c.audio.size() > max_frames(c.slot)) {
            fail(clip_label(c) + ": " + std::to_string(c.audio.size()) +
                 " frames do not fit its slot (at most " + std::to_string(max_frames(c.slot)) + ")");
        }
        clips.push_back(std::move(c));
    }

    // The speech: one gain for every syllable, so that they keep their loudness relative to
    // each other, just enough to keep the loudest sample under SET_PEAK.
    float peak = 0.0f;
    for (const clip_t& c : clips)
        if (c.syllable) peak = std::max(peak, audio_peak(c.audio));
    const float gain = peak > SET_PEAK ? SET_PEAK / peak : 1.0f;
    audio_t speech;
    for (clip_t& c : clips) {
        if (!c.syllable) continue;
        c.gain = gain;
        if (c.wpm > 0) speech.insert(speech.end(), c.audio.begin(), c.audio.end());
    }
    for (float& x : speech) x *= gain;
    // The sounds: each as loud as the syllables said one after another (as the clock's
    // phrases are), unless that would take it past SET_PEAK.
    const double speech_lufs = audio_loudness_integrated(speech, FRAME_RATE);
    std::string sound_levels;
    for (clip_t& c : clips) {
        if (c.syllable) continue;
        const double lufs = audio_loudness_integrated(c.audio, FRAME_RATE);
        if (!std::isfinite(lufs)) fail(clip_label(c) + ": the sound is too short or silent to measure its loudness");
        c.gain = static_cast<float>(std::pow(10.0, (speech_lufs + SOUNDS_OVER_SPEECH_LU - lufs) / 20));
        c.gain = std::min(c.gain, SET_PEAK / audio_peak(c.audio));
        char l[64];
        std::snprintf(l, sizeof l, " %s %+.1f LU", c.name.c_str(), lufs + 20 * std::log10(c.gain) - speech_lufs);
        sound_levels += l;
    }

    std::filesystem::path dir(out_dir);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) fail("cannot create " + out_dir + ": " + ec.message());

    std::vector<uint8_t> image(IMAGE_END - IMAGE_BASE, 0);
    std::string manifest;
    char line[160];
    std::snprintf(line, sizeof line, "%s base 0x%08X size 0x%08X clips %zu\n", MANIFEST_TAG,
                  IMAGE_BASE, IMAGE_END - IMAGE_BASE, clips.size());
    manifest += line;
    size_t total = 0;
    const clip_t* fullest = nullptr;
    for (clip_t& c : clips) {
        if (!wav_encode(c.audio, c.gain, c.wav, error)) fail(clip_label(c) + ": " + error);
        if (c.wav.size() > c.slot) fail(clip_label(c) + ": the WAV file is larger than its slot");
        std::memcpy(image.data() + (c.address - IMAGE_BASE), c.wav.data(), c.wav.size());
        char file[64];
        if (c.syllable) {
            std::snprintf(file, sizeof file, "%03u-%s.wav", c.id, c.name.c_str());
        } else {
            std::snprintf(file, sizeof file, "extra-%s.wav", c.name.c_str());
        }
        write_file(dir / file, c.wav.data(), c.wav.size());
        std::snprintf(line, sizeof line, "0x%08X 0x%05X %zu %s %u %s\n", c.address, c.slot,
                      c.wav.size(), c.syllable ? "syllable" : "sound", c.id, c.name.c_str());
        manifest += line;
        total += c.wav.size();
        if (fullest == nullptr ||
            c.wav.size() * double(fullest->slot) > fullest->wav.size() * double(c.slot)) {
            fullest = &c;
        }
    }
    write_file(dir / "clips.bin", image.data(), image.size());
    write_file(dir / "clips.manifest", manifest.data(), manifest.size());

    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("torivel-clips: %zu clips, %zu bytes of WAV in a %zu-byte image at 0x%08X (%s)\n",
                clips.size(), total, image.size(), IMAGE_BASE, out_dir.c_str());
    std::printf("  fullest slot: %s, %zu of %u bytes (%.1f %%)\n", clip_label(*fullest).c_str(),
                fullest->wav.size(), fullest->slot, 100.0 * fullest->wav.size() / fullest->slot);
    const clip_t* longest = nullptr;
    std::string faster, sounds;
    for (const clip_t& c : clips) {
        if (c.wpm > 0 && (longest == nullptr || c.wav.size() > longest->wav.size())) longest = &c;
        if (c.wpm > RATES[0]) faster += " " + c.name + "@" + std::to_string(c.wpm);
        if (!c.syllable) {
            sounds += " " + c.name + " " + std::to_string(c.wav.size()) + "/" + std::to_string(c.slot);
        }
    }
    std::printf("  largest spoken syllable: %s, %zu of %u bytes\n", clip_label(*longest).c_str(),
                longest->wav.size(), longest->slot);
    std::printf("  sounds (bytes/slot):%s\n", sounds.c_str());
    std::printf("  spoken faster than %d words a minute to fit:%s\n", RATES[0],
                faster.empty() ? " none" : faster.c_str());
    std::printf("  speech %.1f LUFS (gain %.3f), sounds against it:%s\n", speech_lufs, gain, sound_levels.c_str());
    std::printf("  generated in %.2f s\n", seconds);
    return 0;
}
