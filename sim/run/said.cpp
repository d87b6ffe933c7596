/*
 * Brings a text and a transcript of played clips into the same form, a list of sounds each marked
 * with whether a gap comes before it, so that one can be searched for in the other. The text gets
 * there through the speech engine itself, piece by piece around the chronometer sounds; the
 * transcript gets there from its clip names and the silences between them. Pause clips never
 * become units, they only set the gap mark. A separate speller turns either form back into
 * readable text.
 */
#include "run/said.h"

#include <memory>

#include "sintesisVoz.h"
#include "sintesisVoz_internal.h"
#include "testbench/clipset.h"

namespace sim {

using board::clipset_is_sound;
using board::transcript_entry_t;

namespace {

// Ordered from weakest to strongest, as speller_t::pause keeps the larger value.
enum pause_t { NO_PAUSE, SPACE, COMMA, STOP };

pause_t pause_of(const std::string& name) {
    if (name == "espacio") return SPACE;
    if (name == "coma") return COMMA;
    if (name == "punto") return STOP;
    return NO_PAUSE;
}

// A clip's name as the clock's texts would write it.
std::string spelling(const std::string& name) {
    // A name in angle brackets is a chronometer sound and must skip the letter swaps below, which
    // turn a clip name such as "Ho" into "cho".
    if (name.size() > 2 && name.front() == '<') return name;
    std::string out;
    for (char c : name) {
        switch (c) {
        case 'N': out += "\xC3\xB1"; break;  // ñ
        case 'H': out += "ch"; break;
        case 'R': out += "rr"; break;
        case 'D': out += 'd'; break;  // the clip "Do"
        default: out += c;
        }
    }
    return out;
}

// Spells a run of sounds and pauses: words joined, pauses as a space, ", " or ". ".
class speller_t {
public:
    // Neighbouring pauses merge into the strongest: a full stop followed by a space gives ". "
    // once.
    void pause(pause_t p) {
        if (p > pending_) pending_ = p;
    }
    void phrase_break() { phrase_ = true; }
    void sound(const std::string& name) {
        // The separator is written only when the next sound arrives, so pauses at the start or the
        // end leave no trace. A phrase break wins over any pending pause.
        if (!out_.empty()) {
            if (phrase_) out_ += " / ";
            else if (pending_ == STOP) out_ += ". ";
            else if (pending_ == COMMA) out_ += ", ";
            else if (pending_ == SPACE) out_ += ' ';
        }
        pending_ = NO_PAUSE;
        phrase_ = false;
        out_ += spelling(name);
    }
    // A sound that is a word of its own.
    void word(const std::string& name) {
        pause(SPACE);
        sound(name);
        pause(SPACE);
    }
    const std::string& text() const { return out_; }

private:
    std::string out_;
    pause_t pending_ = NO_PAUSE;
    bool phrase_ = false;
};

// UTF-8 to the Latin-1 bytes the engine reads; false for a character outside Latin-1.
bool latin1_of(const std::string& s, std::string& out, std::string& error) {
    out.clear();
    for (size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        // Lead bytes C2 and C3 cover U+0080 to U+00FF. For C3 B1 the low two bits give C0 and the
        // second byte 31, together F1, the Latin-1 ñ.
        if ((c == 0xC2 || c == 0xC3) && i + 1 < s.size() && (static_cast<unsigned char>(s[i + 1]) & 0xC0) == 0x80) {
            out += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3F));
            ++i;
            continue;
        }
        error = "the text has a character the speech engine cannot read (it reads Latin-1 letters; write as the "
                "clock's texts do, without accents, ny for \xC3\xB1)";
        return false;
    }
    return true;
}

// The engine's clips for a piece of text: syllable names, pauses as pause_t.
bool engine_clips(const std::string& text, std::vector<std::string>& names, std::string& error) {
    // Checked first, because the engine is handed the text without a length. The limit holds for
    // each piece, so a text split by a chronometer sound may be longer in all.
    if (text.size() >= TXT_MAXLEN) {
        error = "the text is too long for the speech engine (at most " + std::to_string(TXT_MAXLEN - 1) +
                " characters)";
        return false;
    }
    const auto silabas = std::make_unique<silabas_t>();
    textoASilabas(text.c_str(), silabas.get());
    for (uint32 n = 0; n < silabas->numSilabas; ++n) names.push_back(board::clipset_syllable_name(silabas->silaba[n]));
    return true;
}

}  // namespace

