// Contracts and their revisions against the real process: the body rules as stored, update
// refusals that leave the contract as it was, revisions and the terms in force today, the
// revision listing and the signed-contract delete refusal. The clock stands at 2025-06-16 KST.
// One server for the suite; each test makes its own store, worker and contract.
#include "store/db.h"
#include "support/shop_records.h"

#include <gtest/gtest.h>

using namespace tolva::testing;

namespace {

// Day keys count from Monday as "0": TermsInForceFollowKeyDateThenNumber sends "4" and gets it
// back written as Friday.
Json monday_pattern()
{
    return { { "0", { { "enabled", true }, { "start", "09:00" }, { "end", "18:00" }, { "breakMinutes", 60 } } } };
}

}

// Server and database outlive each test, so rows of earlier tests are still there. Assertions on
// counts hold because listings are filtered by the store that SetUp makes, and a query without
// that filter would also bring in other tests' contracts.
class Contracts : public SharedServerSuite<Contracts> {
public:
    static ServerOptions server_options() { return clock_at("2025-06-16T09:00:00+09:00"); }

protected:
    // A fatal assertion here keeps the test body from running, so a failed set-up shows as an
    // empty id and not as a chain of odd refusals later.
    void SetUp() override
    {
        store = add_store(*server, owner, "본점");
        worker = add_worker(*server, owner, store, "김알바");
        ASSERT_FALSE(store.empty());
        ASSERT_FALSE(worker.empty());
    }
    // A complete, valid create body, with the keys of extra put over the defaults. A test names
    // just the fields it is about, and takes required fields away by erasing them from the result.
    Json body(const Json& extra = Json::object()) const
    {
        Json b = { { "storeId", store }, { "workerId", worker }, { "title", "근로계약" }, { "startDate", "2025-01-01" },
            { "hourlyWage", 10320 }, { "weeklyPattern", monday_pattern() } };
        return with_keys(b, extra);
    }
    // Finds one contract in the listing of the fixture's own store. The result is a null Json when
    // the id is not there, which callers test with is_object() or is_null(); a contract made for
    // another store is not found this way either.
    Json listed(const std::string& id)
    {
        auto answer = server->get("/api/contracts?storeId=" + store, owner);
        EXPECT_EQ(answer.status, 200) << answer.body;
        for (auto& row : answer.json)
            if (row["id"] == id)
                return row;
        return nullptr;
    }
    // Newest revision first, so [0] is the latest change. An id that names no contract also gives
    // an empty list with status 200, so an empty result alone does not show that the contract
    // exists.
    Json revisions(const std::string& id)
    {
        auto answer = server->get("/api/contracts/" + id + "/revisions", owner);
        EXPECT_EQ(answer.status, 200) << answer.body;
        return answer.json;
    }
    // A change of terms with a reason and an effective date.
    Answer revise(const std::string& id, const Json& extra, const std::string& date, const std::string& reason = "시급 조정")
    {
        // The whole body is sent and not just the difference: a field left out of extra goes back
        // to the default of body(), and if an earlier revision had changed it, that counts as
        // another change. Reason and date are set after the merge, so extra cannot replace them.
        Json b = body(extra);
        b["changeReason"] = reason;
        b["changeEffectiveDate"] = date;
        return server->put("/api/contracts/" + id, b, owner);
    }

    std::string store, worker;
};

