// The Windows halves of the system calls, where the Linux ones have no counterpart to compare
// with: command-line quoting as the receiving program splits it again, the contract printer's
// process (arguments, output files, status, the deadline, processes it leaves behind), captured
// and detached programs (output, status, the working folder), program lookup on PATH, upload files and the data folder's access list, and the connection layer's watch over sockets.
#include "common/process.h"
#include "common/system.h"
#include "common/windows_text.h"
#include "documents/browser_process.h"
#include "server/socket_calls.h"

#include <gtest/gtest.h>

#include <winsock2.h>
#include <ws2tcpip.h>
#include <aclapi.h>
#include <sddl.h>
#include <shellapi.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace tolva;

namespace {

fs::path temporary_folder(const std::string& name)
{
    // The process id keeps test programs running side by side apart. Within one process the same
    // name means the same folder, emptied again, so each test passes a name of its own.
    fs::path folder = fs::temp_directory_path() / ("tolva-test-" + name + "-" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

std::string read_all(const fs::path& path)
{
    // Binary, so a stray \r in the output would show up in a comparison. A file that cannot be
    // opened reads as "".
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The helper program, built beside this test.
fs::path child_program()
{
    // Found from the test's own path, so the working folder does not matter.
    return os::executable_path().parent_path() / "child_program.exe";
}

}

TEST(WindowsCommandLine, EveryArgumentComesBackWhole)
{
    // The hard cases are backslashes next to quotes. "C:\Program Files\" needs quotes for its
    // space, and its last backslash would then escape the closing quote unless it is doubled. An
    // empty argument vanishes unless it is quoted.
    const std::vector<std::wstring> arguments = { L"plain", L"", L"two words", L"tab\there", L"say \"hi\"",
        L"C:\\Program Files\\", L"ends\\\\", L"a\\\"b", L"\\\\server\\share", L"--user-data-dir=C:\\데이터 폴더\\x",
        L"\"", L"\\" };
    // The program name takes the first place in the split, hence the count of one more and the
    // index i + 1 below.
    std::wstring line = L"program.exe";
    for (const auto& argument : arguments)
        line += L" " + os::quote_argument(argument);
    int count = 0;
    wchar_t** split = CommandLineToArgvW(line.c_str(), &count);
    ASSERT_NE(split, nullptr);
    // Must stop the test on a mismatch, since the loop indexes `split` by the size of `arguments`.
    ASSERT_EQ(count, static_cast<int>(arguments.size()) + 1);
    for (size_t i = 0; i < arguments.size(); ++i)
        EXPECT_EQ(std::wstring(split[i + 1]), arguments[i]) << "argument " << i << " quoted as " << os::narrow(os::quote_argument(arguments[i]));
    // CommandLineToArgvW returns the array and its strings as one block, freed by a single
    // LocalFree.
    LocalFree(split);
}

TEST(WindowsPrinterProcess, ArgumentsOutputAndStatusReachTheirPlaces)
{
    fs::path folder = temporary_folder("run");
    fs::path out = folder / "출력 out.txt";
    fs::path err = folder / "err.txt";
    os::LimitedRun run = os::run_to_files(child_program(), { "args", "--print-to-pdf=C:\\새 폴더\\a b.pdf", "x\"y", "" }, out, err,
        std::chrono::seconds(30));
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, 0);
    // The child prints one line per argument, so the empty last argument shows as the second of
    // the two closing newlines.
    EXPECT_EQ(read_all(out), "--print-to-pdf=C:\\새 폴더\\a b.pdf\nx\"y\n\n");

    run = os::run_to_files(child_program(), { "exit", "7", "went wrong" }, out, err, std::chrono::seconds(30));
    EXPECT_EQ(run.exit_code, 7);
    EXPECT_EQ(read_all(err), "went wrong");
    // The same two files served the run before; an empty `out` shows that each run starts them
    // afresh.
    EXPECT_EQ(read_all(out), "");

    run = os::run_to_files(folder / "missing.exe", {}, out, err, std::chrono::seconds(30));
    // A program that cannot start is reported as status 127 with a message in the error file,
    // where run_captured and spawn_detached throw.
    EXPECT_EQ(run.exit_code, 127);
    EXPECT_NE(read_all(err).find("cannot start"), std::string::npos);
    fs::remove_all(folder);
}

TEST(WindowsPrinterProcess, NothingItStartedOutlivesItsDeadlineOrItsEnd)
{
    fs::path folder = temporary_folder("deadline");
    auto started = std::chrono::steady_clock::now();
    os::LimitedRun run = os::run_to_files(child_program(), { "sleep" }, folder / "out.txt", folder / "err.txt", std::chrono::seconds(1));
    EXPECT_TRUE(run.timed_out);
    // The child sleeps for 60 seconds, so returning within 30 shows that it was ended at its
    // one-second limit and not waited for.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));

    // A process that the program started and left running is ended with it.
    fs::path pid_file = folder / "pid.txt";
    // In this mode the child starts a sleeping copy of itself, writes that copy's process id to
    // the file and ends with status 0 at once.
    run = os::run_to_files(child_program(), { "orphan", os::utf8_path(pid_file) }, folder / "out.txt", folder / "err.txt",
        std::chrono::seconds(30));
    EXPECT_EQ(run.exit_code, 0);
    DWORD pid = std::stoul(read_all(pid_file));
    // A null handle is taken to mean that the process has already gone. SYNCHRONIZE is the right
    // that waiting on it needs.
    HANDLE left = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (left) {
        // Left alone, the sleeper would last a minute, so its end within five seconds means it was
        // ended along with its parent.
        EXPECT_EQ(WaitForSingleObject(left, 5000), WAIT_OBJECT_0) << "the program's own child is still running";
        CloseHandle(left);
    }
    fs::remove_all(folder);
}

TEST(WindowsProcesses, CapturedCommandsGiveOutputAndStatusAndDetachedOnesRunWhereTheyAreTold)
{
    os::CommandResult result = os::run_captured({ os::utf8_path(child_program()), "args", "a b", "홍길동" }, 30);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.output, "a b\n홍길동\n");
    result = os::run_captured({ os::utf8_path(child_program()), "exit", "3", "went wrong" }, 30);
    EXPECT_EQ(result.exit_code, 3);
    // The child writes this text to standard error, so the captured output covers both streams.
    EXPECT_EQ(result.output, "went wrong");
    EXPECT_THROW(os::run_captured({ "C:\\no such folder\\missing.exe" }, 30), std::system_error);

    fs::path folder = temporary_folder("detached");
    fs::path working = folder / "작업 폴더";
    fs::create_directories(working);
    fs::path answer = folder / "where.txt";
    os::spawn_detached({ os::utf8_path(child_program()), "where", os::utf8_path(answer) }, working);
    // A detached start gives nothing to wait on, so the test polls for up to 500 x 20 ms, ten
    // seconds. The child writes a ".part" file and renames it, so once the answer exists it is
    // complete.
    for (int i = 0; i < 500 && !fs::exists(answer); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(fs::path(os::path_from_utf8(read_all(answer))), working);
    EXPECT_THROW(os::spawn_detached({ "C:\\no such folder\\missing.exe" }), std::system_error);
    // The folder stays in use as the program's working folder until it has ended.
    std::error_code in_use;
    fs::remove_all(folder, in_use);
    // Tries again for up to ten seconds; each remove_all resets `in_use`, and the loop ends at the
    // first clean removal.
    for (int i = 0; i < 500 && in_use; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        fs::remove_all(folder, in_use);
    }
    EXPECT_FALSE(in_use) << in_use.message();
}

TEST(WindowsPrinterProcess, OnlyProgramsOnPathAreFound)
{
    fs::path folder = temporary_folder("path");
    fs::create_directories(folder / "with space");
    // Only the name matters to the lookup; neither file is ever run.
    std::ofstream(folder / "with space" / "chromium.exe") << "MZ";
    std::ofstream(folder / "edge.bat") << "@echo off";
    // Copied into a string, because the pointer from _wgetenv may not survive the change to PATH.
    std::wstring saved = _wgetenv(L"PATH") ? _wgetenv(L"PATH") : L"";
    // The second entry stands in quotes, as PATH entries on Windows may, so the lookup has to
    // strip them.
    std::wstring path = folder.wstring() + L";\"" + (folder / "with space").wstring() + L"\"";
    _wputenv_s(L"PATH", path.c_str());
    auto chromium = find_program_on_path("chromium");
    auto edge = find_program_on_path("edge");
    // Put back before the first ASSERT, so a failure cannot leave the later tests with the changed
    // PATH.
    _wputenv_s(L"PATH", saved.c_str());
    ASSERT_TRUE(chromium.has_value());
    EXPECT_EQ(*chromium, folder / "with space" / "chromium.exe");
    EXPECT_FALSE(edge.has_value()) << "a script would run through the command interpreter";

    fs::path job = make_job_folder(folder, "tolva-pdf-");
    EXPECT_TRUE(fs::is_directory(job));
    // The same folder and prefix a second time must still give a different job folder.
    EXPECT_NE(make_job_folder(folder, "tolva-pdf-"), job);
    fs::remove_all(folder);
}

TEST(WindowsFiles, AnUploadFileIsAlwaysNew)
{
    fs::path folder = temporary_folder("upload");
    fs::path file = folder / "업로드.db";
    int handle = os::create_private_file(file);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(os::write_file(handle, "abc", 3), 3);
    EXPECT_EQ(os::close_file(handle), 0);
    EXPECT_EQ(read_all(file), "abc");
    // Cleared first, so the EEXIST below can only come from this call.
    errno = 0;
    // A path that exists must be refused, not opened or emptied.
    EXPECT_LT(os::create_private_file(file), 0);
    EXPECT_EQ(errno, EEXIST);
    fs::remove_all(folder);
}

// Wine's ntdll exports this function and the one in Windows does not.
bool under_wine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// What the data folder hands down to every file made in it: full control for this user and
// the system account, nobody else, and nothing of the folder above it.
TEST(WindowsFiles, TheDataFolderHandsDownAccessForThisUserAlone)
{
    if (under_wine())
        GTEST_SKIP() << "Wine keeps a file's access list only where the Unix file system takes extended attributes, and shows one made from the permission bits elsewhere";
    fs::path folder = temporary_folder("private");
    // Neither "data" nor "inner" exists yet, so the call has to make both levels. An empty string
    // is its success.
    EXPECT_EQ(os::keep_created_files_private({ folder / "data" / "inner" }), "");
    ASSERT_TRUE(fs::is_directory(folder / "data" / "inner"));

    // `list` will point into `descriptor`, so the descriptor is freed only after the last entry
    // has been read.
    PACL list = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::wstring name = (folder / "data" / "inner").wstring();
    ASSERT_EQ(GetNamedSecurityInfoW(name.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &list,
                  nullptr, &descriptor),
        ERROR_SUCCESS);
    // A null list is not an empty one: Windows takes it as full access for everyone.
    ASSERT_NE(list, nullptr);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    // A protected list takes no inherited entries from the parent folder.
    EXPECT_TRUE(control & SE_DACL_PROTECTED) << "the folder above would still hand down its entries";

    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    // TOKEN_USER and the SID it points to both land in this buffer, so `user` is valid only as
    // long as the buffer. A SID has at most 68 bytes, so 256 are enough.
    char user_buffer[256];
    DWORD size = sizeof user_buffer;
    GetTokenInformation(token, TokenUser, user_buffer, size, &size);
    CloseHandle(token);
    PSID user = reinterpret_cast<TOKEN_USER*>(user_buffer)->User.Sid;
    BYTE system[SECURITY_MAX_SID_SIZE];
    DWORD system_size = sizeof system;
    CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &system_size);

    std::vector<std::string> granted;
    for (DWORD i = 0; i < list->AceCount; ++i) {
        ACE_HEADER* header = nullptr;
        ASSERT_TRUE(GetAce(list, i, reinterpret_cast<void**>(&header)));
        auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
        // The SID lies inside the entry itself, starting at SidStart.
        PSID sid = &ace->SidStart;
        char* text = nullptr;
        ConvertSidToStringSidA(sid, &text);
        // The two expected accounts get fixed names; any other shows up by its SID text in the
        // failure message.
        std::string who = EqualSid(sid, user) ? "user" : EqualSid(sid, system) ? "system" : text ? text : "?";
        LocalFree(text);
        EXPECT_EQ(header->AceType, ACCESS_ALLOWED_ACE_TYPE) << who;
        // Both flags are needed: the object flag passes the entry on to files, the container flag
        // to subfolders.
        EXPECT_EQ(header->AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE), OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)
            << who << " is not handed down to files and folders";
        EXPECT_EQ(ace->Mask & FILE_ALL_ACCESS, static_cast<DWORD>(FILE_ALL_ACCESS)) << who;
        granted.push_back(who);
    }
    LocalFree(descriptor);
    // Sorted because the order of the entries is not under test. The exact comparison fails on a
    // missing, extra or repeated entry.
    std::sort(granted.begin(), granted.end());
    EXPECT_EQ(granted, (std::vector<std::string> { "system", "user" }));
    fs::remove_all(folder);
}

