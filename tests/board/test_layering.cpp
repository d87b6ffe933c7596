// The board model's layering, read from its sources: no chip or device model includes the
// whole board or a test-bench or host header, and the include graph between models has no
// circle. A model is given its wires (board.cpp); it does not reach for them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
const fs::path BOARD = fs::path(TORIVEL_SOURCE_DIR) / "board";

// Every file of a layer, by name, with the local headers it includes.
std::map<std::string, std::vector<std::string>> includes_of(const std::vector<std::string>& layers) {
    std::map<std::string, std::vector<std::string>> out;
    const std::regex inc("^\\s*#\\s*include\\s+\"([^\"]+)\"");
    for (const std::string& layer : layers)
        for (const auto& e : fs::directory_iterator(BOARD / layer)) {
            std::ifstream in(e.path());
            std::string line;
            std::vector<std::string>& list = out[layer + "/" + e.path().filename().string()];
            std::smatch m;
            while (std::getline(in, line))
                if (std::regex_search(line, m, inc)) list.push_back(m[1]);
        }
    return out;
}

// Every header under a folder, as an include names it ("testbench/transcript.h").
std::set<std::string> headers_in(const std::string& folder) {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(BOARD / folder))
        if (e.path().extension() == ".h") out.insert(fs::relative(e.path(), BOARD).generic_string());
    return out;
}

TEST(Layering, ModelsIncludeNeitherTheBoardNorTheTestBenchNorAHost) {
    const auto files = includes_of({"chip", "devices"});
    ASSERT_FALSE(files.empty());
    std::set<std::string> forbidden = headers_in("testbench");
    ASSERT_EQ(forbidden.count("testbench/transcript.h"), 1u) << "headers are named as includes name them";
    for (const std::string& h : headers_in("hosts")) forbidden.insert(h);
    forbidden.insert("board.h");
    for (const auto& [file, list] : files)
        for (const std::string& h : list) EXPECT_EQ(forbidden.count(h), 0u) << file << " includes " << h;
}

TEST(Layering, TheIncludeGraphOfTheModelsHasNoCircle) {
    const auto files = includes_of({"core", "chip", "devices"});
    std::map<std::string, std::vector<std::string>> graph;  // header ("chip/intc.h") -> headers it includes
    for (const auto& [file, list] : files)
        if (file.size() > 2 && file.compare(file.size() - 2, 2, ".h") == 0) graph[file] = list;
    ASSERT_EQ(graph.count("chip/intc.h"), 1u);
    ASSERT_FALSE(graph["chip/intc.h"].empty());
    ASSERT_EQ(graph.count(graph["chip/intc.h"].front()), 1u) << "the graph is keyed as includes name headers";
    std::map<std::string, int> state;  // 1 on the path, 2 done
    std::vector<std::string> path;
    std::function<void(const std::string&)> visit = [&](const std::string& h) {
        if (!graph.count(h) || state[h] == 2) return;
        if (state[h] == 1) {
            std::string circle;
            for (const std::string& p : path) circle += p + " -> ";
            ADD_FAILURE() << "include circle: " << circle << h;
            return;
        }
        state[h] = 1;
        path.push_back(h);
        for (const std::string& next : graph[h]) visit(next);
        path.pop_back();
        state[h] = 2;
    };
    for (const auto& [h, list] : graph) visit(h);
}

}  // namespace
