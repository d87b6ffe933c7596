// The push-buttons: in clock mode the left one speaks the time and the right one the date,
// in chronometer mode both only say that they work in clock mode.
#include "clock_fixture.h"

namespace {

using namespace clocktest;

const std::string PB_LINE = "  (INT) Se ha pulsado algún pushbutton...\n";

struct button_case_t {
    const char* name;
    std::string set;                    // DDMMYYhhmmss typed in the dialogue
    std::vector<std::string> time;      // after "son las "
    std::vector<std::string> date;      // after "es dia "
};
void PrintTo(const button_case_t& c, std::ostream* os) { *os << c.name; }


class Buttons : public ClockTest, public ::testing::WithParamInterface<button_case_t> {};

TEST_P(Buttons, LeftSpeaksTheTimeAndRightTheDate) {
    const button_case_t& c = GetParam();
    start_up();
    set_clock(c.set);

    mark_t m = mark();
    button(0);
    std::vector<std::string> want{"son las "};
    want.insert(want.end(), c.time.begin(), c.time.end());
    EXPECT_EQ(said_since(m), phrases(want));
    EXPECT_EQ(console_since(m).substr(0, PB_LINE.size()), PB_LINE);

    m = mark();
    button(1);
    want = {"es dia "};
    want.insert(want.end(), c.date.begin(), c.date.end());
    EXPECT_EQ(said_since(m), phrases(want));
    EXPECT_EQ(console_since(m).substr(0, PB_LINE.size()), PB_LINE);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Buttons,
    ::testing::Values(
        button_case_t{"At1015On25December", "251224101500", {"diez", " y cuarto", " de la manyana"},
                      {"veinticinco", " de ", "diciembre"}},
        // Menos veinte counts towards the next hour, and 13 is the afternoon.
        button_case_t{"At1240On28February", "280224124000", {" una", "menos veinte", " de la tarde"},
                      {"veintiocho", " de ", "febrero"}},
        // Quarter to midnight is quarter to twelve in the morning.
        button_case_t{"At2345On1January", "010124234500", {"doce", " menos cuarto", " de la manyana"},
                      {"1", " de ", "enero"}},
        // Day 00 and month 13 pass the dialogue and are answered with error words.
        button_case_t{"At0000OnDay0OfMonth13", "001324000000", {"doce", "en punto", " de la manyana"},
                      {"ERROR DIA", " de ", "error MES"}},
        button_case_t{"At1301On31October", "311024130100", {" una", " y un minuto", " de la tarde"},
                      {"treintaiuno", " de ", "octubre"}},
        // 41 is spoken forwards from the current hour.
        button_case_t{"At1141On15August", "150824114100", {"once", " y cuarentaiuno minutos", " de la manyana"},
                      {"quince", " de ", "agosto"}}),
    [](const ::testing::TestParamInfo<button_case_t>& i) { return std::string(i.param.name); });

// The expectations come from the speech engine's own segmenting: one spelled out by hand.
TEST(Phrases, AreTheClipsOfTheSpeechEngine) {
    EXPECT_EQ(phrases({"son las "}), "so n _60 la s _60");
    EXPECT_EQ(phrases({"son las ", " una"}), "so n _60 la s _120 u na");
    // A comma and a word gap (250 ms of silence) do not sound like a full stop (260 ms).
    EXPECT_NE(canonical({"r", "coma", "espacio", "pru"}), canonical({"r", "punto", "pru"}));
    EXPECT_EQ(phrases({"ERROR, prueba otra vez"}), "e Ro r _250 pru e ba _60 o tra _60 be z");
}

TEST_F(ClockTest, ButtonsInChronometerModeOnlyWorkInClockMode) {
    start_up();
    switch_mode();
    for (int which : {0, 1}) {
        const mark_t m = mark();
        button(which);
        EXPECT_EQ(said_since(m), phrases({"solo funciona en modo reloj"})) << "button " << which;
        EXPECT_EQ(console_since(m).substr(0, PB_LINE.size()), PB_LINE);
    }
}

TEST_F(ClockTest, BothButtonsHeldGiveTheTime) {
    start_up();
    set_clock("251224101500");
    const mark_t m = mark();
    s.press_button(1);
    s.press_button(0);
    ASSERT_TRUE(s.wait_quiet());
    EXPECT_EQ(said_since(m), phrases({"son las ", "diez", " y cuarto", " de la manyana"}));
}

}  // namespace
