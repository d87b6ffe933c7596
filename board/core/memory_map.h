#pragma once
// Where everything lies on the S3CEV40, written once for the board model, both hosts, the
// clip-set generator and loader, and the build: board RAM and what the monitor leaves in it,
// the S3C44B0X's register window and each modelled peripheral's registers, the 8-bit devices
// on the external bus. The firmware keeps its own headers and clip tables; tests/board/
// test_memory_map.cpp checks that they agree with this map.
//
// The build reads the lines "constexpr uint32_t NAME = 0x...;" of this file at configure
// time (board/core/memory_map.cmake): the linker script's load address and limit come from
// here. Keep those constants plain hexadecimal literals.
#include <cstddef>
#include <cstdint>

namespace board {

// ---- Board RAM: 8 MB of SDRAM, bank 6 ----
constexpr uint32_t RAM_BASE = 0x0C000000;
constexpr uint32_t RAM_SIZE = 0x00800000;

// Where main returns to: the monitor's area below the image, where the ARM host puts a branch
// to itself.
constexpr uint32_t MONITOR_RETURN_ADDR = 0x0C0FFF00;

// The board image: the monitor loads it at IMAGE_BASE and enters it there (main first). Code,
// data and zero-filled data end by IMAGE_LIMIT, where the preloaded clips begin.
constexpr uint32_t IMAGE_BASE = 0x0C100000;
constexpr uint32_t IMAGE_LIMIT = 0x0C120000;

// ---- The clip area: preloaded by the monitor before the firmware starts ----
// The four chronometer sounds first, then one fixed-size slot per syllable clip, in the order
// of the firmware's syllable identifiers. Every clip is a WAV file at its slot's address.
constexpr uint32_t CLIP_AREA_BASE = IMAGE_LIMIT;

struct clip_slot_t {
    const char* name;
    uint32_t base;
    uint32_t size;
};
// In the order of the firmware's chronometer sound numbers (silbato 0 ... estornudo 3).
constexpr size_t SOUND_SLOT_COUNT = 4;
constexpr clip_slot_t SOUND_SLOTS[SOUND_SLOT_COUNT] = {
    {"silbato", CLIP_AREA_BASE, 0x12000},
    {"camion", 0x0C132000, 0x26000},
    {"gato", 0x0C158000, 0x18000},
    {"estornudo", 0x0C170000, 0x90000},
};

constexpr uint32_t SYLLABLE_BASE = 0x0C200000;
constexpr uint32_t SYLLABLE_SLOT_SIZE = 0x8000;
constexpr unsigned SYLLABLE_SLOTS = 182;
constexpr uint32_t syllable_slot(unsigned id) { return SYLLABLE_BASE + SYLLABLE_SLOT_SIZE * id; }

constexpr uint32_t CLIP_AREA_END = syllable_slot(SYLLABLE_SLOTS);
constexpr uint32_t CLIP_AREA_SIZE = CLIP_AREA_END - CLIP_AREA_BASE;

// ---- The top of RAM, as the monitor leaves it ----
// Stacks, growing down: supervisor mode (main) and IRQ mode.
constexpr uint32_t SVC_STACK_TOP = 0x0C7FF000;
constexpr uint32_t IRQ_STACK_TOP = 0x0C7FFE00;
// The vector slots: one word per exception and interrupt source, holding the handler's
// address, up to the end of RAM (the firmware's pISR_* slots).
constexpr uint32_t VECTOR_SLOT_BASE = 0x0C7FFF00;
constexpr unsigned VECTOR_SLOTS = 64;

// ---- The S3C44B0X's special registers: a 4 MB window ----
constexpr uint32_t REGISTER_WINDOW_BASE = 0x01C00000;
constexpr uint32_t REGISTER_WINDOW_SIZE = 0x00400000;

// Each modelled peripheral's first register (its model's BASE).
constexpr uint32_t SYSCFG_BASE = REGISTER_WINDOW_BASE;  // cache and write buffer
constexpr uint32_t SBUSCON_BASE = 0x01C40000;           // bus priorities
constexpr uint32_t UART0_BASE = 0x01D00000;
constexpr uint32_t IIS_BASE = 0x01D18000;
constexpr uint32_t PORTS_BASE = 0x01D20000;
constexpr uint32_t WATCHDOG_BASE = 0x01D30000;
constexpr uint32_t TIMERS_BASE = 0x01D50000;
constexpr uint32_t RTC_BASE = 0x01D70040;  // RTCCON, the first RTC register
constexpr uint32_t POWER_BASE = 0x01D80000;
constexpr uint32_t INTC_BASE = 0x01E00000;
constexpr uint32_t LCD_BASE = 0x01F00000;
constexpr uint32_t BDMA_BASE = 0x01F80000;

// ---- 8-bit devices on the external bus (chip selects of the S3CEV40) ----
constexpr uint32_t SEGS_BASE = 0x02140000;  // the seven-segment latch, one byte
constexpr uint32_t SEGS_SIZE = 0x1;
constexpr uint32_t KEYPAD_BASE = 0x06000000;  // the keypad rows, selected by address bits 4..1
constexpr uint32_t KEYPAD_SIZE = 0x20;

// Every external device, for the hosts that map windows to the bus (the ARM host) and for the
// names in reports: one line per device. The name is the board header's.
struct ext_device_t {
    const char* name;
    uint32_t base;
    uint32_t size;
};
constexpr ext_device_t EXT_DEVICES[] = {
    {"SEGS", SEGS_BASE, SEGS_SIZE},
    {"KEYPAD_ADDR", KEYPAD_BASE, KEYPAD_SIZE},
};

// ---- What holds by construction ----
constexpr bool in_ram(uint32_t base, uint32_t size) {
    return base >= RAM_BASE && size <= RAM_SIZE && base - RAM_BASE <= RAM_SIZE - size;
}
static_assert(IMAGE_BASE > MONITOR_RETURN_ADDR && IMAGE_BASE < IMAGE_LIMIT, "the image lies above the monitor");
static_assert(SOUND_SLOTS[0].base == CLIP_AREA_BASE, "the sounds open the clip area");
static_assert(SOUND_SLOTS[1].base == SOUND_SLOTS[0].base + SOUND_SLOTS[0].size &&
                  SOUND_SLOTS[2].base == SOUND_SLOTS[1].base + SOUND_SLOTS[1].size &&
                  SOUND_SLOTS[3].base == SOUND_SLOTS[2].base + SOUND_SLOTS[2].size &&
                  SYLLABLE_BASE == SOUND_SLOTS[3].base + SOUND_SLOTS[3].size,
              "the sound slots follow one another up to the syllables");
static_assert(in_ram(CLIP_AREA_BASE, CLIP_AREA_SIZE) && CLIP_AREA_END <= SVC_STACK_TOP,
              "the clips lie in RAM, below the stacks");
static_assert(IRQ_STACK_TOP > SVC_STACK_TOP && VECTOR_SLOT_BASE > IRQ_STACK_TOP, "stacks below the slots");
static_assert(VECTOR_SLOT_BASE + 4 * VECTOR_SLOTS == RAM_BASE + RAM_SIZE, "the slots end the RAM");

}  // namespace board
