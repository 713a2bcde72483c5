// Revision texts, change details and flags, the listing item, and the terms resolver's
// ordering rules, all over plain records.
#include "records/revisions.h"

#include <gtest/gtest.h>

using namespace tolva;

TEST(RevisionFields, TableOrderAndKeys)
{
    // Stops the test on a different size, because the checks below index up to entry 24. The
    // positions matter since change details are listed in table order.
    ASSERT_EQ(REVISION_FIELD_COUNT, 25u);
    EXPECT_EQ(REVISION_FIELDS[0].key, "title");
    EXPECT_EQ(REVISION_FIELDS[7].label, "시급");
    EXPECT_EQ(REVISION_FIELDS[22].key, "weekly_pattern");
    EXPECT_EQ(REVISION_FIELDS[24].flag, "work_time");
    // The list of bare keys must stay in step with the table, entry by entry: a field added to one
    // has to be added to the other at the same place.
    for (size_t i = 0; i < REVISION_FIELD_COUNT; ++i)
        EXPECT_EQ(REVISION_TERM_FIELDS[i], REVISION_FIELDS[i].key);
}

TEST(RevisionTexts, ValueTextRules)
{
    // A field name, a stored value and the text shown for it. The field picks the rule, so the
    // same null reads as "0원" for a wage and "미지정" for a template id.
    struct Case { const char* field; Json value; const char* text; };
    // Wages are cut to whole won and grouped by thousands. Multipliers keep six significant digits
    // without trailing zeros: 1.2345678 gives 1.23457 and 2.0 gives 2. A code without a label,
    // such as "yearly", is shown as it stands. A count of 0 is a real value and reads "0", not as
    // unset.
    for (auto c : std::vector<Case> {
             { "hourly_wage", 10320, "10,320원" },
             { "hourly_wage", 1234567, "1,234,567원" },
             { "hourly_wage", 999, "999원" },
             { "hourly_wage", 10320.7, "10,320원" },
             { "hourly_wage", "", "0원" },
             { "hourly_wage", nullptr, "0원" },
             { "break_minutes", 30, "30분" },
             { "break_minutes", 60.0, "60분" },
             { "break_type", "fixed_60", "60분" },
             { "break_type", "custom_fixed_90", "고정 휴게 90분" },
             { "break_type", "", "매시간마다 10분" },
             { "overtime_multiplier", 1.5, "1.5배" },
             { "night_multiplier", 2.0, "2배" },
             { "holiday_multiplier", 2, "2배" },
             { "holiday_multiplier", 1.2345678, "1.23457배" },
             { "overtime_multiplier", nullptr, "0배" },
             { "pay_type", "weekly", "주급" },
             { "pay_type", "", "미지정" },
             { "pay_type", "yearly", "yearly" },
             { "pay_day_type", "next_10", "익월 10일" },
             { "pay_day_type", "next_day", "익일" },
             { "pay_day_type", "custom", "사용자 지정" },
             { "weekly_holiday_pay_day", "sun", "일요일" },
             { "weekly_holiday_pay_day", "", "미지정" },
             { "employment_type", "regular", "상용 근로자" },
             { "tax_method", "earned_income", "근로소득 간이세액표" },
             { "tax_method", "none", "세액공제 없음" },
             { "tax_method", "business_3_3", "사업소득 3.3%" },
             { "schedule_source", "template", "매장 기본 시간표" },
             { "end_date", "", "미지정" },
             { "end_date", "2025-12-31", "2025-12-31" },
             { "tax_child_count", 0, "0" },
             { "tax_family_count", 3, "3" },
             { "shift_template_id", nullptr, "미지정" },
         }) {
        EXPECT_EQ(revision_value_text(c.field, c.value), c.text) << c.field << " " << c.value.dump();
    }
}

