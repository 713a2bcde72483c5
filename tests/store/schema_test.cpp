// Schema creation and migration: a new database, a database of an older release, repeat runs,
// cascading deletes and the unique index over revision signing tokens.
#include "store/schema.h"
#include "support/server_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>

using namespace tolva;
using namespace tolva::store;

namespace {

// What init_db does to the schema, in its order.
void prepare(Database& db)
{
    // The order matters for a file of an older release. Its users table has no worker_id and its
    // contract_revisions no effective_date, so the columns must be added before the backfill
    // writes dates and before the indexes that cover them, such as idx_users_worker_id, can be
    // made. The tests call this instead of init_db so that the schema can be examined without its
    // other work.
    create_schema(db);
    add_users_worker_id_column(db);
    add_older_release_columns(db);
    backfill_revision_effective_dates(db);
    create_indexes(db);
}

// The stored SQL text is part of each row, so comparing two results shows an added column, a
// changed index or a table made anew, not just a missing name. Row order is the order of creation
// in a new file, which the test of a new database checks.
Json master_rows(Database& db)
{
    return db.query("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY rowid");
}

// Every column of every table as (table, name, type, not null, default, primary key part).
std::set<std::string> column_shapes(Database& db)
{
    // A set leaves the position of a column out of the comparison. That is needed because ALTER
    // TABLE appends new columns at the end, while a new table may have them in the middle.
    std::set<std::string> shapes;
    for (const Json& table : db.query("SELECT name FROM sqlite_master WHERE type = 'table'")) {
        std::string name = table["name"];
        for (const Json& column : db.query("PRAGMA table_info(" + name + ")"))
            shapes.insert(name + "." + column["name"].get<std::string>() + " " + column["type"].get<std::string>()
                + " notnull=" + column["notnull"].dump() + " default=" + column["dflt_value"].dump()
                + " pk=" + column["pk"].dump());
    }
    return shapes;
}

// A table name cannot be bound as a parameter, so it is joined into the statement. Pass only names
// from this test's own lists.
int64_t count(Database& db, const std::string& table)
{
    return db.scalar("SELECT COUNT(*) FROM " + table).get<int64_t>();
}

// Compared as a vector with the tables of a new database, so a new table has to be entered at the
// place where it is created. The same list drives the search for unique keys and the row counts of
// the deletion test; a table left out here would be skipped there.
const std::vector<std::string> TABLES_IN_ORDER = { "users", "stores", "workers", "worker_store_assignments", "contracts",
    "store_shift_templates", "contract_revisions", "work_entries", "actual_work_entries", "payslips", "payroll_statements",
    "welfare_report_snapshots", "signature_requests", "contract_signatures", "store_owner_signature_requests",
    "store_owner_signatures", "retirement_requests", "contract_templates", "contract_template_defaults",
    "attendance_qr_sessions", "attendance_logs", "attendance_notification_outbox", "weekly_holiday_decisions",
    "severance_payments", "attendance_devices", "sessions", "installation_values" };

// GoogleTest builds a new fixture for each test, so every test begins in its own folder with no
// database file. The folder must stay declared before the path, because members are initialised in
// the order of declaration and the path is built from the folder.
struct SchemaTest : ::testing::Test {
    tolva::testing::TempDir folder;
    std::filesystem::path path = folder.path / "app.db";
};

}

