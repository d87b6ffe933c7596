#pragma once
// The S3C44B0X IIS interface: IISCON, IISMOD, IISPSR, IISFCON, IISFIF.
//
// The interface is the bus master towards the codec. While it runs it sends one stereo frame
// per frame period, MCLK / (prescaler A + 1) / (256 or 384 fs): 2048 cycles, 31250 frames a
// second, with IISPSR 0x77 and 256 fs. Each frame takes two entries of the 8-entry transmit
// FIFO, left then right; a frame that finds fewer than two waits on them and goes out as
// silence (a lone entry stays for its partner, so the channels never swap). In receive mode
// each frame pushes two entries into the 8-entry receive FIFO (the codec's ADC: silence unless
// the test bench gives an input). The DMA request lines tell bridge DMA when the transmit
// FIFO has room or the receive FIFO holds data.
//
// Board time: a frame event is scheduled only while something outside the interface can act
// at a frame (the DMA path, room in the receive path). Frames that only drain the FIFO (the
// firmware polls it) and frames of an idle interface are derived from elapsed time when the
// interface is next looked at, or when a listener asks for every frame due (sync). A read of
// IISFCON that finds the transmit FIFO full (or, with room in it, the receive FIFO short)
// tells the host it can skip to the next frame; with a FIFO that only drains, also what the
// read gives then (two entries fewer). Status reads and FIFO writes of a polled interface run
// the frames due on a lean loop (drain_frames). Frames reach the serial output in batches
// (up to BATCH_FRAMES, as many as its listeners allow: frame_sink_t::max_batch), so one
// frame costs no chain of calls; sync hands over what is held.
//
// Not modelled: the serial format bits (IIS or MSB-justified, word-clock polarity), slave mode
// (no clock comes from outside on this board, so a slave interface sends nothing).
#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>

#include "core/clock.h"
#include "core/device.h"
#include "core/memory_map.h"
#include "core/signals.h"

namespace board {

class iis_model_t : public device_t, public dma_requester_t, public frame_source_t {
public:
    static constexpr uint32_t BASE = IIS_BASE;
    static constexpr uint32_t SIZE = 0x14;
    static constexpr unsigned FIFO_DEPTH = 8;

    // Register offsets from BASE.
    enum : uint32_t { IISCON = 0x00, IISMOD = 0x04, IISPSR = 0x08, IISFCON = 0x0C, IISFIF = 0x10 };

    // IISCON bits
    static constexpr uint32_t CON_ENABLE = 1u << 0, CON_PRESCALER = 1u << 1, CON_RX_IDLE = 1u << 2,
                              CON_TX_IDLE = 1u << 3, CON_RX_DMA = 1u << 4, CON_TX_DMA = 1u << 5,
                              CON_RX_READY = 1u << 6, CON_TX_READY = 1u << 7, CON_RIGHT = 1u << 8;
    // IISMOD bits
    static constexpr uint32_t MOD_SLAVE = 1u << 8, MOD_RX = 1u << 6, MOD_TX = 1u << 7,
                              MOD_16BIT = 1u << 3, MOD_384FS = 1u << 2;
    // IISFCON bits
    static constexpr uint32_t FCON_TX_DMA = 1u << 11, FCON_RX_DMA = 1u << 10, FCON_TX_EN = 1u << 9,
                              FCON_RX_EN = 1u << 8;

    using input_fn_t = std::function<std::pair<int16_t, int16_t>(cycles_t time)>;

    explicit iis_model_t(board_clock_t& clock);
    // Frames held back for the serial output at most, when its listeners allow a batch.
    static constexpr unsigned BATCH_FRAMES = 128;

    // The serial output (every frame sent) and the DMA controller on the request lines.
    void connect(frame_sink_t* out, dma_server_t* dma) {
        flush();
        out_ = out;
        dma_ = dma;
    }
    const char* name() const override { return "iis"; }
    uint32_t read(uint32_t addr, unsigned size) override;
    void write(uint32_t addr, uint32_t value, unsigned size) override;
    void reset() override;
    // The registers as they stand at the current board time, the frames due so far counted
    // but not run: nothing is sent, no FIFO entry taken, no event moved.
    uint32_t peek(uint32_t addr, unsigned size) const override;

    // Brings the interface up to the current board time: every frame due so far has left
    // and reached the serial output.
    void sync() override;

    // Whether frames are being clocked out: started, master, some transfer mode.
    bool running() const;
    bool transmitting() const { return running() && (mod_ & MOD_TX); }
    bool receiving() const { return running() && (mod_ & MOD_RX); }
    // Cycles per frame at the current settings, and frames per second.
    cycles_t frame_period() const;
    double frame_rate() const { return static_cast<double>(MCLK_HZ) / static_cast<double>(frame_period()); }
    // Board time of the next frame (NEVER while stopped).
    cycles_t next_frame_time() const { return running() ? next_frame_ : NEVER; }

    unsigned tx_count() const { return static_cast<unsigned>(tx_.size()); }
    unsigned rx_count() const { return static_cast<unsigned>(rx_.size()); }

    // DMA request lines: transmit (room in the FIFO), receive (data in the FIFO).
    bool tx_dma_request() const;
    bool rx_dma_request() const;
    bool dma_tx_request() const override { return tx_dma_request(); }
    bool dma_rx_request() const override { return rx_dma_request(); }

