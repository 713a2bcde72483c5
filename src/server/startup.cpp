// The start-up sequence, in its fixed order, and the clean stop on Ctrl+C and SIGTERM.
#include "server/startup.h"

#include "common/clock.h"
#include "common/log.h"
#include "common/network.h"
#include "common/settings.h"
#include "common/system.h"
#include "desktop/app_window.h"
#include "desktop/instance_lock.h"
#include "desktop/shortcuts.h"
#include "desktop/tray.h"
#include "gateway/background.h"
#include "gateway/connector.h"
#include "gateway/credentials.h"
#include "gateway/outbox.h"
#include "resignation/scheduler.h"
#include "store/auto_backup.h"
#include "server/frame.h"
#include "server/stop_signals.h"
#include "server/upgrade.h"
#include "store/backup.h"
#include "store/demo.h"

#include <CLI/CLI.hpp>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <thread>
#include "tolva_library_versions.h"
#include "tolva_source_root.h"

namespace tolva {

namespace fs = std::filesystem;

bool parse_command_line(int argc, char** argv, CommandLine& options, int& exit_code)
{
    CLI::App app { "Local web app server for work logs and payslips." };
    app.add_option("--host", options.host, "Address the HTTP server binds to.");
    app.add_option("--port", options.port, "TCP port of the HTTP server; also the key of the single-instance lock.")
        ->check(CLI::Range(1, 65535));
    app.add_flag("--no-browser", options.no_browser,
        "Open no window at start, make no shortcut offer, and let a second launch exit without opening the running instance.");
    app.add_option("--open-path", options.open_path, "Page to open when Tolva starts or is already running.")
        ->check(CLI::IsMember({ "/", "/counter.html", "/worker.html", "/developer-contract-template.html" }));
    app.add_flag("--developer-template-editor", options.developer_template_editor,
        "Open the local-only developer contract template editor.");
    app.set_version_flag("--version", std::string("Tolva ") + APP_VERSION + "\n" + TOLVA_LIBRARY_VERSIONS,
        "Print the version of Tolva and of the libraries it was built with.");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForVersion& version) {
        std::cout << version.what() << "\n";
        exit_code = 0;
        return false;
    } catch (const CLI::CallForHelp& help) {
        std::cout << app.help();
        exit_code = 0;
        return false;
    } catch (const CLI::ParseError& error) {
        std::cerr << app.help() << "\n" << app.get_name() << ": error: " << error.what() << "\n";
        exit_code = 2;
        return false;
    }
    return true;
}

namespace {

// The working copy that holds public/ and assets/: TOLVA_ROOT when set, otherwise the source
// folder this build was configured from, so a build folder runs without extra flags. The
// packaged build is the folder of its own executable, which holds public/ and assets/ beside
// it; TOLVA_ROOT still points a test run elsewhere.
fs::path program_root()
{
    if (const char* root = std::getenv("TOLVA_ROOT"); root && *root)
        return os::path_from_utf8(root);
#ifdef TOLVA_PACKAGED
    if (auto program = os::executable_path(); !program.empty())
        return program.parent_path();
#endif
    return TOLVA_SOURCE_ROOT;
}

std::atomic<bool> g_stopped_by_signal { false };

void start_signal_watcher()
{
    watch_stop_signals([] {
        g_stopped_by_signal = true;
        stop_http_server();
    });
}

// What the tray needs of the rest of the program: the remote connector's state as the
// connector last set it, and the public address from the gateway credentials as they are now.
desktop::TrayActions tray_actions()
{
    desktop::TrayActions actions;
    actions.remote_status = [] {
        gateway::RemoteConnectorState state = gateway::remote_connector_state();
        return desktop::RemoteConnectorStatus { state.online, state.message, state.last_seen };
    };
    actions.remote_url = [] {
        Json url = gateway::read_gateway_credentials().value("remoteUrl", Json());
        return url.is_string() ? url.get<std::string>() : std::string();
    };
    actions.shutdown = [] { stop_http_server(); };
    return actions;
}

// The page at start: the default browser in developer mode, an app window otherwise. Not
// being able to open it never stops the server.
void open_page(const std::string& url, bool developer_mode)
{
    try {
        if (developer_mode)
            desktop::open_default_browser(url);
        else
            desktop::open_app_window(url);
    } catch (const std::exception& error) {
        log_error_with_trace("Unable to open the default browser", error);
    }
}

}

