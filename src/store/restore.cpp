// The restore upload file and the replacement of the live database; see restore.h.
#include "store/restore.h"

#include "common/crypto.h"
#include "common/log.h"
#include "common/settings.h"
#include "common/system.h"
#include "store/backup.h"
#include "store/db.h"
#include "store/memory_states.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tolva::store {

namespace fs = std::filesystem;

namespace {

constexpr size_t CHUNK = 1048576;

}

UploadFile::UploadFile(const fs::path& folder, const std::string& prefix, const std::string& suffix)
{
    fs::create_directories(folder);
    // Only a name already taken leads to another try, ten at most; any other error ends the
    // constructor at once.
    for (int attempt = 0; attempt < 10 && m_fd < 0; ++attempt) {
        fs::path candidate = folder / (prefix + random_hex(8) + suffix);
        m_fd = os::create_private_file(candidate);
        if (m_fd >= 0)
            m_path = candidate;
        else if (errno != EEXIST)
            throw std::runtime_error("cannot create " + candidate.string() + ": " + std::strerror(errno));
    }
    if (m_fd < 0)
        throw std::runtime_error("cannot create an upload file in " + folder.string());
    m_buffer.reserve(CHUNK);
}

UploadFile::~UploadFile()
{
    // Still open only when finish() was not reached or its flush threw.
    if (m_fd >= 0)
        os::close_file(m_fd);
    remove_database_file(m_path);
}

void UploadFile::write(const char* data, size_t size)
{
    m_size += size;
    while (size > 0) {
        // With 1048000 bytes buffered, a write of 2000 takes 576, which fills the buffer and
        // flushes it, and then buffers the other 1424.
        size_t take = std::min(size, CHUNK - m_buffer.size());
        m_buffer.append(data, take);
        data += take;
        size -= take;
        if (m_buffer.size() == CHUNK)
            flush();
    }
}

void UploadFile::flush()
{
    const char* data = m_buffer.data();
    size_t left = m_buffer.size();
    while (left > 0) {
        // The system may take fewer bytes than offered, so the loop goes on from where it stopped;
        // an interrupted call is simply repeated.
        long written = os::write_file(m_fd, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error("cannot write " + m_path.string() + ": " + std::strerror(errno));
        }
        data += written;
        left -= static_cast<size_t>(written);
    }
    m_buffer.clear();
}

void UploadFile::finish()
{
    flush();
    // Some write errors show up only on closing, so the result counts. The descriptor is marked
    // gone on failure too, or the destructor would close it a second time.
    if (m_fd >= 0 && os::close_file(m_fd) != 0) {
        m_fd = -1;
        throw std::runtime_error("cannot write " + m_path.string() + ": " + std::strerror(errno));
    }
    m_fd = -1;
}

fs::path replace_live_database(const fs::path& upload, const std::function<void()>& prepare_schema)
{
    const Settings& s = settings();
    // Every request that had the database open has ended, and the ones that come now wait:
    // the safety backup holds every committed write, and nobody reads the file while it is
    // being rewritten.
    DatabaseSwap swap;
    fs::create_directories(s.backup_dir);
    // Outside the try: when the backup fails, the live file has not been touched and there is
    // nothing to put back.
    fs::path safety = create_database_backup(s.db_path, unused_backup_path(s.backup_dir, database_backup_filename("pre-restore")));
    try {
        // The upload is the one adapted, because SQLite cannot change the page size of a file in
        // write-ahead logging.
        set_page_size(upload, page_size_of(s.db_path));
        copy_database(upload, s.db_path);
        prepare_schema();
    } catch (const std::exception& error) {
        log_error_with_trace("Database restore failed; putting the safety backup " + safety.string() + " back", error);
        try {
            copy_database(safety, s.db_path);
        } catch (const std::exception& put_back) {
            log_error_with_trace("The safety backup could not be put back: " + safety.string(), put_back);
            // Passes on the put-back failure, the one being handled here; the first failure is
            // then found only in the log.
            throw;
        }
        throw std::runtime_error(std::string("복원한 DB를 적용하지 못해 이전 데이터로 되돌렸습니다. (") + error.what() + ")");
    }
    // Reached only on success. After a put-back the states still belong to the data in use.
    clear_in_memory_states(Replacement::Restore);
    LOGGER().warn("Database restored; safety backup={}", safety.string());
    return safety;
}

}
