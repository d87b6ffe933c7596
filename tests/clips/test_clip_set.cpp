// The clip set the build generated: it loads, every clip fits and has the board's format, the
// joins are clean, the pauses are silence, one gain serves the whole set, and the generator
// makes the same bytes every time it runs.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "core/bytes.h"
#include "testbench/clipset.h"

namespace {

using namespace board;
namespace fs = std::filesystem;

const std::string SET_DIR = TORIVEL_CLIPS_DIR;

// The clip's address is a board address, made an image offset by taking off CLIPSET_BASE. Frames
// are 4 bytes with the two channels interleaved. The frame is not range-checked, so callers stay
// below data_bytes / 4.
int16_t sample(const clipset_t& s, const clip_info_t& c, uint32_t frame, int channel) {
    const uint8_t* p = s.image.data() + (c.address - CLIPSET_BASE) + c.data_offset + frame * 4 + channel * 2;
    return static_cast<int16_t>(le16(p));
}

// Only channel 0 is read; that channel 1 matches it is tested separately. Widening to int first
// lets -32768 have the absolute value 32768. A clip without frames gives 0.
int peak(const clipset_t& s, const clip_info_t& c) {
    int pk = 0;
    for (uint32_t f = 0; f < c.data_bytes / 4; ++f) pk = std::max(pk, std::abs(int{sample(s, c, f, 0)}));
    return pk;
}

// A file that cannot be opened reads as an empty vector, not as an error.
std::vector<uint8_t> slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Loads the set anew for each test, so no test sees another's changes. The tests rely on the
// syllables being stored by identifier, since they index `set.clips` with it.
class generated_set : public ::testing::Test {
protected:
    void SetUp() override {
        // The tests are skipped only when the build was not meant to make the set. If it was and
        // the image is missing, execution goes on to the load, which then fails the test instead
        // of hiding the loss.
        if (!fs::exists(SET_DIR + "/clips.bin") && !TORIVEL_CLIPS_BUILT) {
            GTEST_SKIP() << "this build does not generate the clip set, and none is in " << SET_DIR;
        }
        std::string error;
        ASSERT_TRUE(clipset_load(SET_DIR + "/clips.bin", set, error)) << error;
    }
    clipset_t set;
};

TEST_F(generated_set, every_clip_is_one_plain_wav_inside_its_slot) {
    ASSERT_EQ(set.clips.size(), CLIPSET_SYLLABLES + CLIPSET_SOUNDS);
    for (const clip_info_t& c : set.clips) {
        SCOPED_TRACE(c.name);
        EXPECT_LE(c.wav_size, c.slot_size);
        EXPECT_EQ(c.data_offset, 44u) << "the canonical header, nothing before the samples";
        // Together with the offset of 44, this rules out further chunks or padding after the
        // samples.
        EXPECT_EQ(c.data_offset + c.data_bytes, c.wav_size);
        EXPECT_GT(c.data_bytes, 0u);
    }
}

TEST_F(generated_set, clips_start_and_end_quietly_with_both_channels_alike) {
    // A clip that starts or ends away from zero clicks where it joins its neighbour.
    constexpr int QUIET = 64;
    for (const clip_info_t& c : set.clips) {
        SCOPED_TRACE(c.name);
        const uint32_t frames = c.data_bytes / 4;
        ASSERT_GT(frames, 0u);
        EXPECT_LE(std::abs(int{sample(set, c, 0, 0)}), QUIET);
        EXPECT_LE(std::abs(int{sample(set, c, frames - 1, 0)}), QUIET);
        uint32_t differing = 0;
        // Each comparison adds 0 or 1, so a bad clip yields one message with a count instead of
        // one for every frame.
        for (uint32_t f = 0; f < frames; ++f) differing += sample(set, c, f, 0) != sample(set, c, f, 1);
        EXPECT_EQ(differing, 0u) << "frames whose channels differ";
    }
}

TEST_F(generated_set, pauses_are_digital_silence_of_their_length) {
    // Lengths are whole frames by integer division: at 31250 frames a second, 22 ms is 687.5 and
    // becomes 687, and the generator has to cut the fraction the same way.
    const std::pair<unsigned, uint32_t> pauses[] = {
        {179, 22 * CLIPSET_FRAME_RATE / 1000},   // espacio, the word gap
        {180, 190 * CLIPSET_FRAME_RATE / 1000},  // coma
        {181, 260 * CLIPSET_FRAME_RATE / 1000},  // punto
    };
    for (const auto& [id, frames] : pauses) {
        const clip_info_t& c = set.clips[id];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.data_bytes / 4, frames);
        EXPECT_EQ(peak(set, c), 0);
    }
}

