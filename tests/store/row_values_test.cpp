// The row readers over rows a query gave: the fallback for what is not there, the value for
// what SQLite hands back in either form, and a named error for a value of another kind, which
// before was read from its first digits ("12abc" as 12).
#include "common/errors.h"
#include "store/db.h"
#include "support/server_fixture.h"

#include <gtest/gtest.h>

using namespace tolva;
using namespace tolva::store;

TEST(RowValues, StoredValuesReadStrictlyWithTheirFallback)
{
    tolva::testing::TempDir folder;
    Database db(folder.path / "app.db", Access::Write);
    // Columns of a declared type still take text that does not fit it, as older files may hold.
    db.exec_script("CREATE TABLE amounts (id TEXT PRIMARY KEY, amount INTEGER, rate REAL, note TEXT)");
    struct Case {
        const char* id;
        Json amount, rate, note;
        Json expected_amount, expected_rate; // null: the reading throws StoredValueError
        std::string expected_note;
    } cases[] = {
        { "whole", 12, 1.5, "메모", 12, 1.5, "메모" },
        { "digit_texts", "12", "1.5", 7, 12, 1.5, "7" },
        { "empty", nullptr, nullptr, nullptr, -1, -1.0, "(none)" },
        { "blank", "", "", "", -1, -1.0, "" },
        { "trailing_letters", "12abc", "1.5x", "x", nullptr, nullptr, "x" },
        { "a_fraction_for_a_whole", 12.75, 2, "", 12, 2.0, "" },
    };
    for (const Case& c : cases)
        db.exec("INSERT INTO amounts VALUES (?, ?, ?, ?)", { c.id, c.amount, c.rate, c.note });
    for (const Case& c : cases) {
        Json row = db.query_one("SELECT * FROM amounts WHERE id = ?", { c.id });
        if (c.expected_amount.is_null()) {
            EXPECT_THROW(row_int(row, "amount", -1), StoredValueError) << c.id;
        } else {
            EXPECT_EQ(row_int(row, "amount", -1), c.expected_amount.get<int64_t>()) << c.id;
        }
        if (c.expected_rate.is_null()) {
            EXPECT_THROW(row_real(row, "rate", -1.0), StoredValueError) << c.id;
        } else {
            EXPECT_EQ(row_real(row, "rate", -1.0), c.expected_rate.get<double>()) << c.id;
        }
        EXPECT_EQ(row_text(row, "note", "(none)"), c.expected_note) << c.id;
    }

    // An absent row and an absent column read as the fallback.
    Json none = db.query_one("SELECT * FROM amounts WHERE id = 'nobody'");
    EXPECT_EQ(row_int(none, "amount", 5), 5);
    EXPECT_EQ(row_real(none, "rate", 2.5), 2.5);
    EXPECT_EQ(row_text(none, "note", "-"), "-");
    Json whole = db.query_one("SELECT id FROM amounts WHERE id = 'whole'");
    EXPECT_EQ(row_int(whole, "amount", 5), 5);

    // The error names the column and the value, for the log line of the 500 it becomes.
    try {
        row_int(db.query_one("SELECT * FROM amounts WHERE id = 'trailing_letters'"), "amount");
        ADD_FAILURE() << "12abc was read as a number";
    } catch (const StoredValueError& error) {
        EXPECT_EQ(std::string(error.what()), "the stored value of amount is not a whole number: \"12abc\"");
    }
}
