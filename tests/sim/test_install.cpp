// Installing: `cmake --install` staged under DESTDIR gives a tree whose programs run from
// where they are, with their clip set, board image, examples, man pages and completion; the
// Debian package cpack makes holds the same and runs once unpacked.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "sim_program.h"

namespace {

using namespace simtest;
namespace fs = std::filesystem;

const std::string BUILD = TORIVEL_BUILD_DIR;
const std::string SIM = std::string(TORIVEL_BIN_DIR) + "/torivel-sim";

class SimInstall : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(std::string(TORIVEL_ARM_DIR) + "/torivel.bin"))
            << "the board image is installed too: build the arm preset first (make arm)";
        ASSERT_TRUE(fs::exists(std::string(TORIVEL_ARM_DEBUG_DIR) + "/torivel-debug.bin"))
            << "the unoptimised board image is installed too: build the arm-debug preset first (make arm-debug)";
        dir_ = make_temp_dir("sim-install");
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override {
        if (!HasFailure()) {
            std::error_code ec;
            fs::remove_all(dir_, ec);
        }
    }
    run_result_t run(std::vector<std::string> argv, std::vector<std::pair<std::string, std::string>> env = {},
                     const std::string& cwd = "") {
        proc_t p;
        p.argv = std::move(argv);
        p.env = std::move(env);
        p.env.emplace_back("TORIVEL_CLIPS", UNSET);
        p.cwd = cwd;
        return proc_run(p, dir_);
    }
    // The transcript of the example that sets the clock, run by this program.
    std::string set_the_clock(const std::string& program, const std::string& examples, const std::string& out) {
        const run_result_t r = run({program, "--headless", examples + "/set-the-clock.scn", "--out", out,
                                    "--console", out + "/console.txt", "--transcript", "-"});
        EXPECT_EQ(r.status, 0) << program << ": " << r.err;
        EXPECT_TRUE(fs::exists(out + "/set.png")) << "the example's screenshot goes under --out";
        return r.out;
    }
    std::string dir_;
};

