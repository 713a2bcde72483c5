// Software update; see update.h.
#include "gateway/update.h"

#include "common/errors.h"
#include "common/log.h"
#include "common/settings.h"
#include "common/text.h"
#include "gateway/https.h"
#include "store/backup.h"

#include <cstdio>
#include <fstream>
#include <mutex>
#include <openssl/evp.h>

namespace tolva::gateway {

namespace fs = std::filesystem;

namespace {

// Reads the update manifest, downloads the installer it names, and builds the script that runs the
// installer once a given process has ended. The status JSON made from the manifest is the input of
// the download, which takes the address, digest and version from it. The download gets its final
// name only after its digest has matched. Progress lives in one structure behind a mutex, written
// by the download and by phase changes and copied out for readers.
constexpr const char* MANIFEST_UNREADABLE = "Tolva 업데이트 정보를 확인할 수 없습니다.";
constexpr const char* MANIFEST_MALFORMED = "Tolva 업데이트 정보 형식이 올바르지 않습니다.";
constexpr const char* DOWNLOAD_FAILED = "Tolva 업데이트 설치파일을 내려받지 못했습니다.";
constexpr const char* DIGEST_MISMATCH = "업데이트 설치파일 무결성 검증에 실패했습니다.";
constexpr size_t BLOCK = 1048576;

std::mutex g_progress_lock;
UpdateProgress g_progress;

// Lets the manifest give a number where text is expected: 2.5 becomes "2.5". Null becomes empty,
// which the required fields then reject.
std::string text_of(const Json& value)
{
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_null())
        return "";
    return value.dump();
}

bool is_sha256_hex(const std::string& text)
{
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

void set_progress(uint64_t received, uint64_t total)
{
    std::lock_guard lock(g_progress_lock);
    g_progress.received = received;
    // Zero means "not known" and keeps the earlier total; the body sink passes zero with each
    // piece.
    if (total)
        g_progress.total = total;
}

void remove_quietly(const fs::path& path)
{
    // The error code overload keeps a failed removal from throwing in place of the error being
    // reported.
    std::error_code ignored;
    fs::remove(path, ignored);
}

}

std::vector<long long> version_parts(const std::string& version)
{
    std::vector<long long> parts;
    size_t i = 0;
    // Anything that is not a digit only separates numbers, and reading stops after four:
    // "v1.2.10-beta3" gives 1, 2, 10, 3.
    while (i < version.size() && parts.size() < 4) {
        if (!std::isdigit(static_cast<unsigned char>(version[i]))) {
            ++i;
            continue;
        }
        long long value = 0;
        while (i < version.size() && std::isdigit(static_cast<unsigned char>(version[i]))) {
            // Capping after each digit keeps the next product near 10^13 at most, so a digit run
            // of any length cannot overflow.
            value = std::min(value * 10 + (version[i] - '0'), 1000000000000LL);
            ++i;
        }
        parts.push_back(value);
    }
    return parts;
}

bool update_available(const std::string& current, const std::string& latest)
{
    auto running = version_parts(current);
    auto offered = version_parts(latest);
    // Vectors compare element by element, and a longer one wins over its own prefix. Padding makes
    // "1.2" equal to "1.2.0", while 1.10 still beats 1.9.
    size_t length = std::max<size_t>({ running.size(), offered.size(), 3 });
    running.resize(length, 0);
    offered.resize(length, 0);
    return offered > running;
}

Json update_status_from_manifest(const std::string& raw, const std::string& manifest_url)
{
    std::string text = raw.starts_with("\xEF\xBB\xBF") ? raw.substr(3) : raw;
    Json manifest = Json::parse(text, nullptr, false);
    // Text that is not JSON counts as a connection failure; JSON of the wrong shape is a
    // validation error.
    if (manifest.is_discarded())
        throw UpdateConnectionError(MANIFEST_UNREADABLE);
    if (!manifest.is_object())
        throw ValidationError(MANIFEST_MALFORMED);
    std::string version = trim(text_of(manifest.value("version", Json())));
    std::string installer = trim(text_of(manifest.value("installerUrl", Json())));
    std::string digest = trim(text_of(manifest.value("sha256", Json())));
    // The download compares this with a digest it writes in upper case, so a lower-case one would
    // never match.
    for (char& c : digest)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (version.empty() || installer.empty() || !is_sha256_hex(digest))
        throw ValidationError(MANIFEST_MALFORMED);
    // A relative name such as "setup.exe" lands in the manifest's folder. The https check follows
    // the resolving, so it covers relative and absolute forms alike.
    std::string resolved = resolve_url(manifest_url, installer);
    // An installer is run with the owner's rights: it comes only over verified TLS.
    if (!parse_https_url(resolved))
        throw ValidationError(MANIFEST_MALFORMED);
    Json notes = Json::array();
    if (manifest.contains("notes") && manifest["notes"].is_array()) {
        for (const Json& note : manifest["notes"]) {
            std::string line = trim(text_of(note));
            // Blank notes do not use up one of the ten places.
            if (!line.empty() && notes.size() < 10)
                notes.push_back(line);
        }
    }
    const Json& required = manifest.value("required", Json());
    // Read by truthiness: 0, an empty string, an empty list and a missing key mean false, while
    // any non-empty string, even "false", means true.
    bool is_required = required.is_boolean() ? required.get<bool>()
        : required.is_number()               ? required.get<double>() != 0
        : required.is_string()               ? !required.get<std::string>().empty()
                                             : !required.is_null() && !required.empty();
    Json status = Json::object();
    status["currentVersion"] = APP_VERSION;
    status["latestVersion"] = version;
    status["available"] = update_available(APP_VERSION, version);
    status["required"] = is_required;
    status["installerUrl"] = resolved;
    status["sha256"] = digest;
    status["notes"] = notes;
    status["publishedAt"] = manifest.contains("publishedAt") ? manifest["publishedAt"] : Json();
    return status;
}

Json fetch_update_manifest()
{
    const std::string& url = settings().update_manifest_url;
    // Tested first because https_request would throw std::invalid_argument, which is not the error
    // reported for an unreachable manifest.
    if (!parse_https_url(url)) {
        LOGGER().warn("Update manifest address is not an https address: {}", url);
        throw UpdateConnectionError(MANIFEST_UNREADABLE);
    }
    HttpsCall call;
    call.url = url;
    call.headers = { { "Accept", "application/json" }, { "Cache-Control", "no-cache" },
        { "User-Agent", std::string("Tolva-Updater/") + APP_VERSION } };
    call.timeout = std::chrono::seconds(10);
    HttpsAnswer answer = https_request(call);
    if (!answer.transport_ok || answer.status < 200 || answer.status >= 300) {
        LOGGER().warn("Update manifest unavailable: {}", answer.transport_ok ? "HTTP " + std::to_string(answer.status) : answer.failure);
        throw UpdateConnectionError(MANIFEST_UNREADABLE);
    }
    return update_status_from_manifest(answer.body, url);
}

fs::path installer_path_for(const std::string& version)
{
    // The name depends on the version alone, so downloading the same version again replaces the
    // earlier file.
    return settings().update_dir / ("Tolva-Setup-" + store::backup_version_label(version) + ".exe");
}

fs::path download_update_installer(const Json& status)
{
    std::string url = status.value("installerUrl", "");
    std::string expected = status.value("sha256", "");
    if (!parse_https_url(url))
        throw ValidationError(MANIFEST_MALFORMED);
    fs::path installer = installer_path_for(status.value("latestVersion", ""));
    fs::path partial = installer;
    // Same folder as the final file, so the later rename need not cross file systems.
    partial.replace_extension(".download");
    std::error_code folder_error;
    fs::create_directories(settings().update_dir, folder_error);
    if (folder_error) {
        LOGGER().warn("Unable to create the updates folder: {}", folder_error.message());
        throw UpdateConnectionError(DOWNLOAD_FAILED);
    }

    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> digest(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!out || !digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1) {
        remove_quietly(partial);
        throw UpdateConnectionError(DOWNLOAD_FAILED);
    }
    std::string block;
    block.reserve(BLOCK);
    uint64_t received = 0;
    bool file_ok = true;
    // File and digest take the same bytes in the same order, so the file need not be read again
    // for the check. Once file_ok is false it stays false.
    auto write_block = [&] {
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
        file_ok = file_ok && static_cast<bool>(out)
            && EVP_DigestUpdate(digest.get(), block.data(), block.size()) == 1;
        block.clear();
        return file_ok;
    };
    {
        std::lock_guard lock(g_progress_lock);
        // Replaces the whole structure, so the counts of an earlier download do not show through.
        g_progress = { "download", 0, 0 };
    }
    HttpsCall call;
    call.url = url;
    call.headers = { { "User-Agent", std::string("Tolva-Updater/") + APP_VERSION } };
    call.timeout = std::chrono::seconds(60);
    call.on_length = [&](uint64_t total) { set_progress(0, total); };
    call.body_sink = [&](const char* data, size_t size) {
        while (size > 0) {
            // Fills the block exactly: with 1,000,000 bytes waiting, a piece of 100,000 gives
            // 48,576 to complete it, and the other 51,424 start the next one.
            size_t take = std::min(size, BLOCK - block.size());
            block.append(data, take);
            data += take;
            size -= take;
            received += take;
            if (block.size() == BLOCK && !write_block())
                return false;
        }
        set_progress(received, 0);
        return true;
    };
    HttpsAnswer answer = https_request(call);
    // The rest shorter than a block is written only here, and only after a 2xx answer. A body that
    // ends on a block boundary leaves nothing to write.
    bool complete = answer.transport_ok && answer.status >= 200 && answer.status < 300 && (block.empty() || write_block());
    // Closing pushes out the stream's last buffered bytes, so its state is tested afterwards. The
    // rename also needs the file closed on Windows.
    out.close();
    if (!complete || !file_ok || !out) {
        remove_quietly(partial);
        set_update_phase("failed");
        LOGGER().warn("Update download failed: {}", answer.transport_ok ? "HTTP " + std::to_string(answer.status) : answer.failure);
        throw UpdateConnectionError(DOWNLOAD_FAILED);
    }
    set_update_phase("verify");
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(digest.get(), bytes, &length);
    std::string actual;
    char hex[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(hex, sizeof hex, "%02X", bytes[i]);
        actual += hex;
    }
    // Both sides are upper-case hexadecimal. A missing expected digest is empty and can never
    // equal the 64 characters computed here.
    if (actual != expected) {
        remove_quietly(partial);
        set_update_phase("failed");
        LOGGER().warn("Update installer digest mismatch (expected={}, actual={})", expected, actual);
        throw ValidationError(DIGEST_MISMATCH);
    }
    std::error_code rename_error;
    fs::rename(partial, installer, rename_error);
    if (rename_error) {
        remove_quietly(partial);
        set_update_phase("failed");
        LOGGER().warn("Unable to move the verified installer into place: {}", rename_error.message());
        throw UpdateConnectionError(DOWNLOAD_FAILED);
    }
    // On success the phase stays "verify" until the caller sets the next one.
    return installer;
}

UpdateProgress update_progress()
{
    std::lock_guard lock(g_progress_lock);
    return g_progress;
}

void set_update_phase(const std::string& phase)
{
    // Takes the lock itself, and std::mutex is not recursive, so callers must not hold
    // g_progress_lock.
    std::lock_guard lock(g_progress_lock);
    g_progress.phase = phase;
    // The backup counts from zero; other phases keep the last numbers, so a failed download still
    // shows how far it came.
    if (phase == "backup")
        g_progress.received = g_progress.total = 0;
}

std::string restart_arguments(const std::string& host, int port, bool no_browser)
{
    // Host "localhost" with port 8080 gives --host "localhost" --port 8080; the quotes keep the
    // host one argument.
    std::string arguments = "--host \"" + host + "\" --port " + std::to_string(port);
    if (no_browser)
        arguments += " --no-browser";
    return arguments;
}

std::string install_script_text(long pid)
{
    // cmd.exe decodes a script's bytes in the console's code page, which mangles any Korean
    // character of a path written into it. The paths therefore come in as variables of the
    // script's environment, which keep every character, and are expanded late (!name!) so that
    // no character of a path is taken for a command separator.
    std::string script;
    script += "@echo off\r\n";
    script += "setlocal EnableExtensions EnableDelayedExpansion\r\n";
    // Windows does not let a running program's file be overwritten, so the installer waits for
    // this process. The error action covers a process that has already ended.
    script += "powershell.exe -NoProfile -WindowStyle Hidden -Command \"Wait-Process -Id " + std::to_string(pid)
        + " -ErrorAction SilentlyContinue\"\r\n";
    // The installer's silent mode; /D= must come last and takes the folder unquoted.
    script += "\"!" + std::string(UPDATE_INSTALLER_VARIABLE) + "!\" /S /D=!" + UPDATE_PROGRAM_DIR_VARIABLE + "!\r\n";
    // True for any exit code of 1 or more: the script ends with the installer's code and does not
    // start the program.
    script += "if errorlevel 1 exit /b %errorlevel%\r\n";
    // start takes its first quoted argument as a window title, so the empty one keeps the
    // program's path from being read as that. The arguments stay unquoted to remain separate.
    script += "start \"\" \"!" + std::string(UPDATE_PROGRAM_DIR_VARIABLE) + "!\\tolva.exe\" !"
        + UPDATE_ARGUMENTS_VARIABLE + "!\r\n";
    return script;
}

}
