// The few operating-system calls that the shared helpers need, with one half per system
// (system_linux.cpp, system_windows.cpp), so the rest of common/ is the same on both.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace tolva::os {

// The home folder of the named user, of the running user when the name is empty; empty when
// the system knows no such user.
std::string home_folder(const std::string& user);

// The running program's own file, with links resolved; empty when the system cannot say.
std::filesystem::path executable_path();

// A path as UTF-8 text, the form SQLite, the log and the pages take on every system.
inline std::string utf8_path(const std::filesystem::path& path)
{
    auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

// A path from UTF-8 text (the environment, settings). Windows would otherwise read a plain
// string byte by byte, and a Korean folder name would become another folder.
inline std::filesystem::path path_from_utf8(const std::string& text)
{
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// Makes what this process creates from now on in `folders` readable and writable by its own
// user alone (the folders are made when missing; one that cannot be made is passed over, as it
// holds nothing of this process). Empty on success, else what went wrong;
// the program runs on either way.
std::string keep_created_files_private(const std::vector<std::filesystem::path>& folders);

// std::fopen for a path of any characters (Windows opens files by their UTF-16 names).
std::FILE* open_file(const std::filesystem::path& path, const char* mode);

// A file made anew for writing only (never one that exists), for this user alone and not
// handed to child processes. -1 when it cannot be made, with errno saying why (EEXIST when
// the name is taken).
int create_private_file(const std::filesystem::path& path);
// write() and close() of such a file: -1 on failure, with errno saying why.
long write_file(int file, const char* data, size_t size);
int close_file(int file);

// The name debuggers and process lists show for the calling thread.
void name_this_thread(const std::string& name);

unsigned long process_id();

// Gives memory that was freed back to the system where the allocator keeps it otherwise.
void return_freed_memory();

// Called once at start, before any thread: bounds how many heaps the allocator gives contending
// request threads, whose unused tops return_freed_memory cannot hand back, to a few per core.
void share_allocator_heaps();

}
