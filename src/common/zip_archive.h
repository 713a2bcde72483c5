// A ZIP archive written to a file from files on disk: each entry is read from its source file
// while the archive is written, so memory stays the same whatever the archive's size. Entry
// names are cleaned here (see zip_entry_name), so no name from the records can point outside
// the archive's folder when it is unpacked.
//
// The only file that uses libzip.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace tolva {

// A safe entry path: every "/"-separated part cleaned of \ : * ? " < > | and control characters
// (each becomes "_"), parts that are empty, "." or ".." dropped, and leading dots removed; an
// empty result gives "file".
std::string zip_entry_name(const std::string& wanted);

class ZipArchive {
public:
    // Creates (or replaces) the archive file. Failures throw std::runtime_error.
    explicit ZipArchive(const std::filesystem::path& path);
    ~ZipArchive(); // discards an archive that was not closed
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // Adds the file's bytes under the cleaned name (a name used twice gets " (2)" and so on).
    // The file must stay until close(). Gives the name used.
    std::string add_file(const std::string& entry_name, const std::filesystem::path& source);

    // Writes the archive; `progress` hears the fraction done (0 … 1) as the entries are written.
    void close(const std::function<void(double)>& progress = {});

private:
    struct State;
    std::unique_ptr<State> m;
};

}
