// The confirmed gross pay of a contract's months, kept in the process between welfare reports.
// A report prices every counting month of its year for every contract, and the store-month
// recalculation builds one after each month it prices: without these figures every
// recalculation priced the whole year again although only its own month had changed.
//
// A figure is kept with a digest of every row it was priced from (the contract row, its
// revisions, its work entries, actual work and weekly holiday decisions over the span, and the
// store's five-or-more flag), and is used only while a digest of the same rows read afresh is
// equal. So a change by any path (a save, a clock-in, a restore, another program writing the
// file) prices the contract again, without any writer having to say so. Reading the rows for
// the digest costs about what SQLite needs to step through them.
#pragma once

#include "payroll/weekly_holiday.h"
#include "store/db.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

namespace tolva::payroll {

// Two independent 64-bit sums of mixed row hashes, and the row count. Sums do not depend on
// the order in which rows arrive; every row read has a key of its own (contract and date).
struct RowsDigest {
    uint64_t a = 0;
    uint64_t b = 0;
    uint64_t rows = 0;
    bool operator==(const RowsDigest&) const = default;
};

// The digest of the rows load_contract_span_rows reads over `span` for every contract of the
// store, by contract identifier (every contract of the store has one).
std::unordered_map<std::string, RowsDigest> store_span_digests(store::Database& db, const std::string& store_id,
    const SpanDays& span);

// Confirmed gross pay by month (YYYY-MM) of one contract.
using MonthPay = std::map<std::string, int64_t>;

// What was kept under `key` with an equal digest, if anything.
std::optional<MonthPay> kept_month_pay(const std::string& key, const RowsDigest& digest);
// Keeps the figures under `key`, replacing what was there. The memo holds a bounded number of
// keys and starts afresh when full.
void keep_month_pay(const std::string& key, const RowsDigest& digest, MonthPay pay);
// Forgets every figure (tests that price the same rows both ways).
void forget_month_pay();

}
