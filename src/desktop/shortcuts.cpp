// The shared side of desktop shortcuts: the offer and the making with their checks and log
// lines, and the text builders for shell-link scripts and launcher files. The platform halves
// (shortcuts_linux.cpp, shortcuts_windows.cpp) find the folders, ask the question and write
// the files.
#include "desktop/shortcuts.h"

#include "common/crypto.h"
#include "common/errors.h"
#include "common/log.h"
#include "common/text.h"

#include <algorithm>
#include <cctype>

namespace tolva::desktop {

namespace fs = std::filesystem;

// Platform halves.
// Yes (true), No (false), or nothing when this system has no question box to ask with.
std::optional<bool> ask_to_make_shortcuts(const std::string& question);
// Writes the three shortcuts into `folder` (made when missing); gives the maker's exit code.
// Throws when the maker cannot be run or runs too long.
int make_shortcuts_in(const fs::path& folder);
// Thrown by create_desktop_shortcuts when this system has no shortcuts; the start-up offer returns
// without a word in that case.
std::string unsupported_message();
// Thrown by create_desktop_shortcuts when desktop_path() finds no folder; the start-up offer logs
// a warning of its own instead.
std::string no_desktop_message();
// Whether the system's file names match without regard to case (Windows), as a shortcut's
// name is then compared.
bool file_names_ignore_case();
// Whether the start-up asks about shortcuts in a question box of its own; where it cannot,
// the main page makes the offer.
bool start_up_asks_about_shortcuts();

namespace {

// UTF-8 on every system; path::string() on Windows would go through the ANSI code page.
std::string path_text(const fs::path& path)
{
    // In C++20 u8string() holds char8_t, which does not convert to std::string, so the bytes are
    // copied over one by one.
    auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string joined(const std::vector<fs::path>& paths)
{
    std::string text;
    for (const auto& path : paths) {
        if (!text.empty())
            text += ", ";
        text += path_text(path);
    }
    return text;
}

// The files a run of make_shortcuts_in is expected to leave in the folder. Both makers build this
// list first and check it afterwards, so the names must agree with what the platform half writes.
std::vector<fs::path> shortcut_paths(const fs::path& folder)
{
    std::vector<fs::path> paths;
    for (const auto& shortcut : DESKTOP_SHORTCUTS)
        paths.push_back(folder / shortcut_file_name(shortcut));
    return paths;
}

// The error_code overload makes a file that cannot be examined count as missing instead of
// throwing. An empty list gives true.
bool all_exist(const std::vector<fs::path>& paths)
{
    return std::all_of(paths.begin(), paths.end(), [](const fs::path& p) {
        std::error_code error;
        return fs::is_regular_file(p, error);
    });
}

std::string offer_question()
{
    std::string text = "바탕화면에 다음 Tolva 바로가기가 없습니다.\n\n";
    for (const auto& shortcut : DESKTOP_SHORTCUTS)
        text += std::string("- ") + shortcut.description + "\n";
    text += "\n지금 만드시겠습니까?";
    return text;
}

}

std::string shortcut_file_name(const ShortcutPlan& shortcut) { return shortcut.name + shortcut_suffix(); }

// Results follow the order of desktop_paths() and are sorted within each folder. Entries are
// matched by name alone, so a link whose target is gone, or a folder with a fitting name, counts
// too.
std::vector<fs::path> existing_tolva_desktop_shortcuts()
{
    const bool ignore_case = file_names_ignore_case();
    std::vector<fs::path> found;
    for (const auto& folder : desktop_paths()) {
        std::error_code missing;
        if (!fs::is_directory(folder, missing))
            continue;
        // A folder that fails partway adds nothing, because its finds stay in `here` until the
        // listing is complete; the remaining folders are still searched.
        try {
            std::vector<fs::path> here;
            for (const auto& entry : fs::directory_iterator(folder)) {
                if (is_tolva_shortcut_name(path_text(entry.path().filename()), shortcut_suffix(), ignore_case))
                    here.push_back(entry.path());
            }
            // directory_iterator gives no fixed order; sorting keeps the log lines and the
            // reported list stable.
            std::sort(here.begin(), here.end());
            found.insert(found.end(), here.begin(), here.end());
        } catch (const std::exception& error) {
            log_error_with_trace("Desktop shortcut lookup failed: " + path_text(folder), error);
        }
    }
    return found;
}

// Start-up must go on whatever happens here, so failures end in the log and no std::exception
// leaves. The question comes last: a single existing Tolva shortcut, even one of three, is enough
// to skip it.
void offer_desktop_shortcuts()
{
    try {
        if (!shortcuts_supported())
            return;
        auto existing = existing_tolva_desktop_shortcuts();
        if (!existing.empty()) {
            LOGGER().info("Tolva desktop shortcut already exists; skipping creation: {}", joined(existing));
            return;
        }
        auto folder = desktop_path();
        if (!folder) {
            LOGGER().warn("Desktop folder could not be resolved");
            return;
        }
        auto answer = ask_to_make_shortcuts(offer_question());
        // Nothing means there was no box to ask with, which differs from a No: the offer is left
        // to the page, which learns of it through desktop_shortcut_status.
        if (!answer) {
            LOGGER().info("Desktop shortcuts are offered on the main page: {}", path_text(*folder));
            return;
        }
        if (!*answer) {
            LOGGER().info("Desktop shortcut creation declined");
            return;
        }
        auto paths = shortcut_paths(*folder);
        int exit_code = make_shortcuts_in(*folder);
        // Exit code 0 alone is not enough; each expected file must also be there.
        if (exit_code == 0 && all_exist(paths))
            LOGGER().info("Desktop shortcuts created: {}", joined(paths));
        else
            LOGGER().error("Desktop shortcut creation failed or incomplete (exit={})", exit_code);
    } catch (const std::exception& error) {
        log_error_with_trace("Desktop shortcut creation failed", error);
    }
}

// Makes the shortcuts on request, without a question and without looking for existing ones. The
// failures checked here reach the caller as ValidationError, whose text is meant for the user,
// while the log keeps the details. On success the paths of all the shortcuts are returned.
std::vector<fs::path> create_desktop_shortcuts()
{
    if (!shortcuts_supported())
        throw ValidationError(unsupported_message());
    auto folder = desktop_path();
    if (!folder)
        throw ValidationError(no_desktop_message());
    auto paths = shortcut_paths(*folder);
    int exit_code = 0;
    try {
        exit_code = make_shortcuts_in(*folder);
    } catch (const std::exception& error) {
        log_error_with_trace("Desktop shortcut creation failed", error);
        throw ValidationError(std::string("바탕화면 바로가기를 만들지 못했습니다: ") + error.what());
    }
    if (exit_code != 0 || !all_exist(paths)) {
        LOGGER().error("Desktop shortcut creation failed or incomplete (exit={})", exit_code);
        throw ValidationError("바탕화면 바로가기 생성이 완료되지 않았습니다.");
    }
    LOGGER().info("Desktop shortcuts created: {}", joined(paths));
    return paths;
}

ShortcutStatus desktop_shortcut_status()
{
    ShortcutStatus status;
    status.supported = shortcuts_supported();
    // The remaining fields keep their defaults, and no folder is searched.
    if (!status.supported)
        return status;
    status.existing = existing_tolva_desktop_shortcuts();
    status.desktop = desktop_path();
    // The page offers only when start-up has no question box, no Tolva shortcut exists and there
    // is a desktop folder to write to.
    status.offer_on_page
        = !start_up_asks_about_shortcuts() && status.existing.empty() && status.desktop.has_value();
    return status;
}

// Keeps the first spelling of each folder, in the given order. Only the text is compared, so links
// are not resolved: "/home/a/Desktop/" and "/home/a/./Desktop" both get the key "/home/a/desktop",
// and the second is dropped.
std::vector<fs::path> without_repeats(const std::vector<fs::path>& folders)
{
    std::vector<fs::path> unique;
    std::vector<std::string> seen;
    for (const auto& folder : folders) {
        std::string key = ascii_lowered(folder.lexically_normal().generic_string());
        // lexically_normal keeps a trailing slash, so it is removed here; the size check leaves
        // the root "/" intact.
        while (key.size() > 1 && key.back() == '/')
            key.pop_back();
        if (std::find(seen.begin(), seen.end(), key) != seen.end())
            continue;
        seen.push_back(key);
        unique.push_back(folder);
    }
    return unique;
}

// Whatever stands between prefix and suffix is accepted, including nothing: "Tolva.lnk" with
// ".lnk" has 9 characters, exactly 5 + 4. The length check stops the two from sharing characters.
bool is_tolva_shortcut_name(std::string_view file_name, std::string_view suffix, bool ignore_case)
{
    std::string name(file_name);
    std::string prefix = "Tolva";
    std::string end(suffix);
    if (ignore_case) {
        name = ascii_lowered(name);
        prefix = ascii_lowered(prefix);
        end = ascii_lowered(end);
    }
    return name.size() >= prefix.size() + end.size() && name.starts_with(prefix) && name.ends_with(end);
}

// Builds a single-quoted literal, in which PowerShell expands neither $ nor backticks. A ' is
// doubled, so it's becomes 'it''s'.
std::string powershell_quote(std::string_view text)
{
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += '\'';
        quoted += c;
    }
    return quoted + "'";
}

// CreateShortcut only prepares a link in memory; Save() writes it, so the properties must be set
// before. With 'Stop' the first error ends the script instead of moving on to the next link.
std::string shortcut_powershell_script(const std::string& folder, const std::string& executable, const std::string& root)
{
    std::string base = folder;
    if (!base.empty() && base.back() != '\\' && base.back() != '/')
        base += '\\';
    std::string script = "$ErrorActionPreference = 'Stop'\n$shell = New-Object -ComObject WScript.Shell\n";
    for (const auto& shortcut : DESKTOP_SHORTCUTS) {
        script += "$link = $shell.CreateShortcut(" + powershell_quote(base + shortcut.name + ".lnk") + ")\n";
        script += "$link.TargetPath = " + powershell_quote(executable) + "\n";
        script += "$link.Arguments = " + powershell_quote(std::string("--open-path ") + shortcut.page) + "\n";
        script += "$link.WorkingDirectory = " + powershell_quote(root) + "\n";
        // ",0" picks the first icon inside the executable.
        script += "$link.IconLocation = " + powershell_quote(executable + ",0") + "\n";
        script += "$link.Description = " + powershell_quote(shortcut.description) + "\n";
        script += "$link.Save()\n";
    }
    return script;
}

// Broken input never fails: each byte that starts no valid sequence becomes U+FFFD. For EA B0 80
// the lead gives length 3 and the bits 0xA, the next two bytes extend them to 0x2B0 and 0xAC00,
// and the output is 00 AC.
std::string utf16le_bytes(std::string_view utf8)
{
    std::string out;
    auto put = [&out](uint32_t unit) {
        out += static_cast<char>(unit & 0xFF);
        out += static_cast<char>((unit >> 8) & 0xFF);
    };
    size_t i = 0;
    while (i < utf8.size()) {
        unsigned char lead = static_cast<unsigned char>(utf8[i]);
        uint32_t code = 0xFFFD;
        size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        // Length 0 is a stray continuation byte or an impossible lead. The second test catches a
        // sequence cut off by the end of the text, before the loop below would read past it.
        if (length == 0 || i + length > utf8.size()) {
            ++i;
        } else {
            // The mask strips the length marker from the lead: 0x1F for two bytes, 0x0F for three,
            // 0x07 for four.
            code = length == 1 ? lead : lead & (0x7F >> length);
            bool valid = true;
            for (size_t k = 1; k < length; ++k) {
                unsigned char next = static_cast<unsigned char>(utf8[i + k]);
                if ((next >> 6) != 0x2) {
                    valid = false;
                    break;
                }
                code = (code << 6) | (next & 0x3F);
            }
            if (!valid || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
                code = 0xFFFD;
                // Only the lead is skipped, so a valid character right after a broken sequence is
                // still decoded.
                ++i;
            } else {
                i += length;
            }
        }
        // Beyond 16 bits a surrogate pair is needed: U+1F600 leaves 0xF600, whose upper part 0x3D
        // gives D83D and lower part 0x200 gives DE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            put(0xD800 + (code >> 10));
            put(0xDC00 + (code & 0x3FF));
        } else {
            put(code);
        }
    }
    return out;
}

