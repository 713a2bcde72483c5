// Process-wide settings: paths, modes and the few values the owner may configure through the
// environment. Filled once by start-up before any thread starts; only read afterwards.
#pragma once

#include <filesystem>
#include <string>

namespace tolva {

inline constexpr const char* APP_VERSION = "1.5.24";
inline constexpr long long MAX_RESTORE_BYTES = 1073741824;
// The answer (403) to what a public demo's visitor may not do to the shared installation:
// change the owner's password, take the database away, look at the backups and their folder.
inline constexpr const char* DEMO_REFUSED_MESSAGE = "공용 데모에서는 사용할 수 없는 기능입니다.";
// The largest body any JSON endpoint takes; a larger one is refused (413) before it is read.
inline constexpr unsigned long long MAX_JSON_BODY_BYTES = 4 * 1024 * 1024;
inline constexpr long long REMOTE_MAX_BODY_BYTES = 33554432;
inline constexpr int ATTENDANCE_QR_VALID_SECONDS = 15;
inline constexpr const char* DEVELOPER_TEMPLATE_ASSETS[] = {
    "/developer-contract-template.js",
    "/developer-contract-template.css",
    "/developer-contract-template.html",
};

struct Settings {
    std::filesystem::path root;        // ROOT
    std::filesystem::path bundle_root; // BUNDLE_ROOT
    std::filesystem::path public_dir;  // PUBLIC
    std::filesystem::path data_dir;    // DATA
    std::filesystem::path db_path;     // DB_PATH
    std::filesystem::path backup_dir;
    std::filesystem::path tmp_dir;
    std::filesystem::path version_marker_path;
    std::filesystem::path update_dir;
    std::filesystem::path demo_baseline_db;
    std::filesystem::path default_template_file;
    std::filesystem::path tray_image;

    bool frozen = false; // the packaged build
    bool developer_mode = false;
    bool demo_mode = false;
    int demo_reset_minutes = 30;
    std::string update_manifest_url;
    // The maker's gateway (TOLVA_GATEWAY_URL) and extra trusted certificates in PEM for it and
    // the update host (TOLVA_GATEWAY_CA_FILE; for private gateways and tests, added to the
    // system's own trust, which stays in force).
    std::string gateway_url;
    std::filesystem::path gateway_ca_file;

    // Test-only settings, never set in use. TOLVA_TEST_FAIL_MIGRATION_WITH_TABLE: a migration
    // of a database that holds a table of that name fails after init_db, as a broken migration
    // would. TOLVA_TEST_DEMO_RESET_SECONDS: the demo reset interval in seconds instead of minutes.
    // TOLVA_TEST_RETIREMENT_SCHEDULER_MS: the retirement scheduler's interval in milliseconds.
    // TOLVA_TEST_GATEWAY_MS_PER_SECOND: every second of the gateway threads' pauses, back-offs
    // and alert retry delays lasts this many milliseconds.
    std::string test_fail_migration_table;
    int test_demo_reset_seconds = 0;
    int test_retirement_scheduler_ms = 0;
    int test_gateway_ms_per_second = 0;

    std::string host = "0.0.0.0";
    int port = 8080;
    // --no-browser was given; an update starts the new version the same way.
    bool no_browser = false;

    // The owner's first password and the default-password test.
    std::string initial_owner_password = "7315";
    // Appended to the last four phone digits to form a worker's first password
    // (TOLVA_WORKER_PASSWORD_SUFFIX). Empty: each installation draws its own and keeps it.
    std::string worker_password_suffix;
    // The official form documents the welfare report links to: the yearly remuneration total
    // report and the daily workers' monthly work-details report (TOLVA_REMUNERATION_FORM_URL,
    // TOLVA_DAILY_WORK_FORM_URL). Both forms are attached to the same enforcement rule, whose
    // page lists them (별지 제22호의4서식, 별지 제22호의7서식).
    std::string remuneration_form_url = "https://www.law.go.kr/%EB%B2%95%EB%A0%B9/%EA%B3%A0%EC%9A%A9%EB%B3%B4%ED%97%98%EB%B0%8F%EC%82%B0%EC%97%85%EC%9E%AC%ED%95%B4%EB%B3%B4%EC%83%81%EB%B3%B4%ED%97%98%EC%9D%98%EB%B3%B4%ED%97%98%EB%A3%8C%EC%A7%95%EC%88%98%EB%93%B1%EC%97%90%EA%B4%80%ED%95%9C%EB%B2%95%EB%A5%A0%EC%8B%9C%ED%96%89%EA%B7%9C%EC%B9%99";
    std::string daily_work_form_url = "https://www.law.go.kr/%EB%B2%95%EB%A0%B9/%EA%B3%A0%EC%9A%A9%EB%B3%B4%ED%97%98%EB%B0%8F%EC%82%B0%EC%97%85%EC%9E%AC%ED%95%B4%EB%B3%B4%EC%83%81%EB%B3%B4%ED%97%98%EC%9D%98%EB%B3%B4%ED%97%98%EB%A3%8C%EC%A7%95%EC%88%98%EB%93%B1%EC%97%90%EA%B4%80%ED%95%9C%EB%B2%95%EB%A5%A0%EC%8B%9C%ED%96%89%EA%B7%9C%EC%B9%99";
    // Any routable address: local_ip only asks the system which interface would reach it.
    std::string lan_probe_address = "192.0.2.1";

    // The browser that prints signed contracts (TOLVA_PDF_BROWSER, an executable's path);
    // empty: Edge's install locations, then a Chromium-family browser on PATH.
    std::string pdf_browser;
    // How long one print may take before the browser is stopped (TOLVA_PDF_TIMEOUT_SECONDS).
    int pdf_timeout_seconds = 45;
};

Settings& settings();

// Reads the environment and fixes every path under the given program root.
void configure_settings(const std::filesystem::path& root);

// A leading "~" (the user's home folder) or "~name" (that user's) expanded; other texts as given.
std::string expand_home(const std::string& path);

// TOLVA_DEMO_RESET_MINUTES: below 5 gives 5, not a whole number gives 30.
int demo_reset_minutes_from(const char* value);

}
