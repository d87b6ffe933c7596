// What the clock said, in words: texts matched against the clips heard by the speech engine's
// own rules, word gaps from pauses and silences, the words spelled back, and the phrases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clock_expect.h"
#include "run/said.h"

namespace {

using namespace sim;
using board::ms_to_cycles;
using board::transcript_entry_t;

constexpr cycles_t CLIP = ms_to_cycles(100);
constexpr cycles_t PAUSE = ms_to_cycles(60);

bool is_pause(const std::string& n) { return n == "espacio" || n == "coma" || n == "punto"; }

// The clips the firmware plays for these texts, one call each, back to back from `start`;
// "<gato>" is a chronometer sound and "~Nms" a silence of N ms.
std::vector<transcript_entry_t> spoken(const std::vector<std::string>& texts, cycles_t start = ms_to_cycles(1000)) {
    std::vector<transcript_entry_t> out;
    cycles_t t = start;
    auto add = [&](const std::string& name) {
        const cycles_t len = is_pause(name) ? PAUSE : CLIP;
        out.push_back({t, 0, name, t + len});
        t += len;
    };
    for (const std::string& text : texts) {
        if (text.front() == '<') add(text.substr(1, text.size() - 2));
        else if (text.front() == '~') t += ms_to_cycles(std::stoul(text.substr(1)));
        else
            for (const std::string& n : clockexpect::clips_of(text)) add(n);
    }
    return out;
}

cycles_t end_of(const std::vector<transcript_entry_t>& e) { return e.back().end; }

// Whether TEXT is found in what was heard.
bool found(const std::vector<transcript_entry_t>& heard, const std::string& text, size_t from = 0) {
    std::vector<said_unit_t> expected;
    std::string err;
    EXPECT_TRUE(said_expected(text, expected, err)) << text << ": " << err;
    size_t end = 0;
    return said_find(said_heard(heard, from), expected, end);
}

TEST(Said, TextsAreFoundByTheirSoundsAndWordGaps) {
    const std::vector<std::string> time_1200 = {"son las ", "doce", "en punto", " de la manyana"};
    struct case_t {
        std::vector<std::string> heard;
        const char* text;
        bool found;
    } cases[] = {
        {time_1200, "son las doce en punto de la manyana", true},
        // The clock runs "doce" and "en punto" together: TEXT may or may not.
        {time_1200, "son las doceen punto de la manyana", true},
        // At TEXT's ends too: each of the clock's texts may be heard run into the next.
        {time_1200, "son las doce", true},
        {time_1200, "en punto", true},
        {{"con la ayuda del keypad introduzca una nueva fecha", "dia"}, "una nueva fecha", true},
        {time_1200, "punto de la", true},
        {time_1200, "de la tarde", false},
        {time_1200, "son las", true},
        // Spellings that sound alike: c and z, y and i, v and b, a silent h, c and k.
        {time_1200, "son las doze en punto de la maniana", true},
        {{"es dia ", "veinticinco", " de ", "diciembre"}, "es dia beinticinco de diziembre", true},
        {{"Has dado a cambiar hora"}, "as dado a kambiar ora", true},
        // Accented letters written in UTF-8 are read as the engine reads them, without the accent.
        {{"es dia ", "1", " de ", "enero"}, "es d\xC3\xAD" "a 1 de enero", true},
        // Spellings that do not: n with tilde is its own sound.
        {time_1200, "son las doce en punto de la ma\xC3\xB1" "ana", false},
        // Inside a word of TEXT, the heard word has no gap.
        {{"son las ", "diez"}, "son lasdiez", false},
        {{"dieciseis"}, "dieciseis", true},
        {{"dieciseis"}, "diecisiete", false},
        // A comma is a word gap like a space.
        {{"ERROR, prueba otra vez"}, "ERROR prueba otra vez", true},
        // A silence between two clips is a word gap too.
        {{"son", "~80", "las"}, "son las", true},
        {{"son", "~80", "las"}, "sonlas", false},
        // Chronometer sounds are words of their own.
        {{"<silbato>", "Has tardado ", " 5", " segundos"}, "<silbato> Has tardado 5 segundos", true},
        {{"<silbato>", "Has tardado "}, "<gato> Has tardado", false},
        {{"Has elegido este sonido", "<gato>"}, "Has elegido este sonido<gato>", true},
    };
    for (const case_t& c : cases) {
        std::string heard;
        for (const std::string& h : c.heard) heard += "[" + h + "]";
        EXPECT_EQ(found(spoken(c.heard), c.text), c.found) << "\"" << c.text << "\" in " << heard;
    }
}

// Looking from a mark: only what came after it, and the match's end is the next mark.
TEST(Said, AMarkHidesWhatCameBefore) {
    const std::vector<transcript_entry_t> heard = spoken({"gracias", "~600", "son las ", "diez"});
    EXPECT_TRUE(found(heard, "gracias"));
    std::vector<said_unit_t> expected;
    std::string err;
    ASSERT_TRUE(said_expected("gracias", expected, err)) << err;
    size_t mark = 0;
    ASSERT_TRUE(said_find(said_heard(heard, 0), expected, mark));
    EXPECT_EQ(heard[mark].name, "so");
    EXPECT_FALSE(found(heard, "gracias", mark));
    EXPECT_TRUE(found(heard, "son las diez", mark));
    EXPECT_TRUE(said_any(heard, mark));
    EXPECT_FALSE(said_any(spoken({"   "}), 0)) << "pauses alone say nothing";
}

TEST(Said, WordsAreSpelledFromTheirClips) {
    EXPECT_EQ(said_spelled(spoken({"son las ", "doce", "en punto", " de la manyana"}), 0),
              "son las dozeen punto de la maniana");
    EXPECT_EQ(said_spelled(spoken({"ERROR, prueba otra vez. Chao"}), 0), "error, prueba otra bez. chao");
    EXPECT_EQ(said_spelled(spoken({"<silbato>", "Has tardado ", " 5", " segundos"}), 0),
              "<silbato> as tardado zinko segundos");
    EXPECT_EQ(said_spelled(spoken({"bienvenido", "~700", "al reloj"}), 0), "bienbenido / alrreloj");
    EXPECT_EQ(said_spelled(spoken({"dia", "~80", "mes"}), 0), "dia mes") << "a silence between words";
    std::vector<said_unit_t> units;
    std::string err;
    ASSERT_TRUE(said_expected("ma\xC3\xB1" "ana a las ocho", units, err)) << err;
    EXPECT_EQ(said_spelled(units), "ma\xC3\xB1" "ana a las ocho");
    EXPECT_EQ(said_spelled(spoken({"the end"}), 2), "end") << "from an entry on: te, espacio, e n d";
}

TEST(Said, PhrasesAreTheClipsWithoutALongSilence) {
    const std::vector<transcript_entry_t> heard =
        spoken({"bienvenido", "~700", "al reloj", "~100", " y", "~300", " ", "~300", "gracias"});
    const std::vector<said_phrase_t> p = said_phrases(heard);
    ASSERT_EQ(p.size(), 3u) << "a silence under 250 ms stays inside a phrase; pauses alone are none";
    EXPECT_EQ(p[0].text, "bienbenido");
    EXPECT_EQ(p[0].start, heard.front().time);
    EXPECT_EQ(p[0].first, 0u);
    EXPECT_EQ(p[1].text, "alrreloj i");
    EXPECT_EQ(heard[p[1].first].name, "a");
    EXPECT_EQ(heard[p[1].last].name, "i");
    EXPECT_EQ(p[1].end, heard[p[1].last].end);
    EXPECT_EQ(p[2].text, "grazias");
    EXPECT_EQ(p[2].end, end_of(heard));
}

}  // namespace