// PowerShell's -EncodedCommand takes Base64 over UTF-16LE, which spares the script any
// command-line quoting.
std::string powershell_encoded_command(std::string_view script) { return base64_encode(utf16le_bytes(script)); }

// Readers drop blanks after the "=", so a leading space is written as \s; later spaces stay as
// they are.
std::string desktop_entry_escape(std::string_view value)
{
    std::string escaped;
    for (size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '\n')
            escaped += "\\n";
        else if (c == '\t')
            escaped += "\\t";
        else if (c == '\r')
            escaped += "\\r";
        else if (c == ' ' && i == 0)
            escaped += "\\s";
        else
            escaped += c;
    }
    return escaped;
}

std::string desktop_exec_argument(std::string_view argument)
{
    static constexpr std::string_view RESERVED = " \t\n\"'\\><~|&;$*?#()`";
    std::string percent_safe;
    for (char c : argument) {
        percent_safe += c;
        if (c == '%')
            percent_safe += '%'; // "%%" is a literal percent, not a field code
    }
    // An empty argument must be quoted, or it would vanish from the line. A percent sign alone
    // needs no quotes: 100% becomes 100%%.
    if (!percent_safe.empty() && percent_safe.find_first_of(RESERVED) == std::string::npos)
        return percent_safe;
    std::string quoted = "\"";
    for (char c : percent_safe) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

// Exec passes through two layers, in this order: each argument is quoted for the command line,
// then the whole line is escaped as a file value. The argument a\b becomes "a\\b" and stands in
// the file as "a\\\\b".
std::string desktop_entry_text(const LauncherPlan& launcher)
{
    std::string exec;
    auto add = [&exec](std::string_view argument) {
        if (!exec.empty())
            exec += ' ';
        exec += desktop_exec_argument(argument);
    };
    // A launcher file has no key for variables, so the env program sets them and then starts the
    // executable.
    if (!launcher.environment.empty()) {
        add("env");
        for (const auto& [name, value] : launcher.environment)
            add(name + "=" + value);
    }
    add(launcher.executable);
    // Zero or less leaves the option out.
    if (launcher.port > 0) {
        add("--port");
        add(std::to_string(launcher.port));
    }
    add("--open-path");
    add(launcher.shortcut.page);

    std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
    text += "Name=" + desktop_entry_escape(launcher.shortcut.name) + "\n";
    text += "Comment=" + desktop_entry_escape(launcher.shortcut.description) + "\n";
    text += "Exec=" + desktop_entry_escape(exec) + "\n";
    text += "Path=" + desktop_entry_escape(launcher.working_folder) + "\n";
    if (!launcher.icon.empty())
        text += "Icon=" + desktop_entry_escape(launcher.icon) + "\n";
    text += "Terminal=false\nCategories=Office;\n";
    return text;
}

}
