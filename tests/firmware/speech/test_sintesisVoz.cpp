// The speech engine on its own: both rewriting phases, the segmenter, the syllables of a text
// (textoASilabas), and the clips that iis_textToSpeech hands to the audio driver (recorded by
// the double below).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/memory_map.h"
#include "iis.h"
#include "sintesisVoz.h"
#include "sintesisVoz_internal.h"

namespace {

// The syllable slots of the board's memory map: every clip the engine hands out must be one.
constexpr uintptr_t CLIPS_BASE = board::SYLLABLE_BASE;
constexpr uintptr_t CLIP_SLOT = board::SYLLABLE_SLOT_SIZE;

std::vector<const uint8*> clipsPlayed;

}  // namespace

// The audio driver, replaced: records the address of each clip it is asked to play.
void iis_playwawFile(const uint8* fileAddr)
{
    clipsPlayed.push_back(fileAddr);
}

namespace {

std::string monolitera(const std::string& text)
{
    std::vector<char> out(TXT_MAXLEN, '#');
    faseMonolitera(text.c_str(), out.data());
    return std::string(out.data());
}

std::string bilitera(const std::string& text)
{
    std::vector<char> out(TXT_MAXLEN, '#');
    faseBilitera(text.c_str(), out.data());
    return std::string(out.data());
}

// Speaks the text and turns the clip addresses played back into identifiers; every address
// must be the start of one of the syllable slots.
std::vector<int> spokenIds(const std::string& text)
{
    clipsPlayed.clear();
    iis_textToSpeech(text.c_str());
    std::vector<int> ids;
    for (const uint8* clip : clipsPlayed) {
        uintptr_t addr = reinterpret_cast<uintptr_t>(clip);
        EXPECT_GE(addr, CLIPS_BASE);
        EXPECT_EQ((addr - CLIPS_BASE) % CLIP_SLOT, 0u) << std::hex << addr;
        EXPECT_LT((addr - CLIPS_BASE) / CLIP_SLOT, board::SYLLABLE_SLOTS) << std::hex << addr;
        ids.push_back(static_cast<int>((addr - CLIPS_BASE) / CLIP_SLOT));
    }
    return ids;
}

// The syllables textoASilabas gives for the text. The record lives on the heap, filled with
// a pattern first, so that the sanitizer build sees a write past it and a count that was not
// set shows.
std::vector<int> syllableIds(const std::string& text)
{
    auto silabas = std::make_unique<silabas_t>();
    std::memset(silabas.get(), 0xA5, sizeof *silabas);
    textoASilabas(text.c_str(), silabas.get());
    EXPECT_LE(silabas->numSilabas, std::size(silabas->silaba));
    const size_t n = std::min<size_t>(silabas->numSilabas, std::size(silabas->silaba));
    return std::vector<int>(silabas->silaba, silabas->silaba + n);
}

const char* const VOWELS = "aeiou";
const char* const CONSONANTS = "bdfgjklmnNprRstxyzH";
const char* const CLUSTERS[12] = {"bl", "br", "fl", "fr", "gl", "gr", "kl", "kr", "pl", "pr", "tr", "dr"};

bool inAlphabet(int c)
{
    return c != 0 && (std::strchr(VOWELS, c) || std::strchr(CONSONANTS, c) || std::strchr(" ,.", c));
}

// ---------------------------------------------------------------------------------------------
// Phase one

// The character table, row by row as ranges of input bytes.
TEST(FaseMonolitera, MapsEveryByteThroughTheCharacterTable)
{
    constexpr char SAME = 1, LOWER = 2;
    struct Row {
        int lo, hi;
        char out;
    };
    const Row rows[] = {
        {0x01, 0x1F, '-'}, {0x20, 0x20, ' '}, {0x21, 0x2B, '-'}, {0x2C, 0x2C, ','}, {0x2D, 0x2D, '-'},
        {0x2E, 0x2E, '.'}, {0x2F, 0x2F, '-'}, {0x30, 0x39, SAME}, {0x3A, 0x3B, '.'}, {0x3C, 0x40, '-'},
        {0x41, 0x55, LOWER}, {0x56, 0x56, 'b'}, {0x57, 0x5A, LOWER}, {0x5B, 0x60, '-'}, {0x61, 0x75, SAME},
        {0x76, 0x76, 'b'}, {0x77, 0x7A, SAME}, {0x7B, 0xBF, '-'},
        {0xC0, 0xC5, 'a'}, {0xC6, 0xC7, '-'}, {0xC8, 0xCB, 'e'}, {0xCC, 0xCF, 'i'}, {0xD0, 0xD0, '-'},
        {0xD1, 0xD1, 'N'}, {0xD2, 0xD6, 'o'}, {0xD7, 0xD8, '-'}, {0xD9, 0xDC, 'u'}, {0xDD, 0xDF, '-'},
        {0xE0, 0xE5, 'a'}, {0xE6, 0xE7, '-'}, {0xE8, 0xEB, 'e'}, {0xEC, 0xEF, 'i'}, {0xF0, 0xF0, '-'},
        {0xF1, 0xF1, 'N'}, {0xF2, 0xF6, 'o'}, {0xF7, 0xF8, '-'}, {0xF9, 0xFC, 'u'}, {0xFD, 0xFF, '-'},
    };
    std::string expected(255, '?');
    for (const Row& row : rows)
        for (int c = row.lo; c <= row.hi; c++) {
            ASSERT_EQ(expected[c - 1], '?') << "rows overlap at " << c;
            expected[c - 1] = row.out == SAME ? char(c) : row.out == LOWER ? char(c + 0x20) : row.out;
        }
    ASSERT_EQ(expected.find('?'), std::string::npos) << "rows leave a gap";

    std::string allBytes;
    for (int c = 1; c <= 255; c++)
        allBytes += char(c);
    std::string got = monolitera(allBytes);
    ASSERT_EQ(got.size(), 255u);
    for (int c = 1; c <= 255; c++)
        EXPECT_EQ(got[c - 1], expected[c - 1]) << "byte 0x" << std::hex << c;
}

// ---------------------------------------------------------------------------------------------
// Both phases on whole texts

struct TextCase {
    const char* text;
    const char* simplified;
    const char* phonetic;
};

TEST(Fases, TextsThroughBothPhases)
{
    const TextCase cases[] = {
        // Texts of the clock.
        {"Has dado a cambiar hora", "has dado a cambiar hora", "as dado a kambiar ora"},
        {"ERROR, prueba otra vez", "error, prueba otra bez", "eRor, prueba otra bez"},
        {"Elije el sonido del crono de las teclas 4 al 7", "elije el sonido del crono de las teclas 4 al 7",
         "elije el sonido del krono de las teklas kuatro al siete"},
        {"con la ayuda del keypad introduzca una nueva fecha",
         "con la ayuda del keypad introduzca una nueba fecha",
         "kon la aiuda del keipad introduzka una nueba feHa"},
        {"Has elegido salir", "has elegido salir", "as elejido salir"},
        {"anyo", "anyo", "anio"},
        {"quince", "quince", "kinze"},
        {"dieciocho", "dieciocho", "diezioHo"},
        {"gracias", "gracias", "grazias"},
        {"", "", ""},
        // A space before 'r' is taken into a strong 'R'; a leading 'r' stays plain.
        {"Bienvenido al reloj", "bienbenido al reloj", "bienbenido alReloj"},
        {"reloj", "reloj", "reloj"},
        // Latin-1 letters and signs.
        {"ma\xF1" "ana", "maNana", "maNana"},
        {"D\xCD" "A", "dia", "dia"},
        {"ping\xFC" "ino", "pinguino", "pingino"},
        {"\xBF" "Qu\xE9 hora es?", "-que hora es-", "ke ora es"},
        {"\xA1" "Fran\xE7" "ois!", "-fran-ois-", "franois"},
        {"hora: 10; fin", "hora. 10. fin", "ora. unozero. fin"},
        // UTF-8 is mapped byte by byte: the i with acute is 0xC3 0xAD.
        {"d\xC3\xAD" "a", "da-a", "daa"},
    };
    for (const TextCase& c : cases) {
        std::string simplified = monolitera(c.text);
        EXPECT_EQ(simplified, c.simplified) << "text '" << c.text << "'";
        EXPECT_EQ(bilitera(simplified), c.phonetic) << "text '" << c.text << "'";
    }
}

// Phase two alone, rule by rule, on texts as phase one leaves them.
TEST(FaseBilitera, RewritingRules)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"y", "i"}, {"ya", "ia"}, {"ocho", "oHo"}, {"8", "oHo"}, {"12", "unodos"},
        {"0123456789", "zerounodostreskuatrozinkoseissieteoHonuebe"}, {"a1b", "aunob"},
        {"ca", "ka"}, {"co", "ko"}, {"cu", "ku"}, {"ce", "ze"}, {"ci", "zi"}, {"cha", "Ha"},
        {"cla", "kla"}, {"c", "k"}, {"accion", "akzion"},
        {"ga", "ga"}, {"ge", "je"}, {"gi", "ji"}, {"gue", "ge"}, {"gui", "gi"}, {"gua", "gua"},
        {"guo", "guo"}, {"gu", "gu"}, {"g", "g"},
        {"llabe", "yabe"}, {"l", "l"}, {"queso", "keso"}, {"iraq", "iraq"}, {"q", "q"},
        {"perro", "peRo"}, {"r", "r"}, {"a r", "aR"}, {"a rr", "aRr"},
        // The 'gu' written for a 'w' is not read again as the start of a gu rule.
        {"we", "gue"}, {"wi", "gui"}, {"w", "gu"},
        {"xkjzN", "xkjzN"}, {"-h-", ""}, {"hola", "ola"}, {"a,b.c ", "a,b.k "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bilitera(c.in), c.out) << "input '" << c.in << "'";
}

