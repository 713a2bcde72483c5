// The contract list answer, byte for byte: a fixture of many contracts of two stores (revisions
// in force and to come, ended contracts, signature requests, names that need escaping) is
// listed per store and for all stores, and the answers are compared with the stored answer of
// tests/api/golden/contract_list.txt. Ids and moments of writing differ from run to run and are
// replaced by stable names before the comparison; everything else must stay as it is.
// TOLVA_WRITE_GOLDEN=1 writes the stored answer anew (after a deliberate change of the answer).
#include "support/server_fixture.h"

#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <sstream>
#include "tolva_source_root.h"

using namespace tolva::testing;
namespace fs = std::filesystem;

namespace {

const fs::path GOLDEN = fs::path(TOLVA_SOURCE_ROOT) / "tests" / "api" / "golden" / "contract_list.txt";

// Each id becomes its prefix and its order of first appearance; each written moment one mark.
std::string stable(const std::string& text, std::map<std::string, std::string>& names)
{
    static const std::regex id(R"([a-z]+_[0-9a-f]{12})");
    static const std::regex moment(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{2}:\d{2})?)");
    std::string out;
    auto last = text.cbegin();
    for (std::sregex_iterator it(text.begin(), text.end(), id), end; it != end; ++it) {
        out.append(last, (*it)[0].first);
        std::string found = it->str();
        auto [entry, fresh] = names.emplace(found, "");
        if (fresh)
            entry->second = found.substr(0, found.find('_')) + "#" + std::to_string(names.size());
        out += entry->second;
        last = (*it)[0].second;
    }
    out.append(last, text.cend());
    return std::regex_replace(out, moment, "<moment>");
}

Json pattern(const std::string& start, const std::string& end, int days)
{
    Json p = Json::object();
    for (int d = 0; d < days; ++d)
        p[std::to_string(d)] = { { "enabled", true }, { "start", start }, { "end", end }, { "breakMinutes", 30 + d * 10 } };
    return p;
}

}

TEST(ContractListAnswer, StaysByteForByteTheSame)
{
    ServerOptions options;
    options.env["TOLVA_CLOCK_START"] = "2025-06-16T09:00:00+09:00";
    TolvaServer server(options);
    std::string owner = server.login_owner();
    auto must = [&](Answer answer) {
        EXPECT_LT(answer.status, 300) << answer.body;
        return answer.json;
    };

    const char* names[] = { "김알바", "따옴표\"와\\역슬래시", "이모지😀", "<b>태그</b>", "Lee Min-ho" };
    std::string stores[2];
    for (int s = 0; s < 2; ++s)
        stores[s] = must(server.post("/api/stores",
            { { "storeName", s == 0 ? "본점" : "2호점 \"역앞\"" }, { "ownerName", "사장" }, { "businessNo", "123-45-6789" } },
            owner))["id"];
    // The first store's owner has signed (a signature request needs it).
    std::string url = must(server.post("/api/stores/" + stores[0] + "/owner-signature-request", Json::object(), owner))
                          .value("signingUrl", "");
    must(server.post("/api/store-owner-signing/" + url.substr(url.find("token=") + 6),
        { { "signerName", "사장" },
            { "signatureDataUrl", "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk"
                                  "+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==" } }));
    for (int i = 0; i < 36; ++i) {
        const std::string& store = stores[i % 3 == 2 ? 1 : 0];
        std::string worker = must(server.post("/api/workers",
            { { "storeId", store }, { "name", std::string(names[i % 5]) + std::to_string(i) } }, owner))["id"];
        Json body = { { "storeId", store }, { "workerId", worker }, { "title", "근로계약 " + std::to_string(i) },
            { "startDate", i % 4 == 0 ? "2024-11-01" : "2025-01-01" }, { "hourlyWage", 10030 + 97 * i },
            { "weeklyPattern", pattern(i % 2 ? "09:00" : "13:30", i % 2 ? "18:00" : "22:00", 1 + i % 5) },
            { "workplace", i % 3 ? "매장" : "" }, { "job", "홀 서빙" } };
        if (i % 7 == 3)
            body["endDate"] = "2025-05-31";
        if (i % 6 == 1)
            body["payType"] = "hourly";
        std::string contract = must(server.post("/api/contracts", body, owner))["id"];
        // None, one in force, one to come, or both.
        if (i % 4 == 1 || i % 4 == 3) {
            body["hourlyWage"] = 11000 + i;
            body["changeEffectiveDate"] = "2025-03-01";
            body["changeReason"] = "시급 인상";
            must(server.put("/api/contracts/" + contract, body, owner));
        }
        if (i % 4 == 2 || i % 4 == 3) {
            body["hourlyWage"] = 12000 + i;
            body["weeklyPattern"] = pattern("10:00", "15:00", 2);
            body["changeEffectiveDate"] = "2025-09-01";
            body["changeReason"] = "근무시간 변경";
            must(server.put("/api/contracts/" + contract, body, owner));
        }
        if (i % 9 == 4 && store == stores[0])
            must(server.post("/api/contracts/" + contract + "/signature-request", Json::object(), owner));
    }

    std::map<std::string, std::string> ids;
    std::string answers;
    for (const std::string& target :
        { "/api/contracts?storeId=" + stores[0], "/api/contracts?storeId=" + stores[1], std::string("/api/contracts") }) {
        Answer answer = server.get(target, owner);
        ASSERT_EQ(answer.status, 200) << answer.body;
        answers += stable(target, ids) + "\n" + answer.content_type + "\n" + stable(answer.body, ids) + "\n";
    }

    if (std::getenv("TOLVA_WRITE_GOLDEN")) {
        fs::create_directories(GOLDEN.parent_path());
        std::ofstream(GOLDEN, std::ios::binary) << answers;
        GTEST_SKIP() << "wrote " << GOLDEN;
    }
    std::ifstream in(GOLDEN, std::ios::binary);
    ASSERT_TRUE(in) << "no stored answer at " << GOLDEN;
    std::stringstream stored;
    stored << in.rdbuf();
    // Compared line by line first, for a message that shows where the answers part.
    std::istringstream want(stored.str()), got(answers);
    std::string want_line, got_line;
    for (int line = 1; std::getline(want, want_line) && std::getline(got, got_line); ++line) {
        if (want_line == got_line)
            continue;
        size_t at = std::mismatch(want_line.begin(), want_line.end(), got_line.begin(), got_line.end()).first - want_line.begin();
        size_t from = at > 120 ? at - 120 : 0;
        ADD_FAILURE() << "line " << line << " parts at byte " << at << "\nstored: …" << want_line.substr(from, 240)
                      << "\nnow:    …" << got_line.substr(from, 240);
        break;
    }
    EXPECT_TRUE(answers == stored.str()) << "the contract list answer changed";
}