TEST(RevisionTexts, WeeklyPatternText)
{
    // Tuesday is written before Monday on purpose: the text must follow the weekdays and not the
    // order of the keys. Day 3 is disabled and drops out, and an empty break reads as 0 minutes.
    Json pattern = {
        { "1", { { "enabled", true }, { "start", "09:00" }, { "end", "18:00" }, { "breakMinutes", 60 } } },
        { "0", { { "enabled", true }, { "start", "09:00" }, { "end", "18:00" }, { "breakMinutes", 60 } } },
        { "3", { { "enabled", false }, { "start", "10:00" }, { "end", "12:00" } } },
        { "6", { { "enabled", true }, { "start", "20:00" }, { "end", "02:00" }, { "breakMinutes", "" } } },
    };
    EXPECT_EQ(revision_weekly_pattern_text(pattern), "월 09:00~18:00 (휴게 60분), 화 09:00~18:00 (휴게 60분), 일 20:00~02:00 (휴게 0분)");
    EXPECT_EQ(revision_weekly_pattern_text(Json::object()), "근무시간 없음");
    // This is a JSON string that contains braces, not an object. The function does not parse it,
    // so it reads as no working hours.
    EXPECT_EQ(revision_weekly_pattern_text(Json("{}")), "근무시간 없음");
    EXPECT_EQ(revision_weekly_pattern_text(nullptr), "근무시간 없음");
    // The general value text hands a pattern to the same wording, and a day without a break entry
    // again shows 0 minutes.
    EXPECT_EQ(revision_value_text("weekly_pattern", Json { { "4", { { "enabled", true }, { "start", "11:00" }, { "end", "15:00" } } } }),
        "금 11:00~15:00 (휴게 0분)");
}

TEST(RevisionDetails, DetailsFollowTableOrderAndFlagsAreDistinct)
{
    // The pattern is already an object here, as in a parsed snapshot, so the comparison sees its
    // values and not its text.
    Json before = { { "title", "계약" }, { "break_minutes", 30 }, { "overtime_multiplier", 1.5 }, { "night_multiplier", 1.5 },
        { "hourly_wage", 10320 }, { "weekly_pattern", Json::parse(R"({"0":{"enabled":true,"start":"09:00","end":"18:00"}})") } };
    Json after = before;
    // The multiplier is changed before the break, while the details below list the break first.
    // The order comes from the field table, not from the order of edits.
    after["overtime_multiplier"] = 2.0;
    after["break_minutes"] = 60;
    after["hourly_wage"] = 10320.0;                                                                       // same value
    after["weekly_pattern"] = Json::parse(R"({"0":{"end":"18:00","start":"09:00","enabled":true}})"); // same value

    Json details = revision_change_details(before, after);
    ASSERT_EQ(details.size(), 2u);
    EXPECT_EQ(details[0], Json::parse(R"({"key":"break_minutes","label":"휴게시간","flag":"break","before":"30분","after":"60분"})"));
    EXPECT_EQ(details[1]["key"], "overtime_multiplier");
    EXPECT_EQ(details[1]["before"], "1.5배");
    EXPECT_EQ(details[1]["after"], "2배");
    // One flag per kind of change, in the order the details first bring them up.
    EXPECT_EQ(revision_change_flags(details), Json::parse(R"(["break","allowance"])"));

    // The raw form holds the new values under their column names, without labels or old values.
    // The rewritten wage and pattern are absent here too, since 10320.0 equals 10320 and key order
    // does not count.
    Json raw = revision_raw_changes(before, after);
    EXPECT_EQ(raw, Json::parse(R"({"break_minutes":60,"overtime_multiplier":2.0})"));

    // A field missing from one snapshot counts as null; untracked columns never count.
    Json more = after;
    // `after` has no end date, so the old side is null and reads as "미지정". `created_at` also
    // differs but is not in the field table, which is why a single detail is expected.
    more["end_date"] = "2025-12-31";
    more["created_at"] = "2030-01-01T00:00:00";
    Json period = revision_change_details(after, more);
    ASSERT_EQ(period.size(), 1u);
    EXPECT_EQ(period[0]["before"], "미지정");
    EXPECT_EQ(period[0]["after"], "2025-12-31");
    EXPECT_EQ(period[0]["flag"], "period");

    Json pay = after;
    pay["pay_type"] = "weekly";
    pay["pay_day_type"] = "custom";
    pay["title"] = "새 계약";
    // Three changed fields give two flags: the pay type and the pay day share "pay". The title was
    // set last but comes first in the table, so "basic" leads.
    EXPECT_EQ(revision_change_flags(revision_change_details(after, pay)), Json::parse(R"(["basic","pay"])"));
    EXPECT_TRUE(revision_change_details(after, after).empty());
}

