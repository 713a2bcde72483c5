// Keeps the source folders layered: a folder includes only folders below it, so every request
// that crosses domains is composed in api/ and the libraries link without cycles. Reads the
// #include lines of src/ as they are on disk against the layers of cmake/layers.txt, the list
// the build's links are checked against too.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>
#include "tolva_layers.h"
#include "tolva_source_root.h"

namespace {

namespace fs = std::filesystem;
using tolva::layout::LAYER_OF; // cmake/layers.txt: lowest first, folders of one rank beside each other

struct Include {
    std::string file; // relative to src/
    int line = 0;
    std::string target_folder;
};

std::vector<Include> project_includes(const fs::path& file, const fs::path& src)
{
    static const std::regex include_line(R"(^\s*#\s*include\s*"([a-z_]+)/[^"]+")");
    std::vector<Include> found;
    std::ifstream in(file);
    std::string text;
    for (int number = 1; std::getline(in, text); ++number) {
        std::smatch match;
        if (std::regex_search(text, match, include_line))
            found.push_back({ fs::relative(file, src).generic_string(), number, match[1] });
    }
    return found;
}

std::vector<fs::path> source_files(const fs::path& src)
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        auto ext = entry.path().extension();
        if (entry.is_regular_file() && (ext == ".h" || ext == ".cpp"))
            files.push_back(entry.path());
    }
    return files;
}

const fs::path SRC = fs::path(TOLVA_SOURCE_ROOT) / "src";

TEST(IncludeLayers, EverySourceFolderHasALayer)
{
    for (const auto& entry : fs::directory_iterator(SRC)) {
        if (!entry.is_directory())
            continue;
        EXPECT_TRUE(LAYER_OF.count(entry.path().filename().string()))
            << "src/" << entry.path().filename().string() << " has no line in cmake/layers.txt";
    }
}

TEST(IncludeLayers, NoFolderIncludesOneAboveOrBesideIt)
{
    std::vector<fs::path> files = source_files(SRC);
    ASSERT_FALSE(files.empty()) << "no sources under " << SRC;
    for (const fs::path& file : files) {
        std::string folder = fs::relative(file, SRC).begin()->string();
        auto own = LAYER_OF.find(folder);
        if (own == LAYER_OF.end())
            continue; // reported by the test above
        for (const Include& include : project_includes(file, SRC)) {
            if (include.target_folder == folder)
                continue;
            auto target = LAYER_OF.find(include.target_folder);
            ASSERT_NE(target, LAYER_OF.end()) << include.file << ":" << include.line << " includes an unknown folder "
                                              << include.target_folder;
            EXPECT_LT(target->second, own->second)
                << include.file << ":" << include.line << " includes " << include.target_folder
                << "/, which is not below " << folder << "/";
        }
    }
}

}
