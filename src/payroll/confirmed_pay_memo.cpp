// Confirmed pay kept between reports; see confirmed_pay_memo.h.
#include "payroll/confirmed_pay_memo.h"

#include <sqlite3.h>

#include <cstring>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace tolva::payroll {

namespace {

// About 300 bytes a key: a 3,000-contract store's year is under 1 MiB.
constexpr size_t MEMO_KEYS = 20000;

// `bits` must lie between 1 and 63, since a shift by 64 is undefined; the calls here pass 31 and
// 17.
uint64_t rotate(uint64_t value, int bits) { return (value << bits) | (value >> (64 - bits)); }

// The finaliser of splitmix64: every input bit reaches every output bit.
uint64_t mixed(uint64_t value)
{
    value ^= value >> 30;
    value *= 0xbf58476d1ce4e5b9ULL;
    value ^= value >> 27;
    value *= 0x94d049bb133111ebULL;
    value ^= value >> 31;
    return value;
}

// Two lanes over the same bytes, each with its own constants.
struct RowHash {
    uint64_t a;
    uint64_t b;

    explicit RowHash(uint64_t seed)
        : a(seed ^ 0x243f6a8885a308d3ULL)
        , b(seed ^ 0x13198a2e03707344ULL)
    {
    }

    void word(uint64_t w)
    {
        // The multiplication pushes differences towards the high bits, and the rotation brings
        // them down where the next word's multiplication can spread them again. Each step builds
        // on the last state, so the same words in another order give another hash.
        a = rotate((a ^ w) * 0x9e3779b97f4a7c15ULL, 31);
        b = (b + w) * 0xff51afd7ed558ccdULL;
        b ^= b >> 29;
    }

    void bytes(const unsigned char* data, size_t size)
    {
        // The length goes in first because the tail is padded with zeros: "ab" and "ab" followed
        // by a zero byte fill the same word, and only the sizes 2 and 3 tell them apart.
        word(size);
        size_t i = 0;
        for (; i + 8 <= size; i += 8) {
            uint64_t w;
            // memcpy reads eight bytes at any alignment. The result follows the machine's byte
            // order, which is enough for digests compared within one process.
            std::memcpy(&w, data + i, 8);
            word(w);
        }
        // Eleven bytes give one full word and a tail of three. With size 0 neither the loop nor
        // the tail runs, so a null pointer for an empty value is not read.
        if (i < size) {
            uint64_t w = 0;
            std::memcpy(&w, data + i, size - i);
            word(w);
        }
    }
};

// Adds every row of `sql` to the digest of the contract its `key_column` names. `table` seeds
// the row hashes, so equal rows of two tables differ.
void add_rows(store::Database& db, uint64_t table, const std::string& sql, const store::Params& params,
    const char* key_column, std::unordered_map<std::string, RowsDigest>& digests)
{
    // The column's index is looked up on the first row and reused after that. A wrong name
    // therefore throws only once a row arrives; a query without rows passes silently.
    int key = -1;
    db.each_row(sql, params, [&](sqlite3_stmt* statement) {
        const int columns = sqlite3_column_count(statement);
        if (key < 0) {
            for (int c = 0; c < columns; ++c)
                if (std::strcmp(sqlite3_column_name(statement, c), key_column) == 0)
                    key = c;
            if (key < 0)
                throw std::logic_error(std::string("no column ") + key_column + " in " + sql);
        }
        RowHash hash(table);
        for (int c = 0; c < columns; ++c) {
            const int type = sqlite3_column_type(statement, c);
            // Position and type share one word: an integer in column 3 gives 0x301. NULL adds
            // nothing beyond this word, so it still differs from 0 and from empty text.
            hash.word((static_cast<uint64_t>(c) << 8) | static_cast<uint64_t>(type));
            if (type == SQLITE_INTEGER) {
                hash.word(static_cast<uint64_t>(sqlite3_column_int64(statement, c)));
            } else if (type == SQLITE_FLOAT) {
                double value = sqlite3_column_double(statement, c);
                uint64_t w;
                std::memcpy(&w, &value, 8);
                hash.word(w);
            } else if (type != SQLITE_NULL) {
                const void* data = type == SQLITE_BLOB ? sqlite3_column_blob(statement, c)
                                                       : sqlite3_column_text(statement, c);
                // The value is fetched before its byte count, because fetching text may convert
                // the value and the count must be that of the converted form.
                hash.bytes(static_cast<const unsigned char*>(data), static_cast<size_t>(sqlite3_column_bytes(statement, c)));
            }
        }
        // Read after the hashing loop, as asking for text can convert a value in place and the
        // loop needs the stored type.
        const unsigned char* id = sqlite3_column_text(statement, key);
        auto found = digests.find(id ? reinterpret_cast<const char*>(id) : "");
        if (found == digests.end())
            return true; // a row of a contract that is not the store's
        // Sums make the digest independent of row order, and unsigned overflow simply wraps.
        // Unlike XOR, two equal rows do not cancel out. The second sum also takes in the first
        // lane, rotated so that the lanes do not line up.
        found->second.a += mixed(hash.a);
        found->second.b += mixed(hash.b ^ rotate(hash.a, 17));
        ++found->second.rows;
        return true;
    });
}

std::mutex memo_lock;
struct Kept {
    RowsDigest digest;
    MonthPay pay;
};
// Callers must hold `memo_lock` for as long as they use the returned reference.
std::unordered_map<std::string, Kept>& memo()
{
    static std::unordered_map<std::string, Kept> kept;
    return kept;
}

}

