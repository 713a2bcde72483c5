// Stores; see stores.h.
#include "records/stores.h"

#include "common/amounts.h"
#include "common/clock.h"
#include "common/crypto.h"
#include "common/errors.h"
#include "common/text.h"


namespace tolva {

namespace {

// Turns a request body for a store into column values and reads and writes the stores table with
// them. store_payload does all the checking: it trims the texts named in the key table, settles
// the wage and the flag, and refuses a blank name. insert_store and update_store bind those keys
// as they find them, so they need a payload built by store_payload.
const char* const STORE_TEXT_KEYS[][2] = {
    { "storeName", "store_name" },
    { "businessNo", "business_no" },
    { "ownerName", "owner_name" },
    { "phone", "phone" },
    { "address", "address" },
    { "businessType", "business_type" },
    { "businessItem", "business_item" },
};

constexpr int64_t DEFAULT_HOURLY_WAGE = 10320;

// A missing key, a value read as no number, and 0 all give 10320; another number, say 11000, must
// pass checked_hourly_wage.
int64_t default_hourly_wage_of(const Json& body)
{
    auto it = body.find("defaultHourlyWage");
    if (it == body.end())
        return DEFAULT_HOURLY_WAGE;
    auto wage = json_whole_number(*it, "기본 시급은 숫자로 입력하세요.");
    return !wage || *wage == 0 ? DEFAULT_HOURLY_WAGE : checked_hourly_wage(*wage, "기본 시급");
}

}

Json store_payload(const Json& body)
{
    Json store = Json::object();
    for (auto& [key, column] : STORE_TEXT_KEYS)
        store[column] = trim(json_text(body, key));
    store["default_hourly_wage"] = default_hourly_wage_of(body);
    // The contains test has to come first: body is const, so operator[] cannot add a missing key
    // and reading one is undefined.
    store["has_five_or_more"] = body.contains("hasFiveOrMore") && json_truthy(body["hasFiveOrMore"]) ? 1 : 0;
    store["memo"] = trim(json_text(body, "memo"));
    // Tested after trimming, so a name of spaces alone is refused too.
    if (store["store_name"].get_ref<const std::string&>().empty())
        throw ValidationError("매장명은 필수입니다.");
    return store;
}

Json list_stores(store::Database& db)
{
    return db.query(
        "SELECT s.*, o.signer_name AS owner_signature_signer_name, o.signed_at AS owner_signature_signed_at "
        "FROM stores s LEFT JOIN store_owner_signatures o ON o.store_id = s.id ORDER BY s.created_at DESC");
}

std::string insert_store(store::Database& db, const Json& store)
{
    std::string id = make_id("store");
    // One stamp serves both columns, so a new store has equal created_at and updated_at.
    std::string stamp = now();
    db.exec("INSERT INTO stores (id, store_name, business_no, owner_name, phone, address, business_type, "
            "business_item, default_hourly_wage, has_five_or_more, memo, created_at, updated_at) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        { id, store["store_name"], store["business_no"], store["owner_name"], store["phone"], store["address"],
            store["business_type"], store["business_item"], store["default_hourly_wage"], store["has_five_or_more"],
            store["memo"], stamp, stamp });
    return id;
}

void update_store(store::Database& db, const std::string& id, const Json& store)
{
    // Writes every payload column, changed or not. created_at is left out, so the store keeps its
    // place in list_stores.
    db.exec("UPDATE stores SET store_name = ?, business_no = ?, owner_name = ?, phone = ?, address = ?, "
            "business_type = ?, business_item = ?, default_hourly_wage = ?, has_five_or_more = ?, memo = ?, "
            "updated_at = ? WHERE id = ?",
        { store["store_name"], store["business_no"], store["owner_name"], store["phone"], store["address"],
            store["business_type"], store["business_item"], store["default_hourly_wage"], store["has_five_or_more"],
            store["memo"], now(), id });
}

}
