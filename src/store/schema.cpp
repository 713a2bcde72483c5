// The schema of app.db as data: each table's columns with their SQL definitions. Creating a
// table and adding a column of an older release both read the same definition, so a migrated
// database ends up with the very columns a new one gets.
#include "store/schema.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace tolva::store {

namespace {

// One column, with its name kept apart from the rest of its SQL: creating a table joins the two
// with a space, while adding the column to an existing table hands them to ensure_column as
// separate arguments.
struct Column {
    // Goes into the SQL as written and is compared with the names in STEPS letter by letter, upper
    // and lower case included. A step that spells it differently ends in the logic_error of
    // column_definition.
    const char* name;
    // Type, constraints and default in one string. A column that an AddColumn step brings must be
    // one SQLite can add to a table with rows: no PRIMARY KEY, no UNIQUE, and NOT NULL only
    // together with a default that is not null. `INTEGER NOT NULL DEFAULT 0` and `TEXT DEFAULT ''`
    // both qualify, and rows already there read that default.
    const char* definition;
};

// One table as the code below reads it: create_table_sql turns it into a statement,
// column_definition looks up a single column in it, and columns_every_release_has lists its
// columns without those that a step adds.
struct Table {
    const char* name;
    // This order holds for a newly created table only. SQLite appends added columns at the end, so
    // contracts.pay_type is the tenth column of a new file but stands behind the older columns in
    // a migrated one. Code that reads or inserts must therefore name its columns and not count
    // positions.
    std::vector<Column> columns;
    // They take effect only when the table is created. CREATE TABLE IF NOT EXISTS leaves an
    // existing table alone and AddColumn brings nothing but columns, so a constraint added here
    // does not reach files that already have the table. They serve keys over several columns, such
    // as one work entry per contract and date.
    std::vector<const char*> constraints; // table constraints after the columns
};

// Referenced tables come before the tables that reference them.
const std::vector<Table>& tables()
{
    // Built on the first call and shared from then on. A new table reaches existing files through
    // CreateTables, but a new column of an old table needs an AddColumn step as well. Foreign keys
    // are on in each Database, so the cascades work in chains: deleting a store deletes its
    // contracts, and with them their payslips and work entries. A column without REFERENCES, such
    // as sessions.user_id or attendance_logs.contract_id, lets its row outlive what it names. Many
    // optional texts default to '' and not to null, so a test for "not set" has to look for ''.
    static const std::vector<Table> all = {
        { "users",
            {
                { "id", "TEXT PRIMARY KEY" },
                { "username", "TEXT NOT NULL UNIQUE" },
                { "display_name", "TEXT NOT NULL" },
                { "role", "TEXT NOT NULL DEFAULT 'owner'" },
                { "worker_id", "TEXT DEFAULT ''" },
                { "password_salt", "TEXT NOT NULL" },
                { "password_hash", "TEXT NOT NULL" },
                { "password_changed", "INTEGER NOT NULL DEFAULT 0" },
                { "created_at", "TEXT NOT NULL" },
            },
            {} },
        { "stores",
            {
                { "id", "TEXT PRIMARY KEY" },
                { "store_name", "TEXT NOT NULL" },
                { "business_no", "TEXT DEFAULT ''" },
                { "owner_name", "TEXT DEFAULT ''" },
                { "phone", "TEXT DEFAULT ''" },
                { "address", "TEXT DEFAULT ''" },
                { "business_type", "TEXT DEFAULT ''" },
                { "business_item", "TEXT DEFAULT ''" },
                { "default_hourly_wage", "INTEGER NOT NULL DEFAULT 10320" },
                { "has_five_or_more", "INTEGER NOT NULL DEFAULT 0" },
                { "memo", "TEXT DEFAULT ''" },
                { "created_at", "TEXT NOT NULL" },
                { "updated_at", "TEXT NOT NULL" },
            },
            {} },
        { "workers",
            {
                { "id", "TEXT PRIMARY KEY" },
                { "name", "TEXT NOT NULL" },
                { "phone", "TEXT DEFAULT ''" },
                { "resident_no", "TEXT DEFAULT ''" },
                { "address", "TEXT DEFAULT ''" },
                { "bank_name", "TEXT DEFAULT ''" },
                { "bank_account", "TEXT DEFAULT ''" },
                { "is_retired", "INTEGER NOT NULL DEFAULT 0" },
                { "retired_date", "TEXT DEFAULT ''" },
                { "memo", "TEXT DEFAULT ''" },
                { "created_at", "TEXT NOT NULL" },
                // The register of workers asks for these; never required.
                { "birth_date", "TEXT DEFAULT ''" },
                { "career_note", "TEXT DEFAULT ''" },
            },
            {} },
        { "worker_store_assignments",
            {
                { "worker_id", "TEXT NOT NULL REFERENCES workers(id) ON DELETE CASCADE" },
                { "store_id", "TEXT NOT NULL REFERENCES stores(id) ON DELETE CASCADE" },
                { "created_at", "TEXT NOT NULL" },
            },
            { "PRIMARY KEY (worker_id, store_id)" } },
        { "contracts",
            {
                { "id", "TEXT PRIMARY KEY" },
                { "store_id", "TEXT NOT NULL REFERENCES stores(id) ON DELETE CASCADE" },
                { "worker_id", "TEXT NOT NULL REFERENCES workers(id) ON DELETE CASCADE" },
                { "title", "TEXT NOT NULL" },
                { "workplace", "TEXT DEFAULT ''" },
                { "job", "TEXT DEFAULT ''" },
                { "start_date", "TEXT NOT NULL" },
                { "end_date", "TEXT DEFAULT ''" },
                { "hourly_wage", "INTEGER NOT NULL" },
                { "pay_type", "TEXT NOT NULL DEFAULT 'monthly'" },
                { "pay_day_type", "TEXT NOT NULL DEFAULT 'next_10'" },
                { "pay_day_value", "TEXT DEFAULT ''" },
                { "weekly_holiday_pay_day", "TEXT DEFAULT ''" },
                { "employment_type", "TEXT NOT NULL DEFAULT 'part_time'" },
                { "tax_method", "TEXT NOT NULL DEFAULT 'earned_income'" },
                { "tax_family_count", "INTEGER NOT NULL DEFAULT 1" },
                { "tax_child_count", "INTEGER NOT NULL DEFAULT 0" },
                { "tax_withholding_rate", "INTEGER NOT NULL DEFAULT 100" },
                { "break_type", "TEXT NOT NULL DEFAULT 'hourly_10'" },
                { "break_minutes", "INTEGER NOT NULL DEFAULT 0" },
                { "overtime_multiplier", "REAL NOT NULL DEFAULT 1.5" },
                { "night_multiplier", "REAL NOT NULL DEFAULT 1.5" },
                { "holiday_multiplier", "REAL NOT NULL DEFAULT 1.5" },
                { "weekly_pattern", "TEXT NOT NULL" },
                { "schedule_source", "TEXT NOT NULL DEFAULT 'manual'" },
                { "shift_template_id", "TEXT DEFAULT ''" },
                { "created_at", "TEXT NOT NULL" },
            },
            {} },
        { "store_shift_templates",
            {
                { "id", "TEXT PRIMARY KEY" },
                { "store_id", "TEXT NOT NULL REFERENCES stores(id) ON DELETE CASCADE" },
                { "name", "TEXT NOT NULL" },
                { "break_type", "TEXT NOT NULL DEFAULT 'hourly_10'" },
                { "break_minutes", "INTEGER NOT NULL DEFAULT 0" },
                { "weekly_pattern", "TEXT NOT NULL" },
                { "sort_order", "INTEGER NOT NULL DEFAULT 0" },
                { "is_active", "INTEGER NOT NULL DEFAULT 1" },
                { "created_at", "TEXT NOT NULL" },
                { "updated_at", "TEXT NOT NULL" },
            },
            {} },
        { "contract_revisions",
            {
                { "id", "TEXT PRIMARY KEY" },
                { "contract_id", "TEXT NOT NULL REFERENCES contracts(id) ON DELETE CASCADE" },
                { "revision_no", "INTEGER NOT NULL" },
                { "change_flags", "TEXT NOT NULL" },
                { "change_reason", "TEXT DEFAULT ''" },
                { "effective_date", "TEXT NOT NULL DEFAULT ''" },
                { "previous_snapshot", "TEXT NOT NULL" },
                { "current_snapshot", "TEXT NOT NULL" },
                { "confirmation_status", "TEXT NOT NULL DEFAULT 'not_required'" },
                { "change_details_json", "TEXT NOT NULL DEFAULT '[]'" },
                { "signature_token", "TEXT DEFAULT ''" },
                { "signature_expires_at", "TEXT DEFAULT ''" },
                { "signature_signer_name", "TEXT DEFAULT ''" },
                { "signature_data_url", "TEXT DEFAULT ''" },
                { "signed_at", "TEXT DEFAULT ''" },
                { "signature_user_agent", "TEXT DEFAULT ''" },
                { "signature_remote_addr", "TEXT DEFAULT ''" },
                { "signature_content_hash", "TEXT DEFAULT ''" },
                { "created_at", "TEXT NOT NULL" },
            },
            { "UNIQUE (contract_id, revision_no)" } },
        { "work_entries",
            {
                { "id", "TEXT PRIMARY KEY" },
                { "contract_id", "TEXT NOT NULL REFERENCES contracts(id) ON DELETE CASCADE" },
                { "store_id", "TEXT NOT NULL REFERENCES stores(id) ON DELETE CASCADE" },
                { "worker_id", "TEXT NOT NULL REFERENCES workers(id) ON DELETE CASCADE" },
                { "work_date", "TEXT NOT NULL" },
                { "start_time", "TEXT NOT NULL" },
                { "end_time", "TEXT NOT NULL" },
                { "break_minutes", "INTEGER NOT NULL DEFAULT 0" },
                { "is_holiday", "INTEGER NOT NULL DEFAULT 0" },
                { "memo", "TEXT DEFAULT ''" },
            },
            { "UNIQUE (contract_id, work_date)" } },
        { "actual_work_entries",
            {
                { "id", "TEXT PRIMARY KEY" },
                { "contract_id", "TEXT NOT NULL REFERENCES contracts(id) ON DELETE CASCADE" },
                { "store_id", "TEXT NOT NULL REFERENCES stores(id) ON DELETE CASCADE" },
                { "worker_id", "TEXT NOT NULL REFERENCES workers(id) ON DELETE CASCADE" },
                { "planned_entry_id", "TEXT DEFAULT ''" },
                { "work_date", "TEXT NOT NULL" },
                { "start_time", "TEXT DEFAULT ''" },
                { "end_time", "TEXT DEFAULT ''" },
                { "break_minutes", "INTEGER NOT NULL DEFAULT 0" },
                { "is_holiday", "INTEGER NOT NULL DEFAULT 0" },
                { "attendance_status", "TEXT DEFAULT ''" },
                { "approval_status", "TEXT NOT NULL DEFAULT 'draft'" },
                { "source", "TEXT NOT NULL DEFAULT 'attendance'" },
                { "clock_in_at", "TEXT DEFAULT ''" },
                { "clock_out_at", "TEXT DEFAULT ''" },
                { "memo", "TEXT DEFAULT ''" },
                { "confirmed_at", "TEXT DEFAULT ''" },
                { "created_at", "TEXT NOT NULL" },
                { "updated_at", "TEXT NOT NULL" },
            },
            { "UNIQUE (contract_id, work_date)" } },
        { "payslips",
            {
                { "id", "TEXT PRIMARY KEY" },
                { "contract_id", "TEXT NOT NULL REFERENCES contracts(id) ON DELETE CASCADE" },
                { "month", "TEXT NOT NULL" },
                { "gross_pay", "INTEGER NOT NULL" },
                { "deductions", "INTEGER NOT NULL DEFAULT 0" },
                { "net_pay", "INTEGER NOT NULL" },
                { "detail_json", "TEXT NOT NULL" },
                { "created_at", "TEXT NOT NULL" },
                // The wage statement as last issued to the worker ('' until issued; the time
                // in Korea with its offset): the worker sees this copy, not the payslip,
                // until the owner issues again.
                { "issued_at", "TEXT DEFAULT ''" },
                { "issued_worker_id", "TEXT DEFAULT ''" },
                { "issued_statement_json", "TEXT DEFAULT ''" },
            },
            { "UNIQUE (contract_id, month)" } },
        { "payroll_statements",
            {
                { "id", "TEXT PRIMARY KEY" },
                { "contract_id", "TEXT NOT NULL REFERENCES contracts(id) ON DELETE CASCADE" },
                { "month", "TEXT NOT NULL" },
                { "statement_type", "TEXT NOT NULL" },
                { "as_of_date", "TEXT NOT NULL" },
                { "gross_pay", "INTEGER NOT NULL" },
                { "deductions", "INTEGER NOT NULL DEFAULT 0" },
                { "net_pay", "INTEGER NOT NULL" },
                { "detail_json", "TEXT NOT NULL" },
                { "summary_json", "TEXT NOT NULL DEFAULT '{}'" },
                { "calculation_mode", "TEXT NOT NULL DEFAULT 'manual'" },
                { "created_at", "TEXT NOT NULL" },
            },
            { "UNIQUE (contract_id, month, statement_type)" } },
        { "welfare_report_snapshots",
            {
                { "id", "TEXT PRIMARY KEY" },
                { "store_id", "TEXT NOT NULL REFERENCES stores(id) ON DELETE CASCADE" },
                { "report_year", "TEXT NOT NULL" },
                { "report_month", "TEXT NOT NULL" },
                { "as_of_date", "TEXT NOT NULL" },
                { "report_json", "TEXT NOT NULL" },
                { "created_at", "TEXT NOT NULL" },
                { "updated_at", "TEXT NOT NULL" },
            },
            { "UNIQUE (store_id, report_year, report_month)" } },
        { "signature_requests",
            {
                { "id", "TEXT PRIMARY KEY" },
                { "contract_id", "TEXT NOT NULL REFERENCES contracts(id) ON DELETE CASCADE" },
                { "token", "TEXT NOT NULL UNIQUE" },
                { "status", "TEXT NOT NULL DEFAULT 'pending'" },
                { "expires_at", "TEXT NOT NULL" },
                { "created_at", "TEXT NOT NULL" },
                { "signed_at", "TEXT DEFAULT ''" },
                { "pdf_downloaded_at", "TEXT DEFAULT ''" },
                { "signer_role", "TEXT NOT NULL DEFAULT 'worker'" },
                { "document_snapshot_json", "TEXT NOT NULL DEFAULT ''" },
            },
            {} },
        { "contract_signatures",
            {
                { "id", "TEXT PRIMARY KEY" },
                { "request_id", "TEXT NOT NULL REFERENCES signature_requests(id) ON DELETE CASCADE" },
                { "contract_id", "TEXT NOT NULL REFERENCES contracts(id) ON DELETE CASCADE" },
                { "signer_role", "TEXT NOT NULL DEFAULT 'worker'" },
                { "signer_name", "TEXT NOT NULL" },
                { "signature_data_url", "TEXT NOT NULL" },
                { "signed_at", "TEXT NOT NULL" },
                { "document_received_at", "TEXT DEFAULT ''" },
                { "confirmation_json", "TEXT DEFAULT ''" },
                { "user_agent", "TEXT DEFAULT ''" },
                { "remote_addr", "TEXT DEFAULT ''" },
                { "content_hash", "TEXT NOT NULL" },
            },
            {} },
        { "store_owner_signature_requests",
            {
                { "id", "TEXT PRIMARY KEY" },
                { "store_id", "TEXT NOT NULL REFERENCES stores(id) ON DELETE CASCADE" },
                { "token", "TEXT NOT NULL UNIQUE" },
                { "status", "TEXT NOT NULL DEFAULT 'pending'" },
                { "expires_at", "TEXT NOT NULL" },
                { "created_at", "TEXT NOT NULL" },
                { "signed_at", "TEXT DEFAULT ''" },
            },
            {} },
        { "store_owner_signatures",
            {
                { "store_id", "TEXT PRIMARY KEY REFERENCES stores(id) ON DELETE CASCADE" },
                { "request_id", "TEXT NOT NULL REFERENCES store_owner_signature_requests(id) ON DELETE CASCADE" },
                { "signer_name", "TEXT NOT NULL" },
                { "signature_data_url", "TEXT NOT NULL" },
                { "signed_at", "TEXT NOT NULL" },
                { "user_agent", "TEXT DEFAULT ''" },
                { "remote_addr", "TEXT DEFAULT ''" },
                { "content_hash", "TEXT NOT NULL" },
            },
            {} },
        { "retirement_requests",
            {
                { "id", "TEXT PRIMARY KEY" },
                { "worker_id", "TEXT NOT NULL REFERENCES workers(id) ON DELETE CASCADE" },
                { "store_id", "TEXT NOT NULL REFERENCES stores(id) ON DELETE CASCADE" },
                { "token", "TEXT NOT NULL UNIQUE" },
                { "retirement_date", "TEXT NOT NULL" },
                { "reason", "TEXT DEFAULT ''" },
                { "status", "TEXT NOT NULL DEFAULT 'pending'" },
                { "expires_at", "TEXT NOT NULL" },
                { "created_at", "TEXT NOT NULL" },
                { "signed_at", "TEXT DEFAULT ''" },
                { "signer_name", "TEXT DEFAULT ''" },
                { "signature_data_url", "TEXT DEFAULT ''" },
                { "signature_user_agent", "TEXT DEFAULT ''" },
                { "signature_remote_addr", "TEXT DEFAULT ''" },
                { "content_hash", "TEXT DEFAULT ''" },
                { "affected_contracts_json", "TEXT NOT NULL DEFAULT '[]'" },
                { "processed_at", "TEXT DEFAULT ''" },
                { "document_type", "TEXT NOT NULL DEFAULT 'resignation'" },
                { "worker_statement", "TEXT DEFAULT ''" },
                { "handover_notes", "TEXT DEFAULT ''" },
                { "worker_signed_at", "TEXT DEFAULT ''" },
                { "worker_signer_name", "TEXT DEFAULT ''" },
                { "worker_signature_data_url", "TEXT DEFAULT ''" },
                { "worker_signature_user_agent", "TEXT DEFAULT ''" },
                { "worker_signature_remote_addr", "TEXT DEFAULT ''" },
                { "worker_content_hash", "TEXT DEFAULT ''" },
                { "owner_decision_note", "TEXT DEFAULT ''" },
            },
            {} },
        { "contract_templates",
            {
                { "contract_id", "TEXT PRIMARY KEY REFERENCES contracts(id) ON DELETE CASCADE" },
                { "template_json", "TEXT NOT NULL" },
                { "updated_at", "TEXT NOT NULL" },
            },
            {} },
        { "contract_template_defaults",
            {
                { "id", "TEXT PRIMARY KEY" },
                { "template_json", "TEXT NOT NULL" },
                { "updated_at", "TEXT NOT NULL" },
            },
            {} },
        { "attendance_qr_sessions",
            {
                { "id", "TEXT PRIMARY KEY" },
                { "store_id", "TEXT NOT NULL REFERENCES stores(id) ON DELETE CASCADE" },
                { "token", "TEXT NOT NULL UNIQUE" },
                { "expires_at", "TEXT NOT NULL" },
                { "used_count", "INTEGER NOT NULL DEFAULT 0" },
                { "created_at", "TEXT NOT NULL" },
                // The account logged in at the counter that showed the code ('' for the
                // owner's backup sessions): its own worker cannot prove presence with it.
                { "issued_by", "TEXT DEFAULT ''" },
            },
            {} },
        { "attendance_logs",
            {
                { "id", "TEXT PRIMARY KEY" },
                { "store_id", "TEXT NOT NULL REFERENCES stores(id) ON DELETE CASCADE" },
                { "worker_id", "TEXT NOT NULL REFERENCES workers(id) ON DELETE CASCADE" },
                { "contract_id", "TEXT DEFAULT ''" },
                { "work_date", "TEXT NOT NULL" },
                { "action", "TEXT NOT NULL" },
                { "recorded_at", "TEXT NOT NULL" },
                { "qr_session_id", "TEXT NOT NULL REFERENCES attendance_qr_sessions(id) ON DELETE CASCADE" },
                { "source", "TEXT NOT NULL DEFAULT 'mobile'" },
                { "user_agent", "TEXT DEFAULT ''" },
                { "remote_addr", "TEXT DEFAULT ''" },
                { "latitude", "TEXT DEFAULT ''" },
                { "longitude", "TEXT DEFAULT ''" },
                { "reason_type", "TEXT DEFAULT ''" },
                { "memo", "TEXT DEFAULT ''" },
            },
            {} },
        { "attendance_notification_outbox",
            {
                { "event_id", "TEXT PRIMARY KEY" },
                { "attendance_log_id", "TEXT NOT NULL" },
                { "payload_json", "TEXT NOT NULL" },
                { "attempts", "INTEGER NOT NULL DEFAULT 0" },
                { "next_attempt_at", "TEXT NOT NULL" },
                { "last_error", "TEXT DEFAULT ''" },
                { "sent_at", "TEXT DEFAULT ''" },
                { "created_at", "TEXT NOT NULL" },
            },
            {} },
        { "weekly_holiday_decisions",
            {
                { "id", "TEXT PRIMARY KEY" },
                { "store_id", "TEXT NOT NULL REFERENCES stores(id) ON DELETE CASCADE" },
                { "contract_id", "TEXT NOT NULL REFERENCES contracts(id) ON DELETE CASCADE" },
                { "worker_id", "TEXT NOT NULL REFERENCES workers(id) ON DELETE CASCADE" },
                { "week_start", "TEXT NOT NULL" },
                { "decision", "TEXT NOT NULL" },
                { "reason", "TEXT NOT NULL" },
                { "decided_by", "TEXT DEFAULT ''" },
                { "created_at", "TEXT NOT NULL" },
                { "updated_at", "TEXT NOT NULL" },
            },
            { "UNIQUE (contract_id, week_start)" } },
        // Severance the owner marked paid, one row per worker and retirement date.
        { "severance_payments",
            {
                { "worker_id", "TEXT NOT NULL REFERENCES workers(id) ON DELETE CASCADE" },
                { "retirement_date", "TEXT NOT NULL" },
                { "paid_at", "TEXT NOT NULL" },
            },
            { "PRIMARY KEY (worker_id, retirement_date)" } },
        { "attendance_devices",
            {
                { "id", "TEXT PRIMARY KEY" },
                { "worker_id", "TEXT NOT NULL REFERENCES workers(id) ON DELETE CASCADE" },
                { "token_hash", "TEXT NOT NULL UNIQUE" },
                { "device_name", "TEXT DEFAULT ''" },
                { "user_agent", "TEXT DEFAULT ''" },
                { "created_at", "TEXT NOT NULL" },
                { "last_used_at", "TEXT DEFAULT ''" },
                { "revoked_at", "TEXT DEFAULT ''" },
            },
            {} },
        // Login sessions: the SHA-256 of each bearer token, never the token itself.
        { "sessions",
            {
                { "token_hash", "TEXT PRIMARY KEY" },
                { "user_id", "TEXT NOT NULL" },
                { "created_at", "TEXT NOT NULL" },
                { "last_used_at", "TEXT NOT NULL" },
            },
            {} },
        // Values this installation chose for itself once, kept with its data.
        { "installation_values",
            {
                { "key", "TEXT PRIMARY KEY" },
                { "value", "TEXT NOT NULL" },
            },
            {} },
    };
    return all;
}

// Apart from OTHER_INDEXES because the CreateTables step runs it, so create_schema alone already
// gives the outbox its index. That early place works because no AddColumn step brings either of
// its columns. The column order suits a search for one value of sent_at, such as '' for events not
// sent, with a range of next_attempt_at.
const char* const PENDING_NOTIFICATION_INDEX = "CREATE INDEX IF NOT EXISTS idx_attendance_notification_pending "
                                               "ON attendance_notification_outbox (sent_at, next_attempt_at)";

// Created by the last step, since some of them name columns that earlier steps add:
// idx_payslips_issued_worker needs issued_worker_id from step 45, and on an older file CREATE
// INDEX would fail without it. IF NOT EXISTS looks at the name alone, so editing a statement here
// changes nothing in a file that has an index of that name; a changed index needs a new name. The
// unique token index covers only rows with a token, because '' is the column's default and many
// revisions may share it.
const char* const OTHER_INDEXES[] = {
    "CREATE INDEX IF NOT EXISTS idx_users_worker_id ON users (worker_id)",
    "CREATE INDEX IF NOT EXISTS idx_sessions_user_id ON sessions (user_id)",
    "CREATE INDEX IF NOT EXISTS idx_payroll_statements_store_month ON payroll_statements (month, statement_type)",
    "CREATE INDEX IF NOT EXISTS idx_attendance_devices_worker_id ON attendance_devices (worker_id)",
    "CREATE INDEX IF NOT EXISTS idx_weekly_holiday_decisions_store_week ON weekly_holiday_decisions (store_id, week_start)",
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_contract_revisions_signature_token ON contract_revisions (signature_token) "
    "WHERE signature_token <> ''",
    "CREATE INDEX IF NOT EXISTS idx_contract_revisions_effective ON contract_revisions (contract_id, effective_date, revision_no)",
    "CREATE INDEX IF NOT EXISTS idx_actual_work_entries_month ON actual_work_entries (contract_id, work_date, approval_status)",
    "CREATE INDEX IF NOT EXISTS idx_store_owner_signature_requests_store_id ON store_owner_signature_requests (store_id)",
    "CREATE INDEX IF NOT EXISTS idx_retirement_requests_worker_id ON retirement_requests (worker_id, created_at DESC)",
    "CREATE INDEX IF NOT EXISTS idx_retirement_requests_due ON retirement_requests (status, retirement_date)",
    "CREATE INDEX IF NOT EXISTS idx_payslips_issued_worker ON payslips (issued_worker_id, month)",
    // The contract list reads each contract's latest request and signatures, and deleting a
    // contract cascades to both: without these every contract scanned the whole table, and
    // a signature row holds its drawing, which a scan walks past.
    "CREATE INDEX IF NOT EXISTS idx_signature_requests_contract ON signature_requests (contract_id, signer_role, created_at)",
    "CREATE INDEX IF NOT EXISTS idx_contract_signatures_contract ON contract_signatures (contract_id, signer_role, signed_at)",
    // What a store's screens read is one store's days: the counter board, the month's attendance
    // results, their synchronisation and the clock-in's choice of contract. Without these each
    // of them walked every row of every store and every year the file holds.
    "CREATE INDEX IF NOT EXISTS idx_contracts_store_worker ON contracts (store_id, worker_id, start_date)",
    "CREATE INDEX IF NOT EXISTS idx_work_entries_store_date ON work_entries (store_id, work_date)",
    "CREATE INDEX IF NOT EXISTS idx_actual_work_entries_store_date ON actual_work_entries (store_id, work_date)",
    "CREATE INDEX IF NOT EXISTS idx_attendance_logs_store_date ON attendance_logs (store_id, work_date)",
    "CREATE INDEX IF NOT EXISTS idx_attendance_logs_store_recorded ON attendance_logs (store_id, recorded_at)",
    "CREATE INDEX IF NOT EXISTS idx_attendance_logs_contract_date ON attendance_logs (contract_id, work_date)",
    // A clock-in reads one worker's records (in time order) and shifts of today and yesterday
    // inside the write turn. Without these it walked every record of its store in time order
    // (the index that gave the order) or the whole day of a big store, while every other
    // clock-in waited.
    "CREATE INDEX IF NOT EXISTS idx_attendance_logs_worker_date ON attendance_logs (store_id, worker_id, work_date, "
    "recorded_at)",
    "CREATE INDEX IF NOT EXISTS idx_work_entries_worker_date ON work_entries (store_id, worker_id, work_date)",
};

// A new kind needs a case in apply_step, which does the work, and one in schema_steps, which
// describes it. Each kind can be run again on the same file: tables and indexes are created only
// if missing, a column is added only when the table lacks it, and the backfill picks only
// revisions whose date is still empty. A new kind should keep to that.
enum class StepKind {
    CreateTables,                   // every table not there yet, with the outbox's pending index
    AddColumn,                      // one column that releases before it lacked
    BackfillRevisionEffectiveDates, // revisions without an effective date take their creation date
    CreateIndexes,                  // the other indexes
};

// A constant entry of STEPS that holds no SQL itself: apply_step takes the statements from
// tables() and the index constants, so a step and the table definition cannot drift apart.
struct Step {
    // Callers choose steps by this number and get it back for those that changed the file, whereas
    // the running order is the place in STEPS. The two agree because the numbers rise down the
    // list.
    int number;
    StepKind kind;
    // Null for the other kinds, as is `column`. Check the kind before making a std::string of
    // either, because building one from a null pointer is undefined behaviour.
    const char* table = nullptr; // AddColumn only
    const char* column = nullptr;
};

// Every change of the schema, in the order it runs. A released step keeps its number and its
// place; a new change gets the next number at the end. The owner account is seeded between
// step 2 (users.worker_id) and step 3 (see init_db).
constexpr Step STEPS[] = {
    { 1, StepKind::CreateTables },
    { 2, StepKind::AddColumn, "users", "worker_id" },
    { 3, StepKind::AddColumn, "stores", "default_hourly_wage" },
    { 4, StepKind::AddColumn, "stores", "has_five_or_more" },
    { 5, StepKind::AddColumn, "contracts", "pay_type" },
    { 6, StepKind::AddColumn, "contracts", "pay_day_type" },
    { 7, StepKind::AddColumn, "contracts", "pay_day_value" },
    { 8, StepKind::AddColumn, "contracts", "weekly_holiday_pay_day" },
    { 9, StepKind::AddColumn, "contracts", "employment_type" },
    { 10, StepKind::AddColumn, "contracts", "tax_method" },
    { 11, StepKind::AddColumn, "contracts", "tax_family_count" },
    { 12, StepKind::AddColumn, "contracts", "tax_child_count" },
    { 13, StepKind::AddColumn, "contracts", "tax_withholding_rate" },
    { 14, StepKind::AddColumn, "contracts", "break_type" },
    { 15, StepKind::AddColumn, "contracts", "schedule_source" },
    { 16, StepKind::AddColumn, "contracts", "shift_template_id" },
    { 17, StepKind::AddColumn, "contract_signatures", "document_received_at" },
    { 18, StepKind::AddColumn, "contract_signatures", "confirmation_json" },
    { 19, StepKind::AddColumn, "signature_requests", "pdf_downloaded_at" },
    { 20, StepKind::AddColumn, "signature_requests", "signer_role" },
    { 21, StepKind::AddColumn, "signature_requests", "document_snapshot_json" },
    { 22, StepKind::AddColumn, "contract_revisions", "change_details_json" },
    { 23, StepKind::AddColumn, "contract_revisions", "effective_date" },
    { 24, StepKind::AddColumn, "contract_revisions", "signature_token" },
    { 25, StepKind::AddColumn, "contract_revisions", "signature_expires_at" },
    { 26, StepKind::AddColumn, "contract_revisions", "signature_signer_name" },
    { 27, StepKind::AddColumn, "contract_revisions", "signature_data_url" },
    { 28, StepKind::AddColumn, "contract_revisions", "signed_at" },
    { 29, StepKind::AddColumn, "contract_revisions", "signature_user_agent" },
    { 30, StepKind::AddColumn, "contract_revisions", "signature_remote_addr" },
    { 31, StepKind::AddColumn, "contract_revisions", "signature_content_hash" },
    { 32, StepKind::AddColumn, "attendance_logs", "reason_type" },
    { 33, StepKind::AddColumn, "payroll_statements", "calculation_mode" },
    { 34, StepKind::AddColumn, "retirement_requests", "document_type" },
    { 35, StepKind::AddColumn, "retirement_requests", "worker_statement" },
    { 36, StepKind::AddColumn, "retirement_requests", "handover_notes" },
    { 37, StepKind::AddColumn, "retirement_requests", "worker_signed_at" },
    { 38, StepKind::AddColumn, "retirement_requests", "worker_signer_name" },
    { 39, StepKind::AddColumn, "retirement_requests", "worker_signature_data_url" },
    { 40, StepKind::AddColumn, "retirement_requests", "worker_signature_user_agent" },
    { 41, StepKind::AddColumn, "retirement_requests", "worker_signature_remote_addr" },
    { 42, StepKind::AddColumn, "retirement_requests", "worker_content_hash" },
    { 43, StepKind::AddColumn, "retirement_requests", "owner_decision_note" },
    { 44, StepKind::AddColumn, "payslips", "issued_at" },
    { 45, StepKind::AddColumn, "payslips", "issued_worker_id" },
    { 46, StepKind::AddColumn, "payslips", "issued_statement_json" },
    { 47, StepKind::AddColumn, "workers", "birth_date" },
    { 48, StepKind::AddColumn, "workers", "career_note" },
    { 49, StepKind::AddColumn, "attendance_qr_sessions", "issued_by" },
    { 50, StepKind::BackfillRevisionEffectiveDates },
    { 51, StepKind::CreateIndexes },
};

// Gives a statement that does nothing when the table exists, even if that table has fewer columns
// than listed here; filling those in is left to the AddColumn steps. Names and definitions go into
// the text unquoted and unescaped, so they must stay constants of the program.
std::string create_table_sql(const Table& table)
{
    std::string sql = std::string("CREATE TABLE IF NOT EXISTS ") + table.name + " (";
    bool first = true;
    // Puts the comma in front of each item but the first, so columns and constraints form one list
    // and no comma is left over when a table has no constraints. For installation_values the items
    // become `key TEXT PRIMARY KEY` and then `, value TEXT NOT NULL`, each on a line of its own.
    auto item = [&](const std::string& text) {
        sql += first ? "\n    " : ",\n    ";
        sql += text;
        first = false;
    };
    for (const Column& column : table.columns)
        item(std::string(column.name) + " " + column.definition);
    // Has to follow the columns: SQLite accepts table constraints only after the last column
    // definition.
    for (const char* constraint : table.constraints)
        item(constraint);
    sql += "\n)";
    return sql;
}

// The definition a freshly created table gives the column, so an added column matches it.
const char* column_definition(const char* table_name, const char* column_name)
{
    for (const Table& table : tables()) {
        // Made into a std::string so that the texts are compared; two plain character pointers
        // would be compared by address, and equal names could then count as different.
        if (std::string(table.name) != table_name)
            continue;
        for (const Column& column : table.columns) {
            if (std::string(column.name) == column_name)
                return column.definition;
        }
    }
    // Reached when a step names a table or column that tables() does not list, for example after a
    // rename in only one of the two places. That is a mistake in the program and not in the data,
    // hence a logic_error.
    throw std::logic_error(std::string("schema has no column ") + table_name + "." + column_name);
}

// Counts every entry of the file's schema, including the indexes SQLite makes by itself for keys
// and UNIQUE. Creating users alone adds three: the table, the index of its text primary key and
// the one for username. The figure therefore serves to tell "changed" from "unchanged", not to
// count tables.
int64_t schema_object_count(Database& db)
{
    // The alias gives the result column a fixed name, which is the key under which row_int looks
    // it up.
    return row_int(db.query_one("SELECT COUNT(*) AS objects FROM sqlite_master"), "objects");
}

// Runs one step; gives whether it changed the file.
bool apply_step(Database& db, const Step& step)
{
    switch (step.kind) {
    case StepKind::CreateTables: {
        // CREATE ... IF NOT EXISTS does not say whether it created anything, so the count before
        // and after has to tell. This works because the step only ever adds objects; if it also
        // dropped one, a removal and a creation could cancel out and pass for no change.
        int64_t before = schema_object_count(db);
        for (const Table& table : tables())
            db.exec_script(create_table_sql(table));
        // After the loop, because the index can only be created once the outbox table exists.
        db.exec_script(PENDING_NOTIFICATION_INDEX);
        return schema_object_count(db) != before;
    }
    case StepKind::AddColumn:
        // The definition is looked up before ensure_column runs, whether or not the file has the
        // column already. A step with a wrong name thus fails on a new file as well, and not just
        // when an old one is migrated.
        return ensure_column(db, step.table, step.column, column_definition(step.table, step.column));
    case StepKind::BackfillRevisionEffectiveDates:
        // SQLite's substr counts from 1, so this takes the first ten characters: of a time written
        // YYYY-MM-DDThh:mm:ss that is YYYY-MM-DD. Revisions that have a date keep it. The column
        // itself comes with step 23, so this step must run after that one. The number of updated
        // rows tells whether the file changed; once the dates are filled in, a further run finds
        // none.
        return db.exec("UPDATE contract_revisions SET effective_date = substr(created_at, 1, 10) "
                       "WHERE effective_date IS NULL OR effective_date = ''")
            > 0;
    case StepKind::CreateIndexes: {
        // The same comparison as for the tables: the step only adds indexes, so a different count
        // means that at least one was missing. On a file that has them all, the statements run
        // without effect and the result is false.
        int64_t before = schema_object_count(db);
        for (const char* sql : OTHER_INDEXES)
            db.exec_script(sql);
        return schema_object_count(db) != before;
    }
    }
    // Each case above returns, so only a value outside the listed kinds gets here. Throwing makes
    // a kind without a case fail loudly instead of being reported as a step that changed nothing.
    throw std::logic_error("unknown schema step");
}

// Runs, in order, the steps that `take` accepts; gives the numbers of those that changed the file.
template<typename Take>
std::vector<int> apply_where(Database& db, Take take)
{
    // Holds only the steps that found something to do, so an empty list can also mean that all
    // accepted steps ran on a file that was already complete. When a step throws, the list is
    // lost. Nothing here commits: the changes belong to the caller's transaction, and if that is
    // not committed, the steps that succeeded are undone too, since SQLite rolls back schema
    // changes like any others.
    std::vector<int> changed;
    // The order is that of STEPS whatever `take` accepts, so a caller can leave steps out but
    // cannot reorder them within one call. Calls that run the steps in portions have to keep the
    // order themselves.
    for (const Step& step : STEPS) {
        // `take` is asked first, and a refusal ends the condition there, so a step that was not
        // chosen does not touch the file.
        if (take(step) && apply_step(db, step))
            changed.push_back(step.number);
    }
    return changed;
}

bool is_older_release_column(const Step& step)
{
    // Both tests are needed. The kind keeps out the backfill and the indexes, whose numbers are
    // higher as well; the number keeps out users.worker_id, which add_users_worker_id_column
    // brings on its own so that the owner account can be seeded in between.
    return step.kind == StepKind::AddColumn && step.number > USERS_WORKER_ID_STEP;
}

}