// Tables are compared with their order, indexes without it, and unique keys by the columns they
// cover rather than by name. Nothing is committed: the connection reads back its own changes.
TEST_F(SchemaTest, NewDatabaseGetsEveryTableKeyAndIndex)
{
    Database db(path, Access::Write);
    prepare(db);

    std::vector<std::string> tables;
    std::set<std::string> indexes;
    for (const Json& row : master_rows(db)) {
        // SQLite makes its own indexes for PRIMARY KEY and UNIQUE constraints and stores them with
        // a null sql. They are passed over here, leaving the ones created by a statement; the
        // constraints themselves are checked through index_list further down.
        if (row["type"] == "table")
            tables.push_back(row["name"]);
        else if (row["type"] == "index" && !row["sql"].is_null())
            indexes.insert(row["name"].get<std::string>());
    }
    EXPECT_EQ(tables, TABLES_IN_ORDER);
    // The sets must be equal, so an index that was added without being named here fails as well as
    // one that is missing.
    EXPECT_EQ(indexes,
        (std::set<std::string> { "idx_attendance_notification_pending", "idx_users_worker_id", "idx_sessions_user_id",
            "idx_payroll_statements_store_month", "idx_attendance_devices_worker_id",
            "idx_weekly_holiday_decisions_store_week", "idx_contract_revisions_signature_token",
            "idx_contract_revisions_effective", "idx_actual_work_entries_month",
            "idx_store_owner_signature_requests_store_id", "idx_retirement_requests_worker_id",
            "idx_retirement_requests_due", "idx_payslips_issued_worker", "idx_signature_requests_contract",
            "idx_contract_signatures_contract", "idx_contracts_store_worker", "idx_work_entries_store_date",
            "idx_actual_work_entries_store_date", "idx_attendance_logs_store_date",
            "idx_attendance_logs_store_recorded", "idx_attendance_logs_contract_date",
            "idx_attendance_logs_worker_date", "idx_work_entries_worker_date" }));

    // The natural keys that "insert or update" writes rely on, and the unique tokens.
    std::set<std::string> unique_keys;
    // Each unique index is turned into one text of its table and columns, so a key is recognised
    // whether it came from a constraint in the table or from a separate CREATE UNIQUE INDEX,
    // whatever name SQLite gave it.
    for (const std::string& table : TABLES_IN_ORDER) {
        for (const Json& index : db.query("PRAGMA index_list(" + table + ")")) {
            // index_list reports ordinary indexes too; only those with the unique flag set are
            // keys.
            if (index["unique"] != 1)
                continue;
            // Columns follow in index order, each with a comma after it, so the key of the
            // assignments reads "worker_store_assignments(worker_id,store_id,)". The entries in
            // the list below must be spelled the same way, trailing comma included.
            std::string key = table + "(";
            for (const Json& column : db.query("PRAGMA index_info(" + index["name"].get<std::string>() + ")"))
                key += column["name"].get<std::string>() + ",";
            unique_keys.insert(key + ")");
        }
    }
    // Only presence is asked for, not equality: the set also holds the primary keys that SQLite
    // backs with an index, such as "users(id,)". The key on signature_token shows its column here
    // but not that empty tokens are exempt, which has a test of its own.
    for (const char* key : { "users(username,)", "worker_store_assignments(worker_id,store_id,)",
             "contract_revisions(contract_id,revision_no,)", "contract_revisions(signature_token,)",
             "work_entries(contract_id,work_date,)", "actual_work_entries(contract_id,work_date,)",
             "payslips(contract_id,month,)", "payroll_statements(contract_id,month,statement_type,)",
             "welfare_report_snapshots(store_id,report_year,report_month,)", "signature_requests(token,)",
             "store_owner_signature_requests(token,)", "retirement_requests(token,)", "attendance_qr_sessions(token,)",
             "weekly_holiday_decisions(contract_id,week_start,)", "attendance_devices(token_hash,)",
             "severance_payments(worker_id,retirement_date,)" })
        EXPECT_TRUE(unique_keys.count(key)) << key;

    EXPECT_EQ(db.scalar("PRAGMA integrity_check"), "ok");
}

// Every start of the program prepares the schema again, so the steps must recognise their own
// results. Comparing the whole of sqlite_master also catches a step that drops something and makes
// it again in another form.
TEST_F(SchemaTest, RunningAgainChangesNothing)
{
    // Declared outside the scope so that the first state outlives the connection it was read from.
    Json first;
    {
        Database db(path, Access::Write);
        prepare(db);
        first = master_rows(db);
        // Without this commit the later runs would meet an empty file and create everything from
        // nothing, and the comparison would hold without showing anything about repeat runs.
        db.commit();
    }
    // Two repeats, each in a new connection and each committed, so a change that only appears
    // after a second restart is seen too.
    for (int run = 0; run < 2; ++run) {
        Database db(path, Access::Write);
        prepare(db);
        EXPECT_EQ(master_rows(db), first);
        db.commit();
    }
}

