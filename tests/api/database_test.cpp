// The database download and restore of the real server: the round trip, the refusals that leave
// the live data alone, an upload that streams to disk instead of memory, a restore whose
// migration fails, and writes that race a restore.
#include "store/db.h"
#include "support/shop_records.h"

#include <arpa/inet.h>
#include <atomic>
#include <fstream>
#include <gtest/gtest.h>
#include <httplib.h>
#include <mutex>
#include <netinet/in.h>
#include <regex>
#include <set>
#include <sqlite3.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace tolva::testing;
namespace fs = std::filesystem;

namespace {

// The stream is a temporary, so it is flushed and closed when the statement ends and the file can
// be opened by SQLite right after the call. An existing file is truncated first, which lets a path
// be reused.
void write_bytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Runs SQL on a database file outside the server.
Json sql(const fs::path& db, const std::string& statement)
{
    // The connection lives for this one call, so the file is closed again before a caller reads
    // its bytes for an upload.
    tolva::store::Database connection(db, tolva::store::Access::Write);
    Json rows = connection.query(statement);
    // The commit runs for reads as well, so one helper serves the SELECT, DROP, CREATE and INSERT
    // callers.
    connection.commit();
    return rows;
}

// Reads the file directly instead of asking the server, which is how the content of a safety
// backup is checked. The set makes the comparison independent of row order.
std::set<std::string> store_names_in(const fs::path& db)
{
    std::set<std::string> names;
    for (auto& row : sql(db, "SELECT store_name FROM stores"))
        names.insert(row["store_name"].get<std::string>());
    return names;
}

// Asks through the API, so it checks the session as well as the data: a token that a restore has
// cleared gets 401 and fails the expectation here.
std::set<std::string> store_names(TolvaServer& server, const std::string& token)
{
    Answer answer = server.get("/api/stores", token);
    EXPECT_EQ(answer.status, 200) << answer.body;
    std::set<std::string> names;
    for (auto& row : answer.json)
        names.insert(row["store_name"].get<std::string>());
    return names;
}

std::vector<std::string> files_in(const fs::path& folder)
{
    std::vector<std::string> names;
    // With an error code the iterator's constructor does not throw, so a folder that does not
    // exist reads as an empty one.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    return names;
}

// The backups besides the day's automatic one, which every start of a fresh data folder makes
// before it takes requests: what a restore added.
std::vector<std::string> restore_backups_in(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const std::string& name : files_in(folder)) {
        if (!name.starts_with("daily-"))
            names.push_back(name);
    }
    return names;
}

// The download's scratch file is removed once the server has finished sending, which may come a
// moment after the client holds the whole body.
bool empties_soon(const fs::path& folder)
{
    // Polls up to 500 times with 20 ms between, about 10 seconds in all, and stops at the first
    // look that finds the folder empty.
    for (int i = 0; i < 500 && !files_in(folder).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return files_in(folder).empty();
}

// Sends the file as the raw request body, not as a form. The answer is returned unchecked because
// callers expect 200, 400 or 500.
Answer restore(TolvaServer& server, const std::string& bytes, const std::string& token)
{
    return server.send("POST", "/api/database/restore", bytes, token, { { "Content-Type", "application/octet-stream" } });
}

// VmHWM (the peak resident memory) of a process, in KiB.
long peak_memory_kib(int pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // The label is six characters long, so substr(6) starts at the padding before the number.
        // stol skips that padding and stops at the unit behind the digits.
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    }
    // Reached when the status file cannot be opened or has no such line. The caller asserts a
    // positive first reading, so -1 cannot pass for a measurement.
    return -1;
}

// A plain loopback socket lets a test decide when each part of a request leaves, stop half-way or
// close early. Returns -1 on failure; otherwise the caller owns the descriptor and closes it.
int connect_to(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    // A recv that gets nothing for 60 seconds fails instead of blocking, so a server that never
    // answers makes the test fail rather than hang.
    timeval timeout { 60, 0 };
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return fd;
}

