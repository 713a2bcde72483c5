// Settings read from the environment: where TOLVA_DATA_DIR puts the data folder.
#include "common/settings.h"
#include "support/server_fixture.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <pwd.h>

using namespace tolva;
namespace fs = std::filesystem;

// Sets HOME and TOLVA_DATA_DIR, runs configure_settings for each value and reads the data folder
// and database path back from settings(). A leading ~ or ~user becomes that user's home; an
// unknown user's name stays as a plain folder name.
TEST(Settings, DataFolderExpandsTheHomeFolderOfTheUserItNames)
{
    tolva::testing::TempDir home;
    fs::path own_home = fs::canonical(home.path);
    const passwd* root_user = getpwnam("root");
    ASSERT_NE(root_user, nullptr);
    fs::path root_home = fs::weakly_canonical(root_user->pw_dir);
    fs::path here = fs::weakly_canonical(fs::current_path());

    struct Case {
        std::string value;
        fs::path expected;
    };
    const Case cases[] = {
        { "~", own_home },
        { "~/shop-data", own_home / "shop-data" },
        { "~root/shop-data", root_home / "shop-data" },
        { "~no_such_user_tolva/shop-data", here / "~no_such_user_tolva" / "shop-data" },
        { "shop~data", here / "shop~data" },
    };
    setenv("HOME", own_home.c_str(), 1);
    for (const Case& c : cases) {
        setenv("TOLVA_DATA_DIR", c.value.c_str(), 1);
        // The folder passed here is not the working folder, so the relative cases show that they
        // are resolved against the latter.
        configure_settings(own_home);
        EXPECT_EQ(settings().data_dir, c.expected) << c.value;
        EXPECT_EQ(settings().db_path, c.expected / "app.db") << c.value;
    }
    unsetenv("TOLVA_DATA_DIR");
}
