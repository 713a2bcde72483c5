// Stores, workers, assignments, the generic delete and the summary against the real process.
#include "support/server_fixture.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace tolva::testing;

// Drives the store, worker, assignment, delete and summary routes over HTTP. Each fixture test
// gets its own TolvaServer and a fresh owner token, so the exact row counts asserted below depend
// only on what that test created. Writes go through POST, PUT or DELETE, and the results are
// mostly read back through the list and summary routes, so a check covers what was stored and not
// just what the write answered. The concurrency test at the end starts a server of its own and
// shares it between client threads.
class Records : public ::testing::Test {
protected:
    // Runs before each test. The server has to exist before the login, and the token it yields is
    // passed with every later owner request.
    void SetUp() override
    {
        server = std::make_unique<TolvaServer>();
        owner = server->login_owner();
    }
    // Posts the body and returns the new id. EXPECT_EQ records a refusal but does not leave the
    // function, so the id is still read from the answer; the fatal ASSERT form cannot be used in a
    // function that returns a value.
    std::string make_store(const Json& body)
    {
        auto answer = server->post("/api/stores", body, owner);
        EXPECT_EQ(answer.status, 201) << answer.body;
        return answer.json["id"];
    }
    // Finds the row by scanning the full store list, and returns a null Json when no row has the
    // id, so a caller's comparison with a real value then fails.
    Json store_row(const std::string& id)
    {
        for (auto& row : server->get("/api/stores", owner).json)
            if (row["id"] == id)
                return row;
        return nullptr;
    }
    Json worker_row(const std::string& id)
    {
        for (auto& row : server->get("/api/workers", owner).json)
            if (row["id"] == id)
                return row;
        return nullptr;
    }
    std::unique_ptr<TolvaServer> server;
    std::string owner;
};

TEST_F(Records, StoreWageAndFlagRules)
{
    struct Case {
        Json wage;
        int64_t stored;
    };
    // 10320 is stored when the wage is absent, zero or empty. A numeric string is converted, and a
    // fraction is cut rather than rounded: 12000.9 gives 12000, not 12001. 9860 is kept as sent,
    // so the default is not a lower bound.
    const Case cases[] = { { nullptr, 10320 }, { 0, 10320 }, { "", 10320 }, { "12000", 12000 }, { 12000.9, 12000 }, { 9860, 9860 } };
    for (auto& c : cases) {
        Json body = { { "storeName", " 본점 " } };
        // A null wage in the table means the key is left out of the body, not sent as JSON null.
        if (!c.wage.is_null())
            body["defaultHourlyWage"] = c.wage;
        Json row = store_row(make_store(body));
        EXPECT_EQ(row["default_hourly_wage"], c.stored) << c.wage;
        EXPECT_EQ(row["store_name"], "본점");
    }
    // A string must be a plain whole number. "1.5" is refused here, although the JSON number
    // 12000.9 is accepted above.
    for (Json bad : { Json("12,000"), Json("열두"), Json("1.5") }) {
        auto refused = server->post("/api/stores", { { "storeName", "x" }, { "defaultHourlyWage", bad } }, owner);
        EXPECT_EQ(refused.status, 400) << bad;
    }
    struct FlagCase {
        Json value;
        int flag;
    };
    // Values are reduced to 0 or 1 by truthiness, so the text "yes" counts as set. Unlike the wage
    // table, null is really sent here.
    for (auto& c : std::vector<FlagCase> { { true, 1 }, { "yes", 1 }, { 1, 1 }, { false, 0 }, { 0, 0 }, { "", 0 }, { nullptr, 0 } }) {
        Json row = store_row(make_store({ { "storeName", "s" }, { "hasFiveOrMore", c.value } }));
        EXPECT_EQ(row["has_five_or_more"], c.flag) << c.value;
    }
    // The name is trimmed before the required check, so blanks alone count as missing.
    EXPECT_EQ(server->post("/api/stores", { { "storeName", "  " } }, owner).error(), "매장명은 필수입니다.");
    // Newest first, with the standing owner signature columns.
    auto list = server->get("/api/stores", owner).json;
    EXPECT_TRUE(list[0].contains("owner_signature_signer_name"));
    // Compares only the two ends of the list, as text. Equal stamps pass, since stores can be
    // created very close together.
    EXPECT_GE(list[0]["created_at"].get<std::string>(), list[list.size() - 1]["created_at"].get<std::string>());
}