// Both ends count: 3 to 49 runs the column steps after users.worker_id, and 50 to 50 the backfill
// alone. A range without steps, such as one whose first is greater than its last, does nothing and
// gives an empty list. Earlier steps are not run or checked on the way: asking for 50 on a file
// that lacks contract_revisions.effective_date fails in the UPDATE.
std::vector<int> apply_schema_steps(Database& db, int first, int last)
{
    return apply_where(db, [&](const Step& step) { return step.number >= first && step.number <= last; });
}

// Describes the steps without needing a database, one entry for each in running order. The numbers
// are those that apply_schema_steps takes and returns, so a caller can look up the text for what a
// run has changed.
std::vector<SchemaStep> schema_steps()
{
    std::vector<SchemaStep> steps;
    for (const Step& step : STEPS) {
        // There is no default case, and a kind missing here would silently drop out of the list,
        // whereas apply_step throws for it.
        switch (step.kind) {
        case StepKind::CreateTables:
            steps.push_back({ step.number, "create the missing tables" });
            break;
        case StepKind::AddColumn:
            // The std::string at the front makes each + join text, since two character pointers
            // cannot be added. Step 47 reads "add workers.birth_date".
            steps.push_back({ step.number, std::string("add ") + step.table + "." + step.column });
            break;
        case StepKind::BackfillRevisionEffectiveDates:
            steps.push_back({ step.number, "date the revisions without an effective date" });
            break;
        case StepKind::CreateIndexes:
            steps.push_back({ step.number, "create the missing indexes" });
            break;
        }
    }
    return steps;
}

