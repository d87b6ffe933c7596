#pragma once
// The wires between models. A model is given the few it needs when the board is built
// (board.cpp); it never reaches another model through the whole board, and it never picks
// its own interrupt bit or pin: the board hands it its lines.
//  - interrupt requests go into the interrupt controller's inputs, each source on its line;
//  - the devices around the chip drive the chip's input pins and watch its output pins;
//  - a DMA request line goes from a peripheral to the DMA controller that serves it;
//  - audio frames go from the IIS interface to whatever listens to its serial output (the
//    codec, the transcript), and from the codec to whatever listens to the speaker.
#include <cstdint>
#include <functional>
#include <vector>

#include "core/clock.h"

namespace board {

// The inputs of the interrupt controller (bit numbers as in INTPND).
class interrupt_input_t {
public:
    virtual ~interrupt_input_t() = default;
    // Edge request: the source's pending bit is set.
    virtual void request(int bit) = 0;
    // A level source requests for as long as its line is held.
    virtual void set_level(int bit, bool active) = 0;
};

// One interrupt request line: an input of the interrupt controller and the source's bit
// there. A line left unconnected requests nothing.
struct irq_line_t {
    interrupt_input_t* input = nullptr;
    int bit = 0;

    void request() const {
        if (input) input->request(bit);
    }
    void set_level(bool active) const {
        if (input) input->set_level(bit, active);
    }
};

// One I/O port of the chip as the devices around it see it: they drive the levels of its
// input pins and watch its output pins.
class io_port_t {
public:
    using watcher_t = std::function<void(uint32_t old_pins, uint32_t new_pins)>;
    virtual ~io_port_t() = default;
    // The level the board drives on a pin (true = high).
    virtual void drive(int pin, bool high) = 0;
    virtual bool driven(int pin) const = 0;
    // The levels of the pins that are outputs; other pins read as 1.
    virtual uint32_t outputs() const = 0;
    // Called whenever the port's output pins may have changed, in the order watched.
    virtual void watch(watcher_t fn) = 0;
};

// One pin of a port, as a device is wired to it. A pin left unconnected drives nothing and
// reads high (the board's pull-up).
struct port_pin_t {
    io_port_t* port = nullptr;
    int pin = 0;

    // A device driving the pin, which the chip reads as an input.
    void drive(bool high) const {
        if (port) port->drive(pin, high);
    }
    bool driven() const { return port ? port->driven(pin) : true; }
    // A device listening to the pin as the chip drives it (high while it is not an output).
    bool level() const { return port ? (port->outputs() >> pin) & 1u : true; }
    // fn(high) each time the pin's output level changes.
    void watch(std::function<void(bool high)> fn) const {
        if (!port) return;
        const int p = pin;
        port->watch([p, fn = std::move(fn)](uint32_t old_pins, uint32_t new_pins) {
            if (((old_pins ^ new_pins) >> p) & 1u) fn((new_pins >> p) & 1u);
        });
    }
};

// A peripheral's DMA request lines, as the DMA controller sees them.
class dma_requester_t {
public:
    virtual ~dma_requester_t() = default;
    // Transmit: room for data from memory; receive: data for memory.
    virtual bool dma_tx_request() const = 0;
    virtual bool dma_rx_request() const = 0;
};

// The DMA controller's side of a request line: told when the line may have changed.
class dma_server_t {
public:
    virtual ~dma_server_t() = default;
    virtual void dma_request_changed() = 0;
};

// One stereo frame out of a serial audio link, at its board time. fed: it came from the
// transmit FIFO; otherwise the FIFO was short and the frame went out silent.
struct audio_frame_t {
    int16_t l, r;
    cycles_t time;
    cycles_t period;  // cycles per frame at the link's rate then
    bool fed;
};

class frame_sink_t {
public:
    virtual ~frame_sink_t() = default;
    virtual void frame(const audio_frame_t& f) = 0;
    // count silent, unfed frames of an idle link, period apart, the first at `first`.
    virtual void idle_frames(cycles_t first, uint64_t count, cycles_t period) = 0;
};

// Where frames come from, for a listener that must have every frame due so far before it
// answers (frames of an idle link are derived only when someone looks).
class frame_source_t {
public:
    virtual ~frame_source_t() = default;
    virtual void sync() = 0;
};

// One output feeding several listeners, in the order they were connected.
class frame_fanout_t : public frame_sink_t {
public:
    void connect(frame_sink_t* sink) { sinks_.push_back(sink); }
    void disconnect(frame_sink_t* sink) {
        for (size_t i = 0; i < sinks_.size(); ++i)
            if (sinks_[i] == sink) sinks_.erase(sinks_.begin() + static_cast<std::ptrdiff_t>(i--));
    }
    void frame(const audio_frame_t& f) override {
        for (frame_sink_t* s : sinks_) s->frame(f);
    }
    void idle_frames(cycles_t first, uint64_t count, cycles_t period) override {
        for (frame_sink_t* s : sinks_) s->idle_frames(first, count, period);
    }

private:
    std::vector<frame_sink_t*> sinks_;
};

}  // namespace board
