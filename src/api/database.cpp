// The database endpoints; see database.h.
#include "api/database.h"

#include "access/gates.h"
#include "common/crypto.h"
#include "common/errors.h"
#include "common/log.h"
#include "common/settings.h"
#include "common/text.h"
#include "store/backup.h"
#include "store/restore.h"

namespace tolva {

namespace fs = std::filesystem;

Reply write_database_file(const fs::path& path, const std::string& filename, bool remove_after)
{
    Reply reply;
    reply.status = 200;
    reply.content_type = "application/x-sqlite3";
    reply.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + filename + "\"");
    reply.headers.emplace_back("Cache-Control", "no-store");
    reply.body_file = path;
    reply.remove_body_file = remove_after;
    return reply;
}

Reply api_database_backup(Call& call)
{
    const Settings& s = settings();
    std::string name = store::database_backup_filename();
    fs::create_directories(s.tmp_dir);
    // Two downloads in the same second each get a scratch file of their own.
    fs::path scratch = s.tmp_dir / (".download-" + random_hex(8) + "-" + name);
    try {
        // The request's own read transaction: a consistent copy, and a restore waits for it.
        store::create_database_backup(call.db.handle(), scratch);
    } catch (...) {
        std::error_code ignored;
        fs::remove(scratch, ignored);
        throw;
    }
    LOGGER().info("Database backup downloaded: {}", name);
    return write_database_file(scratch, name, true);
}

Reply api_list_database_backups(Call& call)
{
    Json answer = Json::object();
    answer["folder"] = settings().backup_dir.string();
    answer["backups"] = store::list_database_backups();
    return json_reply(200, answer);
}

Reply api_database_restore(const Request& request, const BodyReader& body, const std::function<void()>& prepare_schema)
{
    const Settings& s = settings();
    if (s.demo_mode)
        return error_reply(403, "공용 데모에서는 DB 복원 기능을 사용할 수 없습니다.");
    {
        // The gate in a short connection of its own, before a byte of the body is read; no
        // transaction stays open while the upload arrives.
        store::Database db(store::Access::Read);
        Call call { request, db };
        auto refusal = require_owner(call);
        db.commit();
        if (refusal)
            return *refusal;
    }

    std::string length_text = trim(request.header("content-length"));
    if (length_text.empty())
        throw ValidationError("복원할 DB 파일을 선택하세요.");
    auto length = parse_whole_number(length_text);
    if (!length)
        throw ValidationError("복원 파일 크기를 확인할 수 없습니다.");
    if (*length <= 0)
        throw ValidationError("복원할 DB 파일을 선택하세요.");
    if (*length > MAX_RESTORE_BYTES)
        throw ValidationError("복원 파일은 1GB를 초과할 수 없습니다.");

    store::UploadFile upload(s.tmp_dir, "tolva-restore-", ".db");
    uint64_t expected = static_cast<uint64_t>(*length);
    bool complete = body([&](const char* data, size_t size) {
        // The library reads no more than Content-Length; the count guards the limit anyway.
        if (upload.size() + size > expected)
            return false;
        upload.write(data, size);
        return true;
    });
    if (!complete || upload.size() != expected)
        throw ValidationError("복원 파일 전송이 중단되었습니다.");
    upload.finish();

    store::validate_restore_database(upload.path());
    fs::path safety = store::replace_live_database(upload.path(), prepare_schema);

    Json answer = Json::object();
    answer["ok"] = true;
    answer["safetyBackup"] = safety.filename().string();
    answer["message"] = "DB 복원이 완료되었습니다. 다시 로그인하세요.";
    // The restore ended every session, this page's too: the list it shows comes with the answer.
    answer["backups"] = store::list_database_backups();
    return json_reply(200, answer);
}

}
