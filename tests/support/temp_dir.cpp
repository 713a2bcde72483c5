// The test scratch folder; see temp_dir.h.
#include "support/temp_dir.h"

#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace tolva::testing {

namespace fs = std::filesystem;

TempDir::TempDir()
{
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = fs::temp_directory_path() / ("tolva-test-" + std::to_string(random()));
        std::error_code error;
        // False without an error when the name is already taken, so a folder that exists is never
        // adopted and the next random number is tried.
        if (fs::create_directory(candidate, error)) {
            path = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir()
{
    std::error_code error;
    // The error_code form does not throw on a failed removal, as a destructor must not.
    fs::remove_all(path, error);
}

}