// The name is used when there is one. Without it the id stands in, so a party whose record is gone
// can still be identified, and an empty id gives the text for an unset value.
TEST(RevisionDetails, PartyTexts)
{
    EXPECT_EQ(revision_party_text("worker_1", std::string("홍길동")), "홍길동");
    EXPECT_EQ(revision_party_text("worker_gone", std::nullopt), "worker_gone");
    EXPECT_EQ(revision_party_text("", std::nullopt), "미지정");
}

TEST(RevisionList, ItemShapeHidesTokenAndShowsImageOnlyWhenSigned)
{
    // An unsigned revision that already carries image data. The stored details are an empty list,
    // which makes the item compute them from the two snapshots.
    Json row = {
        { "id", "revision_1" }, { "contract_id", "contract_1" }, { "revision_no", 1 }, { "change_flags", R"(["wage"])" },
        { "previous_snapshot", R"({"hourly_wage":10320})" }, { "current_snapshot", R"({"hourly_wage":10800})" },
        { "change_details_json", "[]" }, { "signature_token", "secret-token" }, { "signature_data_url", "data:image/png;base64,AAAA" },
        { "signed_at", "" },
    };
    Json item = revision_list_item(row);
    EXPECT_FALSE(item.contains("signature_token"));
    EXPECT_FALSE(item.contains("signature_data_url"));
    EXPECT_FALSE(item.contains("change_details_json"));
    // Being signed is decided by `signed_at`, not by the presence of an image. Until that is set,
    // the image is withheld as an empty string under the camel-case key.
    EXPECT_EQ(item["has_signature"], false);
    EXPECT_EQ(item["signatureDataUrl"], "");
    EXPECT_EQ(item["change_flags"], Json::parse(R"(["wage"])"));
    EXPECT_EQ(item["previous_snapshot"]["hourly_wage"], 10320);
    // No stored details: computed from the snapshots.
    ASSERT_EQ(item["change_details"].size(), 1u);
    EXPECT_EQ(item["change_details"][0]["after"], "10,800원");

    // The same row once signed: the image now appears under `signatureDataUrl`.
    row["signed_at"] = "2025-07-01T10:00:00+09:00";
    // Stored details are passed on as they are. The "a" and "b" texts could not come from the
    // snapshots, so finding "b" shows that nothing was recomputed.
    row["change_details_json"] = R"([{"key":"hourly_wage","label":"시급","flag":"wage","before":"a","after":"b"}])";
    // An unreadable snapshot becomes an empty object, and the rest of the item is still built.
    row["previous_snapshot"] = "{not json";
    item = revision_list_item(row);
    EXPECT_EQ(item["has_signature"], true);
    EXPECT_EQ(item["signatureDataUrl"], "data:image/png;base64,AAAA");
    EXPECT_EQ(item["change_details"][0]["after"], "b");
    EXPECT_EQ(item["previous_snapshot"], Json::object());
    // Signing releases the image but not the token, which stays out of the item in both states.
    EXPECT_FALSE(item.contains("signature_token"));
}

namespace {

// A small set of terms for the resolver tests. Empty strings stand for fields that are not set, as
// in a stored contract.
Json snapshot(int wage, const char* holiday_day = "", const char* end_date = "")
{
    return { { "id", "contract_1" }, { "hourly_wage", wage }, { "weekly_holiday_pay_day", holiday_day }, { "end_date", end_date } };
}

// A stored revision row. The snapshots are dumped to text because the resolver reads them in that
// form. `created` matters when `effective` is empty, as its date then takes over.
Json revision(int number, const Json& before, const Json& after, const char* effective, const char* created = "2025-05-01T09:00:00")
{
    return { { "revision_no", number }, { "previous_snapshot", before.dump() }, { "current_snapshot", after.dump() },
        { "effective_date", effective }, { "created_at", created } };
}

}

