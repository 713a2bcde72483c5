// The signed contract as a PDF: a headless browser on this machine prints the server's own
// signing page of the request (sign.html with print=1) into a file of a throw-away job folder
// under DATA/tmp, and the file goes back as a download.
//
// The browser calls back into this server for the page and its data while it prints, so the
// caller must hold no database transaction during generate_signed_contract_pdf.
#pragma once

#include "common/http.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tolva {

// Edge's install locations under the two program-files folders (unset or empty: no candidate).
std::vector<std::filesystem::path> edge_candidates(const std::string& program_files_x86, const std::string& program_files);

// The browser that prints: the TOLVA_PDF_BROWSER setting when given (and only it); else the
// first existing Edge location; else chromium, chromium-browser, google-chrome or microsoft-edge
// found on PATH. Nothing when none exists.
std::optional<std::filesystem::path> pdf_browser_executable();

// "http://127.0.0.1:{port}/sign.html?token={token}&print=1", the token percent-encoded.
std::string signed_contract_print_address(const std::string& token, int port);

// The browser's arguments in their fixed order; --no-sandbox is added only when `as_root`
// (Chromium refuses to start as root without it, and it must not be dropped otherwise).
std::vector<std::string> pdf_browser_arguments(const std::filesystem::path& profile_dir,
    const std::filesystem::path& pdf_path, const std::string& address, bool as_root);

// Prints the request's signing page and gives the PDF bytes. Failures are ValidationErrors with
// the user's message: no browser, the time limit (the browser and its children are killed),
// a failed run (logged with its exit code and error output), a file that is no PDF. The job
// folder is removed in every case.
std::string generate_signed_contract_pdf(const std::string& token, int port);

// RFC 5987 percent-encoding: letters, digits and _ . - ~ / stay, every other byte is %XX.
std::string rfc5987_encode(const std::string& text);

// The download answer of a PDF with the ASCII name "Tolva-contract.pdf" and the UTF-8 name.
Reply write_pdf_download(const std::string& pdf_bytes, const std::string& filename);

}