namespace {

// A database as an older release left it: columns added since are missing.
const char* const OLDER_RELEASE_SCHEMA = R"SQL(
CREATE TABLE users (id TEXT PRIMARY KEY, username TEXT NOT NULL UNIQUE, display_name TEXT NOT NULL,
    role TEXT NOT NULL DEFAULT 'owner', password_salt TEXT NOT NULL, password_hash TEXT NOT NULL,
    password_changed INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL);
CREATE TABLE stores (id TEXT PRIMARY KEY, store_name TEXT NOT NULL, business_no TEXT DEFAULT '',
    owner_name TEXT DEFAULT '', phone TEXT DEFAULT '', address TEXT DEFAULT '', business_type TEXT DEFAULT '',
    business_item TEXT DEFAULT '', memo TEXT DEFAULT '', created_at TEXT NOT NULL, updated_at TEXT NOT NULL);
CREATE TABLE workers (id TEXT PRIMARY KEY, name TEXT NOT NULL, phone TEXT DEFAULT '', resident_no TEXT DEFAULT '',
    address TEXT DEFAULT '', bank_name TEXT DEFAULT '', bank_account TEXT DEFAULT '',
    is_retired INTEGER NOT NULL DEFAULT 0, retired_date TEXT DEFAULT '', memo TEXT DEFAULT '',
    created_at TEXT NOT NULL);
CREATE TABLE contracts (id TEXT PRIMARY KEY,
    store_id TEXT NOT NULL REFERENCES stores(id) ON DELETE CASCADE,
    worker_id TEXT NOT NULL REFERENCES workers(id) ON DELETE CASCADE,
    title TEXT NOT NULL, workplace TEXT DEFAULT '', job TEXT DEFAULT '', start_date TEXT NOT NULL,
    end_date TEXT DEFAULT '', hourly_wage INTEGER NOT NULL, break_minutes INTEGER NOT NULL DEFAULT 0,
    overtime_multiplier REAL NOT NULL DEFAULT 1.5, night_multiplier REAL NOT NULL DEFAULT 1.5,
    holiday_multiplier REAL NOT NULL DEFAULT 1.5, weekly_pattern TEXT NOT NULL, created_at TEXT NOT NULL);
CREATE TABLE contract_revisions (id TEXT PRIMARY KEY,
    contract_id TEXT NOT NULL REFERENCES contracts(id) ON DELETE CASCADE,
    revision_no INTEGER NOT NULL, change_flags TEXT NOT NULL, change_reason TEXT DEFAULT '',
    previous_snapshot TEXT NOT NULL, current_snapshot TEXT NOT NULL,
    confirmation_status TEXT NOT NULL DEFAULT 'not_required', created_at TEXT NOT NULL,
    UNIQUE (contract_id, revision_no));
CREATE TABLE signature_requests (id TEXT PRIMARY KEY,
    contract_id TEXT NOT NULL REFERENCES contracts(id) ON DELETE CASCADE,
    token TEXT NOT NULL UNIQUE, status TEXT NOT NULL DEFAULT 'pending', expires_at TEXT NOT NULL,
    created_at TEXT NOT NULL, signed_at TEXT DEFAULT '');
CREATE TABLE contract_signatures (id TEXT PRIMARY KEY,
    request_id TEXT NOT NULL REFERENCES signature_requests(id) ON DELETE CASCADE,
    contract_id TEXT NOT NULL REFERENCES contracts(id) ON DELETE CASCADE,
    signer_role TEXT NOT NULL DEFAULT 'worker', signer_name TEXT NOT NULL, signature_data_url TEXT NOT NULL,
    signed_at TEXT NOT NULL, user_agent TEXT DEFAULT '', remote_addr TEXT DEFAULT '', content_hash TEXT NOT NULL);
CREATE TABLE attendance_qr_sessions (id TEXT PRIMARY KEY,
    store_id TEXT NOT NULL REFERENCES stores(id) ON DELETE CASCADE, token TEXT NOT NULL UNIQUE,
    expires_at TEXT NOT NULL, used_count INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL);
CREATE TABLE attendance_logs (id TEXT PRIMARY KEY,
    store_id TEXT NOT NULL REFERENCES stores(id) ON DELETE CASCADE,
    worker_id TEXT NOT NULL REFERENCES workers(id) ON DELETE CASCADE,
    contract_id TEXT DEFAULT '', work_date TEXT NOT NULL, action TEXT NOT NULL, recorded_at TEXT NOT NULL,
    qr_session_id TEXT NOT NULL REFERENCES attendance_qr_sessions(id) ON DELETE CASCADE,
    source TEXT NOT NULL DEFAULT 'mobile', user_agent TEXT DEFAULT '', remote_addr TEXT DEFAULT '',
    latitude TEXT DEFAULT '', longitude TEXT DEFAULT '', memo TEXT DEFAULT '');
CREATE TABLE payslips (id TEXT PRIMARY KEY,
    contract_id TEXT NOT NULL REFERENCES contracts(id) ON DELETE CASCADE,
    month TEXT NOT NULL, gross_pay INTEGER NOT NULL, deductions INTEGER NOT NULL DEFAULT 0,
    net_pay INTEGER NOT NULL, detail_json TEXT NOT NULL, created_at TEXT NOT NULL, UNIQUE (contract_id, month));
CREATE TABLE payroll_statements (id TEXT PRIMARY KEY,
    contract_id TEXT NOT NULL REFERENCES contracts(id) ON DELETE CASCADE,
    month TEXT NOT NULL, statement_type TEXT NOT NULL, as_of_date TEXT NOT NULL, gross_pay INTEGER NOT NULL,
    deductions INTEGER NOT NULL DEFAULT 0, net_pay INTEGER NOT NULL, detail_json TEXT NOT NULL,
    summary_json TEXT NOT NULL DEFAULT '{}', created_at TEXT NOT NULL,
    UNIQUE (contract_id, month, statement_type));
CREATE TABLE retirement_requests (id TEXT PRIMARY KEY,
    worker_id TEXT NOT NULL REFERENCES workers(id) ON DELETE CASCADE,
    store_id TEXT NOT NULL REFERENCES stores(id) ON DELETE CASCADE,
    token TEXT NOT NULL UNIQUE, retirement_date TEXT NOT NULL, reason TEXT DEFAULT '',
    status TEXT NOT NULL DEFAULT 'pending', expires_at TEXT NOT NULL, created_at TEXT NOT NULL,
    signed_at TEXT DEFAULT '', signer_name TEXT DEFAULT '', signature_data_url TEXT DEFAULT '',
    signature_user_agent TEXT DEFAULT '', signature_remote_addr TEXT DEFAULT '', content_hash TEXT DEFAULT '',
    affected_contracts_json TEXT NOT NULL DEFAULT '[]', processed_at TEXT DEFAULT '');

INSERT INTO users VALUES ('user_1', '사장님', '사장님', 'owner', 'salt', 'hash', 1, '2023-01-01T00:00:00');
INSERT INTO stores (id, store_name, created_at, updated_at) VALUES ('store_1', '본점', '2023-01-01T00:00:00', '2023-01-01T00:00:00');
INSERT INTO workers (id, name, phone, created_at) VALUES ('worker_1', '홍길동', '01012345678', '2023-01-02T00:00:00');
INSERT INTO contracts (id, store_id, worker_id, title, start_date, hourly_wage, weekly_pattern, created_at)
    VALUES ('contract_1', 'store_1', 'worker_1', '근로계약', '2023-01-02', 9860, '{}', '2023-01-02T00:00:00');
INSERT INTO contract_revisions (id, contract_id, revision_no, change_flags, previous_snapshot, current_snapshot, created_at)
    VALUES ('revision_1', 'contract_1', 1, '[]', '{}', '{}', '2024-03-05T10:20:30'),
           ('revision_2', 'contract_1', 2, '[]', '{}', '{}', '2024-07-01T09:00:00');
INSERT INTO signature_requests (id, contract_id, token, expires_at, created_at)
    VALUES ('sigreq_1', 'contract_1', 'tok1', '2023-01-03T00:00:00', '2023-01-02T00:00:00');
INSERT INTO contract_signatures (id, request_id, contract_id, signer_name, signature_data_url, signed_at, content_hash)
    VALUES ('sign_1', 'sigreq_1', 'contract_1', '홍길동', 'data:image/png;base64,AA', '2023-01-02T01:00:00', 'abc');
INSERT INTO attendance_qr_sessions (id, store_id, token, expires_at, created_at)
    VALUES ('attqr_1', 'store_1', 'qr1', '2023-01-02T00:00:15', '2023-01-02T00:00:00');
INSERT INTO attendance_logs (id, store_id, worker_id, contract_id, work_date, action, recorded_at, qr_session_id)
    VALUES ('att_1', 'store_1', 'worker_1', 'contract_1', '2023-01-02', 'clock_in', '2023-01-02T09:00:00+09:00', 'attqr_1');
INSERT INTO payroll_statements (id, contract_id, month, statement_type, as_of_date, gross_pay, net_pay, detail_json, created_at)
    VALUES ('payroll_1', 'contract_1', '2023-01', 'forecast', '2023-01-31', 100000, 100000, '[]', '2023-01-31T00:00:00');
INSERT INTO payslips (id, contract_id, month, gross_pay, net_pay, detail_json, created_at)
    VALUES ('pay_1', 'contract_1', '2023-01', 100000, 100000, '[]', '2023-01-31T00:00:00');
INSERT INTO retirement_requests (id, worker_id, store_id, token, retirement_date, expires_at, created_at)
    VALUES ('resign_1', 'worker_1', 'store_1', 'rtok', '2023-02-01', '2023-01-20T00:00:00', '2023-01-10T00:00:00');
)SQL";

}

