// What the signing API tests share: a store with its employer signature, a worker and a
// contract; small signature images; a stand-in "browser" script for the PDF print; an
// independent canonical JSON writer to recompute content hashes; and direct database access
// (that of support/shop_records.h).
#pragma once

#include "common/crypto.h"
#include "store/db.h"
#include "support/png_samples.h"
#include "support/shop_records.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace signing_setup {

using tolva::testing::Answer;
using tolva::testing::TolvaServer;

using tolva::testing::PNG;
using tolva::testing::PNG2;
using tolva::testing::png_claiming;
using tolva::testing::png_of_length;

inline Json day_pattern()
{
    return {{"0", {{"enabled", true}, {"start", "09:00"}, {"end", "18:00"}, {"breakMinutes", 60}}}};
}

struct Parties {
    std::string store, worker, contract;
};

// A store, its worker and a contract; with `store_signature` the store's owner has signed.
inline Parties make_parties(TolvaServer& server, const std::string& owner, const std::string& worker_name,
    bool store_signature = true)
{
    Parties p;
    p.store = tolva::testing::add_store(server, owner, "본점", {{"ownerName", "박사장"}, {"businessNo", "1234567890"}});
    p.worker = tolva::testing::add_worker(server, owner, p.store, worker_name);
    p.contract = tolva::testing::add_contract(server, owner,
        {{"storeId", p.store}, {"workerId", p.worker}, {"title", "근로계약"}, {"startDate", "2026-03-01"},
            {"hourlyWage", 10320}, {"weeklyPattern", day_pattern()}});
    if (store_signature) {
        Answer made = server.post("/api/stores/" + p.store + "/owner-signature-request", Json::object(), owner);
        std::string url = made.json.value("signingUrl", "");
        std::string token = url.substr(url.find("token=") + 6);
        server.post("/api/store-owner-signing/" + token, {{"signerName", "박사장"}, {"signatureDataUrl", PNG}});
    }
    return p;
}

inline std::string token_of(const Answer& made)
{
    std::string url = made.json.value("signingUrl", "");
    return url.substr(url.find("token=") + 6);
}

// A complete submission for N targets.
// The worker's signature spots of the built-in contract document.
inline constexpr size_t DEFAULT_SPOTS = 4;

inline Json submission(size_t targets, const std::string& image = PNG, const std::string& name = "김근로")
{
    Json required = Json::array();
    Json signatures = Json::object();
    for (size_t i = 1; i <= targets; ++i) {
        required.push_back("sign-" + std::to_string(i));
        signatures["sign-" + std::to_string(i)] = image;
    }
    return {{"signerName", name}, {"requiredTargets", required}, {"signatures", signatures}};
}

// Canonical JSON written independently of the program: keys in code-point order at every level
// (a std::map of UTF-8 keys orders bytes, which is the same), ", " and ": ", non-ASCII as it is.
inline std::string canonical(const nlohmann::json& value)
{
    if (value.is_object()) {
        std::string out = "{";
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            out += (first ? "" : ", ") + nlohmann::json(it.key()).dump(-1, ' ', false) + ": " + canonical(it.value());
            first = false;
        }
        return out + "}";
    }
    if (value.is_array()) {
        std::string out = "[";
        for (size_t i = 0; i < value.size(); ++i)
            out += (i ? ", " : "") + canonical(value[i]);
        return out + "]";
    }
    return value.dump(-1, ' ', false);
}

inline std::string hash_of(const Json& ordered)
{
    return tolva::sha256_hex(canonical(nlohmann::json::parse(ordered.dump())));
}

using tolva::testing::query;
using tolva::testing::query_one;
using tolva::testing::run_sql;

// An executable shell script at `path`.
inline void write_script(const std::filesystem::path& path, const std::string& body)
{
    std::ofstream(path) << "#!/bin/sh\n" << body;
    chmod(path.c_str(), 0755);
}

// A stand-in browser that writes a small valid-looking PDF to the --print-to-pdf path and keeps
// its arguments, one a line, in the file named by STANDIN_ARGS.
inline const char* PRINTING_STANDIN = R"(out=""
for a in "$@"; do case "$a" in --print-to-pdf=*) out="${a#--print-to-pdf=}";; esac; done
[ -n "$STANDIN_ARGS" ] && printf '%s\n' "$@" > "$STANDIN_ARGS"
printf '%%PDF-1.4\n' > "$out"
head -c 300 /dev/zero | tr '\0' 'x' >> "$out"
)";

// The printing stand-in as a program in `folder`: the script above, or, where the tests drive a
// Windows build, the Windows program that does the same (TOLVA_TEST_PDF_STANDIN), since a
// Windows program cannot start a shell script.
inline std::filesystem::path printing_standin(const std::filesystem::path& folder)
{
    if (const char* windows = std::getenv("TOLVA_TEST_PDF_STANDIN"); windows && *windows)
        return windows;
    write_script(folder / "browser.sh", PRINTING_STANDIN);
    return folder / "browser.sh";
}

// The job folders left in DATA/tmp.
inline int pdf_job_folders(const std::filesystem::path& data_dir)
{
    int count = 0;
    std::error_code error;
    for (auto& entry : std::filesystem::directory_iterator(data_dir / "tmp", error))
        count += entry.path().filename().string().rfind("tolva-pdf-", 0) == 0;
    return count;
}

}
