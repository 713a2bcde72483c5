// The Linux half of starting programs: the printer's runs with their files, status and
// deadline, and detached programs that run where they are told, in a session of their own,
// and are not left as zombies once they end. The programs are small shell scripts.
#include "common/process.h"
#include "common/text.h"
#include "support/server_fixture.h"

#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <thread>
#include <unistd.h>

namespace tolva {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& path)
{
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The file's text once a line end says it is whole (a detached program writes it on its own
// time); empty when it never came.
std::string whole_file(const fs::path& path)
{
    for (int i = 0; i < 500; ++i) {
        std::string text = read_all(path);
        if (!text.empty() && text.back() == '\n')
            return text;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "";
}

// The state letter of a process in /proc ('Z' for a zombie), or nothing once it is gone.
char process_state(long pid)
{
    std::string stat = read_all("/proc/" + std::to_string(pid) + "/stat");
    size_t end = stat.rfind(')');
    return end == std::string::npos || end + 2 >= stat.size() ? '\0' : stat[end + 2];
}

// Waits while the process still runs; gives its last state.
char state_once_ended(long pid)
{
    char state = process_state(pid);
    for (int i = 0; i < 500 && state != '\0' && state != 'Z'; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        state = process_state(pid);
    }
    return state;
}

TEST(ProgramRuns, ArgumentsOutputStatusAndFailureReachTheirPlaces)
{
    struct Case {
        const char* name;
        std::string program;
        std::vector<std::string> arguments;
        int exit_code;
        std::string out;
        std::string err_part;
    };
    const Case cases[] = {
        { "arguments as given, no shell between", "/bin/sh",
            { "-c", "printf '%s|' \"$@\"", "sh", "a b", "x\"y", "", "$HOME;*" }, 0, "a b|x\"y||$HOME;*|", "" },
        { "exit code and errors", "/bin/sh", { "-c", "echo went wrong >&2; exit 7" }, 7, "", "went wrong" },
        { "killed by a signal", "/bin/sh", { "-c", "kill -TERM $$" }, 128 + SIGTERM, "", "" },
        { "no such program", "/nonexistent/chromium", {}, 127, "", "cannot start /nonexistent/chromium" },
        { "no PATH lookup", "sh", { "-c", "exit 0" }, 127, "", "cannot start sh" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir temp;
        fs::path out = temp.path / "out.txt";
        fs::path err = temp.path / "err.txt";
        os::LimitedRun run = os::run_to_files(c.program, c.arguments, out, err, std::chrono::seconds(30));
        EXPECT_FALSE(run.timed_out);
        EXPECT_EQ(run.exit_code, c.exit_code);
        EXPECT_EQ(read_all(out), c.out);
        EXPECT_NE(read_all(err).find(c.err_part), std::string::npos) << read_all(err);
    }
}

TEST(ProgramRuns, NothingItStartedOutlivesItsDeadlineOrItsEnd)
{
    testing::TempDir temp;
    fs::path pid_file = temp.path / "pid.txt";
    struct Case {
        const char* name;
        std::string script; // leaves a sleeper behind and writes its pid
        bool timed_out;
    };
    const Case cases[] = {
        { "past the deadline", "sleep 300 & echo $! > '" + pid_file.string() + "'; wait", true },
        { "left behind at its end", "sleep 300 & echo $! > '" + pid_file.string() + "'", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(pid_file);
        os::LimitedRun run = os::run_to_files("/bin/sh", { "-c", c.script }, temp.path / "out.txt",
            temp.path / "err.txt", std::chrono::seconds(c.timed_out ? 1 : 30));
        EXPECT_EQ(run.timed_out, c.timed_out);
        std::string pid = trim(whole_file(pid_file));
        ASSERT_FALSE(pid.empty());
        char state = state_once_ended(std::stol(pid));
        EXPECT_TRUE(state == '\0' || state == 'Z') << "the sleeper still runs in state " << state;
    }
}

TEST(DetachedPrograms, RunInTheirFolderAndSessionAndAreNotLeftAsZombies)
{
    testing::TempDir temp;
    fs::path folder = temp.path / "작업 폴더";
    fs::create_directories(folder);
    fs::path answer = temp.path / "answer.txt";
    os::spawn_detached(
        { "sh", "-c", "echo \"$$ $(pwd) $(ps -o sid= -p $$ | tr -d ' ')\" > '" + answer.string() + ".tmp' && mv '"
                + answer.string() + ".tmp' '" + answer.string() + "'" },
        folder);
    std::vector<std::string> words = split(trim(whole_file(answer)), ' ');
    ASSERT_GE(words.size(), 3u);
    long pid = std::stol(words.front());
    std::string session = words.back();
    words.erase(words.begin());
    words.pop_back();
    std::string working = words.front();
    for (size_t i = 1; i < words.size(); ++i)
        working += " " + words[i];
    EXPECT_EQ(fs::path(working), folder);
    EXPECT_EQ(session, std::to_string(pid)) << "the program leads a session of its own";
    EXPECT_NE(session, std::to_string(getsid(0)));
    char state = state_once_ended(pid);
    for (int i = 0; i < 500 && state == 'Z'; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        state = process_state(pid);
    }
    EXPECT_EQ(state, '\0') << "the ended program is still a zombie of this process";
}

}
}
