// Process-wide settings; see settings.h.
#include "common/settings.h"

#include "common/system.h"
#include "common/text.h"

#include <cstdlib>

namespace tolva {

namespace fs = std::filesystem;

// Builds the one Settings object of the process from the program root and the environment.
// configure_settings fills it through settings(), which hands every caller the same instance, so
// code that reads it earlier sees only the struct's own defaults. The root is fixed first, then
// the data folder, then the paths derived from it. A variable that is unset or empty leaves or
// restores a default.
Settings& settings()
{
    static Settings instance;
    return instance;
}

namespace {

// Unset and empty variables both come back as empty text, so callers need a single test and no
// std::string is built from a null pointer.
std::string env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

fs::path resolved(const fs::path& path)
{
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error)
        return path;
    // weakly_canonical follows links in the part of the path that exists and only normalises the
    // rest, so a data folder that is not created yet still resolves.
    fs::path canonical = fs::weakly_canonical(absolute, error);
    return error ? absolute : canonical;
}

}

std::string expand_home(const std::string& path)
{
    if (path.empty() || path[0] != '~')
        return path;
    // For "~shop/data" the slash is at 5, so the name is the 4 characters "shop" and the rest
    // "/data". "~/data" gives an empty name, which means the running user; "~" alone has no rest.
    size_t slash = path.find('/');
    std::string name = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    std::string rest = slash == std::string::npos ? "" : path.substr(slash);
    std::string home = os::home_folder(name);
    // An unknown user, like a shell, leaves the text as it is.
    return home.empty() ? path : home + rest;
}

int demo_reset_minutes_from(const char* value)
{
    if (!value)
        return 30;
    auto minutes = parse_whole_number(value);
    // Comparing with the trimmed text refuses padding: " 10" gives 30, while "10" gives 10 and "3"
    // is raised to 5.
    if (!minutes || trim(value) != value)
        return 30;
    return *minutes < 5 ? 5 : static_cast<int>(*minutes);
}

void configure_settings(const fs::path& root)
{
    Settings& s = settings();
    s.root = resolved(root);
    s.bundle_root = s.root;
    s.public_dir = s.bundle_root / "public";
    s.default_template_file = s.bundle_root / "assets" / "contract-template-default.json";
    s.tray_image = s.bundle_root / "assets" / "Tolva.png";

    std::string data = env("TOLVA_DATA_DIR");
    if (!data.empty()) {
        s.data_dir = resolved(os::path_from_utf8(expand_home(data)));
    } else {
        s.data_dir = s.root / "data";
    }
    // These paths derive from data_dir, so they must follow the choice above; moving the data
    // folder moves them together.
    s.db_path = s.data_dir / "app.db";
    s.backup_dir = s.data_dir / "backups";
    s.tmp_dir = s.data_dir / "tmp";
    s.version_marker_path = s.data_dir / "app-version.json";
    s.update_dir = s.data_dir / "updates";
    std::string baseline = env("TOLVA_DEMO_BASELINE_DB");
    s.demo_baseline_db = baseline.empty() ? s.data_dir / "demo-baseline.db" : os::path_from_utf8(baseline);

    s.demo_mode = env("TOLVA_DEMO_MODE") == "1";
    s.demo_reset_minutes = demo_reset_minutes_from(std::getenv("TOLVA_DEMO_RESET_MINUTES"));
    // frozen is read here but not set, so a packaged build has to set it before this call to keep
    // developer mode off.
    s.developer_mode = !s.frozen && env("TOLVA_DEVELOPER_MODE") == "1";
    std::string manifest = env("TOLVA_UPDATE_MANIFEST_URL");
    s.update_manifest_url = manifest.empty() ? "https://updates.tolva.kr/downloads/Tolva-release.json" : manifest;
    std::string gateway = env("TOLVA_GATEWAY_URL");
    s.gateway_url = gateway.empty() ? "https://gateway.tolva.kr" : gateway;
    std::string ca_file = env("TOLVA_GATEWAY_CA_FILE");
    s.gateway_ca_file = ca_file.empty() ? fs::path() : resolved(expand_home(ca_file));

    s.test_fail_migration_table = env("TOLVA_TEST_FAIL_MIGRATION_WITH_TABLE");
    if (auto seconds = parse_whole_number(env("TOLVA_TEST_DEMO_RESET_SECONDS")); seconds && *seconds > 0)
        s.test_demo_reset_seconds = static_cast<int>(*seconds);
    if (auto ms = parse_whole_number(env("TOLVA_TEST_RETIREMENT_SCHEDULER_MS")); ms && *ms > 0 && *ms <= 3600000)
        s.test_retirement_scheduler_ms = static_cast<int>(*ms);
    if (auto ms = parse_whole_number(env("TOLVA_TEST_GATEWAY_MS_PER_SECOND")); ms && *ms > 0)
        s.test_gateway_ms_per_second = static_cast<int>(*ms);

    std::string owner_password = env("TOLVA_INITIAL_OWNER_PASSWORD");
    if (!owner_password.empty())
        s.initial_owner_password = owner_password;
    if (std::string url = env("TOLVA_REMUNERATION_FORM_URL"); !url.empty())
        s.remuneration_form_url = url;
    if (std::string url = env("TOLVA_DAILY_WORK_FORM_URL"); !url.empty())
        s.daily_work_form_url = url;
    std::string suffix = env("TOLVA_WORKER_PASSWORD_SUFFIX");
    if (!suffix.empty())
        s.worker_password_suffix = suffix;

    s.pdf_browser = env("TOLVA_PDF_BROWSER");
    auto timeout = parse_whole_number(env("TOLVA_PDF_TIMEOUT_SECONDS"));
    // Out-of-range values are replaced, not clamped to the nearest bound: 30 stays 30, but both 0
    // and 60 give 45.
    s.pdf_timeout_seconds = timeout && *timeout > 0 && *timeout <= 45 ? static_cast<int>(*timeout) : 45;
}

}
