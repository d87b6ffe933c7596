// The sound file streamed from the speaker: from board time 0, in the format its name asks
// for, the same samples whatever the format, and refused names and lengths.
#include <gtest/gtest.h>

#include <sndfile.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testbench/audio_file.h"

namespace {

using namespace board;

constexpr cycles_t FRAME = 2048;

std::vector<int16_t> read_back(const std::string& path, SF_INFO& info) {
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return {};
    std::vector<int16_t> s(static_cast<size_t>(info.frames) * 2);
    sf_readf_short(f, s.data(), info.frames);
    sf_close(f);
    return s;
}

class AudioFile : public ::testing::TestWithParam<std::pair<const char*, int>> {};

TEST_P(AudioFile, StartsAtBoardTimeZeroAndHoldsEveryFrameAtItsTime) {
    const std::string path = "/tmp/torivel-audio-file-" + std::to_string(getpid()) + GetParam().first;
    audio_file_t file;
    std::string error;
    ASSERT_TRUE(file.open(path, error)) << error;
    // The first frame at frame 10, three fed frames, an idle stretch, one more frame.
    file.frame({100, -100, 10 * FRAME, FRAME, true});
    file.frame({200, -200, 11 * FRAME, FRAME, true});
    file.frame({300, -300, 12 * FRAME, FRAME, true});
    file.idle_frames(13 * FRAME, 5, FRAME);
    file.frame({400, -400, 18 * FRAME, FRAME, true});
    ASSERT_TRUE(file.close(25 * FRAME, error)) << error;

    SF_INFO info{};
    const std::vector<int16_t> s = read_back(path, info);
    unlink(path.c_str());
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, GetParam().second);
    EXPECT_EQ(info.samplerate, 31250);
    ASSERT_EQ(info.frames, 25);  // padded with silence to the end of the run
    std::vector<int16_t> want(50, 0);
    for (int i = 0; i < 3; ++i) want[2 * (10 + i)] = static_cast<int16_t>(100 * (i + 1)), want[2 * (10 + i) + 1] = static_cast<int16_t>(-100 * (i + 1));
    want[36] = 400, want[37] = -400;
    EXPECT_EQ(s, want);
}

INSTANTIATE_TEST_SUITE_P(Formats, AudioFile,
                         ::testing::Values(std::make_pair(".wav", SF_FORMAT_WAV), std::make_pair(".w64", SF_FORMAT_W64),
                                           std::make_pair(".flac", SF_FORMAT_FLAC), std::make_pair(".RF64", SF_FORMAT_RF64)),
                         [](const auto& i) { return std::string(i.param.first + 1); });

TEST(AudioFileNames, UnknownFormatsAndRunsTooLongForAWavAreRefused) {
    std::string error;
    EXPECT_FALSE(audio_file_t::format_known("out.mp3", error));
    EXPECT_NE(error.find(".w64"), std::string::npos) << error;
    EXPECT_TRUE(audio_file_t::format_known("/dev/stdout", error));  // no extension: a WAV
    EXPECT_TRUE(audio_file_t::fits("day.wav", s_to_cycles(9 * 3600), error));
    EXPECT_FALSE(audio_file_t::fits("day.wav", s_to_cycles(10 * 3600), error));
    EXPECT_NE(error.find("too long for a WAV file"), std::string::npos) << error;
    EXPECT_TRUE(audio_file_t::fits("day.flac", s_to_cycles(30 * 86400), error));
    EXPECT_TRUE(audio_file_t::fits("day.wav", NEVER, error));  // open-ended: stops at the limit with an error
}

}  // namespace