bool said_expected(const std::string& text, std::vector<said_unit_t>& units, std::string& error) {
    units.clear();
    std::string latin;
    if (!latin1_of(text, latin, error)) return false;
    bool gap = true;  // the text's first sound begins a word
    size_t i = 0;
    while (i < latin.size()) {
        // Each round takes the text up to the next '<' and the sound named there: "a<gato>b" takes
        // two rounds, "a" with the sound and then "b" alone.
        const size_t lt = latin.find('<', i);
        const std::string piece = latin.substr(i, lt == std::string::npos ? std::string::npos : lt - i);
        std::string sound;
        if (lt != std::string::npos) {
            const size_t gt = latin.find('>', lt);
            sound = gt == std::string::npos ? std::string() : latin.substr(lt + 1, gt - lt - 1);
            if (gt == std::string::npos || !clipset_is_sound(sound)) {
                error = "'<' names a chronometer sound: <silbato>, <camion>, <gato> or <estornudo>";
                return false;
            }
            i = gt + 1;
        } else {
            i = latin.size();
        }
        std::vector<std::string> names;
        if (!engine_clips(piece, names, error)) return false;
        for (const std::string& n : names) {
            if (pause_of(n) != NO_PAUSE) {
                gap = true;
                continue;
            }
            // The entry stays 0, as an expected unit has no place in a transcript; said_find reads
            // only the heard units' entries.
            units.push_back({n, gap, 0});
            gap = false;
        }
        if (!sound.empty()) {  // a word of its own
            units.push_back({"<" + sound + ">", true, 0});
            gap = true;
        }
    }
    if (units.empty()) {
        error = "the text makes no sound: the speech engine plays nothing for it";
        return false;
    }
    return true;
}

std::vector<said_unit_t> said_heard(const std::vector<transcript_entry_t>& entries, size_t from) {
    std::vector<said_unit_t> units;
    bool gap = true;
    cycles_t last_end = 0;
    for (size_t i = from; i < entries.size(); ++i) {
        const transcript_entry_t& e = entries[i];
        // Silence marks a gap just as a pause clip does. The first entry is left out, since
        // last_end holds no real time yet.
        if (i > from && e.time >= last_end + SAID_WORD_GAP) gap = true;
        last_end = e.end;
        if (pause_of(e.name) != NO_PAUSE) {
            gap = true;
            continue;
        }
        const bool sound = clipset_is_sound(e.name);
        // The index is kept so that said_find can tell where in the transcript a match ended.
        units.push_back({sound ? "<" + e.name + ">" : e.name, gap || sound, i});
        gap = sound;
    }
    return units;
}

// Tries each start in turn, so the earliest match wins. end becomes one past the match's last
// transcript entry, ready to serve as `from` for what follows; it is left alone when nothing
// matches.
bool said_find(const std::vector<said_unit_t>& heard, const std::vector<said_unit_t>& expected, size_t& end) {
    const size_t n = expected.size();
    if (n == 0 || heard.size() < n) return false;
    for (size_t p = 0; p + n <= heard.size(); ++p) {
        bool ok = true;
        for (size_t k = 0; ok && k < n; ++k) {
            ok = heard[p + k].name == expected[k].name;
            // An extra gap inside an expected word spoils the match, while a missing gap between
            // words is accepted. The first unit's gap is not compared, so a match may begin in the
            // middle of a heard word.
            if (ok && k > 0 && heard[p + k].gap_before && !expected[k].gap_before) ok = false;
        }
        if (ok) {
            end = heard[p + n - 1].entry + 1;
            return true;
        }
    }
    return false;
}

std::string said_spelled(const std::vector<transcript_entry_t>& entries, size_t from) {
    speller_t sp;
    for (size_t i = from; i < entries.size(); ++i) {
        const transcript_entry_t& e = entries[i];
        // The phrase gap is tested first, as a silence long enough for it should not count merely
        // as a space.
        if (i > from && e.time >= entries[i - 1].end + SAID_PHRASE_GAP) sp.phrase_break();
        else if (i > from && e.time >= entries[i - 1].end + SAID_WORD_GAP) sp.pause(SPACE);
        const pause_t p = pause_of(e.name);
        if (p != NO_PAUSE) sp.pause(p);
        else if (clipset_is_sound(e.name)) sp.word("<" + e.name + ">");
        else sp.sound(e.name);
    }
    return sp.text();
}

std::string said_spelled(const std::vector<said_unit_t>& units) {
    speller_t sp;
    for (const said_unit_t& u : units) {
        // Units keep only whether there was a gap, so commas and full stops come out as plain
        // spaces here.
        if (u.gap_before) sp.pause(SPACE);
        sp.sound(u.name);
    }
    return sp.text();
}

bool said_any(const std::vector<transcript_entry_t>& entries, size_t from) {
    // An empty range, or one holding only pause clips, counts as nothing said.
    for (size_t i = from; i < entries.size(); ++i)
        if (pause_of(entries[i].name) == NO_PAUSE) return true;
    return false;
}

std::vector<said_phrase_t> said_phrases(const std::vector<transcript_entry_t>& entries) {
    std::vector<said_phrase_t> out;
    size_t i = 0;
    while (i < entries.size()) {
        // j moves on to the phrase's last entry, while each silence stays shorter than
        // SAID_PHRASE_GAP; both i and j belong to the phrase.
        size_t j = i;
        while (j + 1 < entries.size() && entries[j + 1].time < entries[j].end + SAID_PHRASE_GAP) ++j;
        said_phrase_t p{entries[i].time, entries[j].end, i, j, std::string()};
        // said_spelled takes a start but no end, so it gets a copy that stops at j.
        const std::vector<transcript_entry_t> part(entries.begin() + static_cast<std::ptrdiff_t>(i),
                                                   entries.begin() + static_cast<std::ptrdiff_t>(j + 1));
        p.text = said_spelled(part, 0);
        if (said_any(part, 0)) out.push_back(std::move(p));  // pauses alone are no phrase
        i = j + 1;
    }
    return out;
}

}  // namespace sim