// ---------------------------------------------------------------------------------------------
// Segmenter

struct Segment {
    std::string text;
    int id;
    size_t length;
};

TEST(GetSyllableId, EverySoundOfTheInventory)
{
    std::vector<Segment> cases;
    for (int v = 0; v < 5; v++)
        cases.push_back({std::string(1, VOWELS[v]), v, 1});
    for (int c = 0; c < 19; c++) {
        cases.push_back({std::string(1, CONSONANTS[c]), 5 + c, 1});
        cases.push_back({std::string(1, CONSONANTS[c]) + " a", 5 + c, 1});
        for (int v = 0; v < 5; v++)
            cases.push_back({std::string(1, CONSONANTS[c]) + VOWELS[v] + "s", 24 + 5 * c + v, 2});
    }
    for (int k = 0; k < 12; k++)
        for (int v = 0; v < 5; v++)
            cases.push_back({std::string(CLUSTERS[k]) + VOWELS[v] + "n", 119 + 5 * k + v, 3});
    cases.push_back({" a", 179, 1});
    cases.push_back({",a", 180, 1});
    cases.push_back({".a", 181, 1});
    // Pairs that are not clusters: the consonant is spoken alone.
    for (int c = 0; c < 19; c++)
        for (const char* liquid : {"l", "r"}) {
            std::string pair = std::string(1, CONSONANTS[c]) + liquid;
            bool cluster = false;
            for (const char* known : CLUSTERS)
                cluster = cluster || pair == known;
            if (!cluster)
                cases.push_back({pair + "a", 5 + c, 1});
        }
    // A cluster with no vowel after it is two lone consonants.
    cases.push_back({"bl", 5, 1});
    cases.push_back({"tr.", 19, 1});

    for (const Segment& c : cases) {
        syllableId_t id = SILABA_NINGUNA;
        const char* next = getSyllableId(c.text.c_str(), &id);
        EXPECT_EQ(int(id), c.id) << "text '" << c.text << "'";
        EXPECT_EQ(next, c.text.c_str() + c.length) << "text '" << c.text << "'";
    }
}

