// ZIP archives through libzip; see zip_archive.h.
#include "common/zip_archive.h"

#include <zip.h>

#include <set>
#include <stdexcept>
#include <vector>

namespace tolva {

// Collects files under unique, cleaned entry names and leaves the real work to libzip, which reads
// the sources and writes the archive only in close(). The constructor opens the handle, add_file()
// registers sources and records their names, and close() writes and gives the handle up. This
// state sits behind a pointer, so its address stays fixed while libzip's progress callback uses
// it.
struct ZipArchive::State {
    zip_t* archive = nullptr;
    std::set<std::string> names;
    std::function<void(double)> progress;
};

std::string zip_entry_name(const std::string& wanted)
{
    std::string out, part;
    auto flush = [&]() {
        // Stripping leading dots also empties "." and "..", which are then dropped like any empty
        // part: "../a//.b:c" becomes "a/b_c".
        while (!part.empty() && part[0] == '.')
            part.erase(0, 1);
        if (!part.empty())
            out += (out.empty() ? "" : "/") + part;
        part.clear();
    };
    for (char c : wanted) {
        // Where char is signed, the bytes of Korean text are negative and would pass for control
        // characters below 0x20.
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '/') {
            flush();
            continue;
        }
        part += (u < 0x20 || u == 0x7F || std::string("\\:*?\"<>|").find(c) != std::string::npos) ? '_' : c;
    }
    flush();
    return out.empty() ? "file" : out;
}

ZipArchive::ZipArchive(const std::filesystem::path& path)
    : m(std::make_unique<State>())
{
    int error = 0;
    m->archive = zip_open(path.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!m->archive) {
        zip_error_t details;
        zip_error_init_with_code(&details, error);
        std::string message = zip_error_strerror(&details);
        zip_error_fini(&details);
        throw std::runtime_error("압축 파일을 만들 수 없습니다: " + message);
    }
}

ZipArchive::~ZipArchive()
{
    if (m && m->archive)
        zip_discard(m->archive);
}

std::string ZipArchive::add_file(const std::string& entry_name, const std::filesystem::path& source)
{
    std::string name = zip_entry_name(entry_name);
    if (m->names.count(name)) {
        auto dot = name.rfind('.');
        auto slash = name.rfind('/');
        // A dot before the last slash belongs to a folder, so the number then goes at the end: a
        // second "v1.2/readme" becomes "v1.2/readme (2)", while "a/b.txt" becomes "a/b (2).txt".
        if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
            dot = name.size();
        for (int n = 2;; ++n) {
            std::string candidate = name.substr(0, dot) + " (" + std::to_string(n) + ")" + name.substr(dot);
            if (!m->names.count(candidate)) {
                name = candidate;
                break;
            }
        }
    }
    zip_source_t* data = zip_source_file(m->archive, source.string().c_str(), 0, 0);
    if (!data)
        throw std::runtime_error(std::string("압축할 파일을 읽을 수 없습니다: ") + zip_strerror(m->archive));
    // The archive owns the source only once this call succeeds; after a failure it must be freed
    // here.
    if (zip_file_add(m->archive, name.c_str(), data, ZIP_FL_ENC_UTF_8) < 0) {
        zip_source_free(data);
        throw std::runtime_error(std::string("압축 파일에 넣을 수 없습니다: ") + zip_strerror(m->archive));
    }
    m->names.insert(name);
    return name;
}

void ZipArchive::close(const std::function<void(double)>& progress)
{
    // The callback receives only a raw pointer to the state, so the function is kept there for as
    // long as zip_close runs.
    m->progress = progress;
    if (progress)
        zip_register_progress_callback_with_state(
            m->archive, 0.01,
            [](zip_t*, double done, void* state) { static_cast<State*>(state)->progress(done); }, nullptr, m.get());
    // A failed zip_close leaves the handle open, so `archive` keeps its value and the destructor
    // discards it.
    if (zip_close(m->archive) < 0) {
        std::string message = zip_strerror(m->archive);
        throw std::runtime_error("압축 파일을 저장할 수 없습니다: " + message);
    }
    // zip_close has freed the handle; clearing it keeps the destructor from discarding it again.
    m->archive = nullptr;
}

}
