// A scratch folder for one test: made fresh and empty, removed with everything in it when the
// object goes. Plain std::filesystem, so the unit tests of both systems' builds can use it.
#pragma once

#include <filesystem>

namespace tolva::testing {

struct TempDir {
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::filesystem::path path;
};

}