TEST_F(Contracts, BodyRulesAsStored)
{
    // The keys of extra are those of the request, while column is the name under which the listing
    // gives the value back.
    struct Case { Json extra; const char* column; Json stored; };
    // The pay day follows the pay type when none is sent: weekly gives last_workday, daily
    // same_day, and the default monthly next_10. Numbers out of range are moved to the nearest
    // limit, so 15 family members become 10 and 0 becomes 1. Custom breaks are limited too, 75
    // minutes an hour to 59 and a fixed 2000 to 1440, and "0090" loses its zeros. A form that is
    // not known, such as fixed_45 or a five-digit number, falls back to hourly_10 and is not
    // limited. A fraction of a wage is cut off, not rounded: 10320.9 is stored as 10320.
    const Case cases[] = {
        { { { "payType", "weekly" } }, "pay_day_type", "last_workday" },
        { { { "payType", "daily" } }, "pay_day_type", "same_day" },
        { Json::object(), "pay_type", "monthly" },
        { Json::object(), "pay_day_type", "next_10" },
        { { { "taxFamilyCount", 0 } }, "tax_family_count", 1 },
        { { { "taxFamilyCount", 15 } }, "tax_family_count", 10 },
        { { { "taxChildCount", -3 } }, "tax_child_count", 0 },
        { { { "taxChildCount", 11 } }, "tax_child_count", 10 },
        { { { "taxWithholdingRate", 90 } }, "tax_withholding_rate", 100 },
        { { { "taxWithholdingRate", 120 } }, "tax_withholding_rate", 120 },
        { { { "breakType", "custom_hourly_75" } }, "break_type", "custom_hourly_59" },
        { { { "breakType", "custom_fixed_2000" } }, "break_type", "custom_fixed_1440" },
        { { { "breakType", "custom_fixed_0090" } }, "break_type", "custom_fixed_90" },
        { { { "breakType", "fixed_45" } }, "break_type", "hourly_10" },
        { { { "breakType", "custom_fixed_12345" } }, "break_type", "hourly_10" },
        { { { "hourlyWage", "12000" } }, "hourly_wage", 12000 },
        { { { "hourlyWage", 10320.9 } }, "hourly_wage", 10320 },
        { { { "overtimeMultiplier", "2" } }, "overtime_multiplier", 2.0 },
        { { { "title", "  주말 알바 " } }, "title", "주말 알바" },
        { { { "title", nullptr } }, "title", "" },
    };
    for (const Case& c : cases) {
        // A null title in the table stands for a missing key: it is erased below, so the request
        // carries no title at all.
        Json b = body(c.extra);
        if (c.extra.contains("title") && c.extra["title"].is_null())
            b.erase("title"); // a create without a title is accepted
        Json row = listed(add_contract(*server, owner, b));
        ASSERT_TRUE(row.is_object()) << c.extra.dump();
        EXPECT_EQ(row[c.column], c.stored) << c.extra.dump();
    }
    Json row = listed(add_contract(*server, owner, body()));
    EXPECT_EQ(row["weekly_pattern"], monday_pattern());
    EXPECT_EQ(row["worker_name"], "김알바");
    EXPECT_EQ(row["store_name"], "본점");
    // With no signature request and no revision, the signature status and the next date are null,
    // not empty text, and the wage in force is the contract's own.
    EXPECT_EQ(row["signature_status"], nullptr);
    EXPECT_EQ(row["revision_count"], 0);
    EXPECT_EQ(row["next_effective_date"], nullptr);
    EXPECT_EQ(row["active_hourly_wage"], 10320);
    // Creation froze the contract's document template.
    EXPECT_TRUE(row["document_template_frozen_at"].is_string() && !row["document_template_frozen_at"].get<std::string>().empty())
        << row["document_template_frozen_at"];
    EXPECT_TRUE(row["document_upgrade_count"].is_number());
    EXPECT_TRUE(row["document_upgrade_titles"].is_array());

    // The worker is linked to the contract's store.
    std::string other_store = server->post("/api/stores", { { "storeName", "2호점" } }, owner).json["id"];
    // The second store is made without workers, so the single worker listed for it can only have
    // come through this contract.
    Json moved = body();
    moved["storeId"] = other_store;
    add_contract(*server, owner, moved);
    auto workers = server->get("/api/workers?storeId=" + other_store, owner).json;
    ASSERT_EQ(workers.size(), 1u);
    EXPECT_EQ(workers[0]["id"], worker);
}

