// The speech engine's text-to-clips path on any bytes: both phases stay inside their
// TXT_MAXLEN buffers and refuse a text that does not fit whole, the phonetic text holds only
// letters of the inventory and the three pauses, and the segmenter's clips, read one after
// another, spell the phonetic text, each taking the longest syllable there is; and
// textoASilabas, what the player plays, gives those same clips.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "sintesisVoz.h"
#include "sintesisVoz_internal.h"
#include "testbench/clipset.h"

namespace {

const char PHASE1[] = " ,.0123456789abcdefghijklmnopqrstuwxyzN-";
const char PHONETIC[] = " ,.aeioubdfgjklmnNprRstxyzHq";

bool in(const char* set, char c) { return c != '\0' && std::strchr(set, c) != nullptr; }
bool vowel(char c) { return in("aeiou", c); }

// How a clip sounds in the phonetic alphabet ("Do" is the clip of "do").
std::string spelling(unsigned id) {
    if (id == espacio) return " ";
    if (id == coma) return ",";
    if (id == punto) return ".";
    const std::string name = board::clipset_syllable_name(id);
    return name == "Do" ? "do" : name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The text ends at its first zero byte, as the firmware's strings do; nothing past the
    // buffer is readable, so a phase that read on would be caught.
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    const size_t len = std::strlen(text.data());

    std::vector<char> simple(TXT_MAXLEN, '\x55'), phonetic(TXT_MAXLEN, '\x55');
    faseMonolitera(text.data(), simple.data());
    const size_t slen = strnlen(simple.data(), TXT_MAXLEN);
    FUZZ_CHECK(slen < TXT_MAXLEN, "phase one left no terminator");
    FUZZ_CHECK(slen == (len < TXT_MAXLEN ? len : 0), "phase one: %zu characters from %zu", slen, len);
    for (size_t i = 0; i < slen; ++i) FUZZ_CHECK(in(PHASE1, simple[i]), "phase one wrote '%c'", simple[i]);

    faseBilitera(simple.data(), phonetic.data());
    const size_t plen = strnlen(phonetic.data(), TXT_MAXLEN);
    FUZZ_CHECK(plen < TXT_MAXLEN, "phase two left no terminator");
    for (size_t i = 0; i < plen; ++i) FUZZ_CHECK(in(PHONETIC, phonetic[i]), "phase two wrote '%c'", phonetic[i]);
    if (plen == 0 && slen > 0) {
        // Refused whole, or nothing to say: only silent characters ('-' and 'h') give nothing.
        bool silent = true;
        for (size_t i = 0; i < slen; ++i) silent = silent && (simple[i] == '-' || simple[i] == 'h');
        // A character grows to six at most ("4" is "kuatro"): a shorter text always fits.
        FUZZ_CHECK(silent || slen * 6 > TXT_MAXLEN - 1, "phase two dropped a text that fits");
    }

    std::string spoken, expected;
    std::vector<unsigned> ids;
    for (size_t i = 0; i < plen; ++i)
        if (phonetic[i] != 'q') expected += phonetic[i];  // 'q' without 'u' has no clip
    const char* tp = phonetic.data();
    for (size_t steps = 0;; ++steps) {
        FUZZ_CHECK(steps <= plen, "the segmenter does not end");
        syllableId_t id = SILABA_NINGUNA;
        const char* next = getSyllableId(tp, &id);
        if (next == nullptr) {
            FUZZ_CHECK(*tp == '\0', "stopped before the end");
            break;
        }
        const size_t step = static_cast<size_t>(next - tp);
        FUZZ_CHECK(step >= 1 && step <= 3, "a step of %zu", step);
        if (id == SILABA_NINGUNA) {
            FUZZ_CHECK(step == 1 && *tp == 'q', "'%c' gave no clip", *tp);
        } else {
            FUZZ_CHECK(id < NUM_SILABAS, "clip %u", id);
            const std::string s = spelling(id);
            FUZZ_CHECK(s.size() == step && std::string(tp, step) == s, "clip %s for '%.*s'", s.c_str(),
                       static_cast<int>(step), tp);
            // The longest syllable wins: a lone consonant is never followed by a vowel it
            // could have taken, nor by a consonant that would have made a cluster with it.
            if (step == 1 && !vowel(*tp) && in("bdfgjklmnNprRstxyzH", *tp)) {
                FUZZ_CHECK(!vowel(next[0]), "'%c' alone before a vowel", *tp);
                const bool cluster = (next[0] == 'l' && in("bfgkp", *tp)) || (next[0] == 'r' && in("bdfgkpt", *tp));
                FUZZ_CHECK(!(cluster && vowel(next[1])), "'%c%c%c' not one clip", tp[0], next[0], next[1]);
            }
            spoken += s;
            ids.push_back(id);
        }
        tp = next;
    }
    FUZZ_CHECK(spoken == expected, "the clips spell '%s', not '%s'", spoken.c_str(), expected.c_str());

    const auto silabas = std::make_unique<silabas_t>();
    textoASilabas(text.data(), silabas.get());
    FUZZ_CHECK(silabas->numSilabas == ids.size(), "textoASilabas gave %u syllables, the segmenter %zu",
               silabas->numSilabas, ids.size());
    for (size_t k = 0; k < ids.size(); ++k)
        FUZZ_CHECK(silabas->silaba[k] == ids[k], "syllable %zu: %u, the segmenter's %u", k, silabas->silaba[k], ids[k]);
    return 0;
}
