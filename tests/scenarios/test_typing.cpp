// Presses made faster than the clock reads them, as a hand types in the window: every press
// queued at once, each reaches the firmware in turn, whether the clock is speaking or not.
#include "clock_fixture.h"

namespace {

using namespace clocktest;

class Typing : public ClockTest {
protected:
    // Each key a click, all of them before any board time passes.
    void click_all(const std::string& keys) {
        for (char c : keys) {
            const int k = c <= '9' ? c - '0' : c - 'A' + 10;
            s.queue_release(s.queue_press(k));
        }
    }
    // Until every queued press is over, then until the clock has finished speaking.
    void settle() {
        const cycles_t limit = s.now() + s_to_cycles(120);
        while (s.queued() && s.now() < limit && !s.halted()) s.run_for(ms_to_cycles(10));
        ASSERT_EQ(s.queued(), 0u) << "the presses were not all taken";
        ASSERT_TRUE(s.wait_quiet());
    }
    std::string echoes(const mark_t& m) const {
        std::string out;
        const std::string c = console_since(m);
        for (size_t at = c.find("(Task 5) Tecla pulsada: "); at != std::string::npos;
             at = c.find("(Task 5) Tecla pulsada: ", at + 1))
            out += c.substr(at + 24, c.find('\n', at) - at - 24) + " ";
        return out;
    }
};

TEST_F(Typing, EveryKeyClickedAtOnceIsEchoedInOrder) {
    start_up();
    const mark_t m = mark();
    click_all("123456");
    settle();
    EXPECT_EQ(echoes(m), "1 2 3 4 5 6 ");
    EXPECT_EQ(s.board().segs.shown(), '6');
}

// The twelve digits come while the clock asks for each field: the presses wait for it.
TEST_F(Typing, TheDateTypedAtOnceSetsTheClock) {
    start_up();
    const mark_t m = mark();
    click_all("E251224133045");
    settle();
    EXPECT_EQ(echoes(m), "e 2 5 1 2 2 4 1 3 3 0 4 5 ");
    EXPECT_EQ(said_since(m), phrases({"Has dado a cambiar hora", "con la ayuda del keypad introduzca una nueva fecha",
                                      "dia", "mes", "anyo", "hora", "minutos", "segundos", "gracias"}));
    s.run_for(s_to_cycles(2));
    const auto f = settled_screen();
    EXPECT_EQ(date_line(f), "25/12/24");
    EXPECT_EQ(digits(f), "1330");
}

// A key clicked during the welcome, before the tasks run, is held until the key task reads it.
TEST_F(Typing, AKeyClickedDuringTheWelcomeIsRead) {
    s.run_for(s_to_cycles(1));
    const mark_t m = mark();
    click_all("7");
    start_up();
    settle();
    EXPECT_EQ(echoes(m), "7 ");
}

}  // namespace