TEST_F(Contracts, CreateRefusals)
{
    auto no_worker = server->post("/api/contracts", body({ { "workerId", "" } }), owner);
    EXPECT_EQ(no_worker.status, 400);
    EXPECT_EQ(no_worker.error(), "계약할 매장과 근로자를 선택하세요.");
    // Text is accepted as a wage if it is a plain number, as "12000" is in BodyRulesAsStored; a
    // thousands separator makes it invalid.
    EXPECT_EQ(server->post("/api/contracts", body({ { "hourlyWage", "12,000" } }), owner).status, 400);
    Json no_start = body();
    no_start.erase("startDate");
    EXPECT_EQ(server->post("/api/contracts", no_start, owner).error(), "계약의 필수 항목이 없습니다: startDate");
    Json no_pattern = body();
    no_pattern.erase("weeklyPattern");
    EXPECT_EQ(server->post("/api/contracts", no_pattern, owner).error(), "계약의 필수 항목이 없습니다: weeklyPattern");
    // The store is new for this test, so an empty listing shows that none of the refused creates
    // left a row.
    EXPECT_EQ(server->get("/api/contracts?storeId=" + store, owner).json.size(), 0u);
    EXPECT_EQ(server->get("/api/contracts").status, 401);
}

// A period that ends before it starts can never be in force: refused on create and on update,
// while a one-day contract and an open end stay valid.
TEST_F(Contracts, EndBeforeStartIsRefused)
{
    const std::string message = "계약 종료일은 계약 시작일보다 빠를 수 없습니다.";
    auto refused = server->post("/api/contracts", body({ { "startDate", "2025-03-01" }, { "endDate", "2025-02-28" } }), owner);
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.error(), message);
    EXPECT_EQ(server->get("/api/contracts?storeId=" + store, owner).json.size(), 0u);

    add_contract(*server, owner, body({ { "startDate", "2025-03-01" }, { "endDate", "2025-03-01" } }));
    std::string id = add_contract(*server, owner, body({ { "startDate", "2025-03-01" }, { "endDate", "" } }));
    // Reason and effective date are both valid here, which leaves the period as the one ground for
    // refusal.
    auto update = revise(id, { { "startDate", "2025-03-01" }, { "endDate", "2024-12-31" } }, "2025-03-01", "기간 변경");
    EXPECT_EQ(update.status, 400);
    EXPECT_EQ(update.error(), message);
    Json row = listed(id);
    EXPECT_EQ(row["end_date"], "");
    EXPECT_EQ(row["revision_count"], 0);
}

TEST_F(Contracts, RefusedUpdatesLeaveTheContractUnchanged)
{
    std::string id = add_contract(*server, owner, body());
    // A title of blanks counts as empty. An update needs a title although a create does not, and
    // this body has no reason either, so the message also shows that the title is checked before
    // the reason.
    auto no_title = server->put("/api/contracts/" + id, body({ { "title", " " }, { "hourlyWage", 11000 } }), owner);
    EXPECT_EQ(no_title.status, 400);
    EXPECT_EQ(no_title.error(), "계약명은 필수입니다.");

    auto no_reason = revise(id, { { "hourlyWage", 11000 } }, "2025-07-01", "  ");
    EXPECT_EQ(no_reason.status, 400);
    EXPECT_EQ(no_reason.error(), "계약 내용을 변경한 사유를 입력하세요. 변경된 항목 확인서에 자동 기재됩니다.");

    // No date, a day that February does not have, wrong separators, and none. Blanks around a
    // valid date are accepted, as FutureWageKeepsTheOldWageInForce shows.
    for (const char* date : { "", "2025-02-30", "2025/07/01", "20250701" }) {
        auto bad_date = revise(id, { { "hourlyWage", 11000 } }, date);
        EXPECT_EQ(bad_date.status, 400) << date;
        EXPECT_EQ(bad_date.error(), "변경 적용일을 올바르게 입력하세요.") << date;
    }
    Json row = listed(id);
    EXPECT_EQ(row["hourly_wage"], 10320);
    EXPECT_EQ(row["revision_count"], 0);
    EXPECT_TRUE(revisions(id).empty());
}