TEST_F(SimInstall, AStagedInstallRunsFromTheStagedTree) {
    const std::string stage = dir_ + "/stage", usr = stage + "/usr";
    const run_result_t install = run({"cmake", "--install", BUILD, "--prefix", "/usr"}, {{"DESTDIR", stage}});
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    for (const char* f : {"/bin/torivel-sim", "/bin/torivel-clips", "/share/torivel/clips/clips.bin",
                          "/share/torivel/clips/clips.manifest", "/share/torivel/clips/026-bi.wav",
                          "/share/torivel/inventory.txt", "/share/torivel/board/torivel.bin",
                          "/share/torivel/board/torivel.elf", "/share/torivel/board/torivel-debug.elf",
                          "/share/torivel/board/torivel-debug.bin", "/share/torivel/S3C44B0X.svd",
                          "/share/doc/torivel/examples/set-the-clock.scn",
                          "/share/doc/torivel/README.md", "/share/doc/torivel/scenarios.md",
                          "/share/doc/torivel/copyright", "/share/doc/torivel/changelog.gz",
                          "/share/man/man1/torivel-sim.1.gz", "/share/man/man1/torivel-clips.1.gz",
                          "/share/bash-completion/completions/torivel-sim", "/lib/torivel/libtorivel_dynarmic.so",
                          "/lib/torivel/libtorivel_llvm_stand_in.so"})
        EXPECT_TRUE(fs::exists(usr + f)) << f;
    // Examples only: whatever else lay in the examples folder is not installed.
    for (const auto& e : fs::directory_iterator(usr + "/share/doc/torivel/examples"))
        EXPECT_EQ(e.path().extension(), ".scn") << e.path();

    // The man page is the program's own --help, each scenario step a paragraph of its own
    // with its description, and the sections the help does not give.
    const std::string man = run({"gzip", "-dc", usr + "/share/man/man1/torivel-sim.1.gz"}).out;
    for (const char* text : {"\\-\\-speed", "\\-\\-exit\\-at\\-end", "TORIVEL_CLIPS", "Window keys", ".SH EXAMPLES",
                             ".SH \"SEE ALSO\"", "torivel\\-clips (1)", "\\-\\-junit report.xml"})
        EXPECT_NE(man.find(text), std::string::npos) << text;
    for (const char* step : {"at TIME STEP", "key K [hold TIME]", "type KEYS", "expect led left|right on|off",
                             "expect digit X|off", "expect screen FILE.png", "expect screen hash HEX",
                             "rtc YYYY\\-MM\\-DD HH:MM:SS", "set clock YYYY\\-MM\\-DD HH:MM:SS, set clock now", "end [TIME]"}) {
        const size_t at = man.find(std::string(".TP\n") + step + "\n");
        EXPECT_NE(at, std::string::npos) << step << " is no paragraph of its own";
        if (at != std::string::npos) {
            EXPECT_NE(man[at + 4 + std::string(step).size() + 1], '.') << step << " has no description";
        }
    }
    // It names no prefix of its own: the program says where it is installed.
    const std::string files = man.substr(man.find(".SH FILES"), man.find(".SH EXAMPLES") - man.find(".SH FILES"));
    EXPECT_EQ(files.find("/usr/local"), std::string::npos) << files;
    EXPECT_EQ(files.find(BUILD), std::string::npos) << files;
    EXPECT_NE(run({usr + "/bin/torivel-sim", "--help"}).out.find("This program is installed under " + usr + ": its clip "
                                                                  "set is " + usr + "/share/torivel/clips"),
              std::string::npos);
    EXPECT_NE(run({"gzip", "-dc", usr + "/share/doc/torivel/changelog.gz"}).out.find("torivel (" TORIVEL_VERSION ") "),
              std::string::npos)
        << "the changelog's latest entry is this version";
    EXPECT_EQ(run({usr + "/bin/torivel-clips", "--version"}).out, "torivel-clips " TORIVEL_VERSION "\n");

    // The staged program with the staged clip set and examples does what the build's does.
    fs::create_directories(dir_ + "/out-staged");
    fs::create_directories(dir_ + "/out-build");
    const std::string staged = set_the_clock(usr + "/bin/torivel-sim", usr + "/share/doc/torivel/examples", dir_ + "/out-staged");
    EXPECT_FALSE(staged.empty());
    EXPECT_EQ(staged, set_the_clock(SIM, std::string(TORIVEL_SOURCE_DIR) + "/examples", dir_ + "/out-build"));

    // --host arm runs the staged board image, and says what the staged PC build says.
    const run_result_t arm = run({usr + "/bin/torivel-sim", "--host", "arm", "--headless", "--until", "13s",
                                  "--console", "-"});
    EXPECT_EQ(arm.status, 0) << arm.err;
    EXPECT_NE(arm.out.find(" Task 9: iniciada."), std::string::npos) << arm.out;
    // ...and the unoptimised image installed beside it, given by --image.
    const run_result_t debug = run({usr + "/bin/torivel-sim", "--image", usr + "/share/torivel/board/torivel-debug.elf",
                                    "--headless", "--until", "13s", "--console", "-"});
    EXPECT_EQ(debug.status, 0) << debug.err;
    EXPECT_EQ(debug.out, arm.out);

    // It was the staged clip set: without it the staged program has none.
    if (!fs::exists(std::string(TORIVEL_INSTALL_CLIPS_DIR) + "/clips.bin")) {
        fs::rename(usr + "/share/torivel/clips", usr + "/share/torivel/clips.away");
        const run_result_t r = run({usr + "/bin/torivel-sim", "--headless", "--until", "1s"});
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("looked for " + usr + "/bin/clips/clips.bin, " + usr + "/share/torivel/clips/clips.bin"),
                  std::string::npos)
            << r.err;
    }
}