// Three states of the schema are compared: the migrated file against one made new, by the shape of
// its columns, and the migrated file against itself after another run, by its full SQL text. The
// full text cannot be used for the first comparison, since a table altered step by step is not
// stored with the same text as one created whole.
TEST_F(SchemaTest, OlderReleaseDatabaseIsBroughtUpToDate)
{
    {
        // The older file is committed and its connection closed first, so the migration meets it
        // the way a new start would: complete, on disk and with rows in its tables.
        Database db(path, Access::Write);
        db.exec_script(OLDER_RELEASE_SCHEMA);
        db.commit();
    }
    Json migrated;
    {
        Database db(path, Access::Write);
        prepare(db);
        // Kept for the end of the test, where a second run on the same file must give exactly
        // these rows.
        migrated = master_rows(db);
        db.commit();
    }

    // Everything from here reads the committed result through a new connection, so a change left
    // out of the commit would show up as a missing column or value.
    Database db(path, Access::Read);
    // The same columns, types, NOT NULL rules and defaults as a database made new.
    tolva::testing::TempDir fresh_folder;
    {
        // The comparison database lives in a folder of its own and is never committed; its shape
        // is read through the connection that made it.
        Database fresh(fresh_folder.path / "app.db", Access::Write);
        prepare(fresh);
        EXPECT_EQ(column_shapes(db), column_shapes(fresh));
    }

    // Rows that existed take the defaults of the added columns and keep their own values.
    struct Expectation { const char* sql; Json row; };
    // Each query mixes columns the older table already had with columns added since. The contract
    // keeps its own hourly_wage of 9860, for example, while the store takes the column default of
    // 10320 for default_hourly_wage. The effective date of a revision is no default but is filled
    // from its row: revision_1, created at 2024-03-05T10:20:30, gets 2024-03-05. Only
    // contract_revisions has more than one row, so only its queries need a WHERE.
    const std::vector<Expectation> expectations = {
        { "SELECT username, worker_id, password_changed FROM users",
            { { "username", "사장님" }, { "worker_id", "" }, { "password_changed", 1 } } },
        { "SELECT store_name, default_hourly_wage, has_five_or_more FROM stores",
            { { "store_name", "본점" }, { "default_hourly_wage", 10320 }, { "has_five_or_more", 0 } } },
        { "SELECT hourly_wage, pay_type, pay_day_type, pay_day_value, weekly_holiday_pay_day, employment_type, tax_method, "
          "tax_family_count, tax_child_count, tax_withholding_rate, break_type, schedule_source, shift_template_id FROM contracts",
            { { "hourly_wage", 9860 }, { "pay_type", "monthly" }, { "pay_day_type", "next_10" }, { "pay_day_value", "" },
                { "weekly_holiday_pay_day", "" }, { "employment_type", "part_time" }, { "tax_method", "earned_income" },
                { "tax_family_count", 1 }, { "tax_child_count", 0 }, { "tax_withholding_rate", 100 },
                { "break_type", "hourly_10" }, { "schedule_source", "manual" }, { "shift_template_id", "" } } },
        { "SELECT signer_name, document_received_at, confirmation_json FROM contract_signatures",
            { { "signer_name", "홍길동" }, { "document_received_at", "" }, { "confirmation_json", "" } } },
        { "SELECT token, pdf_downloaded_at, signer_role, document_snapshot_json FROM signature_requests",
            { { "token", "tok1" }, { "pdf_downloaded_at", "" }, { "signer_role", "worker" }, { "document_snapshot_json", "" } } },
        { "SELECT change_details_json, effective_date, signature_token, signature_expires_at, signature_signer_name, "
          "signature_data_url, signed_at, signature_user_agent, signature_remote_addr, signature_content_hash "
          "FROM contract_revisions WHERE id = 'revision_1'",
            { { "change_details_json", "[]" }, { "effective_date", "2024-03-05" }, { "signature_token", "" },
                { "signature_expires_at", "" }, { "signature_signer_name", "" }, { "signature_data_url", "" },
                { "signed_at", "" }, { "signature_user_agent", "" }, { "signature_remote_addr", "" },
                { "signature_content_hash", "" } } },
        { "SELECT effective_date FROM contract_revisions WHERE id = 'revision_2'", { { "effective_date", "2024-07-01" } } },
        { "SELECT action, reason_type FROM attendance_logs", { { "action", "clock_in" }, { "reason_type", "" } } },
        { "SELECT gross_pay, calculation_mode FROM payroll_statements", { { "gross_pay", 100000 }, { "calculation_mode", "manual" } } },
        { "SELECT gross_pay, issued_at, issued_worker_id, issued_statement_json FROM payslips",
            { { "gross_pay", 100000 }, { "issued_at", "" }, { "issued_worker_id", "" }, { "issued_statement_json", "" } } },
        { "SELECT retirement_date, document_type, worker_statement, handover_notes, worker_signed_at, worker_signer_name, "
          "worker_signature_data_url, worker_signature_user_agent, worker_signature_remote_addr, worker_content_hash, "
          "owner_decision_note FROM retirement_requests",
            { { "retirement_date", "2023-02-01" }, { "document_type", "resignation" }, { "worker_statement", "" },
                { "handover_notes", "" }, { "worker_signed_at", "" }, { "worker_signer_name", "" },
                { "worker_signature_data_url", "" }, { "worker_signature_user_agent", "" },
                { "worker_signature_remote_addr", "" }, { "worker_content_hash", "" }, { "owner_decision_note", "" } } },
    };
    // The whole row is compared, names and value types included, so a number that came back as
    // text would fail.
    for (const auto& e : expectations)
        EXPECT_EQ(db.query_one(e.sql), e.row) << e.sql;

    EXPECT_EQ(db.scalar("PRAGMA integrity_check"), "ok");
    EXPECT_TRUE(db.query("PRAGMA foreign_key_check").empty());
    // The reading connection lives until the end of the test, so its transaction is ended here,
    // before a writer is opened on the same file.
    db.rollback();

    // A second start on the migrated database changes nothing.
    Database again(path, Access::Write);
    prepare(again);
    // This run is not committed; the comparison needs only what the connection itself sees after
    // preparing once more.
    EXPECT_EQ(master_rows(again), migrated);
}