TEST(GetSyllableId, LeavesTheIdentifierAloneOutsideTheAlphabet)
{
    for (int c = 1; c <= 255; c++) {
        if (inAlphabet(c))
            continue;
        const char text[3] = {char(c), 'a', '\0'};
        syllableId_t id = SILABA_NINGUNA;
        EXPECT_EQ(getSyllableId(text, &id), text + 1) << "byte 0x" << std::hex << c;
        EXPECT_EQ(id, SILABA_NINGUNA) << "byte 0x" << std::hex << c;
    }
    syllableId_t id = ba;
    EXPECT_EQ(getSyllableId("", &id), nullptr);
    EXPECT_EQ(id, ba);
}

// ---------------------------------------------------------------------------------------------
// textoASilabas and iis_textToSpeech: the syllables of a text, and the clips played for them

TEST(TextToSpeech, IdentifierSequences)
{
    const struct {
        const char* text;
        std::vector<int> ids;
    } cases[] = {
        // Texts of the clock.
        {"ERROR, prueba otra vez", {1, 87, 16, 180, 179, 168, 1, 24, 179, 3, 169, 179, 25, 22}},
        {"Has dado a cambiar hora", {0, 18, 179, 29, 32, 179, 0, 179, 49, 12, 26, 0, 16, 179, 3, 79}},
        {"quince", {51, 13, 110}},
        {"gracias", {144, 111, 0, 18}},
        {"dieciocho", {31, 1, 111, 3, 117}},
        {"es dia ", {1, 18, 179, 31, 0, 179}},
        {"son las ", {92, 13, 179, 54, 18, 179}},
        // Nothing to say.
        {"", {}},
        {"\xBF?\xA1!\"()", {}},
        // Edges of the segmenter.
        {"bl", {5, 11}},
        {"dr", {6, 16}},
        {"tra", {169}},
        {"dra", {174}},
        {"y", {2}},
        {"atlas", {0, 19, 54, 18}},
        {"bueno", {28, 1, 67}},
        {"a, b.", {0, 180, 179, 5, 181}},
        {"ma\xF1" "ana", {59, 69, 64}},
        // A 'q' without 'u' plays nothing, and the clip before it is not repeated.
        {"iraq", {2, 79}},
        {"qa", {0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(syllableIds(c.text), c.ids) << "text '" << c.text << "'";
        EXPECT_EQ(spokenIds(c.text), c.ids) << "text '" << c.text << "'";
    }
}

// A text is spoken whole or not at all: at the limit of either buffer it still plays, one
// character more and it plays nothing.
TEST(TextToSpeech, TextsAtTheLengthLimit)
{
    const std::string as1996(TXT_MAXLEN - 4, 'a');
    const struct {
        std::string text;
        size_t clips;  // 0: refused
        int last;
    } cases[] = {
        {std::string(TXT_MAXLEN - 1, 'a'), TXT_MAXLEN - 1, 0},
        {std::string(TXT_MAXLEN, 'a'), 0, 0},
        {std::string(TXT_MAXLEN + 500, 'a'), 0, 0},
        // Phonetic form of exactly TXT_MAXLEN - 1 characters, then one more.
        {as1996 + "8", TXT_MAXLEN - 4 + 2, 117},
        {as1996 + "a8", 0, 0},
        {as1996 + "aw", TXT_MAXLEN - 3 + 1, 43},
        {as1996 + "aaw", 0, 0},
        // Short text, long phonetic form.
        {std::string(TXT_MAXLEN - 1, '7'), 0, 0},
    };
    for (const auto& c : cases) {
        std::vector<int> ids = spokenIds(c.text);
        ASSERT_EQ(ids.size(), c.clips) << "text of " << c.text.size() << " characters";
        EXPECT_EQ(syllableIds(c.text), ids) << "text of " << c.text.size() << " characters";
        if (c.clips != 0) {
            EXPECT_EQ(ids.back(), c.last) << "text of " << c.text.size() << " characters";
        }
    }
}

// The phases never write outside a TXT_MAXLEN buffer nor read an unterminated text past
// TXT_MAXLEN bytes (the buffers live on the heap here, so the sanitizer build sees a stray
// access; the guard bytes show it in the plain build).
TEST(Fases, StayInsideTheirBuffers)
{
    constexpr size_t GUARD = 64;
    auto guarded = [] { return std::vector<char>(TXT_MAXLEN + GUARD, '#'); };
    auto guardIntact = [](const std::vector<char>& buf) {
        for (size_t k = TXT_MAXLEN; k < buf.size(); k++)
            if (buf[k] != '#')
                return false;
        return true;
    };

    std::vector<char> unterminated(TXT_MAXLEN, 'a');
    std::vector<char> out = guarded();
    faseMonolitera(unterminated.data(), out.data());
    EXPECT_STREQ(out.data(), "");
    EXPECT_TRUE(guardIntact(out));

    const std::string longest(TXT_MAXLEN - 1, 'B');
    out = guarded();
    faseMonolitera(longest.c_str(), out.data());
    EXPECT_EQ(std::string(out.data()), std::string(TXT_MAXLEN - 1, 'b'));
    EXPECT_TRUE(guardIntact(out));

    const std::string fits = std::string(TXT_MAXLEN - 4, 'a') + "8";
    out = guarded();
    faseBilitera(fits.c_str(), out.data());
    EXPECT_EQ(std::string(out.data()), std::string(TXT_MAXLEN - 4, 'a') + "oHo");
    EXPECT_TRUE(guardIntact(out));

    for (const std::string& in : {std::string(TXT_MAXLEN - 1, '7'), std::string(TXT_MAXLEN - 2, 'a') + "w",
                                  std::string(TXT_MAXLEN - 1, 'w'), std::string(TXT_MAXLEN - 3, 'a') + "4"}) {
        out = guarded();
        faseBilitera(in.c_str(), out.data());
        EXPECT_STREQ(out.data(), "") << "input of " << in.size() << " characters";
        EXPECT_TRUE(guardIntact(out)) << "input of " << in.size() << " characters";
    }
}

}  // namespace
