#ifndef REG_ACCESS_H
#define REG_ACCESS_H

// The register layer on the PC: the same firmware expressions (INTMSK &= ~BIT_TIMER0;)
// call the board model's bus, and the native host advances board time on every access.
#include <stdint.h>

#include "common_types.h"

uint32_t host_read32(uint32_t addr);
void host_write32(uint32_t addr, uint32_t value);
uint16_t host_read16(uint32_t addr);
void host_write16(uint32_t addr, uint16_t value);
uint8_t host_read8(uint32_t addr);
void host_write8(uint32_t addr, uint8_t value);

// A status the firmware spins on: while nothing can happen before they are over, the host
// grants the accesses the polling loop will make, in order, as steps: the reads of the held
// word, answered here with the value its model gave or said would come, and the writes into
// the FIFO the loop feeds, kept here with their values. As long as the firmware makes the
// next step's access, the register layer takes it; the host settles the steps taken (board
// time, the polling shortcut, the writes handed to the model) at the next call.
// The next step is host_step_at: a read of the word at host_step_read[host_step_at], answered
// host_step_value[host_step_at], or a write to host_step_write[host_step_at], its value kept
// there. A step's other address, and both past the last step, are 0xFFFFFFFF, which no 4-byte
// access makes (registers are word-aligned): the test of the address is the only one.
extern uint32_t host_step_read[], host_step_write[], host_step_value[], host_step_at;

template <typename T, T (*READ)(uint32_t), void (*WRITE)(uint32_t, T)>
struct host_reg_t {
    uint32_t addr;
    operator T() const {
        if (sizeof(T) == 4 && host_step_read[host_step_at] == addr) return static_cast<T>(host_step_value[host_step_at++]);
        return READ(addr);
    }
    host_reg_t& operator=(T v) {
        if (sizeof(T) == 4 && host_step_write[host_step_at] == addr)
            host_step_value[host_step_at++] = static_cast<uint32_t>(v);
        else
            WRITE(addr, v);
        return *this;
    }
    host_reg_t& operator=(const host_reg_t& o) { WRITE(addr, static_cast<T>(o)); return *this; }
    host_reg_t& operator|=(T v) { WRITE(addr, static_cast<T>(READ(addr) | v)); return *this; }
    host_reg_t& operator&=(T v) { WRITE(addr, static_cast<T>(READ(addr) & v)); return *this; }
    host_reg_t& operator^=(T v) { WRITE(addr, static_cast<T>(READ(addr) ^ v)); return *this; }
    host_reg_t& operator+=(T v) { WRITE(addr, static_cast<T>(READ(addr) + v)); return *this; }
    host_reg_t& operator-=(T v) { WRITE(addr, static_cast<T>(READ(addr) - v)); return *this; }
    host_reg_t& operator<<=(unsigned n) { WRITE(addr, static_cast<T>(READ(addr) << n)); return *this; }
    host_reg_t& operator>>=(unsigned n) { WRITE(addr, static_cast<T>(READ(addr) >> n)); return *this; }
};

typedef host_reg_t<uint32_t, host_read32, host_write32> host_reg32_t;
typedef host_reg_t<uint16_t, host_read16, host_write16> host_reg16_t;
typedef host_reg_t<uint8_t, host_read8, host_write8> host_reg8_t;

#define REG32(addr) (host_reg32_t{(uint32_t)(addr)})
#define REG16(addr) (host_reg16_t{(uint32_t)(addr)})
#define REG8(addr)  (host_reg8_t{(uint32_t)(addr)})

// A host function pointer does not fit a 32-bit RAM word: the native host keeps the
// vector slots in a table of its own, indexed by the slot's board address.
typedef void (*isr_t)(void);
isr_t& host_isr_slot(uint32_t addr);
#define ISR_SLOT(addr) (host_isr_slot((uint32_t)(addr)))

// The native host calls handlers between bus accesses: no entry or exit code is needed.
#define IRQ_HANDLER

// Each pass of a calibrated busy loop advances board time by a fixed cost. While nothing can
// happen the host grants passes that are only counted here, and it settles them at the next
// call.
void host_delay_pass(void);
extern uint32_t host_delay_credit;
#define DELAY_PASS() (host_delay_credit != 0 ? (void)--host_delay_credit : host_delay_pass())

// The end of a fatal handler: the native host stops the firmware here.
[[noreturn]] void host_halt(void);
#define HALT() host_halt()

uint32 cpsr_read(void);
void cpsr_write_control(uint32 v);

// Board RAM is mapped at its board address on the PC; a static array that a bus master
// reads is placed there by the native host instead of in the host's own data.
void* host_board_static(uint32_t bytes, const char* name);
#define BOARD_STATIC_ARRAY(type, name, count) \
    static type (&name)[count] = *reinterpret_cast<type(*)[count]>(host_board_static(sizeof(type) * (count), #name))

#define BOARD_ADDR(p) ((uint32)(uintptr_t)(p))

#endif