    // The codec's ADC output heard by the receive side (silence unless set).
    void set_input(input_fn_t fn) { input_ = std::move(fn); }

    // Writes lost to a full (or disabled) transmit FIFO; received frames lost to a full
    // receive FIFO.
    uint64_t tx_overflows() const { return tx_overflows_; }
    uint64_t rx_overruns() const { return rx_overruns_; }

private:
    // Works out again what the settings decide for every frame (set_).
    void settings_changed();
    // Whether a frame is due by now (catch_up has work).
    bool frames_due(cycles_t now) const { return next_frame_ <= now && set_.running; }
    // The register dispatch; read and write take the polled path first.
    uint32_t read_register(uint32_t addr);
    void write_register(uint32_t addr, uint32_t value);
    // IISFCON as read now (the FIFOs' counts), telling the host when it can change.
    uint32_t fifo_status() const;
    // An entry written to IISFIF: into the transmit FIFO, or lost.
    void fifo_write(uint32_t value);
    void catch_up(cycles_t now);
    // Whether the frames due would only drain the transmit FIFO to the serial output: they
    // take their pairs, move no event (no frame has work of its own) and tell the DMA
    // controller nothing. Then a status read runs them on drain_frames, which leaves the
    // event and the request lines where they stand.
    bool frames_only_drain() const { return set_.taking && !frame_has_work() && !set_.dma && !told_tx_ && !told_rx_; }
    void drain_frames(cycles_t now);
    void do_frame(cycles_t t, cycles_t period);
    // A frame to the serial output, held back while its listeners allow.
    void send(const audio_frame_t& f) {
        if (held_count_ == 0) held_limit_ = std::min<uint64_t>(BATCH_FRAMES, out_->max_batch());
        held_[held_count_++] = f;
        if (held_count_ >= held_limit_) flush();
    }
    void flush();
    // Whether a frame must run as an event at its own time: the DMA path may refill the FIFO
    // at any frame, and a receive FIFO with room takes the codec's input.
    bool frame_has_work() const { return set_.refilled || (set_.filling && rx_.size() + 2 <= FIFO_DEPTH); }
    bool tx_dma_path() const;
    // The frame event where the state wants it. After every entry (a read, a write, sync, the
    // event) it stands there; an access that runs no frame and changes neither the settings
    // nor the receive count leaves it there without coming here.
    void reschedule() {
        if ((frame_has_work() ? next_frame_ : NEVER) != event_time_) move_event();
    }
    void move_event();
    void start_or_stop(bool was_running, cycles_t now);
    // Tells the DMA controller of its request lines, when one may be up or has just fallen.
    void request_dma() {
        if (set_.dma || told_tx_ || told_rx_) tell_dma();
    }
    void tell_dma();
    int16_t to_sample(uint16_t entry) const;
    // An entry as a sample: 16 bits, or 8 bits in its low byte.
    static int16_t sample_of(uint16_t entry, bool wide) {
        return wide ? static_cast<int16_t>(entry) : static_cast<int16_t>(static_cast<uint16_t>((entry & 0xFF) << 8));
    }

    board_clock_t& clock_;
    frame_sink_t* out_ = nullptr;
    dma_server_t* dma_ = nullptr;
    uint32_t con_ = 0, mod_ = 0, psr_ = 0, fcon_ = 0;
    // What IISCON, IISMOD, IISPSR and IISFCON decide for each frame, worked out when one of
    // them is written rather than at every frame and access.
    struct settings_t {
        bool running = false;   // running()
        bool sending = false;   // transmitting(): each frame goes to the serial output
        bool taking = false;    // and takes its two entries from the FIFO (not idle)
        bool refilled = false;  // and the DMA path refills the FIFO
        bool filling = false;   // each frame pushes two entries into the receive FIFO
        bool dma = false;       // a DMA request is enabled in IISCON
        cycles_t period = 256;  // frame_period()
    } set_;
    // An 8-entry FIFO as a ring: the interface's hot path, so no allocation and no deque.
    struct fifo_t {
        uint16_t entry[FIFO_DEPTH] = {};
        unsigned head = 0, count = 0;
        size_t size() const { return count; }
        bool empty() const { return count == 0; }
        void clear() { head = count = 0; }
        uint16_t operator[](unsigned i) const { return entry[(head + i) % FIFO_DEPTH]; }
        uint16_t front() const { return entry[head]; }
        void pop_front() { head = (head + 1) % FIFO_DEPTH; --count; }
        void push_back(uint16_t v) { entry[(head + count++) % FIFO_DEPTH] = v; }
    };
    fifo_t tx_, rx_;
    // Frames sent and not yet handed to the output, and how many its listeners allowed
    // when the first of them was held.
    audio_frame_t held_[BATCH_FRAMES];
    unsigned held_count_ = 0;
    uint64_t held_limit_ = 1;
    cycles_t next_frame_ = 0;
    event_id_t event_ = 0;
    cycles_t event_time_ = NEVER;
    uint64_t tx_overflows_ = 0, rx_overruns_ = 0;
    input_fn_t input_;
    bool in_dma_ = false;
    bool in_catch_up_ = false;
    bool told_tx_ = false, told_rx_ = false;  // the request lines as the DMA controller last heard
};

}  // namespace board
