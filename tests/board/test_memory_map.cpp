// The firmware's own numbers against the board's memory map: its register and board headers
// (checked as the compiler sees them), and the clip addresses its speech engine and its
// chronometer play from (checked by what the board hears from each slot of the map), and the
// clip set's syllable names against the firmware's segmenter.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../firmware/audio_test_support.h"
#include "core/memory_map.h"
#include "testbench/clipset.h"

#include "iis.h"
#include "keypad.h"
#include "proyecto.h"
#include "s3c44b0x.h"
#include "s3cev40.h"
#include "sintesisVoz.h"
#include "sintesisVoz_internal.h"
#include "uart.h"

// ---- the headers: each register block's first register, the board's windows ----
static_assert(SYSCFG.addr == board::SYSCFG_BASE);
static_assert(SBUSCON.addr == board::SBUSCON_BASE);
static_assert(ULCON0.addr == board::UART0_BASE);
static_assert(IISCON.addr == board::IIS_BASE);
static_assert(PCONA.addr == board::PORTS_BASE);
static_assert(WTCON.addr == board::WATCHDOG_BASE);
static_assert(TCFG0.addr == board::TIMERS_BASE);
static_assert(RTCCON.addr == board::RTC_BASE);
static_assert(PLLCON.addr == board::POWER_BASE);
static_assert(INTCON.addr == board::INTC_BASE);
static_assert(LCDCON1.addr == board::LCD_BASE);
static_assert(BDCON0.addr == board::BDMA_BASE);
static_assert(ISR_STARTADDRESS == board::VECTOR_SLOT_BASE);

static_assert(DEVICES_START == board::REGISTER_WINDOW_BASE);
static_assert(RAM_START_ADDRESS == board::RAM_BASE);
static_assert(RAM_END_ADDRESS == board::RAM_BASE + board::RAM_SIZE - 1);
static_assert(SEGS.addr == board::SEGS_BASE);
static_assert(KEYPAD_ADDR == board::KEYPAD_BASE);

// ---- the clip set's shape ----
static_assert(NUM_SILABAS == board::SYLLABLE_SLOTS);
static_assert(estornudo + 1 == board::SOUND_SLOT_COUNT);

namespace {

using namespace audio_test;

constexpr unsigned SLOTS = board::SYLLABLE_SLOTS + board::SOUND_SLOT_COUNT;
constexpr uint16_t FIRST_FRAME = 0x5A5A;  // right channel of a clip's first frame

// Every clip slot of the map holds a clip of two frames that says which slot it is (syllable
// ids, then SYLLABLE_SLOTS + sound number); what the firmware plays tells where it read.
struct firmware_clip_slots : ::testing::Test, bench_t {
    void SetUp() override {
        for (unsigned n = 0; n < SLOTS; ++n) {
            const uint32_t addr = n < board::SYLLABLE_SLOTS ? board::syllable_slot(n)
                                                              : board::SOUND_SLOTS[n - board::SYLLABLE_SLOTS].base;
            const uint16_t tag = static_cast<uint16_t>(n + 1);
            put(addr, wav_bytes({tag | uint32_t{FIRST_FRAME} << 16, tag}));
        }
        iis_init(IIS_POLLING);
    }
    // The slots heard since the last call, in order.
    std::vector<unsigned> heard() {
        drain();
        std::vector<unsigned> slots;
        const std::vector<uint32_t>& fed = b.transcript.fed();
        for (; seen_ < fed.size(); ++seen_)
            if ((fed[seen_] >> 16) == FIRST_FRAME) slots.push_back((fed[seen_] & 0xFFFF) - 1);
        return slots;
    }
    size_t seen_ = 0;
};

TEST_F(firmware_clip_slots, the_speech_engine_plays_each_syllable_from_its_slot) {
    // "punto" is the last syllable, in the last slot.
    iis_textToSpeech("son las una.");
    std::vector<std::string> names;
    for (unsigned n : heard())
        names.push_back(n < board::SYLLABLE_SLOTS ? board::clipset_syllable_name(n) : "slot " + std::to_string(n));
    EXPECT_EQ(names, (std::vector<std::string>{"so", "n", "espacio", "la", "s", "espacio", "u", "na", "punto"}));
    EXPECT_EQ(board::clipset_syllable_name(board::SYLLABLE_SLOTS - 1), "punto");
}

TEST_F(firmware_clip_slots, the_chronometer_plays_each_sound_from_its_slot) {
    uart0_init();  // the task greets on the console first
    for (unsigned sound = 0; sound < board::SOUND_SLOT_COUNT; ++sound) {
        SCOPED_TRACE(board::SOUND_SLOTS[sound].name);
        uint32 state = 0, period = 0;
        Task8(&state, &period);  // started, waiting for key F
        modo_crono = 1;
        id = static_cast<extra>(sound);
        scancode = KEYPAD_KEYF;
        flagTask8 = 1;
        Task8(&state, &period);  // the chronometer starts with its sound
        EXPECT_EQ(heard(), (std::vector<unsigned>{board::SYLLABLE_SLOTS + sound}));
    }
}

// The clip set names each syllable by the letters the firmware's segmenter reads for it, as
// its enumerator does: the one table of names that the manifest, the transcript and the
// benchmark's labels share. (The syllable 'do' is the enumerator Do: do is a keyword.)
TEST(syllable_names, are_the_letters_the_segmenter_reads_for_each_identifier) {
    for (unsigned id = 0; id < NUM_SILABAS; ++id) {
        const std::string name = board::clipset_syllable_name(id);
        const std::string letters = id == Do ? "do" : id == espacio ? " " : id == coma ? "," : id == punto ? "." : name;
        syllableId_t got = SILABA_NINGUNA;
        const char* end = getSyllableId(letters.c_str(), &got);
        EXPECT_EQ(got, id) << "name '" << name << "'";
        EXPECT_EQ(end, letters.c_str() + letters.size()) << "name '" << name << "'";
    }
}

}  // namespace