TEST(TermsResolver, WithoutRevisionsEveryDateGivesTheCurrentTerms)
{
    // The terms carry an end date, yet a date after it still gets them: the resolver says which
    // terms hold and does not judge whether the contract is running.
    TermsResolver resolve = build_terms_resolver(snapshot(10320, "", "2025-09-30"), Json::array());
    EXPECT_EQ(resolve("2020-01-01")["hourly_wage"], 10320);
    EXPECT_EQ(resolve("2025-10-01T09:00:00+09:00")["end_date"], "2025-09-30");
    // A call returns its own copy, so changing it must not alter what the resolver gives for the
    // same day afterwards.
    Json copy = resolve("2025-01-01");
    copy["hourly_wage"] = 1;
    EXPECT_EQ(resolve("2025-01-01")["hourly_wage"], 10320);
}

TEST(TermsResolver, WageChangeAppliesFromItsEffectiveDate)
{
    // Before the first change, terms come from the previous snapshot of revision 1, so 30 June
    // gives the old 10,320 although the current terms say 10,800. The effective date itself
    // already has the new wage.
    Json rows = Json::array({ revision(1, snapshot(10320), snapshot(10800), "2025-07-01") });
    TermsResolver resolve = build_terms_resolver(snapshot(10800), rows);
    EXPECT_EQ(resolve("2025-06-30")["hourly_wage"], 10320);
    EXPECT_EQ(resolve("2025-07-01")["hourly_wage"], 10800);
    // The day part of a timestamp decides, so a moment on 1 July counts as that day and is not
    // compared as a longer string.
    EXPECT_EQ(resolve("2025-07-01T00:00:00")["hourly_wage"], 10800);
}

TEST(TermsResolver, LaterKeyDateWinsWhateverTheRevisionNumbers)
{
    // Revision 1: wage to 11000 from July. Revision 2, made later: wage to 10500 from June.
    Json rows = Json::array({
        revision(2, snapshot(11000), snapshot(10500), "2025-06-01"),
        revision(1, snapshot(10320), snapshot(11000), "2025-07-01"),
    });
    // From the baseline 10,320, the change dated 1 June sets 10,500 and the one dated 1 July sets
    // 11,000. Applied by revision number instead, July would end at 10,500. The rows also arrive
    // with number 2 first, so the resolver cannot rely on their order.
    TermsResolver resolve = build_terms_resolver(snapshot(10500), rows);
    EXPECT_EQ(resolve("2025-05-31")["hourly_wage"], 10320);
    EXPECT_EQ(resolve("2025-06-01")["hourly_wage"], 10500);
    EXPECT_EQ(resolve("2025-06-30")["hourly_wage"], 10500);
    EXPECT_EQ(resolve("2025-07-01")["hourly_wage"], 11000);
}

// The kept terms a statement asks for per line are the fresh ones, day by day and in any order of
// asking, and a copy of the resolver keeps giving them.
TEST(TermsResolver, KeptTermsAreTheFreshTermsOfTheirDay)
{
    Json rows = Json::array({
        revision(1, snapshot(10320, "sun"), snapshot(10800, "sun"), "2025-07-01"),
        revision(2, snapshot(10800, "sun"), snapshot(10800, "sat"), "2025-06-01"),
    });
    // Two change dates split time into three runs: before June, June, and from July on. Days in
    // one run share the same terms.
    TermsResolver resolve = build_terms_resolver(snapshot(10800, "sat"), rows);
    const char* days[] = { "2025-07-02", "2025-05-31", "2025-06-01", "2025-07-01T09:00:00+09:00", "2025-06-30", "2025-05-01" };
    // The days jump between runs, so a kept entry must be found by its run and not taken from the
    // last question. `on` hands out the kept terms, while the plain call builds them afresh.
    for (const char* day : days)
        EXPECT_EQ(resolve.on(day), resolve(day)) << day;
    // Held as a reference while other days are asked for. Adding the July entry must not move or
    // destroy this one, or callers that hold terms across lines would read freed memory.
    const Json& june = resolve.on("2025-06-15");
    EXPECT_EQ(&june, &resolve.on("2025-06-20")) << "one copy per run of days under the same changes";
    EXPECT_NE(&june, &resolve.on("2025-07-15"));
    EXPECT_EQ(june["weekly_holiday_pay_day"], "sat") << "still valid after other days were asked for";
    // The copy is asked for days on both sides of the changes, to show that it carries the changes
    // and not just the terms already kept.
    TermsResolver copy = resolve;
    EXPECT_EQ(copy.on("2025-05-01")["hourly_wage"], 10320);
    EXPECT_EQ(copy.on("2025-07-01")["hourly_wage"], 10800);
}