TEST_F(Contracts, SendingBackTheStoredValuesMakesNoRevision)
{
    // The values are sent in other types than they come back in: "3" is text here and a number in
    // the listing. The empty end date is left out of the second body, so this also checks that a
    // missing end date and an empty one count as equal.
    std::string id = add_contract(*server, owner, body({ { "overtimeMultiplier", 2 }, { "taxFamilyCount", "3" }, { "endDate", "" } }));
    Json row = listed(id);
    // The listing's own values sent back as a body, without a reason.
    Json same = body({ { "overtimeMultiplier", row["overtime_multiplier"] }, { "taxFamilyCount", row["tax_family_count"] } });
    // The body has neither reason nor effective date; both are asked for only when some term
    // differs.
    auto answer = server->put("/api/contracts/" + id, same, owner);
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(answer.json, Json::parse(R"({"id":")" + id
                               + R"(","revisionId":"","confirmationRequired":false,"effectiveDate":"",)"
                                 R"("scheduleAdjustment":{"created":0,"updated":0,"removed":0},"warnings":[]})"));
    EXPECT_TRUE(revisions(id).empty());

    // An identifier that names no contract: nothing changes, no revision, 200.
    auto unknown = server->put("/api/contracts/contract_nothere", body({ { "hourlyWage", 99999 } }), owner);
    EXPECT_EQ(unknown.status, 200) << unknown.body;
    EXPECT_EQ(unknown.json["confirmationRequired"], false);
    EXPECT_TRUE(revisions("contract_nothere").empty());
}

TEST_F(Contracts, FutureWageKeepsTheOldWageInForce)
{
    std::string id = add_contract(*server, owner, body());
    // 2025-06-30 is two weeks after the suite's clock, so the revision is still to come. The
    // blanks around the date are trimmed, as the answer's effectiveDate shows.
    auto answer = revise(id, { { "hourlyWage", 10800 } }, " 2025-06-30 ");
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(answer.json["confirmationRequired"], true);
    EXPECT_EQ(answer.json["effectiveDate"], "2025-06-30");
    EXPECT_EQ(answer.json["scheduleAdjustment"], Json::parse(R"({"created":0,"updated":0,"removed":0})"));
    std::string revision_id = answer.json["revisionId"];
    EXPECT_EQ(revision_id.rfind("revision_", 0), 0u);

    Json row = listed(id);
    // The contract row takes the newest terms at once, whatever their date. The active_ fields
    // hold what applies today, so 10800 and 10320 stand side by side until the effective date.
    EXPECT_EQ(row["hourly_wage"], 10800);
    EXPECT_EQ(row["active_hourly_wage"], 10320);
    EXPECT_EQ(row["next_effective_date"], "2025-06-30");
    EXPECT_EQ(row["revision_count"], 1);
    EXPECT_EQ(row["pending_revision_count"], 1);
    EXPECT_EQ(row["active_weekly_pattern"], monday_pattern());

    Json list = revisions(id);
    ASSERT_EQ(list.size(), 1u);
    // This refers into list, which is assigned anew further down; r must not be used after that.
    Json& r = list[0];
    EXPECT_EQ(r["id"], revision_id);
    EXPECT_EQ(r["revision_no"], 1);
    EXPECT_EQ(r["change_reason"], "시급 조정");
    EXPECT_EQ(r["effective_date"], "2025-06-30");
    EXPECT_EQ(r["confirmation_status"], "pending");
    EXPECT_EQ(r["change_flags"], Json::parse(R"(["wage"])"));
    EXPECT_EQ(r["change_details"],
        Json::parse(R"([{"key":"hourly_wage","label":"시급","flag":"wage","before":"10,320원","after":"10,800원"}])"));
    EXPECT_EQ(r["previous_snapshot"]["hourly_wage"], 10320);
    EXPECT_EQ(r["current_snapshot"]["weekly_pattern"], monday_pattern());
    EXPECT_EQ(r["has_signature"], false);
    EXPECT_EQ(r["signatureDataUrl"], "");
    // The listing leaves out the signing token and the raw column, and gives has_signature and
    // signatureDataUrl in their place.
    EXPECT_FALSE(r.contains("signature_token"));
    EXPECT_FALSE(r.contains("signature_data_url"));

    // A second change gets the next number and comes first in the listing.
    ASSERT_EQ(revise(id, { { "hourlyWage", 10800 }, { "breakMinutes", 30 }, { "nightMultiplier", 2 } }, "2025-07-01").status, 200);
    list = revisions(id);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["revision_no"], 2);
    // The wage is missing from the flags because the change is measured against the latest stored
    // terms, already 10800, and not against the 10320 in force.
    EXPECT_EQ(list[0]["change_flags"], Json::parse(R"(["break","allowance"])"));
    // Of the two dates to come, 06-30 and 07-01, the nearer one is shown.
    EXPECT_EQ(listed(id)["next_effective_date"], "2025-06-30");
}