TEST_F(Records, StorePutReplacesTheWholeRecord)
{
    std::string id = make_store({ { "storeName", "본점" }, { "defaultHourlyWage", 12000 }, { "hasFiveOrMore", true },
        { "phone", "02-123-4567" }, { "memo", "메모" } });
    // Only the name is sent. Each omitted field falls back to its creation default instead of
    // keeping its value: the wage goes from 12000 to 10320, the flag from 1 to 0, and phone and
    // memo become empty.
    auto updated = server->put("/api/stores/" + id, { { "storeName", "새 이름" } }, owner);
    EXPECT_EQ(updated.status, 200);
    Json row = store_row(id);
    EXPECT_EQ(row["store_name"], "새 이름");
    EXPECT_EQ(row["default_hourly_wage"], 10320);
    EXPECT_EQ(row["has_five_or_more"], 0);
    EXPECT_EQ(row["phone"], "");
    EXPECT_EQ(row["memo"], "");
    EXPECT_EQ(server->put("/api/stores/" + id, { { "storeName", "" } }, owner).error(), "매장명은 필수입니다.");
    // A store that does not exist: nothing changes, still 200.
    EXPECT_EQ(server->put("/api/stores/store_000000000000", { { "storeName", "x" } }, owner).status, 200);
    // Still one store, so a PUT to an unknown id does not insert a row.
    EXPECT_EQ(server->get("/api/stores", owner).json.size(), 1u);
}

TEST_F(Records, WorkerCreationRulesAndListingRow)
{
    std::string store = make_store({ { "storeName", "본점" } });
    EXPECT_EQ(server->post("/api/workers", { { "name", "김" } }, owner).error(), "근로자를 등록할 매장이 필요합니다.");
    EXPECT_EQ(server->post("/api/workers", { { "storeId", store } }, owner).error(), "근로자 이름은 필수입니다.");

    // The retirement fields are sent on purpose: creation ignores them, and the row below starts
    // as not retired with an empty date. The name is trimmed as for stores.
    auto created = server->post("/api/workers",
        { { "storeId", store }, { "name", " 김하나 " }, { "phone", "010-1111-2222" }, { "isRetired", true },
            { "retiredDate", "2020-01-01" }, { "bankName", "국민" } },
        owner);
    // Fatal, because everything after it reads the id from this answer.
    ASSERT_EQ(created.status, 201);
    EXPECT_TRUE(created.json["accountId"].is_string());
    Json row = worker_row(created.json["id"]);
    EXPECT_EQ(row["name"], "김하나");
    EXPECT_EQ(row["is_retired"], 0);
    EXPECT_EQ(row["retired_date"], "");
    // The account's username is the phone number without its hyphens.
    EXPECT_EQ(row["account_username"], "01011112222");
    EXPECT_EQ(row["account_role"], "worker");
    EXPECT_EQ(row["attendance_device_count"], 0);
    EXPECT_EQ(row["retirement_request_status"], nullptr);

    // A store that does not exist fails the reference: nothing is stored.
    auto orphan = server->post("/api/workers", { { "storeId", "store_missing" }, { "name", "유령" } }, owner);
    EXPECT_EQ(orphan.status, 400);
    EXPECT_EQ(orphan.error(), "요청이 가리키는 기록을 찾을 수 없습니다: storeId store_missing");
    EXPECT_EQ(server->get("/api/workers", owner).json.size(), 1u);
}

