/*
 * Decodes L3 bytes from pin edges into codec registers, and scales audio by the gain those
 * registers give. Rising clock edges gather bits into a byte; an address byte selects the device
 * and the register group, and the data bytes after it change settings and are logged as commands.
 * Frames already due are pulled from the source before a setting changes, so a new volume or mute
 * does not reach back to earlier sound.
 */
#include "devices/uda1341_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace board {

namespace {
constexpr uint8_t DEVICE_ADDRESS = 0x05;
const char* const TYPE_NAMES[4] = {"DATA0", "DATA1", "STATUS", "TYPE3"};
}  // namespace

uda1341_model_t::uda1341_model_t(const l3_pins_t& l3, board_events_t& events, const board_clock_t& clock)
    : l3_(l3), events_(events), clock_(clock) {
    // Worked out once, so that no power is computed per frame. Step 21 is 20 dB down: 65536 *
    // 10^(-20/20) rounds to 6554.
    for (unsigned v = 0; v < 64; ++v) {
        if (v <= 1) gains_[v] = 65536;
        else if (v >= 62) gains_[v] = 0;
        else gains_[v] = static_cast<uint32_t>(std::lround(65536.0 * std::pow(10.0, -static_cast<double>(v - 1) / 20.0)));
    }
    // Mode first: when one write moves both lines, the mode change frames the bits so far
    // before the clock edge takes the next one.
    l3_.mode.watch([this](bool) { mode_changed(); });
    l3_.clock.watch([this](bool high) { clock_changed(high); });
    reset();
}

// Clears the receiver, the registers and both logs; the connected source and the speaker's
// listeners stay.
void uda1341_model_t::reset() {
    bits_ = 0;
    shift_ = 0;
    byte_mode_ = false;
    selected_ = false;
    type_ = 0;
    dropped_bits_ = 0;
    registers_reset();
    commands_.clear();
    bytes_.clear();
}

void uda1341_model_t::registers_reset() {
    status0_ = 0x20;   // 256 fs, IIS, DC filter off
    status1_ = 0x83;   // both converters on
    volume_ = 0;
    bass_treble_ = 0;
    mode_byte_ = 0;
    for (uint8_t& e : ext_) e = 0;
    ext_addr_ = 0;
}

uint32_t uda1341_model_t::gain_q16() const {
    if (muted() || !dac_on()) return 0;
    return gains_[volume_ & 63];
}

namespace {
// The sample is widened to 64 bits first: multiplied as 32 bits it would turn unsigned and spoil
// negative values. Adding 0x8000 rounds to nearest, so 3 at gain 32768 gives 2.
int16_t scale(int16_t v, uint32_t gain_q16) {
    const int64_t s = (static_cast<int64_t>(v) * gain_q16 + 0x8000) >> 16;
    return static_cast<int16_t>(std::clamp<int64_t>(s, INT16_MIN, INT16_MAX));
}
}  // namespace

void uda1341_model_t::frame(const audio_frame_t& f) {
    const uint32_t gain = gain_q16();
    speaker_.frame({scale(f.l, gain), scale(f.r, gain), f.time, f.period, f.fed});
}

void uda1341_model_t::idle_frames(cycles_t first, uint64_t count, cycles_t period) {
    // Silence stays silence at any gain, so the run is passed on whole.
    speaker_.idle_frames(first, count, period);
}

void uda1341_model_t::mode_changed() {
    // Between bytes a mode change costs nothing.
    if (bits_ == 0) return;
    // A stray clock edge (the lines coming out of reset) leaves a partial byte that the
    // next mode change frames away, as on the chip.
    dropped_bits_ += bits_;
    bits_ = 0;
    shift_ = 0;
}

void uda1341_model_t::clock_changed(bool high) {
    if (!high) return;  // bits are taken on rising edges
    const bool data = l3_.data.level();
    // The mode is sampled with the first bit and holds for the whole byte, since a change midway
    // empties the shift register.
    if (bits_ == 0) byte_mode_ = l3_.mode.level();
    shift_ = static_cast<uint8_t>(shift_ | (static_cast<uint8_t>(data) << bits_));
    if (++bits_ == 8) {
        const uint8_t v = shift_;
        // The receiver is emptied before the byte is handled, so the mode change that usually
        // follows finds no bits to drop.
        bits_ = 0;
        shift_ = 0;
        byte_received(v, !byte_mode_);
    }
}