// Makes a new file complete in tables but not in indexes, of which it creates only the outbox's.
// On an existing file it adds the tables that are missing and changes no columns. The demo reset
// depends on this to have a sessions table even when the baseline came without one. It may run on
// any file as often as wanted.
void create_schema(Database& db)
{
    apply_where(db, [](const Step& step) { return step.kind == StepKind::CreateTables; });
}

void add_users_worker_id_column(Database& db)
{
    // The same number at both ends selects exactly one step. The users table must exist by then,
    // so create_schema comes first.
    apply_schema_steps(db, USERS_WORKER_ID_STEP, USERS_WORKER_ID_STEP);
}

// Runs after create_schema, since a column can only be added to a table that exists. On a file
// whose tables were just created it adds nothing: tables() already lists all these columns, and
// ensure_column passes over those it finds.
void add_older_release_columns(Database& db)
{
    apply_where(db, is_older_release_column);
}

// Needs contract_revisions.effective_date, so on an older file add_older_release_columns has to
// run first. The added column starts as '', which is what the UPDATE looks for: revisions from
// before that column thus get the date on which they were created.
void backfill_revision_effective_dates(Database& db)
{
    apply_where(db, [](const Step& step) { return step.kind == StepKind::BackfillRevisionEffectiveDates; });
}

