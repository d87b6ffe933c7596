// The audio sink: what the speaker gets after the codec, underruns, the WAV file and the
// transcript of clips recognised in the stream the IIS sent.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "board.h"

using namespace board;

namespace {

constexpr uint32_t IISCON = 0x01D18000, IISMOD = 0x01D18004, IISPSR = 0x01D18008, IISFCON = 0x01D1800C,
                   IISFIF = 0x01D18010;
constexpr uint32_t PCONA = 0x01D20000, PDATA = 0x01D20004, PCONB = 0x01D20008, PDATB = 0x01D2000C;
constexpr cycles_t FRAME = 2048;

uint32_t frame(int16_t l, int16_t r) {
    return static_cast<uint16_t>(l) | (static_cast<uint32_t>(static_cast<uint16_t>(r)) << 16);
}

// Frames that no other clip shares, from a seed.
std::vector<uint32_t> noise(uint32_t seed, size_t n) {
    std::vector<uint32_t> f(n);
    uint32_t x = seed * 2654435761u + 1;
    for (uint32_t& v : f) {
        x = x * 1664525u + 1013904223u;
        v = (x >> 8) | 0x00010001u;  // never silent
    }
    return f;
}

struct sink_fixture : ::testing::Test {
    board_t b;
    clipset_t set;
    uint32_t next_clip_addr = 0x0C400000;

    sink_fixture() {
        w(IISPSR, 0x77);
        w(IISMOD, 0x89);
        w(IISFCON, 0x200);
        w(IISCON, 0x03);
    }
    void w(uint32_t a, uint32_t v) { b.bus.write(a, v, 4); }
    uint32_t r(uint32_t a) { return b.bus.read(a, 4); }
    void at(cycles_t t) { b.clock.advance_to(t); }
    // As a polling driver: wait for room for a pair, push it.
    void play(const std::vector<uint32_t>& frames) {
        for (uint32_t f : frames) {
            while (((r(IISFCON) >> 4) & 0xF) > 6) at(b.iis.next_frame_time());
            w(IISFIF, f & 0xFFFF);
            w(IISFIF, f >> 16);
        }
    }
    // Plays out what is queued, then lets the interface run idle for d.
    void pause(cycles_t d) { at(b.clock.now() + 5 * FRAME + d); }

    std::vector<uint32_t> add_clip(unsigned id, const std::string& name, std::vector<uint32_t> frames) {
        const uint32_t addr = next_clip_addr;
        for (size_t i = 0; i < frames.size(); ++i) b.ram.write32(addr + 4 * static_cast<uint32_t>(i), frames[i]);
        next_clip_addr += 0x8000;
        const uint32_t bytes = static_cast<uint32_t>(4 * frames.size());
        set.clips.push_back({id, name, true, addr, 0x8000, bytes, 0, bytes});
        return frames;
    }

    std::vector<std::string> names() {
        std::vector<std::string> n;
        for (const transcript_entry_t& e : b.transcript.entries()) n.push_back(e.name);
        return n;
    }