// Covers the numbered steps, where the other tests call the schema functions directly. Both routes
// must end in the same columns, and a file brought up to date by either must have no step left to
// pass.
TEST_F(SchemaTest, OlderReleaseFilePassesEveryStepInOrderAndACurrentOneNone)
{
    // Read from the list of steps itself, so adding a step at the end needs no change in this
    // test.
    std::vector<int> every;
    for (const SchemaStep& step : schema_steps())
        every.push_back(step.number);
    // An empty list would let the numbering check below pass without looking at anything.
    ASSERT_FALSE(every.empty());
    // Numbers start at 1 and have no gaps: the step at index 0 is 1, the one at index 1 is 2. The
    // two runs below divide the steps by number, so a gap or a swap would make the division
    // unreliable.
    for (size_t i = 0; i < every.size(); ++i)
        ASSERT_EQ(every[i], static_cast<int>(i) + 1) << "the steps are numbered in the order they run";

    // In the two runs init_db makes, with the owner account seeded between them.
    {
        Database db(path, Access::Write);
        db.exec_script(OLDER_RELEASE_SCHEMA);
        // The bounds are inclusive on both sides, and the returned list names the steps passed, in
        // order.
        std::vector<int> passed = apply_schema_steps(db, 1, USERS_WORKER_ID_STEP);
        // Step 1 and the worker_id step must be all that runs before the owner account is seeded.
        // Together with the check against the full list below, this places USERS_WORKER_ID_STEP at
        // number 2, so a step put in between would fail here.
        EXPECT_EQ(passed, std::vector<int>({ 1, USERS_WORKER_ID_STEP }));
        // Starting one past the first run's last step neither repeats that step nor skips one.
        // With no upper bound given, the run goes on to the last step.
        for (int number : apply_schema_steps(db, USERS_WORKER_ID_STEP + 1))
            passed.push_back(number);
        // Joined together, the two runs must name each step once and in order, which shows that
        // the older file lacked something for every step to do.
        EXPECT_EQ(passed, every);
        // The next scope opens the file anew, so only committed steps can count as passed there.
        db.commit();
    }
    {
        Database db(path, Access::Write);
        // A new connection to the migrated file finds nothing to do, and the empty list is how
        // that is reported.
        EXPECT_EQ(apply_schema_steps(db), std::vector<int>());
    }

    // A file that the functions of each kind of step made is as current.
    tolva::testing::TempDir fresh_folder;
    Database fresh(fresh_folder.path / "app.db", Access::Write);
    // prepare does not go through apply_schema_steps, so the file must be recognised as current by
    // what these functions leave in it, not because the numbered steps ever ran on it.
    prepare(fresh);
    EXPECT_EQ(apply_schema_steps(fresh), std::vector<int>());
    Database migrated(path, Access::Read);
    // The file that went through the steps and the one made by the functions must agree in every
    // column, so a column added on one route alone is caught here.
    EXPECT_EQ(column_shapes(migrated), column_shapes(fresh));
}

