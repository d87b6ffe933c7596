#pragma once
// Every phrase the clock says, as the application composes it (firmware/proyecto/proyecto.cpp:
// the time of day, the date, the chronometer's result, the fixed prompts), and the clips the
// firmware's own speech engine plays for it.
#include <cstdint>
#include <string>
#include <vector>

namespace speechq {

struct phrase_t {
    std::string kind;                 // "time", "date", "crono" or "prompt"
    std::vector<std::string> pieces;  // the texts handed to iis_textToSpeech, in order
    std::string text() const;         // the pieces, joined
};

// Each hour word and minute phrase of the time of day (one phrase a minute, the hours turning
// so that every hour word and both parts of the day are said), every day and month of the
// date, the chronometer's result in each of its forms, and every fixed prompt.
std::vector<phrase_t> clock_phrases();

// The phrases of `all` whose text is one of `texts`, in the order of `texts`; the texts that
// match none are added to `missing`.
std::vector<phrase_t> phrases_named(const std::vector<phrase_t>& all, const std::vector<std::string>& texts,
                                    std::string& missing);

// The clip identifiers the firmware plays for the phrase, piece by piece: the firmware's own
// textoASilabas.
std::vector<uint8_t> phrase_clips(const phrase_t& p);

// Identifiers of the three pause clips (word gap, comma, full stop), and of every spoken
// clip below them; whether a syllable holds a vowel. A clip's name is the clip set's
// (board::clipset_syllable_name).
constexpr uint8_t CLIP_ESPACIO = 179;
constexpr uint8_t CLIP_COMA = 180;
constexpr uint8_t CLIP_PUNTO = 181;
constexpr unsigned SYLLABLE_CLIPS = 182;
inline bool clip_is_pause(uint8_t id) { return id >= CLIP_ESPACIO; }
bool clip_has_vowel(uint8_t id);

// The phrase as Spanish text for espeak-ng to read whole: accents and the letter n with tilde
// put back where the clock's texts leave them out, compound numbers as words.
std::string spanish_text(const phrase_t& p);

}  // namespace speechq