TEST_F(Contracts, TermsInForceFollowKeyDateThenNumber)
{
    // Later key date wins whatever the numbers: revision 1 → 11000 from 06-01, revision 2 → 10500 from 05-01.
    std::string later_date = add_contract(*server, owner, body());
    ASSERT_EQ(revise(later_date, { { "hourlyWage", 11000 } }, "2025-06-01").status, 200);
    ASSERT_EQ(revise(later_date, { { "hourlyWage", 10500 } }, "2025-05-01").status, 200);
    // Both dates have passed by 06-16. The row keeps the last wage written, 10500, while 11000 is
    // in force because 06-01 is later than 05-01. With no date still ahead, the next one is null.
    Json row = listed(later_date);
    EXPECT_EQ(row["hourly_wage"], 10500);
    EXPECT_EQ(row["active_hourly_wage"], 11000);
    EXPECT_EQ(row["next_effective_date"], nullptr);

    // Same key date: the higher number wins.
    std::string same_date = add_contract(*server, owner, body());
    ASSERT_EQ(revise(same_date, { { "hourlyWage", 11000 } }, "2025-06-01").status, 200);
    ASSERT_EQ(revise(same_date, { { "hourlyWage", 12000 } }, "2025-06-01").status, 200);
    EXPECT_EQ(listed(same_date)["active_hourly_wage"], 12000);

    // A pattern change in force today shows as the active pattern.
    std::string pattern = add_contract(*server, owner, body());
    Json friday = { { "4", { { "enabled", true }, { "start", "10:00" }, { "end", "16:00" }, { "breakMinutes", 30 } } } };
    // The effective date is the clock's own day: a change applies from that day on, not from the
    // day after.
    ASSERT_EQ(revise(pattern, { { "weeklyPattern", friday } }, "2025-06-16", "요일 변경").status, 200);
    EXPECT_EQ(listed(pattern)["active_weekly_pattern"], friday);
    EXPECT_EQ(revisions(pattern)[0]["change_details"][0]["after"], "금 10:00~16:00 (휴게 30분)");
}

TEST_F(Contracts, WorkerChangeShowsNamesAndLinksTheNewWorker)
{
    std::string id = add_contract(*server, owner, body());
    std::string other_store = server->post("/api/stores", { { "storeName", "역전점" } }, owner).json["id"];
    std::string other = server->post("/api/workers", { { "storeId", other_store }, { "name", "이직원" } }, owner).json["id"];
    ASSERT_EQ(revise(id, { { "workerId", other } }, "2025-06-20", "담당자 교체").status, 200);
    // The details show the workers' names, although the field that changed holds an id.
    Json detail = revisions(id)[0]["change_details"][0];
    EXPECT_EQ(detail, Json::parse(R"({"key":"worker_id","label":"근로자","flag":"worker","before":"김알바","after":"이직원"})"));
    auto workers = server->get("/api/workers?storeId=" + store, owner).json;
    // The new worker was registered in another store and the change takes effect only on 06-20,
    // yet the link to the contract's store is made at once. The former worker stays linked, hence
    // two.
    EXPECT_EQ(workers.size(), 2u);
}