    // A codec command, bit-banged on the L3 pins.
    void l3(uint8_t addr, uint8_t data) {
        w(PDATA, 0xFFFFFFFF);
        w(PCONA, 0xFE);
        w(PDATB, 0xFFFFFFFF);
        w(PCONB, 0x14F);
        auto send = [&](uint8_t byte, bool mode) {
            const uint32_t m = mode ? 0x10u : 0u;
            w(PDATB, m | 0x20);
            for (int i = 0; i < 8; ++i) {
                w(PDATB, m);
                w(PDATA, ((byte >> i) & 1u) << 9);
                w(PDATB, m | 0x20);
            }
            w(PDATB, 0x30);
        };
        send(addr, false);
        send(data, true);
    }
};

TEST_F(sink_fixture, EveryFrameAtItsTimeIdleOnesIncluded) {
    std::vector<cycles_t> times;
    b.audio.on_frame([&times](int16_t, int16_t, cycles_t t) { times.push_back(t); });
    const cycles_t t0 = b.clock.now();
    at(t0 + 3 * FRAME);
    play({frame(5, -5)});
    at(t0 + 6 * FRAME);
    b.sync();  // frames that only drain the FIFO, and idle ones, are derived when asked for
    ASSERT_EQ(times.size(), 6u);
    for (size_t i = 0; i < times.size(); ++i) EXPECT_EQ(times[i], t0 + (i + 1) * FRAME);
    EXPECT_EQ(b.audio.start_time(), t0 + FRAME);
    const std::vector<int16_t> want = {0, 0, 0, 0, 0, 0, 5, -5, 0, 0, 0, 0};
    EXPECT_EQ(b.audio.samples(), want);
    EXPECT_EQ(b.audio.last_sound_time(), t0 + 4 * FRAME);
}

TEST_F(sink_fixture, CodecVolumeMuteAndPowerApplyAtTheFrameTime) {
    play({frame(10000, -10000), frame(10000, -10000)});
    pause(0);
    l3(0x14, 0x15);  // -20 dB
    play({frame(10000, -10000)});
    pause(0);
    l3(0x14, 0x84);  // mute
    play({frame(10000, -10000)});
    pause(0);
    l3(0x14, 0x80);
    l3(0x16, 0xA2);  // DAC off
    play({frame(10000, -10000)});
    pause(0);
    std::vector<int16_t> loud;
    const std::vector<int16_t>& s = b.audio.samples();
    for (size_t i = 0; i < s.size(); i += 2)
        if (s[i] != 0) loud.push_back(s[i]);
    const std::vector<int16_t> want = {10000, 10000, 1000};
    EXPECT_EQ(loud, want);
    // What the IIS sent is kept before the codec.
    EXPECT_EQ(b.transcript.fed().size(), 5u);
}

TEST_F(sink_fixture, UnderrunIsADryFifoInsideAPlayback) {
    play(noise(1, 200));
    pause(0);
    EXPECT_EQ(b.audio.underruns(), 0u);  // the dry spell has not been followed by more sound
    pause(ms_to_cycles(10));
    play(noise(2, 200));                  // 10 ms stall, then the playback goes on
    pause(0);
    EXPECT_EQ(b.audio.underruns(), 1u);
    pause(ms_to_cycles(300));             // a pause between two phrases
    play(noise(3, 200));
    pause(ms_to_cycles(300));
    EXPECT_EQ(b.audio.underruns(), 1u);
}

TEST_F(sink_fixture, TranscriptOfClipsPlayedBackToBack) {
    const auto ka = add_clip(49, "ka", noise(10, 300));
    const auto so = add_clip(92, "so", noise(11, 250));
    const auto n = add_clip(13, "n", noise(12, 40));
    const auto espacio = add_clip(179, "espacio", std::vector<uint32_t>(60, 0));
    const auto coma = add_clip(180, "coma", std::vector<uint32_t>(200, 0));
    const auto tiny = add_clip(0, "a", noise(13, 3));  // shorter than the lookup key
    b.transcript.set_clipset(set);

    const cycles_t t0 = b.iis.next_frame_time();
    std::vector<std::vector<uint32_t>> seq = {so, n, espacio, ka, coma, ka, tiny, espacio, n};
    for (const auto& c : seq) play(c);
    pause(ms_to_cycles(100));

    const std::vector<std::string> want = {"so", "n", "espacio", "ka", "coma", "ka", "a", "espacio", "n"};
    EXPECT_EQ(names(), want);
    const std::vector<transcript_entry_t> t = b.transcript.entries();
    ASSERT_EQ(t.size(), want.size());
    cycles_t at_frame = t0;
    for (size_t i = 0; i < seq.size(); ++i) {
        EXPECT_EQ(t[i].time, at_frame) << i;
        at_frame += seq[i].size() * FRAME;
    }
    EXPECT_EQ(t[3].id, 49u);
    EXPECT_EQ(b.audio.underruns(), 0u);
}

TEST_F(sink_fixture, TranscriptSkipsForeignSoundAndCutClips) {
    const auto ka = add_clip(49, "ka", noise(10, 300));
    const auto so = add_clip(92, "so", noise(11, 250));
    b.transcript.set_clipset(set);

    play(noise(99, 123));                                          // not a clip
    play(ka);
    play(std::vector<uint32_t>(so.begin(), so.begin() + 200));    // cut short
    play(noise(98, 7));
    play(so);
    pause(ms_to_cycles(100));
    // The first half of a clip, a long pause, the second half: two playbacks, no clip.
    play(std::vector<uint32_t>(ka.begin(), ka.begin() + 150));
    pause(ms_to_cycles(100));
    play(std::vector<uint32_t>(ka.begin() + 150, ka.end()));
    pause(ms_to_cycles(100));
    const std::vector<std::string> want = {"ka", "so"};
    EXPECT_EQ(names(), want);
}

TEST_F(sink_fixture, LongestMatchWinsAndVolumeDoesNotHideClips) {
    const auto la = add_clip(54, "la", noise(20, 100));
    auto las = la;
    const auto s = noise(21, 50);
    las.insert(las.end(), s.begin(), s.end());
    add_clip(500, "la+s", las);  // a clip that begins with another
    add_clip(18, "s", s);
    b.transcript.set_clipset(set);

    l3(0x14, 0x3F);  // quietest: the speaker is silent, the transcript still hears
    play(las);
    play(la);
    play(la);
    pause(ms_to_cycles(100));
    const std::vector<std::string> want = {"la+s", "la", "la"};
    EXPECT_EQ(names(), want);
    EXPECT_EQ(b.audio.last_sound_time(), 0u);
}

TEST_F(sink_fixture, TranscriptIsProvisionalWhileALongerClipMayStillMatch) {
    add_clip(179, "espacio", std::vector<uint32_t>(60, 0));
    add_clip(180, "coma", std::vector<uint32_t>(200, 0));
    b.transcript.set_clipset(set);
    play(std::vector<uint32_t>(60, 0));
    at(b.clock.now() + 5 * FRAME);  // all out, and still inside the playback
    EXPECT_EQ(names(), std::vector<std::string>{"espacio"});
    play(std::vector<uint32_t>(140, 0));
    pause(ms_to_cycles(100));
    EXPECT_EQ(names(), std::vector<std::string>{"coma"});
}

TEST_F(sink_fixture, WavHoldsTheSamplesAtTheFrameRate) {
    play(noise(5, 500));
    pause(0);
    const std::string path = testing::TempDir() + "torivel_sink.wav";
    std::string error;
    ASSERT_TRUE(b.audio.write_wav(path, error)) << error;
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(info.samplerate, 31250);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    std::vector<int16_t> back(static_cast<size_t>(info.frames) * 2);
    EXPECT_EQ(sf_readf_short(f, back.data(), info.frames), info.frames);
    sf_close(f);
    EXPECT_EQ(back, b.audio.samples());
    std::remove(path.c_str());

    EXPECT_FALSE(b.audio.write_wav("/nonexistent-dir/x.wav", error));
    EXPECT_NE(error.find("/nonexistent-dir/x.wav"), std::string::npos) << error;
}

TEST_F(sink_fixture, ResetEmptiesTheRecordingButKeepsTheClipSet) {
    const auto ka = add_clip(49, "ka", noise(10, 300));
    b.transcript.set_clipset(set);
    play(ka);
    pause(0);
    b.reset();  // RAM cleared too: the sink keeps its own copy of the clips
    EXPECT_TRUE(b.audio.samples().empty());
    w(IISPSR, 0x77);
    w(IISMOD, 0x89);
    w(IISFCON, 0x200);
    w(IISCON, 0x03);
    play(ka);
    pause(ms_to_cycles(100));
    EXPECT_EQ(names(), std::vector<std::string>{"ka"});
}

}  // namespace