// Comes after the added columns, because indexes such as the one on
// contract_revisions.signature_token cannot be created without them. The result of the steps is
// dropped here, as in the other functions for a single kind; apply_schema_steps gives it to
// callers that want to know what changed.
void create_indexes(Database& db)
{
    apply_where(db, [](const Step& step) { return step.kind == StepKind::CreateIndexes; });
}

// Found by subtraction: the columns in tables() less those that have an AddColumn step. For
// workers these are 13 less birth_date and career_note, so 11; for users 9 less worker_id, so 8. A
// column put into tables() without its step would therefore be taken for one that all older files
// have. Tables are listed whether or not an older file has them, as CreateTables keeps no record
// of when a table was introduced.
std::vector<std::pair<std::string, std::vector<std::string>>> columns_every_release_has()
{
    std::vector<std::pair<std::string, std::vector<std::string>>> result;
    for (const Table& table : tables()) {
        std::vector<std::string> columns;
        for (const Column& column : table.columns) {
            // Starts anew for each column and is set by a single matching step. The search runs
            // through all steps for each column, which is cheap for lists of this size.
            bool added_later = false;
            for (const Step& step : STEPS) {
                // The kind is tested first because the other steps have null names, which must not
                // reach std::string. Table and column both have to match, since names repeat
                // across tables: signed_at was added later to contract_revisions, but
                // signature_requests has no step for its own signed_at and keeps it in the result.
                if (step.kind == StepKind::AddColumn && std::string(step.table) == table.name
                    && std::string(step.column) == column.name)
                    added_later = true;
            }
            if (!added_later)
                columns.push_back(column.name);
        }
        // Tables and their columns come out in the order of tables(). The column list is moved,
        // not copied, as it is built afresh for the next table.
        result.emplace_back(table.name, std::move(columns));
    }
    return result;
}

}
