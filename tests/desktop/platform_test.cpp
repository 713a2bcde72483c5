// The desktop layer's other plain parts: which Windows browser makes the app window, the tray
// menu, and starting programs (detached ones must not inherit this process's handles).
#include "common/process.h"
#include "desktop/app_window.h"
#include "desktop/tray.h"
#include "support/server_fixture.h"

#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <sstream>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace tolva::desktop {
namespace {

namespace fs = std::filesystem;

TEST(AppBrowser, WindowsCandidatesGoFolderByFolderEdgeBeforeChrome)
{
    // LOCALAPPDATA is present but empty. It must add no candidates, which is why only four paths
    // are expected from three variables.
    std::map<std::string, std::string> env { { "PROGRAMFILES(X86)", "C:\\PF86" }, { "PROGRAMFILES", "C:\\PF" },
        { "LOCALAPPDATA", "" } };
    // The lookup is passed in, so the Windows rule can be tested on any system without touching
    // the real environment.
    auto candidates = windows_browser_candidates([&](const char* name) -> std::optional<std::string> {
        auto found = env.find(name);
        return found == env.end() ? std::nullopt : std::optional(found->second);
    });
    // Joined with the same path operator on every system, so the separators match those of the
    // platform the test runs on.
    std::vector<fs::path> expected {
        fs::path("C:\\PF86") / "Microsoft" / "Edge" / "Application" / "msedge.exe",
        fs::path("C:\\PF86") / "Google" / "Chrome" / "Application" / "chrome.exe",
        fs::path("C:\\PF") / "Microsoft" / "Edge" / "Application" / "msedge.exe",
        fs::path("C:\\PF") / "Google" / "Chrome" / "Application" / "chrome.exe",
    };
    EXPECT_EQ(candidates, expected);
}

TEST(AppBrowser, TheOpenerSettingReplacesBrowserAndSystemOpener)
{
    tolva::testing::TempDir temp;
    fs::path record = temp.path / "opened.txt";
    fs::path opener = temp.path / "opener.sh";
    // The script writes all its arguments on one line, so an extra argument would show up in the
    // comparison below. The temporary stream closes at the end of this statement, which leaves the
    // script complete and no longer open for writing when it is started.
    std::ofstream(opener) << "#!/bin/sh\necho \"$@\" >> '" << record.string() << "'\n";
    fs::permissions(opener, fs::perms::owner_all);
    setenv("TOLVA_OPENER", opener.c_str(), 1);
    // With the setting in place no browser is reported, although one may be installed.
    EXPECT_FALSE(app_browser_path());
    open_app_window("http://127.0.0.1:9/worker.html");
    // The shell makes the file before it writes the line: wait for the whole line, which
    // may take a while on a loaded machine.
    auto whole_line = [&] {
        // Opened afresh on each try. A file that is not there yet reads as empty text, which gives
        // an empty line and another wait.
        std::ifstream in(record);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return text.find('\n') == std::string::npos ? std::string() : text.substr(0, text.find('\n'));
    };
    std::string line;
    // Waits at most 500 times 20 ms, about ten seconds. If the line never comes, it stays empty
    // and the comparison fails.
    for (int i = 0; i < 500 && (line = whole_line()).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(line, "http://127.0.0.1:9/worker.html");
    // The environment belongs to the whole process, so the setting must not reach later tests.
    unsetenv("TOLVA_OPENER");
}

TEST(TrayMenu, LabelsAndEnabledStatesFollowTheConnectorAndRemoteAddress)
{
    auto offline = tray_menu({}, false);
    // Fatal on a mismatch, because the checks below index up to item 7. The items with empty
    // labels at 2 and 6 count as places too.
    ASSERT_EQ(offline.size(), 8u);
    std::vector<std::string> labels;
    for (const auto& item : offline)
        labels.push_back(item.label);
    EXPECT_EQ(labels, (std::vector<std::string> { "Tolva 서버 실행 중", "원격 접속: 연결 대기", "", "브라우저 열기",
                          "원격 주소 열기", "로그 폴더 열기", "", "Tolva 종료" }));
    EXPECT_FALSE(offline[0].enabled);
    EXPECT_FALSE(offline[1].enabled);
    EXPECT_TRUE(offline[3].enabled && offline[3].is_default);
    EXPECT_FALSE(offline[4].enabled) << "no remoteUrl: the remote item is disabled";
    EXPECT_TRUE(offline[7].enabled);

    auto online = tray_menu({ .online = true, .message = "connected", .last_seen = "2026-05-01T09:00:00" }, true);
    EXPECT_EQ(online[1].label, "원격 접속: 연결됨");
    EXPECT_TRUE(online[4].enabled);
}

TEST(Processes, CapturedCommandGivesOutputAndExitCode)
{
    // Both streams end up in one output, in the order they were written, and a nonzero exit code
    // is returned rather than thrown.
    auto result = os::run_captured({ "sh", "-c", "echo out; echo err >&2; exit 3" }, 10);
    EXPECT_EQ(result.exit_code, 3);
    EXPECT_EQ(result.output, "out\nerr\n");
    // A program that cannot be started is an exception, not an exit code.
    EXPECT_THROW(os::run_captured({ "/nonexistent/program" }, 10), std::system_error);
    EXPECT_THROW(os::run_captured({ "sleep", "30" }, 1), std::runtime_error); // killed at its limit
}

TEST(Processes, DetachedProgramInheritsNoHandlesOfThisProcess)
{
    tolva::testing::TempDir temp;
    // Like the instance lock or a listening socket would be if someone forgot close-on-exec.
    int held = open((temp.path / "held").c_str(), O_CREAT | O_RDWR, 0600);
    // Numbers 0 to 2 are the standard streams, which the child has in its own right. A held file
    // with one of those numbers would be found in the listing whatever the function did.
    ASSERT_GE(held, 3);
    fs::path listing = temp.path / "fds.txt";
    // The shell lists its own descriptors ($$ is its process id) into a temporary name and then
    // renames it. The final name therefore appears only once the list is complete, and the wait
    // below can go by existence alone.
    os::spawn_detached({ "sh", "-c", "ls /proc/$$/fd > '" + listing.string() + ".tmp' && mv '" + listing.string() + ".tmp' '"
            + listing.string() + "'" });
    for (int i = 0; i < 200 && !fs::exists(listing); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(listing));
    std::ifstream in(listing);
    std::string fd;
    std::vector<std::string> fds;
    while (in >> fd)
        fds.push_back(fd);
    EXPECT_EQ(std::find(fds.begin(), fds.end(), std::to_string(held)), fds.end());
    // Closed only after the listing was read, since the file has to be open while the child
    // starts.
    close(held);
    // Although the program is detached, a failure to start it still reaches the caller.
    EXPECT_THROW(os::spawn_detached({ "/nonexistent/browser", "--app=x" }), std::system_error);
}

}
}