TEST_F(generated_set, spoken_clips_are_audible_under_one_gain_for_the_set) {
    int loudest = 0, quietest = 32767;
    std::string quietest_name;
    for (const clip_info_t& c : set.clips) {
        // The syllable flag restricts the identifier test to syllables, so the sounds are measured
        // whatever their identifiers.
        if (c.syllable && c.id >= 179) continue;  // the pauses
        int pk = peak(set, c);
        EXPECT_GT(pk, 300) << c.name << " is next to silent";
        loudest = std::max(loudest, pk);
        if (pk < quietest) {
            quietest = pk;
            quietest_name = c.name;
        }
    }
    // The syllables are levelled by their vowels' loudness, under one gain that keeps the loudest
    // sample below full scale: clips scaled one by one to a peak would all peak alike, and the
    // quiet consonants would be as loud as the vowels.
    EXPECT_GE(loudest, 16384) << "the speech uses the upper half of the range";
    // 29200 / 32768 is 0.891, or -1.0 dB.
    EXPECT_LE(loudest, 29200) << "about 1 dB of headroom";
    // If every clip had been scaled to its own peak, the quietest would sit close to the loudest.
    // With a loudest peak of 28000, some clip must stay under 7000.
    EXPECT_LT(quietest, loudest / 4) << quietest_name;
    // These are fixed identifiers, so reordering the inventory means changing them here.
    const clip_info_t& a = set.clips[0];
    const clip_info_t& f = set.clips[7];
    EXPECT_GT(peak(set, a), 4 * peak(set, f)) << "a vowel is far louder than a lone f";
}

TEST(clip_inventory, lists_every_syllable_in_order_with_its_name) {
    std::ifstream in(TORIVEL_CLIPS_INVENTORY);
    ASSERT_TRUE(in) << TORIVEL_CLIPS_INVENTORY;
    unsigned next = 0;
    for (std::string line; std::getline(in, line);) {
        // Without a '#', find gives npos and the whole line is kept. Blank and comment-only lines
        // then yield no word and use up no identifier.
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string id, name;
        if (!(words >> id)) continue;
        words >> name;
        // The comparison is between texts, so an identifier written with leading zeros fails even
        // when its value is right.
        EXPECT_EQ(id, std::to_string(next));
        EXPECT_EQ(name, clipset_syllable_name(next)) << "id " << next;
        ++next;
    }
    // Catches a list that stops early, which the checks inside the loop would pass.
    EXPECT_EQ(next, CLIPSET_SYLLABLES);
}

// Runs the real generator as a separate process. Each test works in a temporary directory of its
// own, removed with all its contents afterwards, so runs cannot pick up one another's output.
class clip_generator : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/torivel-clips-run-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
    }
    void TearDown() override { fs::remove_all(root); }
    // Returns the status from std::system, which is not the plain exit code, so tests compare it
    // only with 0. Output and errors both go to one log, overwritten by each run: log() shows the
    // latest run alone.
    int run(const fs::path& out, const std::string& inventory = TORIVEL_CLIPS_INVENTORY) {
        std::string cmd = std::string("'") + TORIVEL_CLIPS_TOOL + "' --inventory '" + inventory + "' --out '" +
                          out.string() + "' >'" + (root / "log").string() + "' 2>&1";
        return std::system(cmd.c_str());
    }
    std::string log() const {
        std::vector<uint8_t> b = slurp(root / "log");
        return std::string(b.begin(), b.end());
    }
    fs::path root;
};