TEST_F(Contracts, SignatureStateInListings)
{
    std::string id = add_contract(*server, owner, body());
    ASSERT_EQ(revise(id, { { "hourlyWage", 11000 } }, "2025-06-01").status, 200);
    std::string revision_id = revisions(id)[0]["id"];
    {
        // Writes the signed state straight into the server's database, with no signing flow. The
        // block closes this connection before the next request, and nothing is kept without the
        // commit at its end. The row ids are fixed and the database is shared by the suite, so
        // another test that inserts such rows needs ids of its own.
        tolva::store::Database db(server->db_path(), tolva::store::Access::Write);
        db.exec("UPDATE contract_revisions SET signature_token = 'tok-secret', signature_data_url = 'data:image/png;base64,QUJD', "
                "signed_at = '2025-06-16T09:30:00+09:00', confirmation_status = 'signed' WHERE id = ?",
            { revision_id });
        db.exec("INSERT INTO signature_requests (id, contract_id, token, status, expires_at, created_at, signer_role) "
                "VALUES ('sigreq_a', ?, 'tok-a', 'signed', '2025-06-23T09:00:00', '2025-06-16T09:00:00', 'worker')",
            { id });
        db.exec("INSERT INTO contract_signatures (id, request_id, contract_id, signer_role, signer_name, signature_data_url, "
                "signed_at, content_hash) VALUES ('sign_a', 'sigreq_a', ?, 'worker', '김알바', 'data:image/png;base64,QUJD', "
                "'2025-06-16T09:10:00+09:00', 'h')",
            { id });
        db.commit();
    }
    Json r = revisions(id)[0];
    EXPECT_EQ(r["has_signature"], true);
    EXPECT_EQ(r["signatureDataUrl"], "data:image/png;base64,QUJD");
    EXPECT_FALSE(r.contains("signature_token"));
    EXPECT_FALSE(r.contains("signature_data_url"));

    Json row = listed(id);
    EXPECT_EQ(row["signature_status"], "signed");
    // The moment comes from the worker's contract signature at 09:10, not from the revision signed
    // at 09:30. No owner signature was inserted, so the owner's moment is null. The signed
    // revision no longer counts as pending.
    EXPECT_EQ(row["signature_signed_at"], "2025-06-16T09:10:00+09:00");
    EXPECT_EQ(row["owner_signature_signed_at"], nullptr);
    EXPECT_EQ(row["pending_revision_count"], 0);

    auto refused = server->del("/api/contracts/" + id, owner);
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.error(), "서명 완료된 근로계약서는 삭제할 수 없습니다.");
    EXPECT_TRUE(listed(id).is_object());

    // The counterpart: without a signature the same request deletes the contract, so the refusal
    // above comes from the signed state.
    std::string unsigned_id = add_contract(*server, owner, body());
    EXPECT_EQ(server->del("/api/contracts/" + unsigned_id, owner).status, 200);
    EXPECT_TRUE(listed(unsigned_id).is_null());
}

TEST_F(Contracts, RevisionRouteShape)
{
    std::string id = add_contract(*server, owner, body());
    EXPECT_EQ(server->get("/api/contracts/" + id + "/revisions").status, 401);
    // A further path segment after revisions is no route, whereas an unknown contract id on the
    // valid route is answered with an empty list.
    EXPECT_EQ(server->get("/api/contracts/" + id + "/revisions/x", owner).status, 404);
    EXPECT_TRUE(revisions("contract_unknown").empty());
}