bool send_all(int fd, const char* data, size_t size)
{
    while (size > 0) {
        // Without MSG_NOSIGNAL, writing to a connection the server has already closed would raise
        // SIGPIPE and end the whole test process. With it the call returns -1 and the helper
        // reports false.
        ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        // send may take only part of the buffer, so the loop moves on by what was accepted until
        // nothing is left.
        data += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

std::string receive_all(int fd)
{
    std::string answer;
    char buffer[4096];
    ssize_t n;
    // Ends at 0, when the server closes the connection, or at -1, on an error or the receive
    // timeout. Requests read this way use HTTP/1.0 or "Connection: close", as a connection kept
    // open would hold the loop until the timeout.
    while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0)
        answer.append(buffer, n);
    return answer;
}

bool eventually(const std::function<bool()>& condition)
{
    // 400 tries with 25 ms between them give about 10 seconds. The condition is evaluated once
    // more after the last sleep, so a change during that sleep still counts.
    for (int i = 0; i < 400; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return condition();
}

// A download of the server's database as bytes.
std::string download(TolvaServer& server, const std::string& token)
{
    Answer answer = server.get("/api/database/backup", token);
    EXPECT_EQ(answer.status, 200);
    return answer.body;
}

}

TEST(DatabaseRestore, RoundTripBringsTheDataBackAndTheSafetyBackupHoldsTheReplacedData)
{
    TolvaServer server;
    std::string owner = server.login_owner();
    add_store(server, owner, "본점");

    // A client of its own gives access to the response headers, which are checked below along with
    // the body.
    httplib::Client client("127.0.0.1", server.port());
    auto got = client.Get("/api/database/backup", { { "Authorization", "Bearer " + owner } });
    ASSERT_TRUE(got);
    ASSERT_EQ(got->status, 200);
    EXPECT_EQ(got->get_header_value("Content-Type"), "application/x-sqlite3");
    EXPECT_EQ(got->get_header_value("Cache-Control"), "no-store");
    EXPECT_EQ(got->get_header_value("Content-Length"), std::to_string(got->body.size()));
    // regex_match has to cover the whole header value, so text before or after the expected file
    // name fails too.
    EXPECT_TRUE(std::regex_match(got->get_header_value("Content-Disposition"),
        std::regex(R"(attachment; filename="Tolva-backup-\d{8}-\d{6}\.db")")))
        << got->get_header_value("Content-Disposition");
    // The SQLite header string is 16 bytes including its closing zero byte. The explicit length
    // keeps that zero; built from the literal alone, the string would stop at 15 characters.
    EXPECT_EQ(got->body.substr(0, 16), std::string("SQLite format 3\0", 16));
    EXPECT_TRUE(empties_soon(server.data_dir() / "tmp"));
    EXPECT_NE(server.log_text().find("INFO Database backup downloaded: Tolva-backup-"), std::string::npos);
    std::string saved = got->body;

    // Changes after the download: a new store and a renamed one.
    add_store(server, owner, "지점");
    std::string first_id;
    for (auto& row : server.get("/api/stores", owner).json) {
        if (row["store_name"] == "본점")
            first_id = row["id"];
    }
    ASSERT_EQ(server.put("/api/stores/" + first_id, { { "storeName", "본점(이전)" } }, owner).status, 200);
    // Makes sure the live data differs from the download in both names before the restore.
    // Otherwise the comparisons afterwards could not tell the restored data from the replaced
    // data.
    ASSERT_EQ(store_names(server, owner), (std::set<std::string> { "본점(이전)", "지점" }));

    Answer restored = restore(server, saved, owner);
    ASSERT_EQ(restored.status, 200) << restored.body;
    EXPECT_EQ(restored.json["ok"], true);
    EXPECT_EQ(restored.json["message"], "DB 복원이 완료되었습니다. 다시 로그인하세요.");
    std::string safety = restored.json["safetyBackup"];
    EXPECT_TRUE(std::regex_match(safety, std::regex(R"(pre-restore-\d{8}-\d{6}\.db)"))) << safety;
    // The list of backups comes with the answer, the safety backup first: the page has no session left to ask.
    ASSERT_FALSE(restored.json["backups"].empty()) << restored.body;
    EXPECT_EQ(restored.json["backups"][0]["name"], safety);

    // Every user logs in again; the data is the downloaded one.
    EXPECT_EQ(server.get("/api/stores", owner).status, 401);
    std::string again = server.login_owner();
    EXPECT_EQ(store_names(server, again), (std::set<std::string> { "본점" }));
    // The safety backup holds what the restore replaced.
    EXPECT_EQ(store_names_in(server.data_dir() / "backups" / safety), (std::set<std::string> { "본점(이전)", "지점" }));
    // Unlike after the download, there is no waiting here: the upload's scratch file has to be
    // gone by now.
    EXPECT_TRUE(files_in(server.data_dir() / "tmp").empty());
    EXPECT_NE(server.log_text().find("WARNING Database restored; safety backup=" + (server.data_dir() / "backups" / safety).string()),
        std::string::npos);

    // A second restore in the same second keeps both safety backups.
    ASSERT_EQ(restore(server, saved, again).status, 200);
    std::string third = server.login_owner();
    ASSERT_EQ(restore(server, saved, third).status, 200);
    // One backup for each of the three restores. If two had shared a name, the later would have
    // replaced the earlier and the count would be 2.
    EXPECT_EQ(restore_backups_in(server.data_dir() / "backups").size(), 3u);

    Answer listed = server.get("/api/database/backups", server.login_owner());
    ASSERT_EQ(listed.status, 200);
    // Three safety backups plus the automatic one make four. The API lists both kinds, while
    // restore_backups_in leaves out the "daily-" files.
    ASSERT_EQ(listed.json["backups"].size(), 4u); // and the day's automatic backup
    EXPECT_TRUE(listed.json["backups"][0]["name"].get<std::string>().starts_with("pre-restore-"));
    EXPECT_GT(listed.json["backups"][0]["size"].get<int64_t>(), 0);
}

TEST(DatabaseRestore, RefusalsLeaveTheLiveDataSessionsAndFoldersUntouched)
{
    TolvaServer server;
    std::string owner = server.login_owner();
    add_store(server, owner, "본점");
    std::string good = download(server, owner);

    TempDir scratch;
    fs::path other_program = scratch.path / "other.db";
    // A valid SQLite file with none of the required tables, so it gets past the format check and
    // is refused for its content, with all six tables named.
    sql(other_program, "CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT)");
    fs::path partial = scratch.path / "partial.db";
    write_bytes(partial, good);
    // Starts from a real download, so the four remaining tables are intact and the message has to
    // name exactly the two that were dropped.
    sql(partial, "DROP TABLE payslips");
    sql(partial, "DROP TABLE users");
    fs::path damaged = scratch.path / "damaged.db";
    write_bytes(damaged, good);
    {
        // A page in the middle overwritten: the header still reads as SQLite.
        std::fstream file(damaged, std::ios::in | std::ios::out | std::ios::binary);
        // Opening for both reading and writing keeps the existing content, where an ofstream would
        // have truncated it. The 8192 bytes then replace the same number from the middle on, and
        // the file keeps its length.
        file.seekp(static_cast<std::streamoff>(good.size() / 2));
        file << std::string(8192, '\xA5');
    }

    // An empty message means that the exact text depends on where the damage is met first, so the
    // loop accepts either of two refusals.
    struct Case {
        const char* what;
        std::string bytes;
        std::string message;
    } cases[] = {
        { "a text file", "이것은 데이터베이스가 아닙니다.\n", "올바른 SQLite 백업 파일이 아닙니다." },
        { "a truncated database", good.substr(0, good.size() / 3), "" },
        { "a damaged database", read_file(damaged), "" },
        { "another program's database", read_file(other_program),
            "Tolva 백업 DB가 아닙니다. 필수 테이블 누락: contracts, payslips, stores, users, work_entries, workers" },
        { "a database without payslips and users", read_file(partial),
            "Tolva 백업 DB가 아닙니다. 필수 테이블 누락: payslips, users" },
    };
    // All cases run against one server with the same token, so a refusal that cleared the session
    // or left a file behind shows up at once, labelled with its case.
    for (const Case& c : cases) {
        Answer answer = restore(server, c.bytes, owner);
        EXPECT_EQ(answer.status, 400) << c.what << ": " << answer.body;
        if (!c.message.empty()) {
            EXPECT_EQ(answer.error(), c.message) << c.what;
        } else {
            // Damage shows either as an unreadable file or as a failed integrity check.
            EXPECT_TRUE(answer.error() == "올바른 SQLite 백업 파일이 아닙니다."
                || answer.error().starts_with("데이터베이스 무결성 검사 실패: "))
                << c.what << ": " << answer.error();
        }
        // The session survived (nothing was cleared) and the data is as it was.
        EXPECT_EQ(store_names(server, owner), (std::set<std::string> { "본점" })) << c.what;
        EXPECT_TRUE(files_in(server.data_dir() / "tmp").empty()) << c.what;
        EXPECT_TRUE(restore_backups_in(server.data_dir() / "backups").empty()) << c.what;
    }

    // Sizes, checked from the header before any of the body is read: the answers come back
    // although no body is sent.
    struct SizeCase {
        // Holds a complete header line with its line end, or nothing. The request adds one more
        // line end after it, so the head is properly finished in both cases.
        std::string header;
        int status;
        std::string message;
    } sizes[] = {
        { "", 400, "복원할 DB 파일을 선택하세요." },
        { "Content-Length: 0\r\n", 400, "복원할 DB 파일을 선택하세요." },
        { "Content-Length: -4\r\n", 400, "복원할 DB 파일을 선택하세요." },
        { "Content-Length: abc\r\n", 400, "복원 파일 크기를 확인할 수 없습니다." },
        { "Content-Length: 1073741825\r\n", 400, "복원 파일은 1GB를 초과할 수 없습니다." },
    };
    for (const SizeCase& c : sizes) {
        // The last size, 1073741825, is one byte over 1 GiB (1073741824), the smallest size to be
        // refused as too large. The exact limit is covered by the streaming test.
        std::string answer = raw_http(server.port(),
            "POST /api/database/restore HTTP/1.0\r\nAuthorization: Bearer " + owner + "\r\n" + c.header + "\r\n");
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 " + std::to_string(c.status))) << c.header << answer;
        EXPECT_NE(answer.find(c.message), std::string::npos) << c.header << answer;
    }
    // The owner gate answers before the body too.
    std::string anonymous = raw_http(server.port(), "POST /api/database/restore HTTP/1.0\r\nContent-Length: 5000\r\n\r\n");
    EXPECT_TRUE(anonymous.starts_with("HTTP/1.1 401")) << anonymous;
    EXPECT_NE(anonymous.find("로그인이 필요합니다."), std::string::npos);

    EXPECT_EQ(store_names(server, owner), (std::set<std::string> { "본점" }));
    EXPECT_TRUE(files_in(server.data_dir() / "tmp").empty());
}

TEST(DatabaseRestore, AnUploadOfTheWholeLimitStreamsToDiskAndAnInterruptedOneLeavesNothing)
{
    TolvaServer server;
    std::string owner = server.login_owner();
    add_store(server, owner, "본점");
    // The peak only ever rises, so the difference between this reading and the one after the
    // upload covers any growth in between, even memory that was freed again.
    long before = peak_memory_kib(server.pid());
    ASSERT_GT(before, 0);

    // Exactly 1 GiB is accepted for reading. Half-way the bytes already sit in a file in
    // DATA/tmp, and the process has not grown with them.
    const uint64_t limit = 1073741824;
    int fd = connect_to(server.port());
    ASSERT_GE(fd, 0);
    std::string head = "POST /api/database/restore HTTP/1.0\r\nAuthorization: Bearer " + owner
        + "\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(limit) + "\r\n\r\n";
    ASSERT_TRUE(send_all(fd, head.data(), head.size()));
    // One chunk is 1 MiB, so the limit is exactly 1024 chunks and the loop sends the announced
    // length to the byte.
    std::string chunk(1 << 20, '\0');
    for (uint64_t sent = 0; sent < limit; sent += chunk.size()) {
        ASSERT_TRUE(send_all(fd, chunk.data(), chunk.size())) << "at " << sent;
        // The halfway point is 512 chunks, which the counter hits exactly. 513 MiB have been sent
        // by then, but only 256 MiB are required on disk, leaving room for bytes still in socket
        // and file buffers.
        if (sent == limit / 2) {
            EXPECT_TRUE(eventually([&] {
                for (auto& name : files_in(server.data_dir() / "tmp")) {
                    std::error_code error;
                    if (name.starts_with("tolva-restore-") && name.ends_with(".db")
                        && fs::file_size(server.data_dir() / "tmp" / name, error) >= limit / 4)
                        return true;
                }
                return false;
            }));
        }
    }
    std::string answer = receive_all(fd);
    close(fd);
    // The zeros are no SQLite file, so the expected refusal is the one about the format. It shows
    // that the size was accepted and the whole body was read before the content was judged.
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 400")) << answer.substr(0, 200);
    EXPECT_NE(answer.find("올바른 SQLite 백업 파일이 아닙니다."), std::string::npos);
    long after = peak_memory_kib(server.pid());
    // The readings are in KiB, so the bound is 64 MiB, a sixteenth of the upload. A server that
    // held the body in memory would exceed it by far.
    EXPECT_LT(after - before, 64 * 1024) << "peak memory grew from " << before << " KiB to " << after << " KiB";
    EXPECT_TRUE(eventually([&] { return files_in(server.data_dir() / "tmp").empty(); }));

    // A client that goes away before the end: the part that came is removed.
    fd = connect_to(server.port());
    ASSERT_GE(fd, 0);
    // Announces 50000000 bytes, of which a single 1 MiB chunk follows before the socket is closed.
    head = "POST /api/database/restore HTTP/1.0\r\nAuthorization: Bearer " + owner + "\r\nContent-Length: 50000000\r\n\r\n";
    ASSERT_TRUE(send_all(fd, head.data(), head.size()));
    ASSERT_TRUE(send_all(fd, chunk.data(), chunk.size()));
    close(fd);
    // The client is gone and cannot receive an answer, so the log is the place where the
    // interruption can be seen.
    EXPECT_TRUE(eventually([&] { return server.log_text().find("복원 파일 전송이 중단되었습니다.") != std::string::npos; }));
    EXPECT_TRUE(eventually([&] { return files_in(server.data_dir() / "tmp").empty(); }));
    EXPECT_EQ(store_names(server, owner), (std::set<std::string> { "본점" }));
}

TEST(DatabaseRestore, AFailedMigrationAfterTheCopyPutsTheSafetyBackupBack)
{
    // The setting names a table that makes the migration fail. The server's own database does not
    // have it, so the start and the first steps work and only the uploaded file triggers the
    // failure.
    TolvaServer server(ServerOptions { .env = { { "TOLVA_TEST_FAIL_MIGRATION_WITH_TABLE", "fails_to_migrate" } } });
    std::string owner = server.login_owner();
    add_store(server, owner, "본점");
    TempDir scratch;
    fs::path upload = scratch.path / "upload.db";
    // The download is taken before the second store is added, and the upload then gets a store of
    // its own. Each side thus holds a name the other lacks, and a mix of the two would be noticed.
    write_bytes(upload, download(server, owner));
    sql(upload, "CREATE TABLE fails_to_migrate (id INTEGER)");
    sql(upload, "INSERT INTO stores (id, store_name, created_at, updated_at) VALUES ('store_up', '올린 매장', '2024-01-01T00:00:00', '2024-01-01T00:00:00')");
    add_store(server, owner, "지점");

    Answer answer = restore(server, read_file(upload), owner);
    // A 500 rather than a 400 shows that the upload passed the checks on its content and that the
    // failure came later, once the restore was under way.
    EXPECT_EQ(answer.status, 500) << answer.body;
    EXPECT_TRUE(answer.error().starts_with("처리 중 오류가 발생했습니다. 문제가 계속되면 참조 번호 "))
        << answer.error();
    // The shop goes on with its previous data and sessions; the upload's marks are gone.
    EXPECT_EQ(store_names(server, owner), (std::set<std::string> { "본점", "지점" }));
    EXPECT_TRUE(sql(server.db_path(), "SELECT name FROM sqlite_master WHERE name = 'fails_to_migrate'").empty());
    // The safety backup stays in the folder after it has been put back, hence one file and not
    // none.
    EXPECT_EQ(restore_backups_in(server.data_dir() / "backups").size(), 1u);
    EXPECT_TRUE(files_in(server.data_dir() / "tmp").empty());
    EXPECT_NE(server.log_text().find("Database restore failed; putting the safety backup"), std::string::npos);
}

TEST(DatabaseRestore, WritesRacingARestoreAreInTheSafetyBackupAndReadsNeverSeeAHalfCopiedFile)
{
    TolvaServer server;
    std::string owner = server.login_owner();
    add_store(server, owner, "본점");
    std::string saved = download(server, owner);

    std::atomic<bool> restored { false };
    // Guards both vectors, which the client threads fill. The requests themselves run outside the
    // lock, so they really do overlap each other and the restore.
    std::mutex lock;
    std::vector<std::string> written;
    std::vector<std::string> unexpected;
    std::vector<std::thread> clients;
    for (int t = 0; t < 6; ++t) {
        // The thread number is captured by value because the loop variable changes while the
        // threads run. It makes every store name unique, for example "w2-17".
        clients.emplace_back([&, t] {
            // Keeps writing until well after the restore answered: later writes meet 401.
            for (int i = 0; i < 400; ++i) {
                std::string name = "w" + std::to_string(t) + "-" + std::to_string(i);
                Answer answer = server.post("/api/stores", { { "storeName", name } }, owner);
                std::lock_guard guard(lock);
                // Only 201 and 401 are acceptable: a write is either done or refused for its ended
                // session. Anything else, such as a 500 during the file swap, is kept with its
                // body for the failure message.
                if (answer.status == 201)
                    written.push_back(name);
                else if (answer.status != 401)
                    unexpected.push_back(std::to_string(answer.status) + " " + answer.body);
                // A 401 alone does not end the thread; the restore must have answered too. Until
                // then it keeps sending, so requests also fall into the last part of the restore.
                if (answer.status == 401 && restored)
                    return;
            }
        });
    }
    for (int t = 0; t < 3; ++t) {
        clients.emplace_back([&] {
            for (int i = 0; i < 400; ++i) {
                Answer answer = server.get("/api/stores", owner);
                if (answer.status != 200 && answer.status != 401) {
                    std::lock_guard guard(lock);
                    unexpected.push_back(std::to_string(answer.status) + " " + answer.body);
                }
                if (answer.status == 401 && restored)
                    return;
            }
        });
    }
    // Gives the writers a head start, so that some writes are answered before the restore begins.
    // The check that the list is not empty depends on this.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Answer answer = restore(server, saved, owner);
    // Set whatever the answer was, so the threads can stop early after a failed restore only if
    // they meet 401; otherwise their 400 rounds end them.
    restored = true;
    // Joining comes before the first ASSERT, because a fatal assertion returns from the test and
    // destroying a thread that is still joinable ends the process. It also makes reading the
    // vectors without the lock correct.
    for (auto& client : clients)
        client.join();
    ASSERT_EQ(answer.status, 200) << answer.body;
    // The message is only evaluated when the expectation fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(unexpected.empty()) << unexpected.front();
    ASSERT_FALSE(written.empty());

    // Every write that was answered as done is in the safety backup; none is lost.
    std::set<std::string> in_backup = store_names_in(server.data_dir() / "backups" / answer.json["safetyBackup"].get<std::string>());
    for (const std::string& name : written)
        EXPECT_TRUE(in_backup.count(name)) << name << " was answered 201 but is not in the safety backup";
    // The download held one store, and the old token no longer works after the restore, so none of
    // the racing writes may appear in the restored data.
    EXPECT_EQ(store_names(server, server.login_owner()), (std::set<std::string> { "본점" }));
}

namespace {

// Runs statements outside any transaction (VACUUM, page size) on a file.
void sql_outside_transaction(const fs::path& db, const std::string& statements)
{
    // Uses the SQLite library directly because VACUUM fails inside a transaction. sqlite3_exec
    // runs several statements in a row and stops at the first that fails.
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(handle, statements.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    // The message is allocated by SQLite and has to be released by it. Passing null, as after a
    // success, does nothing.
    sqlite3_free(error);
    sqlite3_close(handle);
}

// Each call writes the good bytes afresh before changing them, so cases that share a file name do
// not inherit each other's changes.
fs::path variant_of(const fs::path& folder, const std::string& name, const std::string& good, const std::string& statements)
{
    fs::path path = folder / name;
    write_bytes(path, good);
    sql_outside_transaction(path, statements);
    return path;
}

}

TEST(DatabaseRestore, AFileBringsBackDataNeverCodeAndMustHoldEveryColumnTheProgramReads)
{
    TolvaServer server;
    std::string owner = server.login_owner();
    Answer store = server.post("/api/stores", { { "storeName", "본점" } }, owner);
    ASSERT_EQ(store.status, 201);
    // This one worker is what the trigger case would delete, so the count of 1 checked after each
    // refusal would drop to 0 if the trigger had run.
    Answer worker = server.post("/api/workers", { { "storeId", store.json["id"] }, { "name", "김하나" }, { "phone", "010-1234-5678" } }, owner);
    ASSERT_EQ(worker.status, 201) << worker.body;
    std::string good = download(server, owner);

    TempDir scratch;
    // Each case is a change to a valid download, so its statements are the only reason for a
    // refusal. An empty message means that only the beginning of the text is compared.
    struct Case {
        const char* what;
        std::string statements;
        std::string message;
    } cases[] = {
        { "a trigger that wipes the workers during the schema update",
            "CREATE TRIGGER wipe_workers AFTER UPDATE ON users BEGIN DELETE FROM workers; END;",
            "복원 파일에 트리거나 뷰가 들어 있어 복원할 수 없습니다: 트리거 wipe_workers" },
        { "a view and a trigger",
            "CREATE VIEW everyone AS SELECT * FROM workers;"
            "CREATE TRIGGER keep AFTER INSERT ON stores BEGIN SELECT 1; END;",
            "복원 파일에 트리거나 뷰가 들어 있어 복원할 수 없습니다: 트리거 keep, 뷰 everyone" },
        { "contracts with an identifier alone",
            "PRAGMA foreign_keys = OFF; DROP TABLE contracts; CREATE TABLE contracts (id TEXT PRIMARY KEY);", "" },
    };
    for (const Case& c : cases) {
        fs::path file = variant_of(scratch.path, "variant.db", good, c.statements);
        Answer answer = restore(server, read_file(file), owner);
        EXPECT_EQ(answer.status, 400) << c.what << ": " << answer.body;
        if (!c.message.empty()) {
            EXPECT_EQ(answer.error(), c.message) << c.what;
        } else {
            // The contracts table exists here, so a check of table names alone would accept the
            // file. The comparison stops after the first three missing columns because the list
            // goes on.
            EXPECT_TRUE(answer.error().starts_with("Tolva 백업 DB가 아닙니다. 필수 열 누락: contracts(store_id, worker_id, title"))
                << answer.error();
        }
        // Nothing ran and nothing changed: the workers are there, the session too.
        Answer workers = server.get("/api/workers", owner);
        ASSERT_EQ(workers.status, 200) << c.what;
        EXPECT_EQ(workers.json.size(), 1u) << c.what;
        EXPECT_TRUE(restore_backups_in(server.data_dir() / "backups").empty()) << c.what;
        EXPECT_TRUE(files_in(server.data_dir() / "tmp").empty()) << c.what;
    }

    // Another page size (a file vacuumed by another tool) is data like any other.
    fs::path larger_pages = variant_of(scratch.path, "pages.db", good,
        "PRAGMA journal_mode = DELETE; PRAGMA page_size = 8192; VACUUM; INSERT INTO stores (id, store_name, created_at, "
        "updated_at) VALUES ('store_8192', '큰페이지점', '2026-01-01T00:00:00', '2026-01-01T00:00:00');");
    Answer restored = restore(server, read_file(larger_pages), owner);
    ASSERT_EQ(restored.status, 200) << restored.body;
    std::string again = server.login_owner();
    EXPECT_EQ(store_names(server, again), (std::set<std::string> { "본점", "큰페이지점" }));
    EXPECT_EQ(server.get("/api/contracts", again).status, 200);
    EXPECT_TRUE(files_in(server.data_dir() / "tmp").empty());
}

TEST(DatabaseRestore, AClientThatAsksBeforeSendingIsToldToGoOnUpToTheRestoreLimit)
{
    TolvaServer server;
    std::string owner = server.login_owner();
    add_store(server, owner, "본점");
    std::string saved = download(server, owner);
    add_store(server, owner, "지점");

    // As curl sends a large file: the head alone, then the body once the server says 100.
    int fd = connect_to(server.port());
    ASSERT_GE(fd, 0);
    std::string head = "POST /api/database/restore HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + owner
        + "\r\nContent-Type: application/octet-stream\r\nExpect: 100-continue\r\nConnection: close\r\nContent-Length: "
        + std::to_string(saved.size()) + "\r\n\r\n";
    // Only the head goes out here. The body must wait until the interim answer has been read,
    // otherwise the test would not show that the server asks for it.
    ASSERT_TRUE(send_all(fd, head.data(), head.size()));
    char buffer[256];
    ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    ASSERT_GT(got, 0);
    EXPECT_TRUE(std::string(buffer, got).starts_with("HTTP/1.1 100 Continue")) << std::string(buffer, got);
    ASSERT_TRUE(send_all(fd, saved.data(), saved.size()));
    // Whatever came with the first recv is kept in front, in case part of the final answer arrived
    // with the interim one. That is also why the 200 is searched for and not expected at the
    // start.
    std::string answer = std::string(buffer, got) + receive_all(fd);
    close(fd);
    EXPECT_NE(answer.find("HTTP/1.1 200"), std::string::npos) << answer;
    // The second store was added after the download, so its absence shows that the uploaded file
    // really took effect.
    EXPECT_EQ(store_names(server, server.login_owner()), (std::set<std::string> { "본점" }));

    // Larger than a JSON body, within the restore's limit: still told to go on, not 413.
    std::string big = raw_http(server.port(),
        "POST /api/database/restore HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + server.login_owner()
            + "\r\nExpect: 100-continue\r\nConnection: close\r\nContent-Length: 50000000\r\n\r\n",
        std::chrono::seconds(1));
    EXPECT_TRUE(big.starts_with("HTTP/1.1 100 Continue")) << big.substr(0, 200);
    // Without a login the gate answers before the client sends anything.
    std::string anonymous = raw_http(server.port(),
        "POST /api/database/restore HTTP/1.1\r\nHost: 127.0.0.1\r\nExpect: 100-continue\r\nConnection: close\r\n"
        "Content-Length: 5000\r\n\r\n");
    EXPECT_TRUE(anonymous.starts_with("HTTP/1.1 401")) << anonymous;
}
