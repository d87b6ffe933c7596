// The clock's phrases. The tables follow the application's (proyecto.cpp), which keeps
// them to itself; the clips come from the firmware's speech engine, linked in: its
// textoASilabas, which the player itself plays from.
#include "clock_phrases.h"

#include <cstring>
#include <memory>

#include "sintesisVoz.h"
#include "sintesisVoz_internal.h"

namespace speechq {

namespace {

// The word for n of the time and the date (2 to 9 as the digit itself).
std::string number_word(unsigned n) {
    // Index n - 10: 10 reads "diez" and 29 the last entry, "veintinueve".
    static const char* const TEENS[] = {"diez",      "once",       "doce",      "trece",     "catorce",
                                        "quince",    "dieciseis",  "diecisiete", "dieciocho", "diecinueve",
                                        "veinte",    "veintiuno",  "veintidos", "veintitres", "veinticuatro",
                                        "veinticinco", "veintiseis", "veintisiete", "veintiocho", "veintinueve"};
    // Indexed by the digit itself, so the empty entry for 0 keeps the others in place; it is not
    // spoken, as round tens return without it.
    static const char* const UNITS[] = {"", "uno", "dos", "tres", "cuatro", "cinco", "seis", "siete", "ocho", "nueve"};
    static const char* const TENS[] = {"treinta", "cuarenta", "cincuenta"};
    if (n >= 2 && n <= 9) return std::to_string(n);
    if (n >= 10 && n <= 29) return TEENS[n - 10];
    if (n >= 30 && n <= 59) {
        // The table starts at thirty, hence the 3 taken off: 47 gives index 1, "cuarenta", then
        // "i" and "siete", so "cuarentaisiete". spanish_text takes these compounds apart again.
        std::string t = TENS[n / 10 - 3];
        return n % 10 == 0 ? t : t + "i" + UNITS[n % 10];
    }
    // 0, 1 and anything from 60 up have no word here. Callers choose their own form of 1, since it
    // changes with what is counted, and keep 0 from being spoken.
    return "";
}

// Works on the 12-hour clock, so 0 and 12 are both "doce" and 13 is " una". The leading space of "
// una" follows another in "son las "; text() keeps both.
std::string hour_word(unsigned h) {
    switch (h % 12) {
    case 0: return "doce";
    case 1: return " una";
    case 10: return "diez";
    case 11: return "once";
    default: return std::to_string(h % 12);
    }
}

// 40, 45, 50 and 55 count back from the next hour, so time_phrase must move the hour on for
// exactly these values; the two lists have to change together.
std::string minute_phrase(unsigned m) {
    switch (m) {
    case 0: return "en punto";
    case 1: return " y un minuto";
    case 15: return " y cuarto";
    case 30: return " y media";
    case 40: return "menos veinte";
    case 45: return " menos cuarto";
    case 50: return " menos diez";
    case 55: return "menos cinco";
    default: return " y " + number_word(m) + " minutos";
    }
}

const char* const MONTHS[] = {"enero", "febrero", "marzo",      "abril",   "mayo",      "junio",
                              "julio", "agosto",  "septiembre", "octubre", "noviembre", "diciembre"};

phrase_t time_phrase(unsigned hour, unsigned min) {
    unsigned h = hour;
    // 10:45 becomes "once" with " menos cuarto". 23:45 wraps to hour 0, said as "doce".
    if (min == 40 || min == 45 || min == 50 || min == 55) h = hour == 23 ? 0 : hour + 1;
    // The part of the day comes from the hour as moved on, not the one passed in: 12:45 has h = 13
    // and is said as " una", " menos cuarto", " de la tarde".
    return {"time", {"son las ", hour_word(h), minute_phrase(min), h <= 12 ? " de la manyana" : " de la tarde"}};
}

// Month must be 1 to 12, as it indexes MONTHS without a check. Day 1 is given as a digit here
// because number_word returns an empty string for it.
phrase_t date_phrase(unsigned day, unsigned month) {
    return {"date", {"es dia ", day == 1 ? "1" : number_word(day), " de ", MONTHS[month - 1]}};
}

// The chronometer's count of one unit: number, unit, and " y" after hours and minutes.
void crono_count(phrase_t& p, unsigned n, const std::string& number, const char* one, const char* more, bool joined) {
    // A unit at zero adds no piece, so 2 h 0 min 30 s goes from " y" straight to " treinta".
    if (n == 0) return;
    p.pieces.push_back(number);
    p.pieces.push_back(n == 1 ? one : more);
    if (joined) p.pieces.push_back(" y");
}

phrase_t crono_phrase(unsigned h, unsigned m, unsigned s) {
    phrase_t p{"crono", {"Has tardado "}};
    // Minutes and seconds bring their own leading space, since they follow a piece such as " y"
    // that ends without one. "un" is the masculine form; hours take "una" below.
    auto elapsed = [](unsigned n) { return n == 1 ? std::string(" un") : " " + number_word(n); };
    crono_count(p, h, h == 1 ? "una" : number_word(h), " hora", " horas", true);
    crono_count(p, m, elapsed(m), " minuto", " minutos", true);
    crono_count(p, s, elapsed(s), " segundo", " segundos", false);
    return p;
}

const char* const PROMPTS[] = {
    "bienvenido",
    "al reloj torivel. Pulsa hora para que el reloj pueda empezar",
    "Has dado a cambiar hora",
    "con la ayuda del keypad introduzca una nueva fecha",
    "dia",
    "mes",
    "anyo",
    "hora",
    "minutos",
    "segundos",
    "ERROR, prueba otra vez",
    "gracias",
    "solo funciona en modo reloj",
    "solo funciona en modo crono",
    "Has decidido cambiar de modo si estas seguro pulsa ce",
    "Has decidido cambiar de modo",
    "decidete mejor la proxima vez",
    "Elije el sonido del crono de las teclas 4 al 7",
    "Has elegido salir",
    "Has elegido este sonido",
};

}  // namespace

std::string phrase_t::text() const {
    std::string t;
    // No separator is added, so "doce" and "en punto" join as "doceen punto". phrases_named
    // compares against this exact text, spacing included.
    for (const std::string& p : pieces) t += p;
    return t;
}

std::vector<phrase_t> clock_phrases() {
    std::vector<phrase_t> all;
    // Minute m at hour (m + 19) % 24: the 24 hours in the first 24 minutes, 10:15 among them.
    for (unsigned m = 0; m < 60; ++m) all.push_back(time_phrase((m + 19) % 24, m));
    // The month cycles with the day, so 31 phrases cover all twelve: day 12 is in "diciembre", day
    // 13 in "enero" again and day 31 in "julio".
    for (unsigned d = 1; d <= 31; ++d) all.push_back(date_phrase(d, (d - 1) % 12 + 1));
    // Rows are hours, minutes, seconds. They cover nothing elapsed, singular and plural units, and
    // a zero between two counts.
    const unsigned CRONO[][3] = {{0, 0, 0}, {0, 0, 1},  {0, 0, 45}, {0, 1, 0},  {0, 5, 30},
                                 {0, 59, 59}, {1, 1, 1}, {2, 0, 30}, {23, 54, 57}};
    for (const auto& c : CRONO) all.push_back(crono_phrase(c[0], c[1], c[2]));
    for (const char* p : PROMPTS) all.push_back({"prompt", {p}});
    return all;
}

std::vector<phrase_t> phrases_named(const std::vector<phrase_t>& all, const std::vector<std::string>& texts,
                                    std::string& missing) {
    std::vector<phrase_t> out;
    for (const std::string& t : texts) {
        // The size before the scan shows whether this text matched. Phrases sharing a text are all
        // taken, and a text listed twice is returned twice.
        size_t had = out.size();
        for (const phrase_t& p : all)
            if (p.text() == t) out.push_back(p);
        // Appended to what the caller already holds in missing, which is not cleared here.
        if (out.size() == had) missing += " \"" + t + "\"";
    }
    return out;
}

std::vector<uint8_t> phrase_clips(const phrase_t& p) {
    std::vector<uint8_t> ids;
    auto silabas = std::make_unique<silabas_t>();
    for (const std::string& piece : p.pieces) {
        // One call per piece, as joining first would hand the engine run-together words such as
        // "doceen". The buffer is reused, so its syllables are copied out before the next call.
        textoASilabas(piece.c_str(), silabas.get());
        ids.insert(ids.end(), silabas->silaba, silabas->silaba + silabas->numSilabas);
    }
    return ids;
}

// Two closed ranges of identifiers, which hold only while the enumerators keep their order;
// recheck both when clips are added or moved.
bool clip_has_vowel(uint8_t id) { return id <= u || (id >= ba && id <= dru); }

std::string spanish_text(const phrase_t& p) {
    // Written as the clock's texts leave them: without accents or the n with tilde.
    static const struct {
        const char* clock;
        const char* spanish;
    } WORDS[] = {
        {"manyana", "mañana"},       {"anyo", "año"},         {"dia", "día"},
        {"estas", "estás"},          {"proxima", "próxima"},  {"decidete", "decídete"},
        {"dieciseis", "dieciséis"},  {"veintidos", "veintidós"}, {"veintitres", "veintitrés"},
        {"veintiseis", "veintiséis"}, {"Elije", "Elige"},
    };
    // Must list the same words as the table in number_word, whose compounds are split below.
    static const char* const TENS[] = {"treinta", "cuarenta", "cincuenta"};
    std::string out;
    // The clock runs some pieces together ("doce" "en punto", "doce" "menos veinte"): words apart.
    std::string text;
    for (const std::string& piece : p.pieces) {
        // The empty checks come first because back() and front() are undefined on an empty string.
        if (!text.empty() && !piece.empty() && text.back() != ' ' && piece.front() != ' ') text += ' ';
        text += piece;
    }
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            // Runs of spaces shrink to one and leading ones vanish: "las " and " una" end as "las
            // una".
            if (!out.empty() && out.back() != ' ') out += ' ';
            ++i;
            continue;
        }
        size_t end = text.find(' ', i);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(i, end - i);
        i = end;
        // Only whole words are replaced, and punctuation counts as part of a word.
        for (const auto& w : WORDS) {
            if (word == w.clock) word = w.spanish;
        }
        for (const char* t : TENS) {  // "treintaiuno": "treinta y uno"
            size_t n = std::strlen(t);
            // For "treintaiuno" n is 7, word[7] is the "i" and the rest starts at 8. The size test
            // leaves plain "treinta" alone.
            if (word.size() > n + 1 && word.compare(0, n, t) == 0 && word[n] == 'i') {
                word = std::string(t) + " y " + word.substr(n + 1);
            }
        }
        // Before a noun, "uno" is "un": "treinta y un minutos", "veintiún minutos".
        auto ends = [&](const char* tail) { size_t n = std::strlen(tail); return out.size() >= n && out.compare(out.size() - n, n, tail) == 0; };
        // The space before this word is already in out, so the tails end with one. The last four
        // characters, "uno ", are swapped, leaving "veinti" in place.
        if (word == "minutos" && ends("veintiuno ")) out.replace(out.size() - 4, 4, "ún ");
        else if (word == "minutos" && ends(" uno ")) out.replace(out.size() - 4, 4, "un ");
        out += word;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

}  // namespace speechq
