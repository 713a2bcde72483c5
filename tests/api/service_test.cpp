// The Linux user service that scripts/install-service.sh writes: the unit as systemd reads it
// (checked offline by systemd-analyze, which also finds the executable through its quoting), the
// private data folder, the log path it prints, and the start check that fails, rather than
// letting the server exit with success, while another Tolva holds the port.
#include "support/server_fixture.h"
#include "support/spawn.h"
#include "tolva_source_root.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>

using namespace tolva::testing;
namespace fs = std::filesystem;

namespace {

struct Finished {
    int status = -1;
    std::string output;
};

Finished run(const std::vector<std::string>& argv, const fs::path& output, SpawnOptions options = {})
{
    options.output = output;
    pid_t pid = spawn_program(argv, options);
    int status = 0;
    waitpid(pid, &status, 0);
    return { WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(output) };
}

// The value of "Key=" in the unit, one line.
std::string unit_value(const std::string& unit, const std::string& key)
{
    std::istringstream lines(unit);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    return "";
}

// One double-quoted word of a unit's command line as systemd hands it to the program: C escapes
// for backslash and quote, "%%" for a percent sign and "$$" for a dollar sign.
std::string systemd_word(const std::string& quoted)
{
    std::string word;
    if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"')
        return "(not one quoted word) " + quoted;
    for (size_t i = 1; i + 1 < quoted.size(); ++i) {
        char c = quoted[i];
        char next = i + 2 < quoted.size() ? quoted[i + 1] : '\0';
        if ((c == '\\' && (next == '\\' || next == '"')) || ((c == '%' || c == '$') && next == c))
            ++i;
        word += quoted[i];
    }
    return word;
}

} // namespace

TEST(LinuxService, TheUnitFindsItsProgramKeepsTheDataPrivateAndFailsWhileThePortIsTaken)
{
    TempDir temp;
    // A program folder with the characters that the unit's quoting must carry: a blank, Korean,
    // a systemd specifier (%h, the home folder) and a dollar sign (a variable).
    auto program_in = [&](const std::string& name) {
        fs::path folder = temp.path / name;
        fs::create_directories(folder);
        fs::path program = folder / "tolva";
        std::ofstream(program) << "#!/bin/sh\nexec '" << TOLVA_BINARY << "' \"$@\"\n";
        fs::permissions(program, fs::perms::owner_all);
        return program;
    };
    fs::path program = program_in("사장님 가게 %h $HOME");
    fs::path data = temp.path / "가게 데이터";
    fs::path config = temp.path / "config";

    // The port is held by a running Tolva, as when the owner started one by hand.
    auto holder = std::make_unique<TolvaServer>();
    const std::string port = std::to_string(holder->port());

    SpawnOptions options { .set_env = { { "XDG_CONFIG_HOME", config.string() }, { "SYSTEMCTL", "true" } } };
    auto install_with = [&](const fs::path& binary) {
        return run({ "bash", (fs::path(TOLVA_SOURCE_ROOT) / "scripts" / "install-service.sh").string(), "--data-dir",
                       data.string(), "--host", "127.0.0.1", "--port", port, "--binary", binary.string() },
            temp.path / "install.txt", options);
    };
    fs::path unit_path = config / "systemd" / "user" / "tolva.service";

    // systemd starts no executable whose path holds a quote or a backslash, however quoted: the
    // script says so instead of writing a unit that cannot start.
    for (const std::string name : { "가게 \"새\"", "a\\b", "it's" }) {
        Finished refused = install_with(program_in(name));
        EXPECT_EQ(refused.status, 1) << name << ": " << refused.output;
        EXPECT_NE(refused.output.find("contains a quote or a backslash"), std::string::npos) << refused.output;
        EXPECT_FALSE(fs::exists(unit_path)) << name;
    }

    Finished install = install_with(program);
    ASSERT_EQ(install.status, 0) << install.output;
    std::string unit = read_file(unit_path);
    ASSERT_FALSE(unit.empty()) << install.output;

    for (const char* key : { "After", "Wants", "Requires" })
        EXPECT_EQ(unit_value(unit, key).find("network-online.target"), std::string::npos) << "a user manager has none";
    EXPECT_EQ(fs::status(data).permissions() & fs::perms::all, fs::perms::owner_all) << "the data folder is 0700";
    EXPECT_NE(install.output.find("Log: " + std::string(TOLVA_SOURCE_ROOT) + "/log/tolva.log"), std::string::npos)
        << install.output;
    EXPECT_EQ(unit_value(unit, "Restart"), "on-failure");

    // systemd's own reading of the unit: it finds the executable through the quoting, or
    // reports the path it read instead.
    Finished verify = run({ "systemd-analyze", "verify", unit_path.string() }, temp.path / "verify.txt");
    EXPECT_EQ(verify.status, 0) << verify.output << "\n" << unit;
    EXPECT_EQ(verify.output.find("not executable"), std::string::npos) << verify.output;
    std::string exec_start = unit_value(unit, "ExecStart");
    EXPECT_NE(exec_start.find(" --no-browser --host 127.0.0.1 --port " + port), std::string::npos) << exec_start;

    // The start check, as systemd runs it: while the port is taken it fails and says why.
    std::string pre = unit_value(unit, "ExecStartPre");
    const std::string shell = "/bin/bash -c ";
    ASSERT_EQ(pre.rfind(shell, 0), 0u) << pre;
    std::string check = systemd_word(pre.substr(shell.size()));
    Finished taken = run({ "/bin/bash", "-c", check }, temp.path / "taken.txt");
    EXPECT_EQ(taken.status, 1) << check;
    EXPECT_NE(taken.output.find("port " + port + " is already in use"), std::string::npos) << taken.output;

    holder->stop();
    holder.reset();
    Finished free = run({ "/bin/bash", "-c", check }, temp.path / "free.txt");
    EXPECT_EQ(free.status, 0) << free.output;
    EXPECT_EQ(free.output, "");
}