// Null and empty both count as missing and are filled with the date part of created_at; a date
// already present is kept even when it differs from the day of creation.
TEST_F(SchemaTest, EffectiveDateBackfillFillsOnlyMissingDates)
{
    // Only this one table exists beforehand. It also lacks the signature columns, so prepare has
    // to add those and create the other tables around it without replacing the rows. The table
    // declares no reference, which is why its rows can name a contract that does not exist.
    Database db(path, Access::Write);
    // A release in which the column existed but could still be null.
    db.exec_script("CREATE TABLE contract_revisions (id TEXT PRIMARY KEY, contract_id TEXT NOT NULL, "
                   "revision_no INTEGER NOT NULL, change_flags TEXT NOT NULL, effective_date TEXT, "
                   "previous_snapshot TEXT NOT NULL, current_snapshot TEXT NOT NULL, created_at TEXT NOT NULL)");
    struct Case { const char* id; Json effective_date; const char* created_at; const char* expected; };
    // The date is cut from the text without any shift of time zone: one second before midnight,
    // 2024-12-31T23:59:59 still gives 2024-12-31. The last row was created on 2024-12-20 but keeps
    // its own 2025-01-01.
    const std::vector<Case> cases = {
        { "revision_null", nullptr, "2024-03-05T10:20:30", "2024-03-05" },
        { "revision_empty", "", "2024-12-31T23:59:59", "2024-12-31" },
        { "revision_set", "2025-01-01", "2024-12-20T08:00:00", "2025-01-01" },
    };
    int number = 0;
    // The insert names no columns, so its values must stay in the order of the CREATE TABLE above.
    // A nullptr is stored as SQL NULL, which is what sets the first case apart from the second.
    for (const auto& c : cases)
        db.exec("INSERT INTO contract_revisions VALUES (?, 'contract_1', ?, '[]', ?, '{}', '{}', ?)",
            { c.id, ++number, c.effective_date, c.created_at });

    // Called only after the rows are in, since the backfill works on the rows it finds at that
    // moment.
    prepare(db);
    for (const auto& c : cases)
        EXPECT_EQ(db.scalar("SELECT effective_date FROM contract_revisions WHERE id = ?", { c.id }), c.expected) << c.id;
}

// Most revisions need no signature and keep the default empty token, so a plain unique index would
// refuse the second of them. The index has to apply to tokens that are set and let any number of
// empty ones through.
TEST_F(SchemaTest, SignatureTokenIsUniqueOnlyWhenSet)
{
    Database db(path, Access::Write);
    prepare(db);
    // A revision refers to a contract, and the contract to a store and a worker, so these parents
    // must exist before any revision can be added.
    db.exec_script(R"SQL(
        INSERT INTO stores (id, store_name, created_at, updated_at) VALUES ('store_1', '본점', 't', 't');
        INSERT INTO workers (id, name, created_at) VALUES ('worker_1', '홍길동', 't');
        INSERT INTO contracts (id, store_id, worker_id, title, start_date, hourly_wage, weekly_pattern, created_at)
            VALUES ('contract_1', 'store_1', 'worker_1', '근로계약', '2024-01-01', 10030, '{}', 't');
    )SQL");
    // The number gives each revision its own id and its own revision_no. With both distinct, the
    // token is the only value left that can collide, so a refusal can be put down to it.
    auto add_revision = [&](int number, const std::string& token) {
        db.exec("INSERT INTO contract_revisions (id, contract_id, revision_no, change_flags, previous_snapshot, "
                "current_snapshot, signature_token, created_at) VALUES (?, 'contract_1', ?, '[]', '{}', '{}', ?, 't')",
            { "revision_" + std::to_string(number), number, token });
    };
    // The first two revisions share the empty token and must both be accepted; an exception from
    // either would end the test.
    add_revision(1, "");
    add_revision(2, "");
    add_revision(3, "tok-a");
    add_revision(4, "tok-b");
    // Revision 5 is new in id and number and repeats only "tok-a" from revision 3, so the
    // exception comes from the token index. The connection must turn the constraint error of
    // SQLite into a std::runtime_error or a type derived from it.
    EXPECT_THROW(add_revision(5, "tok-a"), std::runtime_error);
    // Two revisions with empty tokens and two with their own make 4; the refused one has left no
    // row, and the connection still answers after the error.
    EXPECT_EQ(count(db, "contract_revisions"), 4);
}