void uda1341_model_t::byte_received(uint8_t value, bool address) {
    bytes_.push_back({address, value});
    if (address) {
        // 0x16 >> 2 is 0x05, this codec, and its low bits 2 select STATUS. The selection lasts
        // until the next address byte, so several data bytes may follow one address.
        selected_ = (value >> 2) == DEVICE_ADDRESS;
        type_ = value & 3u;
        return;
    }
    if (selected_) data_byte(value);
}

void uda1341_model_t::command(uint8_t value, const std::string& meaning) {
    char head[24];
    std::snprintf(head, sizeof head, "%s 0x%02X: ", TYPE_NAMES[type_], value);
    commands_.push_back(head + meaning);
    events_.add(clock_.now(), "codec", commands_.back());
}

void uda1341_model_t::data_byte(uint8_t v) {
    // Frames already due leave with the settings they were sent under.
    if (source_) source_->sync();
    char buf[120];
    if (type_ == 2) {  // STATUS
        if (!(v & 0x80)) {
            static const char* const clocks[4] = {"512 fs", "384 fs", "256 fs", "clock 11"};
            static const char* const formats[8] = {"IIS", "LSB-justified 16 bit", "LSB-justified 18 bit",
                                                   "LSB-justified 20 bit", "MSB-justified",
                                                   "MSB-justified in, LSB-justified 16 bit out",
                                                   "MSB-justified in, LSB-justified 18 bit out",
                                                   "MSB-justified in, LSB-justified 20 bit out"};
            // The registers are reset before this byte is stored, so the clock and format it
            // carries survive. The L3 selection is untouched, and further data bytes still reach
            // STATUS.
            if (v & 0x40) registers_reset();
            status0_ = static_cast<uint8_t>(v & 0x7F);
            std::snprintf(buf, sizeof buf, "status 0, %ssystem clock %s, %s, DC filter %s",
                          (v & 0x40) ? "reset, " : "", clocks[(v >> 4) & 3], formats[(v >> 1) & 7],
                          (v & 1) ? "on" : "off");
        } else {
            status1_ = v;
            std::snprintf(buf, sizeof buf, "status 1, output gain %s, input gain %s, %sADC %s, DAC %s",
                          (v & 0x40) ? "6 dB" : "0 dB", (v & 0x20) ? "6 dB" : "0 dB",
                          (v & 0x04) ? "double speed, " : "", (v & 2) ? "on" : "off", (v & 1) ? "on" : "off");
        }
    } else if (type_ == 0) {  // DATA0
        // The top two bits choose the register and the low six carry its value: 0x15 sets volume
        // 21, which is -20 dB.
        switch (v >> 6) {
        case 0:
            volume_ = v & 0x3F;
            if (volume_ <= 1) std::snprintf(buf, sizeof buf, "volume %u (0 dB)", volume_);
            else if (volume_ >= 62) std::snprintf(buf, sizeof buf, "volume %u (silent)", volume_);
            else std::snprintf(buf, sizeof buf, "volume %u (-%u dB)", volume_, volume_ - 1);
            break;
        case 1:
            bass_treble_ = v & 0x3F;
            std::snprintf(buf, sizeof buf, "bass boost %u, treble %u", (v >> 2) & 0xF, v & 3);
            break;
        case 2:
            mode_byte_ = v & 0x3F;
            std::snprintf(buf, sizeof buf, "mute %s, de-emphasis %u, mode %u", (v & 4) ? "on" : "off",
                          (v >> 3) & 3, v & 3);
            break;
        default:
            // Extended registers take two bytes: 0xC2 picks register 2, then 0xE5 stores 0x05 in
            // it. The address is kept, so later writes go to the same register until it changes.
            if ((v & 0xE0) == 0xC0) {
                ext_addr_ = v & 7u;
                std::snprintf(buf, sizeof buf, "extended address %u", ext_addr_);
            } else {
                ext_[ext_addr_] = static_cast<uint8_t>(v & 0x1F);
                std::snprintf(buf, sizeof buf, "extended register %u = 0x%02X", ext_addr_, v & 0x1F);
            }
            break;
        }
    } else {
        // DATA1 and type 3 bytes change no register, but are still logged as commands.
        std::snprintf(buf, sizeof buf, "ignored");
    }
    command(v, buf);
}

}  // namespace board
