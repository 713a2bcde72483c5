// Replacing the live database by an uploaded copy: the upload's scratch file, written as the
// bytes arrive, and the replacement itself with its safety backup.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace tolva::store {

// A new file with a unique name ("{prefix}{random}{suffix}") in `folder`, created empty for this
// upload alone and removed when the object ends, whatever happened.
class UploadFile {
public:
    UploadFile(const std::filesystem::path& folder, const std::string& prefix, const std::string& suffix);
    ~UploadFile();
    UploadFile(const UploadFile&) = delete;
    UploadFile& operator=(const UploadFile&) = delete;

    // Appends bytes; they reach the file at most 1 MiB at a time.
    void write(const char* data, size_t size);
    // Writes what is left and closes the file.
    void finish();
    const std::filesystem::path& path() const { return m_path; }
    uint64_t size() const { return m_size; }

private:
    void flush();
    std::filesystem::path m_path;
    int m_fd = -1;
    std::string m_buffer;
    uint64_t m_size = 0;
};

// Replaces the live database by `upload`, which validate_restore_database has accepted. While no
// other transaction of this process runs: the live data is backed up into BACKUP_DIR as
// "pre-restore-{stamp}.db", the upload is copied over the live file, `prepare_schema` (init_db)
// brings it up to this release, and the in-memory states of the old data are emptied. When the
// copy or `prepare_schema` fails, the safety backup is put back over the live file and the
// failure goes on: the shop keeps its previous data, not a half-migrated file. Gives the
// safety backup's path.
std::filesystem::path replace_live_database(const std::filesystem::path& upload, const std::function<void()>& prepare_schema);

}