TEST_F(Records, PhoneConflictStoresNothing)
{
    std::string store = make_store({ { "storeName", "본점" } });
    server->post("/api/workers", { { "storeId", store }, { "name", "김하나" }, { "phone", "010-1111-2222" } }, owner);
    // The same number spelt without hyphens. Both spellings give the username 01011112222, so the
    // conflict is found on the normalised form.
    auto duplicate = server->post("/api/workers", { { "storeId", store }, { "name", "이둘" }, { "phone", "01011112222" } }, owner);
    EXPECT_EQ(duplicate.status, 400);
    EXPECT_EQ(duplicate.error(), "같은 전화번호로 등록된 다른 근로자 계정이 있습니다.");
    EXPECT_EQ(server->get("/api/workers", owner).json.size(), 1u);
    // The per-store figure counts assignments, so 1 shows that the refused worker left no
    // assignment behind either.
    EXPECT_EQ(server->get("/api/summary?storeId=" + store, owner).json["workers"], 1);

    // The same conflict on update rolls the whole update back.
    auto other = server->post("/api/workers", { { "storeId", store }, { "name", "이둘" }, { "phone", "010-3333-4444" } }, owner);
    std::string other_id = other.json["id"];
    // Name and phone change in one request, so the old name surviving below shows that the valid
    // half was not kept.
    auto update = server->put("/api/workers/" + other_id, { { "name", "이둘 변경" }, { "phone", "010-1111-2222" } }, owner);
    EXPECT_EQ(update.status, 400);
    Json row = worker_row(other_id);
    EXPECT_EQ(row["name"], "이둘");
    EXPECT_EQ(row["phone"], "010-3333-4444");
}

TEST_F(Records, WorkerUpdateKeepsAccountAndRefusesUnknownWorker)
{
    std::string store = make_store({ { "storeName", "본점" } });
    std::string id = server->post("/api/workers", { { "storeId", store }, { "name", "김하나" }, { "phone", "010-1111-2222" } }, owner)
                         .json["id"];
    // Leaving out the phone clears it on the worker, and the answer then carries no accountId.
    auto cleared = server->put("/api/workers/" + id, { { "name", "김하나" } }, owner);
    EXPECT_EQ(cleared.status, 200);
    EXPECT_EQ(cleared.json["accountId"], nullptr);
    Json row = worker_row(id);
    EXPECT_EQ(row["phone"], "");
    EXPECT_EQ(row["account_username"], "01011112222"); // the account stays as it was
    // Logging in with the old number proves that clearing the phone left both the account and its
    // credentials usable.
    EXPECT_EQ(server->post("/api/auth/login", { { "username", "01011112222" }, { "password", "2222t!" } }).status, 200);

    // Unlike a store PUT, which answers 200 for an unknown id, a worker PUT reports the missing
    // record.
    auto missing = server->put("/api/workers/worker_000000000000", { { "name", "x" } }, owner);
    EXPECT_EQ(missing.error(), "근로자를 찾을 수 없습니다.");
    EXPECT_EQ(server->put("/api/workers/" + id, { { "name", "" } }, owner).error(), "근로자 이름은 필수입니다.");
}

TEST_F(Records, AssignmentsAreIdempotentAndChecked)
{
    std::string a = make_store({ { "storeName", "A" } });
    std::string b = make_store({ { "storeName", "B" } });
    std::string worker = server->post("/api/workers", { { "storeId", a }, { "name", "김" } }, owner).json["id"];
    // Posts the same pair twice. Both answers are 201, and the single row listed for store B shows
    // the repeat added no duplicate.
    for (int i = 0; i < 2; ++i) {
        auto answer = server->post("/api/worker-store-assignments", { { "workerId", worker }, { "storeId", b } }, owner);
        EXPECT_EQ(answer.status, 201);
        EXPECT_EQ(answer.json["storeId"], b);
    }
    EXPECT_EQ(server->get("/api/workers?storeId=" + b, owner).json.size(), 1u);
    // The worker is still listed under A: an assignment adds a store and does not move the worker.
    EXPECT_EQ(server->get("/api/workers?storeId=" + a, owner).json.size(), 1u);
    EXPECT_EQ(server->post("/api/worker-store-assignments", { { "workerId", worker } }, owner).error(), "근로자와 매장을 선택하세요.");
    EXPECT_EQ(server->post("/api/worker-store-assignments", { { "workerId", "worker_nope" }, { "storeId", b } }, owner).status, 400);
    // A worker assigned to two stores appears once here.
    EXPECT_EQ(server->get("/api/workers/all", owner).json.size(), 1u);
}