// Gives each test a connected pair of loopback sockets: `client` plays the peer and stays
// blocking, `server` is the accepted end that the connection layer works on.
class WindowsSockets : public ::testing::Test {
protected:
    void SetUp() override
    {
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
        SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int length = sizeof address;
        ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(listener, 1), 0);
        // The bind left the port at 0 for the system to choose, so the real one must be read back
        // before the client can connect.
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        client = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        // The listener's backlog completes the connection before accept is called, so one thread
        // can do both ends.
        ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        server = ::accept(listener, nullptr, nullptr);
        ::closesocket(listener);
        ASSERT_NE(server, INVALID_SOCKET);
        // Without this, the receive on an empty socket in the test below would block for good.
        net::set_nonblocking(server);
    }
    void TearDown() override
    {
        // A test that closes the client itself sets it to INVALID_SOCKET, which keeps it from
        // being closed twice.
        if (client != INVALID_SOCKET)
            ::closesocket(client);
        ::closesocket(server);
        WSACleanup();
    }
    SOCKET client = INVALID_SOCKET;
    SOCKET server = INVALID_SOCKET;
};

TEST_F(WindowsSockets, TheWatchSeesDataCloseAndWakeUps)
{
    net::ReadableWatch watch;
    ASSERT_TRUE(watch.add(server));
    std::vector<socket_t> ready;
    // The result of wait tells only whether a wake-up ended it; it is false both on a timeout and
    // when data arrives. What became readable is in `ready`.
    EXPECT_FALSE(watch.wait(std::chrono::milliseconds(50), ready));
    EXPECT_TRUE(ready.empty());

    char buffer[16];
    EXPECT_EQ(net::receive(server, buffer, sizeof buffer), -1);
    EXPECT_EQ(net::last_failure(), net::Failure::NothingYet);
    // Nothing sent yet counts as no byte, not as a failure or a close.
    EXPECT_FALSE(net::has_byte_waiting(server));

    ::send(client, "GET", 3, 0);
    EXPECT_FALSE(watch.wait(std::chrono::seconds(5), ready));
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0], server);
    // The check leaves the bytes in place: the receive after it still gets all 3.
    EXPECT_TRUE(net::has_byte_waiting(server));
    EXPECT_EQ(net::receive(server, buffer, sizeof buffer), 3);

    // A wake-up from another thread ends a long wait; several count as one.
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        watch.wake();
        watch.wake();
    });
    auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(watch.wait(std::chrono::seconds(20), ready));
    // Well under the 20 seconds asked for, so the wake-up and not the timeout ended the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    waker.join();
    // `ready` still held the server socket from the earlier wait, so this also shows that wait
    // empties the list first.
    EXPECT_TRUE(ready.empty());
    // The waker has been joined, so no wake-up is still to come; a timeout here means the first
    // wait used up both.
    EXPECT_FALSE(watch.wait(std::chrono::milliseconds(50), ready));

    // The peer's close shows as readable, and the read then says so.
    ::closesocket(client);
    client = INVALID_SOCKET;
    EXPECT_FALSE(watch.wait(std::chrono::seconds(5), ready));
    ASSERT_EQ(ready.size(), 1u);
    // 0 is the peer's orderly close, as against -1 with NothingYet for a quiet connection.
    EXPECT_EQ(net::receive(server, buffer, sizeof buffer), 0);

    // A closed connection stays readable, so the silence in the next wait comes from the removal
    // alone.
    watch.remove(server);
    EXPECT_FALSE(watch.wait(std::chrono::milliseconds(50), ready));
    EXPECT_TRUE(ready.empty());
}