TEST_F(SimInstall, TheDebianPackageHoldsTheProgramAndRuns) {
    const run_result_t pack = run({"cpack", "-G", "DEB", "-B", dir_ + "/pkg"}, {}, BUILD);
    ASSERT_EQ(pack.status, 0) << pack.out << pack.err;
    std::string deb;
    for (const auto& e : fs::directory_iterator(dir_ + "/pkg"))
        if (e.path().extension() == ".deb") deb = e.path().string();
    ASSERT_FALSE(deb.empty()) << pack.out;

    const run_result_t fields = run({"dpkg-deb", "-f", deb, "Package", "Version", "Depends", "Maintainer"});
    ASSERT_EQ(fields.status, 0) << fields.err;
    EXPECT_NE(fields.out.find("Package: torivel\n"), std::string::npos) << fields.out;
    EXPECT_TRUE(std::regex_search(fields.out, std::regex("\nMaintainer: [^<\n]+ <[^@>\n]+@[^>\n]+>\n")))
        << "a name and an address: " << fields.out;
    EXPECT_NE(fields.out.find("Version: " TORIVEL_VERSION "\n"), std::string::npos) << fields.out;
    for (const char* dep : {"fonts-dejavu-core", "libsdl2-2.0-0", "libsdl2-ttf-2.0-0", "libsndfile1", "libpng16-16", "libunicorn2"})
        EXPECT_NE(fields.out.find(dep), std::string::npos) << dep << " in " << fields.out;

    const std::string root = dir_ + "/root";
    ASSERT_EQ(run({"dpkg-deb", "-x", deb, root}).status, 0);
    const run_result_t r = run({root + "/usr/bin/torivel-sim", "--headless", "--until", "13s", "--transcript", "-",
                                "--console", dir_ + "/console.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(" bi\n"), std::string::npos) << "the welcome is spoken: " << r.out;
    EXPECT_TRUE(fs::exists(root + "/usr/share/torivel/board/torivel.bin"));
    // The board image on the Dynarmic core: the packaged module, and beside it the stand-in
    // that keeps LLVM out (the dynamic loader's log says what it loaded).
    const run_result_t jit = run({root + "/usr/bin/torivel-sim", "--host", "arm", "--core", "dynarmic", "--headless",
                                  "--until", "13s", "--console", "-"},
                                 {{"LD_DEBUG", "files"}});
    EXPECT_EQ(jit.status, 0) << jit.err;
    EXPECT_NE(jit.out.find(" Task 9: iniciada."), std::string::npos) << jit.out;
    EXPECT_NE(jit.err.find("calling init: " + root + "/usr/lib/torivel/libtorivel_llvm_stand_in.so\n"), std::string::npos)
        << jit.err;
    EXPECT_FALSE(std::regex_search(jit.err, std::regex("calling init: \\S*/libLLVM-14\\.so\\.1\\n"))) << jit.err;
    // What Debian asks of a package's documentation: a copyright file and a changelog, and
    // the man pages and the changelog compressed.
    for (const char* f : {"/usr/share/doc/torivel/copyright", "/usr/share/doc/torivel/changelog.gz",
                          "/usr/share/man/man1/torivel-sim.1.gz", "/usr/share/man/man1/torivel-clips.1.gz"})
        EXPECT_TRUE(fs::exists(root + f)) << f;
    EXPECT_FALSE(fs::exists(root + "/usr/share/man/man1/torivel-sim.1"));
    EXPECT_NE(read_file(root + "/usr/share/doc/torivel/copyright")
                  .find("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"),
              std::string::npos);
    // Its --help names the prefix the unpacked program is under, not the one it was built for.
    EXPECT_NE(run({root + "/usr/bin/torivel-sim", "--help"}).out.find("This program is installed under " + root + "/usr:"),
              std::string::npos);
}

// The README and the docs name files of the source tree that are there (a header that moved
// to another layer, a picture an example uses); `nowhere` names a file that is meant not to be.
TEST_F(SimInstall, TheDocsNameFilesThatExist) {
    const std::string src = TORIVEL_SOURCE_DIR;
    std::vector<std::string> docs = {src + "/README.md"};
    for (const auto& e : fs::directory_iterator(src + "/docs"))
        if (e.path().extension() == ".md") docs.push_back(e.path().string());
    const std::regex path("\\b(board|sim|tests|examples|firmware|clips|docs|scripts|cmake)/[A-Za-z0-9_./-]+\\."
                          "(h|cpp|scn|png|md|txt|cmake)\\b");
    size_t named = 0;
    for (const std::string& doc : docs) {
        const std::string text = read_file(doc);
        for (auto it = std::sregex_iterator(text.begin(), text.end(), path); it != std::sregex_iterator(); ++it) {
            const std::string p = it->str();
            if (p.find("nowhere") != std::string::npos) continue;
            ++named;
            EXPECT_TRUE(fs::exists(src + "/" + p)) << doc << " names " << p;
        }
    }
    EXPECT_GT(named, 10u);
}

// A build with nothing to do does nothing: no step of the board images' builds runs every
// time. (The host build is the one running these tests: it is checked the same way by
// `make`, whose second run says ninja has no work to do.)
TEST_F(SimInstall, ABuildWithNothingToDoDoesNothing) {
    for (const char* build : {TORIVEL_ARM_DIR, TORIVEL_ARM_DEBUG_DIR}) {
        SCOPED_TRACE(build);
        const run_result_t first = run({"cmake", "--build", build});
        ASSERT_EQ(first.status, 0) << first.out << first.err;
        const run_result_t again = run({"cmake", "--build", build});
        ASSERT_EQ(again.status, 0) << again.out << again.err;
        EXPECT_NE(again.out.find("ninja: no work to do."), std::string::npos) << again.out;
        for (const char* work : {"Generating", "Building", "Linking", "copy"})
            EXPECT_EQ(again.out.find(work), std::string::npos) << work << " in:\n" << again.out;
    }
}

// The completion reads the options from --help, and offers values where they are few.
TEST_F(SimInstall, BashCompletionOffersTheOptionsAndTheirValues) {
    fs::create_directories(dir_ + "/s");
    write_file(dir_ + "/s/run.scn", "end\n");
    write_file(dir_ + "/s/notes.txt", "");
    write_file(dir_ + "/s/t.elf", "");
    write_file(dir_ + "/s/r.xml", "");
    struct case_t {
        std::vector<std::string> words;  // after the program's name; the last is completed
        std::vector<std::string> offered;
    } cases[] = {
        {{"--sp"}, {"--speed"}},
        {{"--exit"}, {"--exit-at-end"}},
        {{"--speed", "m"}, {"max"}},
        {{"--until", "1h"}, {"1h", "1h30m"}},
        {{dir_ + "/s/"}, {dir_ + "/s/run.scn"}},
        {{"--headless", "--out", dir_ + "/s"}, {dir_ + "/s"}},
        {{"--host", ""}, {"arm", "native"}},
        {{"--host", "a"}, {"arm"}},
        {{"--set-clock", ""}, {"now"}},
        {{"--image", dir_ + "/s/"}, {dir_ + "/s/t.elf"}},
        {{"--junit", dir_ + "/s/"}, {dir_ + "/s/r.xml"}},
        // Every scenario argument, the second as the first, and after an option's value.
        {{dir_ + "/s/run.scn", dir_ + "/s/"}, {dir_ + "/s/run.scn"}},
        {{"--host", "arm", dir_ + "/s/r"}, {dir_ + "/s/run.scn"}},
    };
    const std::string completion = std::string(TORIVEL_SOURCE_DIR) + "/sim/completion/torivel-sim";
    auto complete = [&](const std::vector<std::string>& words, const std::string& program = SIM) {
        std::string script = "source '" + completion + "'; COMP_WORDS=(\"$0\"";
        for (size_t i = 1; i <= words.size(); ++i) script += " \"$" + std::to_string(i) + "\"";
        script += "); COMP_CWORD=" + std::to_string(words.size()) +
                  "; _torivel_sim; printf '%s\\n' \"${COMPREPLY[@]}\" | sort";
        std::vector<std::string> argv = {"bash", "-c", script, program};
        argv.insert(argv.end(), words.begin(), words.end());
        std::vector<std::string> lines;
        std::istringstream out(run(argv).out);
        for (std::string line; std::getline(out, line);)
            if (!line.empty()) lines.push_back(line);
        return lines;
    };
    for (const case_t& c : cases) EXPECT_EQ(complete(c.words), c.offered) << c.words.back();

    // An option's values are read from its --help line, whatever the option: here a program
    // whose help offers a --core.
    const std::string other = dir_ + "/other-sim";
    write_file(other, "#!/bin/sh\nprintf '  --core dynarmic|unicorn  the emulated core\\n  --host native|arm\\n'\n");
    fs::permissions(other, fs::perms::owner_all);
    EXPECT_EQ(complete({"--core", ""}, other), (std::vector<std::string>{"dynarmic", "unicorn"}));
    EXPECT_EQ(complete({"--core", "u"}, other), std::vector<std::string>{"unicorn"});

    const std::vector<std::string> all = complete({"--"});
    for (const char* opt : {"--until", "--speed", "--realtime", "--headless", "--exit-at-end", "--console", "--wav",
                            "--transcript", "--events", "--screenshot", "--out", "--clips", "--help", "--version"})
        EXPECT_NE(std::find(all.begin(), all.end(), opt), all.end()) << opt;
}

}  // namespace
