// The rotating log; see log.h.
#include "common/log.h"

#include "common/clock.h"
#include "common/settings.h"
#include "common/system.h"

#include <cstdio>
#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <spdlog/sinks/base_sink.h>

namespace tolva {

namespace fs = std::filesystem;

namespace {

// Set once setup_logging has opened a file; it stays empty when logging falls back to stderr.
std::optional<fs::path> g_log_path;

// Critical shares "ERROR" and trace shares "DEBUG", so the log shows four level names.
const char* level_name(spdlog::level::level_enum level)
{
    switch (level) {
    case spdlog::level::warn:
        return "WARNING";
    case spdlog::level::err:
    case spdlog::level::critical:
        return "ERROR";
    case spdlog::level::debug:
    case spdlog::level::trace:
        return "DEBUG";
    default:
        return "INFO";
    }
}

// The longest a line's message may be: a value that reached a line without log_safe's cut (a
// failure's own text, say) is cut here, with its length.
constexpr size_t MAX_LINE_BYTES = 4096;

// The first `max` bytes of `text`, never ending in half a UTF-8 character.
std::string_view utf8_prefix(std::string_view text, size_t max)
{
    if (text.size() <= max)
        return text;
    // text[cut] is the first byte left out. While it is a continuation byte (10xxxxxx), the cut
    // would split a character, so it moves back to that character's first byte. With "abc" plus a
    // three-byte character and a limit of 4, the cut moves from 4 to 3 and leaves "abc".
    size_t cut = max;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return text.substr(0, cut);
}

// Builds the complete line for both sinks, for example "2026-05-01 09:00:00,007 INFO text". The
// time is the machine's local time, taken from the message and not from the program's settable
// clock.
std::string line_for(const spdlog::details::log_msg& msg)
{
    auto moment = msg.time;
    time_t seconds = std::chrono::system_clock::to_time_t(moment);
    int millis = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count() % 1000);
    std::tm tm {};
    localtime_r(&seconds, &tm);
    char stamp[64]; // wide enough for any int the compiler cannot rule out
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d,%03d", tm.tm_year + 1900, tm.tm_mon + 1,
        tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
    std::string line = stamp;
    line += ' ';
    line += level_name(msg.level);
    line += ' ';
    std::string_view payload(msg.payload.data(), msg.payload.size());
    // The limit covers the message alone; the stamp, the level and the note with the full size
    // come on top.
    std::string_view kept = utf8_prefix(payload, MAX_LINE_BYTES);
    line.append(kept);
    if (kept.size() < payload.size())
        line += "... (" + std::to_string(payload.size()) + " bytes)";
    line += '\n';
    return line;
}

// Rotates like the usual "name.1 is the newest older file" convention that log readers expect.
class RotatingFileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    RotatingFileSink(fs::path path, size_t max_bytes, int backups)
        : m_path(std::move(path))
        , m_max_bytes(max_bytes)
        , m_backups(backups)
    {
        // Throws when the file can't be opened, which is how setup_logging learns to try its next
        // folder.
        open();
    }
    ~RotatingFileSink() override
    {
        if (m_file)
            std::fclose(m_file);
    }

protected:
    // base_sink holds its mutex around this call, so the size count and the rotation need no lock
    // of their own.
    void sink_it_(const spdlog::details::log_msg& msg) override
    {
        std::string line = line_for(msg);
        // Rotates before the line that would pass the limit: at 2,097,000 bytes, a line of 200
        // goes into a fresh file, the limit being 2,097,152. An empty file takes a line of
        // whatever length, since rotating it would gain nothing.
        if (m_size > 0 && m_size + line.size() > m_max_bytes)
            rotate();
        if (!m_file)
            return;
        std::fwrite(line.data(), 1, line.size(), m_file);
        // Flushed line by line, so a crash of the process does not lose lines still in the stdio
        // buffer.
        std::fflush(m_file);
        m_size += line.size();
    }
    void flush_() override
    {
        if (m_file)
            std::fflush(m_file);
    }

private:
    void open()
    {
        m_file = os::open_file(m_path, "ab");
        if (!m_file)
            throw std::runtime_error("cannot open log file " + m_path.string());
        std::error_code error;
        // The file is opened for appending, so the count starts from what an earlier run left
        // there.
        m_size = fs::file_size(m_path, error);
        if (error)
            m_size = 0;
    }
    void rotate()
    {
        // Closed before the renames, as Windows commonly refuses to rename a file that is still
        // open.
        std::fclose(m_file);
        m_file = nullptr;
        std::error_code error;
        auto numbered = [&](int n) { return fs::path(m_path) += "." + std::to_string(n); };
        // Works from the oldest down: with three backups, .3 is removed, .2 becomes .3, .1 becomes
        // .2 and the current file becomes .1. The other direction would overwrite files not yet
        // moved. Errors are ignored, since early rotations have no older files to move.
        fs::remove(numbered(m_backups), error);
        for (int n = m_backups - 1; n >= 1; --n)
            fs::rename(numbered(n), numbered(n + 1), error);
        fs::rename(m_path, numbered(1), error);
        try {
            open();
        } catch (...) {
            m_file = nullptr;
        }
    }

    fs::path m_path;
    size_t m_max_bytes;
    int m_backups;
    std::FILE* m_file = nullptr;
    size_t m_size = 0;
};

// The fallback when no log file could be opened; lines look the same as in the file.
class StderrLineSink final : public spdlog::sinks::base_sink<std::mutex> {
protected:
    void sink_it_(const spdlog::details::log_msg& msg) override
    {
        std::string line = line_for(msg);
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
    void flush_() override { std::fflush(stderr); }
};

std::shared_ptr<spdlog::logger>& logger_instance()
{
    // Built on first use, which C++ makes thread-safe, so LOGGER() works before setup_logging. It
    // has no sink until then, and lines logged earlier are written nowhere.
    static std::shared_ptr<spdlog::logger> logger = [] {
        auto made = std::make_shared<spdlog::logger>("tolva");
        made->set_level(spdlog::level::info);
        return made;
    }();
    return logger;
}

bool g_ready = false;

}

