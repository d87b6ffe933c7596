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
// grants further reads of the same word that are answered here, with the value its model
// gave (the last one, when host_held_tail is set, with the value its model said would come
// next), and it settles them (board time and the polling shortcut) at the next call.
extern uint32_t host_held_addr, host_held_value, host_held_credit, host_held_tail, host_held_next;
// And once the last of those reads has found room in a FIFO, the writes into it (the word at
// host_queued_addr) that the model said only fill it: the host grants them with the reads,
// they are queued here, the latest at host_queued_value[host_queued_credit], and the host
// hands them to the model, each at its board time, at the next call.
extern uint32_t host_queued_addr, host_queued_credit, host_queued_value[];

template <typename T, T (*READ)(uint32_t), void (*WRITE)(uint32_t, T)>
struct host_reg_t {
    uint32_t addr;
    operator T() const {
        if (sizeof(T) == 4 && host_held_credit != 0 && host_held_addr == addr)
            return static_cast<T>(--host_held_credit < host_held_tail ? host_held_next : host_held_value);
        return READ(addr);
    }
    host_reg_t& operator=(T v) {
        if (sizeof(T) == 4 && host_queued_credit != 0 && host_held_credit == 0 && host_queued_addr == addr)
            host_queued_value[--host_queued_credit] = static_cast<uint32_t>(v);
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
