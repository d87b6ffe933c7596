#pragma once
// The UDA1341TS codec, listening to its L3 control bus at pin level: three pins of the chip
// (on the S3CEV40: mode PB4, clock PB5, data PA9). On each rising edge of the clock the codec takes the data line, least
// significant bit first; eight bits make a byte, an address byte while the mode line is low,
// a data byte while it is high. A mode change in the middle of a byte drops the bits so far.
// An address byte (device address 000101 in bits 7-2, the data type in bits 1-0: 00 DATA0,
// 01 DATA1, 10 STATUS) selects where the data bytes after it go; bytes for another device
// address are ignored.
//
// Kept state: status 0 (reset, system clock, data format, DC filter), status 1 (gains,
// polarities, double speed, ADC and DAC power), DATA0 volume, bass, treble, mode byte
// (de-emphasis, mute, mode) and the extended registers. The reset bit of status 0 puts every
// register back to its power-on value: volume 0 dB, not muted, both converters on.
//
// Audio: the frames of the IIS link come in, leave for the speaker after the DAC path's
// volume, mute and power, and go on to every listener connected to speaker().
//
// Not modelled: the ADC path's gains and the mixer (no input is recorded on this board), bass,
// treble and de-emphasis (the output is not filtered), the L3 read-back.
//
// Test-bench face: the decoded commands (one per data byte, also added as board events of
// kind "codec"), the raw bytes seen on the bus, and the state the audio output follows.
// Not modelled: bass, treble, de-emphasis and the extended registers (stored, not applied to
// the sound), the ADC path, the L3 bus timing (any edge spacing is accepted).
#include <cstdint>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/events.h"
#include "core/signals.h"

namespace board {

struct l3_byte_t {
    bool address;   // sent with the mode line low
    uint8_t value;
    bool operator==(const l3_byte_t& o) const { return address == o.address && value == o.value; }
};

// The chip's pins the L3 bus lines are wired to.
struct l3_pins_t {
    port_pin_t mode, clock, data;
};

class uda1341_model_t : public frame_sink_t {
public:
    uda1341_model_t(const l3_pins_t& l3, board_events_t& events, const board_clock_t& clock);
    // Where the frames come from: every frame due is taken in before a setting changes.
    void connect_source(frame_source_t* source) { source_ = source; }
    // What the speaker gets: connect listeners here.
    frame_fanout_t& speaker() { return speaker_; }

    void frames(const audio_frame_t* f, size_t n) override;
    void idle_frames(cycles_t first, uint64_t count, cycles_t period) override;
    uint64_t max_batch() const override { return speaker_.max_batch(); }
    void reset();

    // One line per command, "<type> 0xNN: <meaning>", e.g. "STATUS 0xA3: status 1, ADC on, DAC on".
    const std::vector<std::string>& commands() const { return commands_; }
    // Every byte received, address and data, in order (whatever device it was for).
    const std::vector<l3_byte_t>& l3_bytes() const { return bytes_; }

    // The volume-control field as the chip holds it: 0 loudest (0 dB) to 63 quietest.
    unsigned volume() const { return volume_; }
    bool muted() const { return (mode_byte_ & 0x4) != 0; }
    bool dac_on() const { return (status1_ & 0x1) != 0; }
    bool adc_on() const { return (status1_ & 0x2) != 0; }
    uint8_t status0() const { return status0_; }
    uint8_t status1() const { return status1_; }
    uint8_t extended(unsigned reg) const { return ext_[reg & 7]; }
    // DATA0's bass and treble byte and its mode byte (de-emphasis, mute, mode), bits 5..0.
    uint8_t bass_treble() const { return bass_treble_; }
    uint8_t mode_byte() const { return mode_byte_; }
    // Bits of partial bytes that a mode change cut off.
    uint64_t dropped_bits() const { return dropped_bits_; }

    // The playback gain of the DAC path, in 1/65536: 0 dB at volume 0 and 1, then 1 dB less
    // per step, silent from 62 on; 0 while muted or with the DAC off.
    uint32_t gain_q16() const;

private:
    void mode_changed();
    void clock_changed(bool high);
    void byte_received(uint8_t value, bool address);
    void data_byte(uint8_t value);
    void registers_reset();
    void command(uint8_t value, const std::string& meaning);

    l3_pins_t l3_;
    board_events_t& events_;
    const board_clock_t& clock_;
    frame_source_t* source_ = nullptr;
    frame_fanout_t speaker_;
    // L3 receiver
    unsigned bits_ = 0;
    uint8_t shift_ = 0;
    bool byte_mode_ = false;
    bool selected_ = false;
    unsigned type_ = 0;
    uint64_t dropped_bits_ = 0;
    // Registers
    uint8_t status0_ = 0, status1_ = 0;
    unsigned volume_ = 0;
    uint8_t bass_treble_ = 0, mode_byte_ = 0;
    uint8_t ext_[8] = {};
    unsigned ext_addr_ = 0;
    std::vector<std::string> commands_;
    std::vector<l3_byte_t> bytes_;
    uint32_t gains_[64];
    uint32_t gain_ = 0;  // gain_q16() as the settings stand: the sound's path reads it per frame
    static constexpr unsigned SCALE_CHUNK = 128;  // frames scaled at a time
};

}  // namespace board