TEST(TermsResolver, SameKeyDateHigherNumberWins)
{
    // Both changes fall on the same day and the higher number stands first in the list. Were list
    // order to decide, revision 1 would be applied last and give 11,000.
    Json rows = Json::array({
        revision(2, snapshot(11000), snapshot(12000), "2025-07-01"),
        revision(1, snapshot(10320), snapshot(11000), "2025-07-01"),
    });
    EXPECT_EQ(build_terms_resolver(snapshot(12000), rows)("2025-07-01")["hourly_wage"], 12000);
}

TEST(TermsResolver, EachChangeOverwritesOnlyItsOwnFields)
{
    // Revision 1 changes the wage from July; revision 2 the weekly holiday day from June.
    Json rows = Json::array({
        revision(1, snapshot(10320, "sun"), snapshot(10800, "sun"), "2025-07-01"),
        revision(2, snapshot(10800, "sun"), snapshot(10800, "sat"), "2025-06-01"),
    });
    // Revision 2's snapshots already contain the later wage of 10,800, but between them just the
    // holiday day differs. Applying the whole snapshot would bring 10,800 into June, so each
    // revision contributes the fields it changed: June has 10,320 with Saturday, and July adds the
    // wage.
    TermsResolver resolve = build_terms_resolver(snapshot(10800, "sat"), rows);
    Json june = resolve("2025-06-15");
    EXPECT_EQ(june["hourly_wage"], 10320);
    EXPECT_EQ(june["weekly_holiday_pay_day"], "sat");
    Json july = resolve("2025-07-01");
    EXPECT_EQ(july["hourly_wage"], 10800);
    EXPECT_EQ(july["weekly_holiday_pay_day"], "sat");
}

TEST(TermsResolver, RowChangesWithoutRevisionAreInvisibleOnceRevisionsExist)
{
    // The row's end date was set afterwards without a revision (as retirement does).
    Json current = snapshot(10800, "", "2025-08-31");
    // The baseline is revision 1's previous snapshot, where the end date is empty, and the
    // revision does not touch that field. The current row's 31 August is therefore never
    // consulted, while without revisions the same row is the whole answer.
    Json rows = Json::array({ revision(1, snapshot(10320), snapshot(10800), "2025-07-01") });
    EXPECT_EQ(build_terms_resolver(current, rows)("2025-09-01")["end_date"], "");
    EXPECT_EQ(build_terms_resolver(current, Json::array())("2025-09-01")["end_date"], "2025-08-31");
}

TEST(TermsResolver, CreatedAtStandsInForAMissingDateAndUnreadableRevisionsAreSkipped)
{
    // No effective date, so the change counts from 10 March, the day part of `created_at`. The day
    // before still has the old wage.
    Json undated = revision(1, snapshot(10320), snapshot(10800), "", "2025-03-10T12:00:00");
    // Dated earlier and set to 20,000, a wage that would show up if this revision were applied.
    // Its current snapshot cannot be parsed, so it is passed over while the readable revision
    // still takes effect.
    Json broken = revision(2, snapshot(10800), snapshot(20000), "2025-01-01");
    broken["current_snapshot"] = "{oops";
    TermsResolver resolve = build_terms_resolver(snapshot(20000), Json::array({ undated, broken }));
    EXPECT_EQ(resolve("2025-03-09")["hourly_wage"], 10320);
    EXPECT_EQ(resolve("2025-03-10")["hourly_wage"], 10800);
    EXPECT_EQ(resolve("2030-01-01")["hourly_wage"], 10800);

    // An unreadable baseline falls back to the current terms.
    Json first = revision(1, snapshot(10320), snapshot(10800), "2025-07-01");
    // With the first previous snapshot unreadable there is no recorded starting point. The holiday
    // day "mon" exists in the current terms and in neither snapshot of the revision, so seeing it
    // proves where the baseline came from.
    first["previous_snapshot"] = "";
    EXPECT_EQ(build_terms_resolver(snapshot(10800, "mon"), Json::array({ first }))("2025-01-01")["weekly_holiday_pay_day"], "mon");
}
