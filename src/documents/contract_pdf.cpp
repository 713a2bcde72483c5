// Printing signed contracts with a headless browser; see contract_pdf.h.
#include "documents/contract_pdf.h"

#include "common/errors.h"
#include "common/log.h"
#include "common/settings.h"
#include "common/text.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace tolva {

namespace fs = std::filesystem;

namespace {

bool is_file(const fs::path& path)
{
    std::error_code error;
    return fs::is_regular_file(path, error);
}

std::string env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::optional<fs::path> find_on_path(const std::string& name)
{
    for (const std::string& folder : split(env("PATH"), ':')) {
        if (folder.empty())
            continue;
        fs::path candidate = fs::path(folder) / name;
        if (is_file(candidate) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The job's folder, removed with everything in it when the job ends however it ends.
struct JobFolder {
    fs::path path;
    JobFolder()
    {
        fs::create_directories(settings().tmp_dir);
        std::string pattern = (settings().tmp_dir / "tolva-pdf-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot create a PDF job folder in " + settings().tmp_dir.string());
        path = pattern;
    }
    ~JobFolder()
    {
        // A browser child that was killed a moment ago may still be closing its files.
        for (int attempt = 0; attempt < 20; ++attempt) {
            std::error_code error;
            fs::remove_all(path, error);
            if (!fs::exists(path, error))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        LOGGER().warn("Unable to remove PDF job folder {}", path.string());
    }
};

struct RunResult {
    bool timed_out = false;
    int exit_code = 0;
};

// Runs the program directly (no shell) in a process group of its own, with standard output
// and error going to files; past the deadline the whole group is killed. Any child the browser
// left behind is killed too once it has ended.
RunResult run_browser(const fs::path& program, const std::vector<std::string>& arguments, const fs::path& out_file,
    const fs::path& err_file, std::chrono::seconds limit)
{
    std::vector<std::string> argv_text;
    argv_text.push_back(program.string());
    argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : argv_text)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The browser must not inherit the server's listening socket or database files.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);

    pid_t pid = -1;
    int rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    RunResult result;
    if (rc != 0) {
        result.exit_code = 127;
        std::ofstream(err_file, std::ios::app) << "cannot start " << program.string() << ": " << std::strerror(rc);
        return result;
    }

    auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        // WNOWAIT leaves the leader a zombie, so its process group id cannot be reused before
        // the group is killed below.
        siginfo_t info {};
        int waited = waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT);
        if ((waited == 0 && info.si_pid == pid) || (waited < 0 && errno == ECHILD))
            break;
        if (std::chrono::steady_clock::now() >= deadline) {
            result.timed_out = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    kill(-pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!result.timed_out)
        result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

std::string last_characters(const std::string& text, size_t count)
{
    // Count UTF-8 characters from the end: a byte that is no continuation byte starts one.
    size_t start = text.size();
    size_t seen = 0;
    while (start > 0 && seen < count) {
        --start;
        if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80)
            ++seen;
    }
    return text.substr(start);
}

}

std::vector<fs::path> edge_candidates(const std::string& program_files_x86, const std::string& program_files)
{
    std::vector<fs::path> candidates;
    for (const std::string& base : {program_files_x86, program_files}) {
        if (!base.empty())
            candidates.push_back(fs::path(base) / "Microsoft" / "Edge" / "Application" / "msedge.exe");
    }
    return candidates;
}

std::optional<fs::path> pdf_browser_executable()
{
    if (!settings().pdf_browser.empty()) {
        fs::path named = expand_home(settings().pdf_browser);
        if (is_file(named))
            return named;
        return std::nullopt;
    }
    for (const fs::path& candidate : edge_candidates(env("PROGRAMFILES(X86)"), env("PROGRAMFILES"))) {
        if (is_file(candidate))
            return candidate;
    }
    for (const char* name : {"chromium", "chromium-browser", "google-chrome", "microsoft-edge"}) {
        if (auto found = find_on_path(name))
            return found;
    }
    return std::nullopt;
}

std::string rfc5987_encode(const std::string& text)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.'
            || c == '-' || c == '~' || c == '/') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

std::string signed_contract_print_address(const std::string& token, int port)
{
    return "http://127.0.0.1:" + std::to_string(port) + "/sign.html?token=" + rfc5987_encode(token) + "&print=1";
}

std::vector<std::string> pdf_browser_arguments(
    const fs::path& profile_dir, const fs::path& pdf_path, const std::string& address, bool as_root)
{
    std::vector<std::string> arguments = {"--headless=new", "--disable-gpu", "--disable-extensions", "--disable-sync",
        "--no-first-run", "--no-pdf-header-footer", "--print-to-pdf-no-header", "--run-all-compositor-stages-before-draw",
        "--virtual-time-budget=8000"};
    if (as_root)
        arguments.push_back("--no-sandbox");
    arguments.push_back("--user-data-dir=" + profile_dir.string());
    arguments.push_back("--print-to-pdf=" + pdf_path.string());
    arguments.push_back(address);
    return arguments;
}

std::string generate_signed_contract_pdf(const std::string& token, int port)
{
    auto browser = pdf_browser_executable();
    if (!browser)
        throw ValidationError("PDF 생성에 필요한 Microsoft Edge를 찾을 수 없습니다.");
    JobFolder job;
    fs::path profile = job.path / "edge-profile";
    fs::path pdf_path = job.path / "contract.pdf";
    fs::create_directories(profile);
    RunResult run = run_browser(*browser,
        pdf_browser_arguments(profile, pdf_path, signed_contract_print_address(token, port), geteuid() == 0),
        job.path / "stdout.txt", job.path / "stderr.txt", std::chrono::seconds(settings().pdf_timeout_seconds));
    if (run.timed_out)
        throw ValidationError("서명된 PDF 생성 시간이 초과되었습니다.");
    if (run.exit_code != 0 || !is_file(pdf_path)) {
        std::string output = trim(read_file(job.path / "stderr.txt"));
        if (output.empty())
            output = trim(read_file(job.path / "stdout.txt"));
        // The browser may name the page it was given; the link's token is its only credential.
        for (size_t at = output.find(token); !token.empty() && at != std::string::npos; at = output.find(token, at + 3))
            output.replace(at, token.size(), "***");
        LOGGER().error("Edge PDF generation failed ({}): {}", run.exit_code, last_characters(output, 500));
        throw ValidationError("서명된 PDF 파일을 생성하지 못했습니다.");
    }
    std::string bytes = read_file(pdf_path);
    if (bytes.size() < 100 || bytes.compare(0, 4, "%PDF") != 0)
        throw ValidationError("생성된 PDF 파일이 올바르지 않습니다.");
    return bytes;
}

Reply write_pdf_download(const std::string& pdf_bytes, const std::string& filename)
{
    Reply reply;
    reply.status = 200;
    reply.content_type = "application/pdf";
    reply.body = pdf_bytes;
    reply.headers.emplace_back("Content-Disposition",
        "attachment; filename=\"Tolva-contract.pdf\"; filename*=UTF-8''" + rfc5987_encode(filename));
    reply.headers.emplace_back("Cache-Control", "no-store");
    return reply;
}

}