TEST_F(clip_generator, makes_the_same_bytes_on_every_run) {
    ASSERT_EQ(run(root / "one"), 0) << log();
    ASSERT_EQ(run(root / "two"), 0) << log();
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root / "one")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    // The count is asserted before the names are looked at, so an empty or partial output
    // directory cannot pass the comparison loop below.
    ASSERT_EQ(names.size(), CLIPSET_SYLLABLES + CLIPSET_SOUNDS + 2) << "186 WAV files, the image, the manifest";
    EXPECT_EQ(names.front(), "000-a.wav");
    EXPECT_TRUE(std::binary_search(names.begin(), names.end(), "032-Do.wav"));
    EXPECT_TRUE(std::binary_search(names.begin(), names.end(), "extra-estornudo.wav"));
    for (const std::string& n : names) {
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing whole binary files.
        EXPECT_TRUE(slurp(root / "one" / n) == slurp(root / "two" / n)) << n << " differs between two runs";
    }
    // The WAV files are the clips of the image.
    clipset_t fresh;
    std::string error;
    ASSERT_TRUE(clipset_load((root / "one" / "clips.bin").string(), fresh, error)) << error;
    std::vector<uint8_t> ka = slurp(root / "one" / "049-ka.wav");
    const clip_info_t& c = fresh.clips[49];
    // The sizes must agree first, because the comparison that follows reads ka.size() bytes from
    // the image.
    ASSERT_EQ(ka.size(), c.wav_size);
    EXPECT_TRUE(std::equal(ka.begin(), ka.end(), fresh.image.begin() + (c.address - CLIPSET_BASE)));
    // And the build's own set, made by the build's generator, is the same again.
    if (fs::exists(SET_DIR + "/clips.bin")) {
        EXPECT_TRUE(slurp(root / "one" / "clips.bin") == slurp(SET_DIR + "/clips.bin"))
            << "the clip set in " << SET_DIR << " differs from a fresh run (stale, or built differently)";
        // The manifest is compared as well, so a change recorded only there is noticed even when
        // the image is identical.
        EXPECT_TRUE(slurp(root / "one" / "clips.manifest") == slurp(SET_DIR + "/clips.manifest"));
    }
}

// Each case spoils one place in the good inventory and expects three things: a nonzero status, a
// message that names the trouble, and no image. The last case works by size: 300 ms at 31250
// frames a second is 9375 frames, 37500 bytes, more than a 32 KiB slot, while 260 ms needs 32500.
TEST_F(clip_generator, refuses_a_bad_inventory_naming_the_line) {
    std::vector<uint8_t> good = slurp(TORIVEL_CLIPS_INVENTORY);
    std::string text(good.begin(), good.end());
    // `from` has to match the inventory's text exactly, spaces included, and only its first
    // occurrence is replaced.
    const struct {
        const char* what;
        std::string from, to;
        std::string message;
    } cases[] = {
        {"a mistyped phoneme", "[[{ka}ap'a]]", "[[{k9}ap'a]]", "syllable 49 ka: espeak-ng spoke"},
        {"an id out of order", "\n50   ke", "\n51   ke", "expected id 50, found '51'"},
        {"no kept part marked", "[[a{m}p'a]]", "[[amp'a]]", "the kept part must be marked once in braces"},
        {"two kept parts", "[[a{m}p'a]]", "[[{a}{m}p'a]]", "the kept part must be marked once in braces"},
        {"an empty kept part", "[[a{m}p'a]]", "[[a{}mp'a]]", "the kept part must be marked once in braces"},
        {"a brace inside a phoneme", "[[a{n^}p'a]]", "[[an{^}p'a]]", "syllable 14 N: a brace of [[an^p'a]] falls inside a phoneme"},
        {"a word after the phonemes", "[[{ka}ap'a]]", "[[{ka}ap'a]] to p", "nothing may follow the phonemes, found 'to'"},
        {"a syllable too long for its slot", "[[{ka}ap'a]]", "[[{kamamamamamamamamamamamamamamama}ap'a]]",
         "syllable 49 ka: does not fit its slot even at 450 words a minute"},
        {"a lone consonant with no vowel to level it by", "[[a{s}p'a]]", "[[{s}p]]", "syllable 18 s: no vowel in [[sp]]"},
        {"a pause too long for its slot", "silence 260", "silence 300", "syllable 181 punto"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        size_t at = text.find(c.from);
        // Stops when the inventory no longer contains the text to spoil; going on would make
        // replace throw for a position past the end.
        ASSERT_NE(at, std::string::npos) << c.from;
        std::string bad = text;
        bad.replace(at, c.from.size(), c.to);
        fs::path inv = root / "inventory.txt";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the generator opens it.
        std::ofstream(inv) << bad;
        fs::path out = root / "out";
        EXPECT_NE(run(out, inv.string()), 0);
        EXPECT_NE(log().find(c.message), std::string::npos) << log();
        // All cases share one output directory, so an image left behind by one case also fails
        // those after it.
        EXPECT_FALSE(fs::exists(out / "clips.bin")) << "no image from a failed run";
    }
}

}  // namespace
