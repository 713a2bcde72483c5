// Printing signed contracts with a headless browser; see contract_pdf.h.
#include "documents/contract_pdf.h"

#include "common/errors.h"
#include "common/log.h"
#include "common/process.h"
#include "common/settings.h"
#include "common/system.h"
#include "common/text.h"
#include "documents/browser_process.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace tolva {

namespace fs = std::filesystem;

namespace {

// Uses the error_code overload, so a path that cannot be examined counts as no file instead of
// throwing. Symbolic links are followed, and a directory does not pass.
bool is_file(const fs::path& path)
{
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// An unset variable reads as an empty string, which edge_candidates skips; a std::string must not
// be built from getenv's null.
std::string env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// A file that is missing or cannot be opened reads as empty text, which the callers below treat as
// no output or as an invalid PDF. Binary mode keeps the PDF's bytes free of newline translation.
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
        path = make_job_folder(settings().tmp_dir, "tolva-pdf-");
    }
    ~JobFolder()
    {
        // A browser child that was killed a moment ago may still be closing its files.
        for (int attempt = 0; attempt < 20; ++attempt) {
            // The error_code overloads keep the destructor from throwing, which would end the
            // process if it ran while another exception was unwinding. Twenty attempts 50 ms apart
            // give the folder about a second to go away.
            std::error_code error;
            fs::remove_all(path, error);
            if (!fs::exists(path, error))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        LOGGER().warn("Unable to remove PDF job folder {}", path.string());
    }
};

// The cut falls on a character boundary: for "a한b" (61 ED 95 9C 62) and a count of 2 it passes b,
// then 9C and 95 uncounted, stops at ED and returns "한b". A text shorter than the count comes back
// whole.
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
        // No fallback here: a mistyped setting shows up as the missing-browser error instead of
        // printing with some other browser.
        return std::nullopt;
    }
    for (const fs::path& candidate : edge_candidates(env("PROGRAMFILES(X86)"), env("PROGRAMFILES"))) {
        if (is_file(candidate))
            return candidate;
    }
    for (const char* name : {"chromium", "chromium-browser", "google-chrome", "microsoft-edge"}) {
        if (auto found = find_program_on_path(name))
            return found;
    }
    return std::nullopt;
}

std::string rfc5987_encode(const std::string& text)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // The bytes must be unsigned: with a signed char, 0xED would be negative and index outside the
    // table. Here it gives hex[14] and hex[13], "%ED", so "한" becomes "%ED%95%9C".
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
    // The page fills itself by script, so the virtual time budget lets its timers and requests
    // advance up to 8000 ms before printing.
    std::vector<std::string> arguments = {"--headless=new", "--disable-gpu", "--disable-extensions", "--disable-sync",
        "--no-first-run", "--no-pdf-header-footer", "--print-to-pdf-no-header", "--run-all-compositor-stages-before-draw",
        "--virtual-time-budget=8000"};
    if (as_root)
        arguments.push_back("--no-sandbox");
    // A profile of its own keeps this run apart from a browser already open under the same
    // account, which could otherwise take over the request and let this process exit without a
    // PDF.
    arguments.push_back("--user-data-dir=" + os::utf8_path(profile_dir));
    arguments.push_back("--print-to-pdf=" + os::utf8_path(pdf_path));
    arguments.push_back(address);
    return arguments;
}

std::string generate_signed_contract_pdf(const std::string& token, int port)
{
    auto browser = pdf_browser_executable();
    if (!browser)
        throw ValidationError("PDF 생성에 필요한 Microsoft Edge를 찾을 수 없습니다.");
    // Created only once a browser is known. The PDF must be read into memory before this goes out
    // of scope, because its destructor deletes the file.
    JobFolder job;
    fs::path profile = job.path / "edge-profile";
    fs::path pdf_path = job.path / "contract.pdf";
    fs::create_directories(profile);
    os::LimitedRun run = os::run_to_files(*browser,
        pdf_browser_arguments(profile, pdf_path, signed_contract_print_address(token, port), running_as_root()),
        job.path / "stdout.txt", job.path / "stderr.txt", std::chrono::seconds(settings().pdf_timeout_seconds));
    if (run.timed_out)
        throw ValidationError("서명된 PDF 생성 시간이 초과되었습니다.");
    // An exit code of 0 is not enough: the browser can end normally without having written the
    // file.
    if (run.exit_code != 0 || !is_file(pdf_path)) {
        std::string output = trim(read_file(job.path / "stderr.txt"));
        if (output.empty())
            output = trim(read_file(job.path / "stdout.txt"));
        // The browser may name the page it was given; the link's token is its only credential.
        for (size_t at = output.find(token); !token.empty() && at != std::string::npos; at = output.find(token, at + 3))
            output.replace(at, token.size(), "***");
        // Cut to 500 characters only after the masking; cutting first could leave part of a token
        // that the search no longer matches.
        LOGGER().error("Edge PDF generation failed ({}): {}", run.exit_code, last_characters(output, 500));
        throw ValidationError("서명된 PDF 파일을 생성하지 못했습니다.");
    }
    std::string bytes = read_file(pdf_path);
    if (bytes.size() < 100 || bytes.compare(0, 4, "%PDF") != 0)
        throw ValidationError("생성된 PDF 파일이 올바르지 않습니다.");
    return bytes;
}

// Clients that understand filename* prefer it, the others take the plain ASCII name. Encoding
// turns quotes, line breaks and non-ASCII bytes into %XX, so the name cannot break the header:
// "계약.pdf" is sent as "%EA%B3%84%EC%95%BD.pdf".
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