TEST_F(Records, DeleteCascadesAndSummaryCounts)
{
    std::string a = make_store({ { "storeName", "A" } });
    std::string b = make_store({ { "storeName", "B" } });
    std::string w1 = server->post("/api/workers", { { "storeId", a }, { "name", "김" }, { "phone", "010-1000-2000" } }, owner).json["id"];
    // This worker belongs to B only, so there are two workers but three assignments: one in A and
    // two in B.
    server->post("/api/workers", { { "storeId", b }, { "name", "이" } }, owner);
    server->post("/api/worker-store-assignments", { { "workerId", w1 }, { "storeId", b } }, owner);

    auto all = server->get("/api/summary", owner).json;
    EXPECT_EQ(all["stores"], 2);
    EXPECT_EQ(all["workers"], 2);
    auto of_b = server->get("/api/summary?storeId=" + b, owner).json;
    // The storeId filter narrows the worker count but not the store count, which stays at 2.
    EXPECT_EQ(of_b["stores"], 2);
    EXPECT_EQ(of_b["workers"], 2); // assignments, not distinct active workers
    EXPECT_EQ(of_b["contracts"], 0);

    EXPECT_EQ(server->del("/api/workers/" + w1, owner).status, 200);
    // Falls from 2 to 1 because deleting the worker also removed its assignment to B.
    EXPECT_EQ(server->get("/api/summary?storeId=" + b, owner).json["workers"], 1);
    // The login stays, bound to the deleted worker, so its username stays taken.
    auto reuse = server->post("/api/workers", { { "storeId", a }, { "name", "새" }, { "phone", "01010002000" } }, owner);
    EXPECT_EQ(reuse.error(), "같은 전화번호로 등록된 다른 근로자 계정이 있습니다.");
    // B still has a worker assigned at this point, and that does not block its deletion.
    EXPECT_EQ(server->del("/api/stores/" + b, owner).status, 200);
    EXPECT_EQ(server->get("/api/summary", owner).json["stores"], 1);
}

TEST(RecordsConcurrency, ManyClientsWriteAndReadWithoutLosingWrites)
{
    TolvaServer server;
    std::string owner = server.login_owner();
    std::string store = server.post("/api/stores", { { "storeName", "본점" } }, owner).json["id"];
    std::string second = server.post("/api/stores", { { "storeName", "2호점" } }, owner).json["id"];

    // 16 clients with 8 rounds each make 128 workers, the total that the final counts must match.
    constexpr int clients = 16;
    constexpr int rounds = 8;
    std::atomic<int> failures { 0 };
    std::atomic<int> created { 0 };
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        // c is captured by value because the loop changes it while threads are running. The rest
        // is captured by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, c] {
            for (int r = 0; r < rounds; ++r) {
                // Unique per client and round: client 3 in round 5 uses 010-5003-1005. A repeated
                // number would be refused as a phone conflict and counted as a failure.
                std::string phone = "010-" + std::to_string(5000 + c) + "-" + std::to_string(1000 + r);
                auto worker = server.post("/api/workers",
                    { { "storeId", store }, { "name", "동시" + std::to_string(c) + "-" + std::to_string(r) }, { "phone", phone } }, owner);
                if (worker.status != 201) {
                    ADD_FAILURE() << worker.status << " " << worker.body;
                    ++failures;
                    // Without a created worker there is no id to assign, so the round ends here.
                    continue;
                }
                ++created;
                auto assign = server.post("/api/worker-store-assignments",
                    { { "workerId", worker.json["id"] }, { "storeId", second } }, owner);
                auto list = server.get("/api/workers?storeId=" + store, owner);
                auto summary = server.get("/api/summary", owner);
                if (assign.status != 201 || list.status != 200 || summary.status != 200) {
                    ADD_FAILURE() << assign.status << " " << list.status << " " << summary.status << " " << list.body.substr(0, 200);
                    ++failures;
                }
            }
        });
    }
    // All threads must finish before the totals are read, and destroying a thread that is still
    // joinable would terminate the test program.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(created, clients * rounds);
    // Workers reach the second store only through the assignment request, so this count would
    // expose a lost assignment even if every worker was stored.
    EXPECT_EQ(server.get("/api/workers?storeId=" + second, owner).json.size(), static_cast<size_t>(clients * rounds));
    EXPECT_EQ(server.get("/api/summary", owner).json["workers"], clients * rounds);
    // SQLite's message for a lock it could not obtain. Searching the log also catches one that did
    // not show up in an answer's status.
    EXPECT_EQ(server.log_text().find("database is locked"), std::string::npos);
}
