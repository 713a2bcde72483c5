// The Linux halves of the system calls of common/: folders kept to this user, and the port
// check a second launch makes with the address text it reads. The test makes its own files and sockets with POSIX calls.
#include "common/network.h"
#include "common/system.h"
#include "support/server_fixture.h"

#include <arpa/inet.h>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolva {
namespace {

namespace fs = std::filesystem;

mode_t mode_of(const fs::path& path)
{
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// The mask the function sets is the process's: each case puts back the one it found.
struct MaskKept {
    mode_t before = umask(022);
    ~MaskKept() { umask(before); }
};

TEST(PrivateFolders, FoldersAreMadeOrClosedAndWhatIsCreatedInsideIsTheUsersAlone)
{
    struct Case {
        const char* name;
        const char* folder;   // under the test's own folder
        int existing_mode;    // -1: not there before
    };
    const Case cases[] = {
        { "missing, two levels deep", "data/inner", -1 },
        { "open to everyone", "open", 0777 },
        { "readable by the group", "group", 0750 },
        { "private already", "private", 0700 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir temp;
        MaskKept mask;
        fs::path folder = temp.path / c.folder;
        if (c.existing_mode >= 0) {
            fs::create_directories(folder);
            ASSERT_EQ(chmod(folder.c_str(), static_cast<mode_t>(c.existing_mode)), 0);
        }
        EXPECT_EQ(os::keep_created_files_private({ folder }), "");
        ASSERT_TRUE(fs::is_directory(folder));
        EXPECT_EQ(mode_of(folder), 0700u);
        std::ofstream(folder / "tolva.log") << "x";
        fs::create_directory(folder / "backups");
        EXPECT_EQ(mode_of(folder / "tolva.log"), 0600u);
        EXPECT_EQ(mode_of(folder / "backups"), 0700u);
    }
}

TEST(PrivateFolders, AFolderThatCannotBeMadeIsPassedOverAndOneThatCannotBeClosedIsNamed)
{
    testing::TempDir temp;
    MaskKept mask;
    std::ofstream(temp.path / "a file") << "x";
    fs::path under_a_file = temp.path / "a file" / "log";
    fs::path kept = temp.path / "kept";
    // The system's own process folders refuse a change of mode even to root.
    fs::path refused = "/proc/1";
    std::string problems = os::keep_created_files_private({ under_a_file, kept, refused });
    EXPECT_FALSE(fs::exists(under_a_file));
    EXPECT_EQ(mode_of(kept), 0700u) << "the folders after a failure are still made";
    EXPECT_NE(problems.find("cannot keep /proc/1 to this user alone"), std::string::npos) << problems;
    EXPECT_EQ(problems.find("a file"), std::string::npos) << problems;
}

TEST(LocalPort, AnswersWhileSomethingListensAndNotOnceItHasClosed)
{
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    int port = ntohs(address.sin_port);
    EXPECT_TRUE(local_port_answers(port, std::chrono::seconds(5)));

    // The address is read as dotted IPv4 text and nothing else.
    struct Case {
        const char* address;
        bool connects;
    };
    const Case cases[] = {
        { "127.0.0.1", true },
        { "127.000.0.1", false },
        { "127.0.0.01", false },
        { "127.0.0.256", false },
        { "127.0.0", false },
        { "127.0.0.1.5", false },
        { "0127.0.0.1", false },
        { "127.0.0.1 ", false },
        { "localhost", false },
        { "", false },
    };
    for (const Case& c : cases) {
        Ipv4Socket connection(Ipv4Socket::Kind::Stream);
        ASSERT_TRUE(connection.opened());
        EXPECT_EQ(connection.connect_to(c.address, port, std::chrono::seconds(5)), c.connects) << c.address;
        if (c.connects) {
            EXPECT_EQ(connection.local_address(), "127.0.0.1");
        }
    }
    close(listener);
    EXPECT_FALSE(local_port_answers(port, std::chrono::seconds(5)));
}

}
}
