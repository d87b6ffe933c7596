/*
 * Types a date into the simulated clock as key presses and checks the time the firmware then
 * writes to the real-time clock. The keys are all queued at once, and board time runs on in short
 * steps until a listener on the real-time clock has caught the write. The caught fields are
 * compared with the date asked for, then the presses and the speaker are given time to finish.
 * Setting to the PC's time goes the same way, with a date a little ahead.
 */
#include "run/set_clock.h"

#include <memory>

#include "run/timefmt.h"

namespace sim {

namespace {

constexpr int KEY_E = 14;
constexpr cycles_t POLL = board::ms_to_cycles(10);

// Appends key numbers, not characters: 7 gives the bytes 0 and 7. A zero byte is thus a valid key,
// so the string must be walked by its size, never as a C string.
void two_digits(std::string& keys, unsigned n) {
    keys += static_cast<char>(n / 10 % 10);
    keys += static_cast<char>(n % 10);
}

std::string fields_text(const board::rtc_model_t::fields_t& f) {
    rtc_date_t d;
    d.year = 2000 + f.year;
    d.mon = f.mon;
    d.mday = f.mday;
    d.hour = f.hour;
    d.min = f.min;
    d.sec = f.sec;
    return rtc_date_text(d);
}

}  // namespace

std::string set_clock_keys(const rtc_date_t& date) {
    std::string keys(1, static_cast<char>(KEY_E));
    for (unsigned n : {date.mday, date.mon, date.year % 100, date.hour, date.min, date.sec}) two_digits(keys, n);
    return keys;
}

bool set_clock_run(session_t& session, const rtc_date_t& date, std::string& error) {
    error.clear();
    board::rtc_model_t& rtc = session.board().rtc;
    // What the clock writes, as it writes it (the board keeps its listeners for good).
    struct written_t {
        bool armed = true, seen = false;
        board::rtc_model_t::fields_t fields{};
    };
    // Shared with the listener, which outlives this call; clearing armed afterwards makes it
    // ignore later writes.
    auto written = std::make_shared<written_t>();
    // The clock's own writes before the last digit (its start-up's) are not the setting.
    rtc.on_time_set([written, &rtc, &session] {
        // Key E and twelve digits queue 13 presses; a write counts once no more than the last is
        // left.
        if (!written->armed || written->seen || session.queued() > 1) return;
        written->seen = true;
        written->fields = rtc.time();
    });
    const cycles_t start = session.now();
    // Letting go at once makes each press a click: the queue itself still holds the key down until
    // it is read or given up on.
    for (char k : set_clock_keys(date)) session.queue_release(session.queue_press(k));
    auto over = [&] { return session.halted() || session.stopped() || session.now() >= session.time_limit(); };
    while (!written->seen && !over() && session.now() - start < SET_CLOCK_LIMIT)
        session.run_until(std::min(start + SET_CLOCK_LIMIT, session.now() + POLL));
    written->armed = false;
    const std::string what = "set clock " + rtc_date_text(date) + ": ";
    if (!written->seen) {
        if (over()) return false;
        error = what + "the clock did not write its time within " + time_text(SET_CLOCK_LIMIT) +
                " of key E (it sets its time in clock mode only)";
        return false;
    }
    // The fields were copied at the write, so the seconds must match exactly, however far the
    // clock has since run.
    const board::rtc_model_t::fields_t want = rtc_fields(date), got = written->fields;
    if (got.sec != want.sec || got.min != want.min || got.hour != want.hour || got.mday != want.mday ||
        got.mon != want.mon || got.year != want.year) {
        error = what + "the clock wrote " + fields_text(got);
        return false;
    }
    // The last press's release, and the clock's thanks.
    while (session.queued() && !over()) session.run_for(POLL);
    if (!session.wait_quiet() && !over()) {
        error = what + "the clock did not fall silent after the setting";
        return false;
    }
    return true;
}

bool set_clock_now(session_t& session, rtc_date_t& date, std::string& error) {
    error.clear();
    if (!session.wait_quiet(board::s_to_cycles(1))) {
        if (!(session.halted() || session.stopped() || session.now() >= session.time_limit()))
            error = "set clock now: the clock did not fall silent";
        return false;
    }
    // The PC's time is read after the wait, which takes time itself. At 10:00:00 the time typed is
    // 10:00:12.
    date = rtc_date_later(rtc_date_now(), static_cast<unsigned>(SET_CLOCK_TAKES / board::MCLK_HZ));
    return set_clock_run(session, date, error);
}

}  // namespace sim
