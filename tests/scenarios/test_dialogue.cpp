// The date-and-time setting dialogue (key E): the questions, the refused digits answered and
// asked again, and the clock running from the typed time once "gracias" has been said. (The
// push-buttons' phrases are a scenario file: buttons.scn.)
#include <regex>

#include "clock_fixture.h"

namespace {

using namespace clocktest;

const std::string ERR = "ERROR, prueba otra vez";
const std::string INTRO1 = "Has dado a cambiar hora";
const std::string INTRO2 = "con la ayuda del keypad introduzca una nueva fecha";

struct dialogue_case_t {
    const char* name;
    std::string keys;                  // after key E
    std::vector<std::string> said;     // everything spoken from key E on
    std::string date;                  // the date line afterwards
    std::string time;                  // the four digits afterwards
};
void PrintTo(const dialogue_case_t& c, std::ostream* os) { *os << c.name; }


class Dialogue : public ClockTest, public ::testing::WithParamInterface<dialogue_case_t> {};

TEST_P(Dialogue, SetsTheClockAfterGraciasAndRefusesWhatIsOutOfRange) {
    const dialogue_case_t& c = GetParam();
    start_up();
    const mark_t m = mark();
    set_clock(c.keys);
    EXPECT_EQ(said_since(m), phrases(c.said));
    // Every key was echoed once on the console.
    std::string echoes;
    for (char k : "E" + c.keys) echoes += std::string("  (Task 5) Tecla pulsada: ") + static_cast<char>(std::tolower(k)) + "\n";
    EXPECT_EQ(console_since(m).substr(0, echoes.size()), echoes);
    EXPECT_EQ(s.board().segs.shown(), c.keys.back());

    // From now on the screen shows the clock, redrawn every second.
    const mark_t running = mark();
    s.run_for(s_to_cycles(3));
    const auto f = screen();
    EXPECT_EQ(date_line(f), c.date);
    EXPECT_EQ(digits(f), c.time);
    const std::regex line("  \\(Task 3\\) Hora: (\\d+):(\\d+):(\\d+)\n");
    const std::string out = console_since(running);
    std::vector<int> seconds;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it) {
        EXPECT_EQ(std::stoi((*it)[1].str()) * 100 + std::stoi((*it)[2].str()), std::stoi(c.time)) << it->str();
        seconds.push_back(std::stoi((*it)[3].str()));
    }
    ASSERT_GE(seconds.size(), 2u) << out;
    for (size_t i = 1; i < seconds.size(); ++i) EXPECT_EQ(seconds[i], seconds[i - 1] + 1);
    EXPECT_EQ(bar(f), seconds.back() + 1);
    EXPECT_EQ(said_since(running), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Dialogue,
    ::testing::Values(
        dialogue_case_t{"TypedDateAndTime", "251224133045",
                        {INTRO1, INTRO2, "dia", "mes", "anyo", "hora", "minutos", "segundos", "gracias"},
                        "25/12/24", "1330"},
        // Day 3 then 5: the second digit is asked again; 1 then gives day 31.
        dialogue_case_t{"DayThreeThenFive", "3511224133045",
                        {INTRO1, INTRO2, "dia", ERR, "mes", "anyo", "hora", "minutos", "segundos", "gracias"},
                        "31/12/24", "1330"},
        dialogue_case_t{"MonthOneThenFour", "2514224133045",
                        {INTRO1, INTRO2, "dia", "mes", ERR, "anyo", "hora", "minutos", "segundos", "gracias"},
                        "25/12/24", "1330"},
        dialogue_case_t{"HourTwoThenSix", "2512242633045",
                        {INTRO1, INTRO2, "dia", "mes", "anyo", "hora", ERR, "minutos", "segundos", "gracias"},
                        "25/12/24", "2330"},
        // Letters are no digits, whichever digit is asked. F and C are also answered by the
        // chronometer and mode tasks; the key after C cancels the mode switch and is taken.
        dialogue_case_t{"KeysAToFAreRefused", "ABEFC251A224133045",
                        {INTRO1, INTRO2, "dia", ERR, ERR, ERR, "solo funciona en modo crono", ERR,
                         "Has decidido cambiar de modo si estas seguro pulsa ce", ERR,
                         "decidete mejor la proxima vez", "mes", ERR, "anyo", "hora", "minutos", "segundos",
                         "gracias"},
                        "25/12/24", "1330"},
        // Key D is answered by the sound task, which leaves a 0 for the dialogue to take.
        dialogue_case_t{"KeyDIsTakenAsZero", "D51224133045",
                        {INTRO1, INTRO2, "dia", "solo funciona en modo crono", "mes", "anyo", "hora", "minutos",
                         "segundos", "gracias"},
                        "5 /12/24", "1330"}),
    [](const ::testing::TestParamInfo<dialogue_case_t>& i) { return std::string(i.param.name); });

TEST_F(ClockTest, KeyEInChronometerModeAnswersOnceAndStartsNoDialogue) {
    start_up();
    switch_mode();
    const mark_t m = mark();
    key(0xE);
    s.run_for(s_to_cycles(3));
    EXPECT_EQ(said_since(m), phrases({"solo funciona en modo reloj"}));
    // No dialogue is waiting: digits are not taken, nothing is asked.
    const mark_t later = mark();
    type("25");
    EXPECT_EQ(said_since(later), "");
}

TEST_F(ClockTest, KeysOtherThanEDoNotStartTheDialogue) {
    start_up();
    const mark_t m = mark();
    type("1290AB");
    EXPECT_EQ(said_since(m), "");
    EXPECT_TRUE(blinks_for(3));
}

// The expectations come from the speech engine's own segmenting: one spelled out by hand.
TEST(Phrases, AreTheClipsOfTheSpeechEngine) {
    EXPECT_EQ(phrases({"son las "}), "so n _60 la s _60");
    EXPECT_EQ(phrases({"son las ", " una"}), "so n _60 la s _120 u na");
    // A comma and a word gap (250 ms of silence) do not sound like a full stop (260 ms).
    EXPECT_NE(canonical({"r", "coma", "espacio", "pru"}), canonical({"r", "punto", "pru"}));
    EXPECT_EQ(phrases({"ERROR, prueba otra vez"}), "e Ro r _250 pru e ba _60 o tra _60 be z");
}

}  // namespace