namespace {

// One of everything that hangs off store_1, worker_1 and contract_1, plus a second worker whose
// rows must survive any deletion concerning the first.
const char* const POPULATED = R"SQL(
INSERT INTO stores (id, store_name, created_at, updated_at) VALUES ('store_1', '본점', 't', 't');
INSERT INTO workers (id, name, created_at) VALUES ('worker_1', '홍길동', 't'), ('worker_2', '김철수', 't');
INSERT INTO users (id, username, display_name, role, worker_id, password_salt, password_hash, created_at)
    VALUES ('user_1', '01012345678', '홍길동', 'worker', 'worker_1', 's', 'h', 't');
INSERT INTO worker_store_assignments VALUES ('worker_1', 'store_1', 't'), ('worker_2', 'store_1', 't');
INSERT INTO store_shift_templates (id, store_id, name, weekly_pattern, created_at, updated_at)
    VALUES ('shift_1', 'store_1', '오전', '{}', 't', 't');
INSERT INTO contracts (id, store_id, worker_id, title, start_date, hourly_wage, weekly_pattern, shift_template_id, created_at)
    VALUES ('contract_1', 'store_1', 'worker_1', '근로계약', '2024-01-01', 10030, '{}', 'shift_1', 't'),
           ('contract_2', 'store_1', 'worker_2', '근로계약', '2024-01-01', 10030, '{}', '', 't');
INSERT INTO contract_revisions (id, contract_id, revision_no, change_flags, previous_snapshot, current_snapshot, created_at)
    VALUES ('revision_1', 'contract_1', 1, '[]', '{}', '{}', 't');
INSERT INTO work_entries (id, contract_id, store_id, worker_id, work_date, start_time, end_time)
    VALUES ('work_1', 'contract_1', 'store_1', 'worker_1', '2024-01-02', '09:00', '18:00');
INSERT INTO actual_work_entries (id, contract_id, store_id, worker_id, planned_entry_id, work_date, created_at, updated_at)
    VALUES ('actual_1', 'contract_1', 'store_1', 'worker_1', 'work_1', '2024-01-02', 't', 't');
INSERT INTO payslips (id, contract_id, month, gross_pay, net_pay, detail_json, created_at)
    VALUES ('pay_1', 'contract_1', '2024-01', 1, 1, '{}', 't');
INSERT INTO payroll_statements (id, contract_id, month, statement_type, as_of_date, gross_pay, net_pay, detail_json, created_at)
    VALUES ('payroll_1', 'contract_1', '2024-01', 'forecast', '2024-01-31', 1, 1, '[]', 't');
INSERT INTO welfare_report_snapshots (id, store_id, report_year, report_month, as_of_date, report_json, created_at, updated_at)
    VALUES ('welfare_1', 'store_1', '2024', '01', '2024-01-31', '{}', 't', 't');
INSERT INTO signature_requests (id, contract_id, token, expires_at, created_at) VALUES ('sigreq_1', 'contract_1', 'sig', 't', 't');
INSERT INTO contract_signatures (id, request_id, contract_id, signer_name, signature_data_url, signed_at, content_hash)
    VALUES ('sign_1', 'sigreq_1', 'contract_1', '홍길동', 'data:', 't', 'h');
INSERT INTO store_owner_signature_requests (id, store_id, token, expires_at, created_at)
    VALUES ('storesigreq_1', 'store_1', 'ssig', 't', 't');
INSERT INTO store_owner_signatures (store_id, request_id, signer_name, signature_data_url, signed_at, content_hash)
    VALUES ('store_1', 'storesigreq_1', '사장', 'data:', 't', 'h');
INSERT INTO retirement_requests (id, worker_id, store_id, token, retirement_date, expires_at, created_at)
    VALUES ('resign_1', 'worker_1', 'store_1', 'rtok', '2024-02-01', 't', 't');
INSERT INTO contract_templates VALUES ('contract_1', '{}', 't');
INSERT INTO contract_template_defaults VALUES ('global', '{}', 't');
INSERT INTO attendance_qr_sessions (id, store_id, token, expires_at, created_at) VALUES ('attqr_1', 'store_1', 'qr', 't', 't');
INSERT INTO attendance_logs (id, store_id, worker_id, contract_id, work_date, action, recorded_at, qr_session_id)
    VALUES ('att_1', 'store_1', 'worker_1', 'contract_1', '2024-01-02', 'clock_in', 't', 'attqr_1');
INSERT INTO attendance_notification_outbox (event_id, attendance_log_id, payload_json, next_attempt_at, created_at)
    VALUES ('event_1', 'att_1', '{}', 't', 't');
INSERT INTO weekly_holiday_decisions (id, store_id, contract_id, worker_id, week_start, decision, reason, created_at, updated_at)
    VALUES ('weeklydecision_1', 'store_1', 'contract_1', 'worker_1', '2024-01-01', 'pay', '', 't', 't');
INSERT INTO attendance_devices (id, worker_id, token_hash, created_at) VALUES ('attdev_1', 'worker_1', 'th', 't');
)SQL";

}

