// Desktop shortcuts: the texts that make them on both systems, and the Linux launchers made
// in a temporary desktop folder (HOME and XDG_CONFIG_HOME point into a fresh folder).
#include "common/crypto.h"
#include "common/errors.h"
#include "common/settings.h"
#include "desktop/shortcuts.h"
#include "support/server_fixture.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

namespace tolva::desktop {
namespace {

namespace fs = std::filesystem;
using tolva::testing::read_file;
using tolva::testing::TempDir;

// In a single-quoted PowerShell string only the quote itself is special, so backslashes pass
// through unchanged.
TEST(ShortcutTexts, PowerShellValuesAreSingleQuotedWithQuotesDoubled)
{
    struct Case {
        const char* text;
        const char* quoted;
    } cases[] = {
        { "", "''" },
        { "C:\\Program Files\\Tolva", "'C:\\Program Files\\Tolva'" },
        { "O'Brien's PC", "'O''Brien''s PC'" },
        { "$env:USERPROFILE `n", "'$env:USERPROFILE `n'" }, // nothing expands inside single quotes
    };
    for (const auto& c : cases)
        EXPECT_EQ(powershell_quote(c.text), c.quoted) << c.text;
}

TEST(ShortcutTexts, ScriptSetsEveryPropertyOfTheThreeLinks)
{
    std::string script = shortcut_powershell_script("C:\\Users\\김사장\\Desktop", "C:\\Tolva\\Tolva.exe", "C:\\Tolva");
    // The fragments are looked for one by one, so their order is not checked. The closing quote in
    // '--open-path /' keeps it from matching the longer '--open-path /counter.html'.
    for (const char* line : {
             "$link = $shell.CreateShortcut('C:\\Users\\김사장\\Desktop\\Tolva 근무·급여 관리.lnk')",
             "$link = $shell.CreateShortcut('C:\\Users\\김사장\\Desktop\\Tolva 출퇴근 QR.lnk')",
             "$link = $shell.CreateShortcut('C:\\Users\\김사장\\Desktop\\Tolva 내 근무시간.lnk')",
             "$link.Arguments = '--open-path /'", "$link.Arguments = '--open-path /counter.html'",
             "$link.Arguments = '--open-path /worker.html'", "$link.TargetPath = 'C:\\Tolva\\Tolva.exe'",
             "$link.WorkingDirectory = 'C:\\Tolva'", "$link.IconLocation = 'C:\\Tolva\\Tolva.exe,0'",
             "$link.Description = 'Tolva 출퇴근 QR'" })
        EXPECT_NE(script.find(line), std::string::npos) << line << "\n" << script;
    // A shortcut object reaches the disk only through Save(), so the script needs one call for
    // each of the three links.
    size_t saves = 0;
    for (size_t at = script.find("$link.Save()"); at != std::string::npos; at = script.find("$link.Save()", at + 1))
        ++saves;
    EXPECT_EQ(saves, 3u);
}

// Traced by bytes: "A" gives 41 00, U+BC14 gives 14 BC, and U+1F600 splits into D83D and DE00,
// giving 3D D8 00 DE. That makes eight bytes. The expected strings carry an explicit length
// because the zero bytes would otherwise end them early.
TEST(ShortcutTexts, EncodedCommandIsBase64OfUtf16LittleEndian)
{
    // "A", "바" (U+BC14), "😀" (U+1F600, a surrogate pair)
    EXPECT_EQ(utf16le_bytes("A\xEB\xB0\x94\xF0\x9F\x98\x80"), std::string("A\0\x14\xBC\x3D\xD8\x00\xDE", 8));
    EXPECT_EQ(utf16le_bytes("\xFF"), std::string("\xFD\xFF", 2)); // invalid byte: U+FFFD
    std::string script = shortcut_powershell_script("D:\\바탕 화면", "D:\\T\\Tolva.exe", "D:\\T");
    auto decoded = base64_decode_strict(powershell_encoded_command(script));
    ASSERT_TRUE(decoded);
    // Decoding must give back exactly the UTF-16 bytes, the form PowerShell expects in an encoded
    // command.
    EXPECT_EQ(*decoded, utf16le_bytes(script));
}

TEST(ShortcutTexts, DesktopFoldersRepeatOnlyOnce)
{
    // The second entry differs from the first only in case and a trailing slash, the fourth only
    // in case-neutral "." notation, so both are dropped. The first spelling met is kept, along
    // with the order.
    auto unique = without_repeats({ "C:/Users/Kim/Desktop", "c:/users/kim/desktop/", "C:/Users/Kim/OneDrive/Desktop",
        "C:/Users/Kim/./Desktop", "C:/Users/Public/Desktop" });
    ASSERT_EQ(unique.size(), 3u);
    EXPECT_EQ(unique[0], "C:/Users/Kim/Desktop");
    EXPECT_EQ(unique[1], "C:/Users/Kim/OneDrive/Desktop");
    EXPECT_EQ(unique[2], "C:/Users/Public/Desktop");
}

// The name must begin with the program's name and end with the suffix, so "My Tolva.lnk" is not
// ours. Case is ignored in the .lnk rows and counts in the .desktop rows.
TEST(ShortcutTexts, WhatCountsAsOneOfOurShortcuts)
{
    struct Case {
        const char* name;
        const char* suffix;
        bool ignore_case;
        bool ours;
    } cases[] = {
        { "Tolva 출퇴근 QR.lnk", ".lnk", true, true },
        { "Tolva 출퇴근 QR (2).lnk", ".lnk", true, true }, // a copy Windows numbered
        { "TOLVA 근무.LNK", ".lnk", true, true },
        { "Tolva.lnk", ".lnk", true, true },
        { "My Tolva.lnk", ".lnk", true, false },
        { "Tolva 근무.txt", ".lnk", true, false },
        { "Tolva 근무.desktop", ".desktop", false, true },
        { "tolva 근무.desktop", ".desktop", false, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_tolva_shortcut_name(c.name, c.suffix, c.ignore_case), c.ours) << c.name;
}

// A space, dollar sign, backquote, double quote or backslash puts the argument in double quotes,
// and all of these but the space also get a backslash. An empty argument needs the quotes to exist
// at all. A percent sign is doubled without any quoting.
TEST(ShortcutTexts, ExecArgumentsAreQuotedAsLaunchersRead)
{
    struct Case {
        const char* argument;
        const char* written;
    } cases[] = {
        { "/usr/bin/tolva", "/usr/bin/tolva" },
        { "/", "/" },
        { "", "\"\"" },
        { "/home/kim/my shop/tolva", "\"/home/kim/my shop/tolva\"" },
        { "/opt/$HOME`x`", "\"/opt/\\$HOME\\`x\\`\"" },
        { "/opt/a\"b", "\"/opt/a\\\"b\"" },
        { "/opt/a\\b", "\"/opt/a\\\\b\"" },
        { "/opt/100%", "/opt/100%%" }, // not a field code
    };
    for (const auto& c : cases)
        EXPECT_EQ(desktop_exec_argument(c.argument), c.written) << c.argument;
}

TEST(ShortcutTexts, LauncherFileCarriesNamePageAndEnvironment)
{
    // The data folder holds a single backslash, which becomes two inside the quoted argument and
    // four in the file. The test's literal spells those four as eight.
    LauncherPlan launcher { DESKTOP_SHORTCUTS[1], "/opt/tolva dir/tolva", "/opt/tolva dir", "/opt/tolva dir/assets/Tolva.png",
        { { "TOLVA_DATA_DIR", "/srv/a\\b" } } };
    std::string text = desktop_entry_text(launcher);
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // group header is the first line.
    EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
    // The line breaks on both sides make the match cover a whole line, so neither a longer name
    // nor another key can satisfy it.
    EXPECT_NE(text.find("\nName=Tolva 출퇴근 QR\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nComment=Tolva 출퇴근 QR\n"), std::string::npos);
    // A backslash is escaped once for the quoted argument and once more for the string value.
    EXPECT_NE(text.find("\nExec=env \"TOLVA_DATA_DIR=/srv/a\\\\\\\\b\" \"/opt/tolva dir/tolva\" --open-path /counter.html\n"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("\nPath=/opt/tolva dir\n"), std::string::npos);
    EXPECT_NE(text.find("\nIcon=/opt/tolva dir/assets/Tolva.png\n"), std::string::npos);
    EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);

    // The port of the server that made it comes before the page.
    launcher.port = 8090;
    text = desktop_entry_text(launcher);
    EXPECT_NE(text.find("\"/opt/tolva dir/tolva\" --port 8090 --open-path /counter.html\n"), std::string::npos) << text;
}

// A user whose home and desktop configuration live in a temporary folder.
class TemporaryDesktop : public ::testing::Test {
protected:
    // Clears both program variables before the settings are made, so values from the shell that
    // runs the tests cannot leak in. The configuration folder is created but the Desktop folder is
    // not, and a test that needs it must make it.
    void SetUp() override
    {
        home = temp.path / "home";
        fs::create_directories(home / ".config");
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        unsetenv("TOLVA_ROOT");
        unsetenv("TOLVA_DATA_DIR");
        configure_settings(temp.path / "root");
    }
    // Replaces the XDG file that names the desktop folder. It only writes the name; the folder
    // itself is not created, which lets tests point at one that is missing or impossible.
    void use_desktop_folder(const fs::path& folder)
    {
        std::ofstream(home / ".config" / "user-dirs.dirs") << "XDG_DESKTOP_DIR=\"" << folder.string() << "\"\n";
    }
    TempDir temp;
    fs::path home;
};

TEST_F(TemporaryDesktop, FolderComesFromXdgUserDirsElseHomeDesktop)
{
    ASSERT_TRUE(desktop_path());
    // The folder does not exist at this point, so the path is reported without asking whether it
    // is there.
    EXPECT_EQ(*desktop_path(), home / "Desktop");
    use_desktop_folder(temp.path / "바탕화면");
    ASSERT_TRUE(desktop_path());
    // The file was written after the first lookup, so the setting must be read again on each call
    // and not remembered.
    EXPECT_EQ(*desktop_path(), temp.path / "바탕화면");
    // The configured folder comes first, and the one in the home folder stays in the list as a
    // second place.
    EXPECT_EQ(desktop_paths(), (std::vector<fs::path> { temp.path / "바탕화면", home / "Desktop" }));
}

TEST_F(TemporaryDesktop, CreatesThreeLaunchersForTheRunningProgram)
{
    fs::path desktop = temp.path / "바탕화면";
    use_desktop_folder(desktop);
    // Nothing has been made yet, so the page offers the shortcuts; the same field must turn false
    // once they exist.
    EXPECT_TRUE(desktop_shortcut_status().offer_on_page);

    auto paths = create_desktop_shortcuts(); // the folder does not exist yet
    // Fatal on a mismatch, because the loop and later checks index these paths.
    ASSERT_EQ(paths.size(), 3u);
    // The link resolves to the test program itself, which is the running program the launchers
    // must start.
    fs::path self = fs::read_symlink("/proc/self/exe");
    for (size_t i = 0; i < 3; ++i) {
        const auto& shortcut = DESKTOP_SHORTCUTS[i];
        EXPECT_EQ(paths[i], desktop / (std::string(shortcut.name) + ".desktop"));
        std::string text = read_file(paths[i]);
        EXPECT_NE(text.find(std::string("\nName=") + shortcut.name + "\n"), std::string::npos) << text;
        EXPECT_NE(text.find(std::string("\nComment=") + shortcut.description + "\n"), std::string::npos);
        // Exec= is followed directly by the program, so no env prefix appears when neither
        // variable is set. The line break after the page keeps "/" from matching a longer page.
        EXPECT_NE(text.find("\nExec=" + desktop_exec_argument(self.string()) + " --port " + std::to_string(settings().port)
                + " --open-path " + shortcut.page + "\n"),
            std::string::npos)
            << text;
        // The working folder is the configured root, not the folder the program lies in.
        EXPECT_NE(text.find("\nPath=" + (temp.path / "root").string() + "\n"), std::string::npos);
        // Many desktops start a launcher only when its file is executable.
        EXPECT_TRUE((fs::status(paths[i]).permissions() & fs::perms::owner_exec) != fs::perms::none);
    }
    // Creation order and name order differ: after the shared beginning, 근 sorts before 내 and 내
    // before 출, which puts the third launcher ahead of the second.
    EXPECT_EQ(existing_tolva_desktop_shortcuts(), (std::vector<fs::path> { paths[0], paths[2], paths[1] }))
        << "sorted by name";
    auto status = desktop_shortcut_status();
    EXPECT_FALSE(status.offer_on_page);
    EXPECT_EQ(status.existing.size(), 3u);

    // Made again over existing ones, whatever they held.
    std::ofstream(paths[0]) << "broken";
    create_desktop_shortcuts();
    // The first launcher opens "/", so finding its page again shows that the broken text was
    // replaced.
    EXPECT_NE(read_file(paths[0]).find("--open-path /\n"), std::string::npos);
}

TEST_F(TemporaryDesktop, LaunchersCarryTheDataFolderThisProcessRunsWith)
{
    setenv("TOLVA_DATA_DIR", (temp.path / "shop data").c_str(), 1);
    // SetUp made the settings without the variable, so they are made again now that it is set.
    configure_settings(temp.path / "root");
    auto paths = create_desktop_shortcuts();
    std::string text = read_file(paths[1]);
    // The folder name has a space, so name and value are quoted together as one argument to env.
    EXPECT_NE(text.find("Exec=env \"TOLVA_DATA_DIR=" + (temp.path / "shop data").string() + "\" "), std::string::npos)
        << text;
    // The root was passed to configure_settings directly while TOLVA_ROOT stayed unset, so it must
    // not appear in the launcher.
    EXPECT_EQ(text.find("TOLVA_ROOT"), std::string::npos) << "only what was set is carried";
}

TEST_F(TemporaryDesktop, ANumberedCopyAloneStillCountsAsHavingShortcuts)
{
    fs::create_directories(home / "Desktop");
    std::ofstream(home / "Desktop" / "Tolva 출퇴근 QR (2).desktop") << "[Desktop Entry]\n";
    std::ofstream(home / "Desktop" / "Other.desktop") << "[Desktop Entry]\n";
    // Other.desktop lies in the same folder and must be left out, since only the name decides.
    EXPECT_EQ(existing_tolva_desktop_shortcuts(), (std::vector<fs::path> { home / "Desktop" / "Tolva 출퇴근 QR (2).desktop" }));
    EXPECT_FALSE(desktop_shortcut_status().offer_on_page);
    offer_desktop_shortcuts(); // logs and makes nothing
    // Looks for the plain name, because the numbered copy was there from the start.
    EXPECT_FALSE(fs::exists(home / "Desktop" / "Tolva 출퇴근 QR.desktop"));
}

TEST_F(TemporaryDesktop, AnUnwritableDesktopIsRefusedWithTheReason)
{
    fs::path blocked = temp.path / "file-not-folder";
    std::ofstream(blocked) << "x";
    // The parent is a regular file, so the folder cannot be created even by root, whom permission
    // bits would not stop.
    use_desktop_folder(blocked / "Desktop");
    try {
        create_desktop_shortcuts();
        // Reached only when nothing was thrown.
        FAIL() << "made shortcuts inside a file";
    } catch (const ValidationError& error) {
        // Only the beginning is compared, which leaves the reason after the colon free to vary.
        EXPECT_EQ(std::string(error.what()).rfind("바탕화면 바로가기를 만들지 못했습니다: ", 0), 0u) << error.what();
    }
}

}
}