int run_tolva(int argc, char** argv)
{
    CommandLine options;
    int exit_code = 0;
    if (!parse_command_line(argc, argv, options, exit_code))
        return exit_code;

#ifdef TOLVA_PACKAGED
    settings().frozen = true;
#endif
    configure_settings(program_root());
    // The database, its backups and the log hold the shop's people and pay: whatever this
    // process creates there is for its own user alone.
    if (std::string problem = os::keep_created_files_private({ settings().data_dir, settings().root / "log" });
        !problem.empty())
        std::cerr << "Tolva: " << problem << "\n";
    clock::configure_from_environment();
    Settings& s = settings();
    if (options.developer_template_editor) {
        if (s.frozen) {
            std::cerr << "The developer template editor is unavailable in packaged builds.\n";
            return 2;
        }
        s.developer_mode = true;
        options.host = "127.0.0.1";
        options.open_path = "/developer-contract-template.html";
    }
    s.host = options.host;
    s.port = options.port;
    s.no_browser = options.no_browser;

    start_signal_watcher();
    setup_logging();

    // One server per port: a second launch brings up the running one's page and ends here with
    // success, before anything touches the database. A lock that cannot be made at all is the
    // system's error and ends start-up.
    try {
        if (!desktop::claim_single_instance(options.port, !options.no_browser, options.open_path))
            return 0;
    } catch (const std::exception& error) {
        std::cerr << "Tolva: " << error.what() << "\n";
        return 1;
    }
    if (!options.no_browser && !s.developer_mode)
        desktop::offer_desktop_shortcuts();

    LOGGER().info("Tolva starting (root={}, db={}, host={}, port={}, frozen={})", s.root.string(), s.db_path.string(),
        options.host, options.port, s.frozen ? "True" : "False");
    bool failed = false;
    std::shared_ptr<desktop::Tray> tray;
    // Joined when the server stops; neither holds a transaction while it talks to the gateway.
    gateway::BackgroundThread alert_sender;
    gateway::BackgroundThread remote_connector;
    try {
        if (!fs::exists(s.public_dir))
            throw std::runtime_error("Public asset folder not found: " + s.public_dir.string());
        store::remove_scratch_files();
        if (s.demo_mode)
            store::restore_demo_database("startup");
        std::optional<fs::path> pre_update_backup = store::prepare_database_update();
        try {
            upgrade_database();
            store::mark_database_version();
        } catch (const std::exception& error) {
            // Nothing has the database open any more: the failed transaction was rolled back.
            if (pre_update_backup && fs::exists(*pre_update_backup)) {
                store::put_back_database_file(*pre_update_backup);
                log_error_with_trace("Database migration failed; restored pre-update backup " + pre_update_backup->string(),
                    error);
                // The live file holds what the backup holds again: the next start takes this
                // backup instead of another (a service restarting after each failure).
                store::remember_unused_update_backup(*pre_update_backup);
            }
            throw;
        }
        LOGGER().info("Database initialized successfully");
        if (s.demo_mode)
            std::thread(store::run_demo_reset_scheduler).detach();
        // The retirement scheduler runs in every mode; the alert sender outside developer mode.
        resignation::start_retirement_scheduler(s.test_retirement_scheduler_ms > 0
                ? std::chrono::milliseconds(s.test_retirement_scheduler_ms)
                : std::chrono::milliseconds(resignation::RETIREMENT_SCHEDULER_INTERVAL));
        if (!s.developer_mode)
            alert_sender = gateway::BackgroundThread("tolva-attendance-telegram", gateway::run_attendance_notification_sender);

        run_http_server(options.host, options.port, [&] {
            // After the bind, so a relayed request always finds the server listening.
            if (!s.developer_mode) {
                int port = options.port;
                remote_connector = gateway::BackgroundThread("tolva-remote-connector",
                    [port] { gateway::run_remote_connector(port); });
            }
            std::string local_url = "http://127.0.0.1:" + std::to_string(options.port);
            std::string lan_url = "http://" + local_ip() + ":" + std::to_string(options.port);
            LOGGER().info("Server listening (local={}, lan={})", local_url, lan_url);
            // Once listening: a start that fails before this makes no backup of its own.
            store::start_automatic_backups();
            std::printf("Local: %s\nLAN:   %s\n", local_url.c_str(), lan_url.c_str());
            std::fflush(stdout);
            if (!s.developer_mode)
                tray = desktop::start_tray(local_url, tray_actions());
            if (!options.no_browser)
                open_page(local_url + options.open_path, s.developer_mode);
        });
        if (g_stopped_by_signal)
            LOGGER().info("Tolva stopped by user");
    } catch (const std::exception& error) {
        log_error_with_trace("Tolva failed to start or stopped unexpectedly", error);
        failed = true;
    }
    // The scheduler's wait ends at once; a pass under way finishes its transaction first.
    resignation::stop_retirement_scheduler();
    store::stop_automatic_backups();
    gateway::request_gateway_stop();
    remote_connector.join();
    alert_sender.join();
    desktop::remove_tray(tray);
    LOGGER().info("Tolva process exiting");
    LOGGER().flush();
    desktop::release_single_instance();
    return failed ? 1 : 0;
}

}