// Each case deletes one parent and then counts every table, so a cascade that stops short and one
// that reaches too far both fail. SQLite carries out ON DELETE CASCADE only where foreign keys are
// enforced, so the test also depends on the connection having them switched on.
TEST_F(SchemaTest, DeletingAParentRemovesWhatDependsOnIt)
{
    {
        Database db(path, Access::Write);
        prepare(db);
        db.exec_script(POPULATED);
        // Committed once as the common starting point; the cases below only ever change it inside
        // their own transactions.
        db.commit();
    }
    struct Case {
        const char* remove;
        std::map<std::string, int64_t> rows_left; // tables not named keep what they had
    };
    // The numbers follow from the populated rows. There are two workers, each with an assignment
    // and a contract, so deleting worker_1 leaves 1 in those tables and 0 where the only row was
    // his. Both contracts belong to store_1, so deleting the store brings contracts to 0. A table
    // that should lose rows must be named here, or its old count is expected.
    const std::vector<Case> cases = {
        { "DELETE FROM workers WHERE id = 'worker_1'",
            { { "workers", 1 }, { "worker_store_assignments", 1 }, { "contracts", 1 }, { "contract_revisions", 0 },
                { "work_entries", 0 }, { "actual_work_entries", 0 }, { "payslips", 0 }, { "payroll_statements", 0 },
                { "signature_requests", 0 }, { "contract_signatures", 0 }, { "contract_templates", 0 },
                { "retirement_requests", 0 }, { "attendance_logs", 0 }, { "attendance_devices", 0 },
                { "weekly_holiday_decisions", 0 } } },
        // Attendance keeps its records when the contract goes; the log only names the contract.
        { "DELETE FROM contracts WHERE id = 'contract_1'",
            { { "contracts", 1 }, { "contract_revisions", 0 }, { "work_entries", 0 }, { "actual_work_entries", 0 },
                { "payslips", 0 }, { "payroll_statements", 0 }, { "signature_requests", 0 }, { "contract_signatures", 0 },
                { "contract_templates", 0 }, { "weekly_holiday_decisions", 0 } } },
        { "DELETE FROM stores WHERE id = 'store_1'",
            { { "stores", 0 }, { "worker_store_assignments", 0 }, { "store_shift_templates", 0 }, { "contracts", 0 },
                { "contract_revisions", 0 }, { "work_entries", 0 }, { "actual_work_entries", 0 }, { "payslips", 0 },
                { "payroll_statements", 0 }, { "welfare_report_snapshots", 0 }, { "signature_requests", 0 },
                { "contract_signatures", 0 }, { "store_owner_signature_requests", 0 }, { "store_owner_signatures", 0 },
                { "retirement_requests", 0 }, { "contract_templates", 0 }, { "attendance_qr_sessions", 0 },
                { "attendance_logs", 0 }, { "weekly_holiday_decisions", 0 } } },
    };
    for (const auto& c : cases) {
        // A connection of its own for each case: when it ends, the deletion goes with it, and the
        // cases do not depend on their order.
        Database db(path, Access::Write);
        // Counted in the same transaction as the deletion, so the difference can only come from
        // that one statement and its cascades.
        std::map<std::string, int64_t> before;
        for (const std::string& table : TABLES_IN_ORDER)
            before[table] = count(db, table);
        db.exec(c.remove);
        for (const std::string& table : TABLES_IN_ORDER) {
            // Deleting the contract, for example, does not name attendance_logs, so its count from
            // before, 1, is expected again. Every name looked up here was filled in by the loop
            // above, as both walk the same list.
            auto expected = c.rows_left.count(table) ? c.rows_left.at(table) : before[table];
            EXPECT_EQ(count(db, table), expected) << c.remove << ": " << table;
        }
        // Identifiers without a reference stay as they were.
        EXPECT_EQ(db.scalar("SELECT worker_id FROM users WHERE id = 'user_1'"), "worker_1") << c.remove;
        // Where the worker or the store is deleted, the log att_1 itself is gone while its
        // notification still carries the identifier. Code that reads the outbox therefore cannot
        // count on finding the log.
        EXPECT_EQ(db.scalar("SELECT attendance_log_id FROM attendance_notification_outbox"), "att_1") << c.remove;
        // Also confirms that the identifiers left behind are plain values: had either column been
        // declared as a reference, it would be listed here once its parent was gone.
        EXPECT_TRUE(db.query("PRAGMA foreign_key_check").empty()) << c.remove;
        // the scope ends without commit: the next case starts from the populated database again
    }
}
