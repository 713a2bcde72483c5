// Benchmark of the signed contract PDF: the time of one download through
// GET /api/signing/{token}/pdf (the server starts the headless browser, which loads the print
// page and its data back from the server), beside a bare `chromium --headless --print-to-pdf`
// of the same print address with a fresh profile, run alternately in the same run; medians,
// the fastest runs and the ratio.
//
//   ./build/bench/pdf_bench [runs]        (default 5; needs chromium on PATH)
#include "support/bench_server.h"
#include "support/server_fixture.h"
#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <httplib.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using json = nlohmann::json;

using tolva::testing::free_port;
using tolva::testing::start_bench_server;
using tolva::testing::stop_bench_server;

namespace {

// Sends one request and returns the parsed JSON answer. Any method other than "GET" goes out as a
// POST, and a GET ignores the body. An empty token sends no Authorization header. A missing answer
// or a status of 300 and above throws, so the set-up in signed_request stops at its first failing
// step.
json call(httplib::Client& client, const char* method, const std::string& path, const json& body, const std::string& token = "")
{
    httplib::Headers headers;
    if (!token.empty())
        headers.emplace("Authorization", "Bearer " + token);
    auto answer = std::string(method) == "GET" ? client.Get(path, headers) : client.Post(path, headers, body.dump(), "application/json");
    if (!answer || answer->status >= 300)
        throw std::runtime_error(std::string(method) + " " + path + " failed: " + (answer ? answer->body : "no answer"));
    return json::parse(answer->body);
}

// Takes everything after the first "token=", whose length is the 6 added here. A URL ending in
// "?token=abc" gives "abc". The token has to be the last parameter, since whatever follows it
// would be included.
std::string token_of(const json& made)
{
    std::string url = made["signingUrl"];
    return url.substr(url.find("token=") + 6);
}

// A contract signed on four spots and waiting for its PDF; gives the request's token.
std::string signed_request(int port)
{
    // Each step feeds the next: the login gives the bearer token for the owner's calls, and the
    // ids of store and worker go into the contract.
    httplib::Client client("127.0.0.1", port);
    std::string owner = call(client, "POST", "/api/auth/login", {{"username", "사장님"}, {"password", "7315"}})["token"];
    std::string store = call(client, "POST", "/api/stores", {{"storeName", "본점"}, {"ownerName", "박사장"}}, owner)["id"];
    std::string worker = call(client, "POST", "/api/workers", {{"storeId", store}, {"name", "김근로"}}, owner)["id"];
    // One working day only, 09:00 to 18:00 less a 60-minute break, so 8 hours.
    json pattern = {{"0", {{"enabled", true}, {"start", "09:00"}, {"end", "18:00"}, {"breakMinutes", 60}}}};
    std::string contract = call(client, "POST", "/api/contracts",
        {{"storeId", store}, {"workerId", worker}, {"title", "근로계약"}, {"startDate", "2026-03-01"}, {"hourlyWage", 10320},
            {"weeklyPattern", pattern}},
        owner)["id"];
    const std::string png = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
    // The owner signs for the store first, through a link of its own. That signing call carries no
    // bearer token, because the token in its path identifies the request.
    json store_request = call(client, "POST", "/api/stores/" + store + "/owner-signature-request", json::object(), owner);
    call(client, "POST", "/api/store-owner-signing/" + token_of(store_request), {{"signerName", "박사장"}, {"signatureDataUrl", png}});
    std::string token = call(client, "POST", "/api/contracts/" + contract + "/signature-request", json::object(), owner)["token"];
    // The names are listed in an array and the images are keyed by the same names in an object.
    // The loop fills both together, so each of sign-1 to sign-4 has its signature.
    json body = {{"signerName", "김근로"}, {"requiredTargets", json::array()}, {"signatures", json::object()}};
    for (int i = 1; i <= 4; ++i) {
        body["requiredTargets"].push_back("sign-" + std::to_string(i));
        body["signatures"]["sign-" + std::to_string(i)] = png;
    }
    call(client, "POST", "/api/signing/" + token, body);
    return token;
}

double through_endpoint(int port, const std::string& token, size_t* bytes)
{
    httplib::Client client("127.0.0.1", port);
    // In seconds. Starting the browser and printing both happen inside this single request, so the
    // wait for the answer can be long.
    client.set_read_timeout(120);
    auto begin = Clock::now();
    auto answer = client.Get("/api/signing/" + token + "/pdf");
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
    // An error answer may come back much faster than a PDF, so it throws instead of entering the
    // median as a quick run.
    if (!answer || answer->status != 200)
        throw std::runtime_error("PDF download failed: " + (answer ? answer->body : std::string("no answer")));
    *bytes = answer->body.size();
    return ms;
}

// The same print by hand: chromium started directly with the server's switches and a new profile.
double bare_chromium(const fs::path& scratch, const std::string& address, size_t* bytes)
{
    // Cleared before the run as well as after it. A run that threw leaves its folder behind, and
    // an old out.pdf would then pass the size check below.
    fs::path job = scratch / "bare";
    fs::remove_all(job);
    fs::create_directories(job / "profile");
    std::vector<std::string> args = {"chromium", "--headless=new", "--disable-gpu", "--disable-extensions", "--disable-sync",
        "--no-first-run", "--no-pdf-header-footer", "--print-to-pdf-no-header", "--run-all-compositor-stages-before-draw",
        "--virtual-time-budget=8000"};
    // Chromium refuses to start as root with its sandbox on, so the switch is added for that user
    // only.
    if (geteuid() == 0)
        args.push_back("--no-sandbox");
    args.push_back("--user-data-dir=" + (job / "profile").string());
    args.push_back("--print-to-pdf=" + (job / "out.pdf").string());
    args.push_back(address);
    // The arguments and folders are ready by now, so the time covers the process start, the page
    // load, the print and the exit.
    auto begin = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        // The browser's own messages would otherwise appear between the lines of the result.
        freopen("/dev/null", "w", stdout);
        freopen("/dev/null", "w", stderr);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        // execvp finds the end of the list by this null pointer. The others point into the child's
        // copy of args, which lives until the exec replaces the process.
        argv.push_back(nullptr);
        execvp("chromium", argv.data());
        // Reached only if the exec failed. _exit skips the exit handlers copied from the parent,
        // and 127 fails the status check there.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
    // With an error code a missing file does not throw here. It is checked together with the exit
    // status, so a browser that exits with 0 but wrote no PDF still counts as failed.
    std::error_code error;
    *bytes = fs::file_size(job / "out.pdf", error);
    if (error || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("bare chromium print failed");
    fs::remove_all(job);
    return ms;
}

// Sorts its own copy, so the caller's list keeps its run order. An even count gives the upper of
// the two middle values: 10, 20, 30, 40 gives 30. The list must not be empty, which main ensures
// with at least one run.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}

int main(int argc, char** argv)
{
    // atoi gives 0 for text that is not a number, so "abc", "0" and "-3" all become one run.
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    fs::path scratch = fs::temp_directory_path() / ("tolva-pdf-bench-" + std::to_string(getpid()));
    int port = free_port();
    pid_t server = start_bench_server(TOLVA_BINARY, scratch, port);
    int code = 0;
    // A failure anywhere in the set-up or the runs lands in the catch below, so the server is
    // still stopped and the scratch folder removed before the program returns 1.
    try {
        std::string token = signed_request(port);
        std::string address = "http://127.0.0.1:" + std::to_string(port) + "/sign.html?token=" + token + "&print=1";
        std::vector<double> endpoint, bare;
        size_t endpoint_bytes = 0, bare_bytes = 0;
        // One of each first, not counted: the disk cache of the browser's files is warm for both.
        through_endpoint(port, token, &endpoint_bytes);
        bare_chromium(scratch, address, &bare_bytes);
        for (int i = 0; i < runs; ++i) {
            // Taking turns spreads a change in machine load over both cases. The byte counts are
            // overwritten each time, so the printed ones belong to the last run.
            endpoint.push_back(through_endpoint(port, token, &endpoint_bytes));
            bare.push_back(bare_chromium(scratch, address, &bare_bytes));
        }
        double e = median(endpoint), b = median(bare);
        std::printf("runs per case                 %d (alternating, after one warm-up each)\n", runs);
        std::printf("GET /api/signing/{token}/pdf  median %7.0f ms   fastest %7.0f ms   %zu bytes\n", e,
            *std::min_element(endpoint.begin(), endpoint.end()), endpoint_bytes);
        std::printf("bare chromium --print-to-pdf  median %7.0f ms   fastest %7.0f ms   %zu bytes\n", b,
            *std::min_element(bare.begin(), bare.end()), bare_bytes);
        // Above 1 the endpoint is the slower one: 1500 ms against 1200 ms prints 1.25.
        std::printf("ratio endpoint / bare         %.2f\n", e / b);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "pdf_bench: %s\n", error.what());
        code = 1;
    }
    // The wait makes sure that the server has ended before its folder is deleted.
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    fs::remove_all(scratch);
    return code;
}
