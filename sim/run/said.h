#pragma once
// What the clock said, in words: the clips of the transcript cut into words at the pauses,
// and a text turned into the clips the speech engine plays for it, by the engine's own
// textoASilabas (the firmware's code, which its player plays from), so that spellings that
// sound alike (v and b, c and z) match.
//
// Words: a pause clip (espacio, coma, punto) or a silence of SAID_WORD_GAP between two clips
// ends a word; a chronometer sound is a word of its own. Phrases: clips with less than
// SAID_PHRASE_GAP of silence between them.
//
// Spelling: a word is spelled by its clips' names joined, the engine's letters written back
// as the clock's texts write them where they cannot be mistaken: N as ñ, H as ch, R as rr.
// So "son las " + "doce" + "en punto" is spelled "son las doceen punto" ("c" before e and i
// is spelled z: "doze"), and a sound as "<gato>".
#include <string>
#include <vector>

#include "board.h"

namespace sim {

using board::cycles_t;

constexpr cycles_t SAID_WORD_GAP = board::ms_to_cycles(50);
constexpr cycles_t SAID_PHRASE_GAP = board::ms_to_cycles(250);

// One sound: a syllable clip's name ("so", "n") or a chronometer sound ("<gato>").
struct said_unit_t {
    std::string name;
    bool gap_before = false;  // a word begins here
    size_t entry = 0;         // heard: the transcript entry's index
};

// TEXT as the clock would say it, written as the clock's own strings are (plain ASCII, "ny"
// for ñ, no accents; UTF-8 accented letters are taken as the engine takes their Latin-1
// bytes). "<silbato>", "<camion>", "<gato>", "<estornudo>" name the chronometer sounds.
// False, with error, for a text that makes no sound or cannot be spoken.
bool said_expected(const std::string& text, std::vector<said_unit_t>& units, std::string& error);

// The sounds of entries[from...], with the word gaps heard between them.
std::vector<said_unit_t> said_heard(const std::vector<board::transcript_entry_t>& entries, size_t from);

// Finds `expected` in `heard`: its sounds one after another, with no word gap heard where
// TEXT has none. Where TEXT has a word gap (and at its two ends) the heard words may run on:
// the clock speaks each of its texts in one go, and "doce" then "en punto" are heard as the
// one word "doceen", "fecha" then "dia" as "fechadia". (So "seis" is found in "dieciseis":
// write whole phrases.) On success `end` is the index of the transcript entry after the match.
bool said_find(const std::vector<said_unit_t>& heard, const std::vector<said_unit_t>& expected, size_t& end);

// The sounds heard in entries[from...], spelled as words; phrases apart by " / ".
std::string said_spelled(const std::vector<board::transcript_entry_t>& entries, size_t from);
// The sounds of a text, spelled the same way.
std::string said_spelled(const std::vector<said_unit_t>& units);

// Whether any sound (not only pauses) was heard in entries[from...].
bool said_any(const std::vector<board::transcript_entry_t>& entries, size_t from);

struct said_phrase_t {
    cycles_t start, end;
    size_t first, last;  // entry indices, inclusive
    std::string text;    // spelled
};
std::vector<said_phrase_t> said_phrases(const std::vector<board::transcript_entry_t>& entries);

}  // namespace sim