std::unordered_map<std::string, RowsDigest> store_span_digests(store::Database& db, const std::string& store_id,
    const SpanDays& span)
{
    std::unordered_map<std::string, RowsDigest> digests;
    // The entries must exist before the reads below: `add_rows` only adds to identifiers it finds
    // and inserts none.
    for (const Json& contract : db.query("SELECT id FROM contracts WHERE store_id = ?", { store_id }))
        digests[store::row_text(contract, "id")];
    const std::string of_store = "(SELECT id FROM contracts WHERE store_id = ?)";
    // The LEFT JOIN keeps a contract whose store row is absent. `c.*` takes in each contract
    // column, so a change in any of them changes the digest.
    add_rows(db, 1, "SELECT c.*, s.has_five_or_more AS store_five_or_more FROM contracts c "
                    "LEFT JOIN stores s ON s.id = c.store_id WHERE c.store_id = ?",
        { store_id }, "id", digests);
    add_rows(db, 2, "SELECT * FROM contract_revisions WHERE contract_id IN " + of_store, { store_id }, "contract_id",
        digests);
    add_rows(db, 3, "SELECT * FROM work_entries WHERE contract_id IN " + of_store + " AND work_date >= ? AND work_date <= ?",
        { store_id, span.from, span.to }, "contract_id", digests);
    add_rows(db, 4,
        "SELECT * FROM actual_work_entries WHERE contract_id IN " + of_store + " AND work_date >= ? AND work_date <= ?",
        { store_id, span.from, span.to }, "contract_id", digests);
    // Decisions are dated by the start of their week, so the span's week bounds select them rather
    // than its day bounds.
    add_rows(db, 5,
        "SELECT * FROM weekly_holiday_decisions WHERE contract_id IN " + of_store
            + " AND week_start >= ? AND week_start <= ?",
        { store_id, span.first_week, span.last_week }, "contract_id", digests);
    return digests;
}

std::optional<MonthPay> kept_month_pay(const std::string& key, const RowsDigest& digest)
{
    std::lock_guard guard(memo_lock);
    auto found = memo().find(key);
    if (found == memo().end() || !(found->second.digest == digest))
        return std::nullopt;
    // Returns a copy made under the lock, so a later clear or replacement cannot touch what the
    // caller holds.
    return found->second.pay;
}

void keep_month_pay(const std::string& key, const RowsDigest& digest, MonthPay pay)
{
    std::lock_guard guard(memo_lock);
    auto& kept = memo();
    // Only a new key empties a full memo. With 20,000 keys held, repricing a known one replaces
    // its entry, while an unknown one clears the map and is then the only entry.
    if (kept.size() >= MEMO_KEYS && !kept.count(key))
        kept.clear();
    kept[key] = Kept { digest, std::move(pay) };
}

void forget_month_pay()
{
    std::lock_guard guard(memo_lock);
    memo().clear();
}

}