spdlog::logger& LOGGER() { return *logger_instance(); }

std::optional<fs::path> log_path() { return g_log_path; }

// Adds exactly one sink: the first folder that works, else stderr. The sink list is changed
// without a lock, so call this before other threads log.
void setup_logging()
{
    auto& logger = logger_instance();
    if (g_ready)
        return;
    // Set before the attempts, so a later call adds no second sink, even after the fallback to
    // stderr.
    g_ready = true;
    std::vector<fs::path> candidates { settings().root / "log" };
    if (const char* local = std::getenv("LOCALAPPDATA"); local && *local)
        candidates.push_back(os::path_from_utf8(local) / "Tolva" / "log");
    for (auto& folder : candidates) {
        try {
            fs::create_directories(folder);
            auto path = folder / "tolva.log";
            // 2 MiB per file and three backups, so about 8 MiB on disk in all.
            auto sink = std::make_shared<RotatingFileSink>(path, 2097152, 3);
            logger->sinks().push_back(sink);
            logger->set_level(spdlog::level::info);
            g_log_path = path;
            logger->info("Logging initialized: {}", path.string());
            return;
        } catch (const std::exception&) {
            continue;
        }
    }
    logger->sinks().push_back(std::make_shared<StderrLineSink>());
    logger->error("Unable to create a log file in any configured location");
}

// The second line is the exception's what() text; no call stack is recorded. Neither part passes
// through log_safe here.
void log_error_with_trace(const std::string& message, const std::exception& error)
{
    LOGGER().error("{}\n{}", message, error.what());
}

// A value longer than this is cut there and followed by "... (N bytes)": no request can fill
// the log with one line (a login with a username of megabytes once rotated it all away).
constexpr size_t MAX_LOGGED_VALUE_BYTES = 1024;

// Control bytes become visible escapes: a line break turns into \x0a, so a value can't begin a log
// line of its own. Bytes from 0x80 up pass through, which keeps UTF-8 text readable.
std::string log_safe(std::string_view text)
{
    size_t whole = text.size();
    // Cut before escaping, so the limit counts original bytes; the escaped text can be up to four
    // times as long.
    text = utf8_prefix(text, MAX_LOGGED_VALUE_BYTES);
    std::string safe;
    safe.reserve(text.size());
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            // Backslash, "x", two digits and the closing zero byte.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            safe += escaped;
        } else {
            safe += c;
        }
    }
    if (whole > text.size())
        safe += "... (" + std::to_string(whole) + " bytes)";
    return safe;
}

namespace {

// A token bucket: BURST lines at once, then RATE lines a second. What it holds back is
// counted by address, for the summary.
class RequestLineGate {
public:
    static constexpr double BURST = 400;
    static constexpr double RATE = 40;

    // Whether the line may be written; `summary` is set to a line that must go first.
    bool admit(const std::string& peer, std::string& summary)
    {
        std::lock_guard guard(m_lock);
        // The steady clock does not jump when the system time is changed, so the refill can't run
        // backwards.
        auto now = std::chrono::steady_clock::now();
        double elapsed = std::chrono::duration<double>(now - m_last).count();
        m_last = now;
        // Refills by elapsed time up to BURST: 0.5 s adds 20 tokens, and an empty bucket is full
        // again after 10 s.
        m_tokens = std::min(BURST, m_tokens + elapsed * RATE);
        if (m_tokens < 1) {
            if (m_held == 0)
                m_held_since = now;
            ++m_held;
            // At most 64 addresses are counted, which bounds the memory under a flood from many;
            // lines from further addresses still add to m_held.
            if (m_by_peer.size() < 64 || m_by_peer.count(peer))
                ++m_by_peer[peer];
            return false;
        }
        m_tokens -= 1;
        if (m_held > 0) {
            // The map can't be empty here: the first held line finds it empty and adds its
            // address, and both are reset together.
            auto top = std::max_element(m_by_peer.begin(), m_by_peer.end(),
                [](const auto& a, const auto& b) { return a.second < b.second; });
            double seconds = std::chrono::duration<double>(now - m_held_since).count();
            summary = "HTTP request log: " + std::to_string(m_held) + " lines not written in the last "
                + std::to_string(static_cast<long>(seconds + 0.5)) + " s (" + std::to_string(m_by_peer.size())
                + (m_by_peer.size() >= 64 ? "+" : "") + " addresses; most from " + log_safe(top->first) + ": "
                + std::to_string(top->second) + ")";
            // Starts a new count, so the next summary covers just the lines held back after this
            // one.
            m_held = 0;
            m_by_peer.clear();
        }
        return true;
    }

private:
    std::mutex m_lock;
    double m_tokens = BURST;
    std::chrono::steady_clock::time_point m_last = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point m_held_since;
    long m_held = 0;
    std::map<std::string, long> m_by_peer;
};

RequestLineGate& request_line_gate()
{
    static RequestLineGate gate;
    return gate;
}

}

// The summary is written ahead of the next admitted line, so after a flood it waits until another
// request comes.
void log_request_line(spdlog::level::level_enum level, const std::string& peer, const std::string& line)
{
    std::string summary;
    if (!request_line_gate().admit(peer, summary))
        return;
    if (!summary.empty())
        LOGGER().warn("{}", summary);
    // The text goes in as an argument, not as the format, so braces in a request path are written
    // as they are.
    LOGGER().log(level, "{}", line);
}

}
