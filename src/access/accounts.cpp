// Login accounts; see accounts.h.
#include "access/accounts.h"

#include "access/passwords.h"
#include "common/clock.h"
#include "common/crypto.h"
#include "common/errors.h"
#include "common/settings.h"
#include "common/log.h"
#include "common/text.h"
#include "store/memory_states.h"
#include "store/schema.h"

#include <mutex>
#include <unordered_map>

namespace tolva {

// Copies named fields instead of the whole row, which keeps password_salt and password_hash out of
// the result. A new column stays hidden until it is added here. The worker id goes out as
// workerId, so the result can't stand in for a users row in the access checks below.
Json public_user(const Json& row)
{
    if (row.is_null())
        return nullptr;
    Json user = Json::object();
    user["id"] = store::row_text(row, "id");
    user["username"] = store::row_text(row, "username");
    user["display_name"] = store::row_text(row, "display_name");
    user["role"] = store::row_text(row, "role");
    user["workerId"] = store::row_text(row, "worker_id");
    return user;
}

// Keeps a worker's account in step with the worker's name and phone and returns its id. The
// username is the phone's digits. The account already bound to the worker is updated first, else
// an account holding that username is taken over, else one is inserted. Nothing is committed here;
// that is left to the caller.
std::optional<std::string> sync_worker_user(store::Database& db, const std::string& worker_id, const std::string& name,
    const std::string& phone, bool, const PasswordHash* initial)
{
    std::string digits = digits_only(phone);
    // With fewer than four digits no account is made or changed, and the caller gets no id.
    if (digits.size() < 4)
        return std::nullopt;
    Json bound = db.query_one("SELECT * FROM users WHERE worker_id = ? LIMIT 1", { worker_id });
    Json named = db.query_one("SELECT * FROM users WHERE username = ?", { digits });
    // A username bound to another worker is refused before anything is written. One with no
    // worker, or with this worker, passes.
    if (!named.is_null()) {
        std::string owner_worker = store::row_text(named, "worker_id");
        if (!owner_worker.empty() && owner_worker != worker_id)
            throw ValidationError("같은 전화번호로 등록된 다른 근로자 계정이 있습니다.");
    }
    std::string display_name = name.empty() ? digits : name;
    // Hashing is slow, so it is put off until a branch really needs a password. A hash the caller
    // prepared is used in place of a new one.
    auto fresh_hash = [&] { return initial ? *initial : hash_password(worker_initial_password(phone)); };

    if (!bound.is_null()) {
        std::string id = store::row_text(bound, "id");
        // A changed number changes the username and resets the password to the first one for the
        // new number. Only digits count: going from 010-1111-2222 to 01011112222 changes neither.
        if (store::row_text(bound, "username") != digits) {
            PasswordHash password = fresh_hash();
            db.exec("UPDATE users SET username = ?, display_name = ?, role = 'worker', password_salt = ?, "
                    "password_hash = ?, password_changed = 0 WHERE id = ?",
                { digits, display_name, password.salt, password.hash, id });
        } else {
            // The number is the same, so the password and its password_changed flag stay as the
            // worker left them.
            db.exec("UPDATE users SET display_name = ?, role = 'worker' WHERE id = ?", { display_name, id });
        }
        return id;
    }
    // The worker has no account, but the username exists without a worker: that account is bound
    // to this worker and starts again on a first password.
    if (!named.is_null()) {
        std::string id = store::row_text(named, "id");
        PasswordHash password = fresh_hash();
        db.exec("UPDATE users SET worker_id = ?, display_name = ?, role = 'worker', password_salt = ?, "
                "password_hash = ?, password_changed = 0 WHERE id = ?",
            { worker_id, display_name, password.salt, password.hash, id });
        return id;
    }
    std::string id = make_id("user");
    PasswordHash password = fresh_hash();
    db.exec("INSERT INTO users (id, username, display_name, role, worker_id, password_salt, password_hash, "
            "password_changed, created_at) VALUES (?, ?, ?, 'worker', ?, ?, ?, 0, ?)",
        { id, digits, display_name, worker_id, password.salt, password.hash, now() });
    return id;
}

namespace {

// A worker account whose worker is gone or retired cannot log in.
Json if_active(store::Database& db, const Json& account)
{
    std::string worker_id = store::row_text(account, "worker_id");
    if (store::row_text(account, "role") == ROLE_WORKER && !worker_id.empty()) {
        // One query covers both cases, since a deleted worker and a retired one alike give no row.
        // Accounts of other roles, or without a worker id, skip this check.
        Json active = db.scalar("SELECT 1 FROM workers WHERE id = ? AND is_retired = 0", { worker_id });
        if (active.is_null())
            return nullptr;
    }
    return account;
}

}

namespace {

// The one active worker whose phone digits (or, for an identifier without digits, whose name)
// the identifier gives; null when none. Refuses an ambiguous identifier.
Json login_candidate_worker(store::Database& db, const std::string& identifier, const std::string& digits)
{
    // Phones and names are compared here and not in SQL because the stored values must first go
    // through digits_only and trim.
    Json workers = db.query("SELECT * FROM workers WHERE is_retired = 0 ORDER BY created_at ASC");
    std::vector<Json> candidates;
    for (auto& worker : workers) {
        // Any digit in the identifier switches the search to phones, and names are then not looked
        // at. All digits must agree: 010-1234-5678 finds a stored 01012345678, but 5678 alone
        // doesn't.
        if (!digits.empty()) {
            if (digits_only(store::row_text(worker, "phone")) == digits)
                candidates.push_back(worker);
        } else if (trim(store::row_text(worker, "name")) == identifier) {
            candidates.push_back(worker);
        }
    }
    if (candidates.size() > 1)
        throw ValidationError("같은 이름의 근무자가 있습니다. 계정명에 전화번호 숫자 전체를 입력하세요.");
    if (candidates.empty())
        return nullptr;
    return candidates.front();
}

}

// Uses the same worker search as resolve_login_user, so the password belongs to the worker whose
// account that call would create. Gives an empty string when no worker fits, and throws when
// several do.
std::string initial_password_for_new_account(store::Database& db, const std::string& raw_identifier)
{
    std::string identifier = trim(raw_identifier);
    Json worker = login_candidate_worker(db, identifier, digits_only(identifier));
    return worker.is_null() ? "" : worker_initial_password(store::row_text(worker, "phone"));
}

// Tells ahead of time whether sync_worker_user will need a first password, so that the caller can
// hash it beforehand. The four digit limit and the username comparison must match the ones there;
// if they drift apart, sync_worker_user does the hashing itself.
bool worker_account_needs_initial_hash(store::Database& db, const std::string& worker_id, const std::string& phone)
{
    std::string digits = digits_only(phone);
    if (digits.size() < 4)
        return false;
    Json bound = db.query_one("SELECT username FROM users WHERE worker_id = ? LIMIT 1", { worker_id });
    return bound.is_null() || store::row_text(bound, "username") != digits;
}

// Finds the account for what was typed, trying the exact username, then its digits, then an active
// worker's phone or name. A worker without an account gets one if may_create is set. A null result
// with would_create set means an account could be made, as opposed to no match.
Json resolve_login_user(store::Database& db, const std::string& raw_identifier, bool may_create, bool* would_create,
    const PasswordHash* initial)
{
    // Cleared first, so that every early return below leaves it false.
    if (would_create)
        *would_create = false;
    std::string identifier = trim(raw_identifier);
    if (identifier.empty())
        return nullptr;
    // The exact match comes before the digits, so a username that mixes letters and digits is
    // found as written and not reduced to its digits.
    Json exact = db.query_one("SELECT * FROM users WHERE username = ?", { identifier });
    if (!exact.is_null())
        return if_active(db, exact);
    std::string digits = digits_only(identifier);
    if (!digits.empty()) {
        Json by_digits = db.query_one("SELECT * FROM users WHERE username = ?", { digits });
        // A match whose worker is retired ends the search with null; it doesn't fall through to
        // the worker lookup.
        if (!by_digits.is_null())
            return if_active(db, by_digits);
    }
    Json worker = login_candidate_worker(db, identifier, digits);
    if (worker.is_null())
        return nullptr;
    std::string worker_id = store::row_text(worker, "id");
    // Reached, for example, when a worker logs in by name. if_active isn't needed, because the
    // candidate search reads unretired workers only.
    Json account = db.query_one("SELECT * FROM users WHERE worker_id = ? LIMIT 1", { worker_id });
    if (!account.is_null())
        return account;
    std::string phone = store::row_text(worker, "phone");
    // Besides telling the user, this check guarantees that sync_worker_user returns an id, which
    // the dereference below relies on.
    if (digits_only(phone).size() < 4)
        throw ValidationError("근무자 연락처가 올바르지 않아 로그인 계정을 만들 수 없습니다. 관리자에게 연락처 확인을 요청하세요.");
    if (!may_create) {
        if (would_create)
            *would_create = true;
        return nullptr;
    }
    auto id = sync_worker_user(db, worker_id, store::row_text(worker, "name"), phone, false, initial);
    return db.query_one("SELECT * FROM users WHERE id = ?", { *id });
}

// Finds the account of a retired worker, which resolve_login_user answers with null. Identifiers
// are tried in the same order: username, digits, then name.
Json retired_worker_account(store::Database& db, const std::string& raw_identifier)
{
    std::string identifier = trim(raw_identifier);
    if (identifier.empty())
        return nullptr;
    const char* retired_by_username = "SELECT users.* FROM users JOIN workers ON workers.id = users.worker_id "
                                      "WHERE users.username = ? AND users.role = 'worker' AND workers.is_retired = 1";
    Json account = db.query_one(retired_by_username, { identifier });
    if (!account.is_null())
        return account;
    std::string digits = digits_only(identifier);
    // Once there are digits, their result is final even when null, and names are not tried.
    if (!digits.empty())
        return db.query_one(retired_by_username, { digits });
    Json named = db.query("SELECT users.* FROM users JOIN workers ON workers.id = users.worker_id "
                          "WHERE users.role = 'worker' AND workers.is_retired = 1 AND TRIM(workers.name) = ?",
        { identifier });
    // Two retired workers with the same name give null here, where the login search would throw.
    return named.size() == 1 ? named[0] : Json(nullptr);
}

namespace {

// Whether the initial owner password verifies against a stored salt and hash. The answer for a
// pair never changes, and the login page asks on every visit without a token, for every
// account still on its first password; remembering it keeps a 120000-round hash per account
// out of each anonymous request.
bool initial_password_matches(const std::string& salt, const std::string& hash)
{
    static std::mutex lock;
    static std::unordered_map<std::string, bool> known;
    // A new password brings a new salt and hash and so a new key, which means old answers need no
    // removal. The initial password isn't part of the key, so the answers hold as long as that
    // setting stays the same.
    std::string key = salt + ":" + hash;
    {
        // The lock is released before the slow verification, so other lookups don't wait for it.
        // Two threads may work out the same pair at once; both store the same answer.
        std::lock_guard guard(lock);
        if (auto it = known.find(key); it != known.end())
            return it->second;
    }
    bool matches = verify_password(settings().initial_owner_password, salt, hash);
    std::lock_guard guard(lock);
    // Bounds the memory: at 100001 entries the map is emptied and starts again with this one. The
    // cost is verifying those pairs once more.
    if (known.size() > 100000)
        known.clear();
    known[key] = matches;
    return matches;
}

}

// The flag alone doesn't decide, since worker accounts on their own first password also carry 0.
// It is tested first because it is cheap and spares changed accounts the hash.
bool is_default_password_user(const Json& row)
{
    if (row.is_null() || store::row_int(row, "password_changed") != 0)
        return false;
    return initial_password_matches(store::row_text(row, "password_salt"), store::row_text(row, "password_hash"));
}

// An owner may enter any store that exists, a worker only one they are assigned to, and everyone
// else none. user must be a users row, with worker_id.
bool user_can_access_store(store::Database& db, const Json& user, const std::string& store_id)
{
    if (user.is_null() || store_id.empty())
        return false;
    std::string role = store::row_text(user, "role");
    if (role == ROLE_OWNER)
        return !db.scalar("SELECT 1 FROM stores WHERE id = ?", { store_id }).is_null();
    std::string worker_id = store::row_text(user, "worker_id");
    if (role == ROLE_WORKER && !worker_id.empty())
        return !db.scalar("SELECT 1 FROM worker_store_assignments WHERE worker_id = ? AND store_id = ?",
                      { worker_id, store_id })
                    .is_null();
    return false;
}

// The list form of user_can_access_store; the role rules in both must change together, or a listed
// store could be refused on entry.
Json user_accessible_stores(store::Database& db, const Json& user)
{
    if (user.is_null())
        return Json::array();
    std::string role = store::row_text(user, "role");
    if (role == ROLE_OWNER)
        return db.query("SELECT * FROM stores ORDER BY created_at DESC");
    std::string worker_id = store::row_text(user, "worker_id");
    if (role == ROLE_WORKER && !worker_id.empty())
        return db.query("SELECT s.* FROM stores s JOIN worker_store_assignments a ON a.store_id = s.id "
                        "WHERE a.worker_id = ? ORDER BY s.created_at DESC",
            { worker_id });
    return Json::array();
}

// Does nothing once the username exists, so running it again leaves a changed owner password
// alone. The new account starts with password_changed 0, which lets is_default_password_user
// recognise it.
void seed_owner_account(store::Database& db)
{
    if (!db.scalar("SELECT 1 FROM users WHERE username = ?", { OWNER_USERNAME }).is_null())
        return;
    PasswordHash password = hash_password(settings().initial_owner_password);
    db.exec("INSERT INTO users (id, username, display_name, role, worker_id, password_salt, password_hash, "
            "password_changed, created_at) VALUES (?, ?, ?, 'owner', '', ?, ?, 0, ?)",
        { make_id("user"), OWNER_USERNAME, OWNER_USERNAME, password.salt, password.hash, now() });
}

void load_worker_password_suffix(store::Database& db)
{
    // The setting gives the suffix: nothing is drawn, and accounts keep what it made.
    if (!settings().worker_password_suffix.empty())
        return;
    // A suffix stored earlier is put back in use unchanged, because the first passwords already
    // handed out were made with it.
    Json stored = db.scalar("SELECT value FROM installation_values WHERE key = 'worker_password_suffix'");
    if (stored.is_string() && !stored.get<std::string>().empty()) {
        use_installation_worker_password_suffix(stored.get<std::string>());
        return;
    }
    std::string suffix = draw_worker_password_suffix();
    db.exec("INSERT OR REPLACE INTO installation_values (key, value) VALUES ('worker_password_suffix', ?)", { suffix });
    // The new suffix must be in use before the loop, which derives each first password anew and
    // stores its hash.
    use_installation_worker_password_suffix(suffix);
    // Accounts whose password was changed are left out, so no password a worker chose is
    // overwritten.
    Json unchanged = db.query("SELECT u.id, w.phone FROM users u JOIN workers w ON w.id = u.worker_id "
                              "WHERE u.role = 'worker' AND u.password_changed = 0");
    for (const Json& account : unchanged) {
        std::string first = worker_initial_password(store::row_text(account, "phone"));
        if (first.empty())
            continue;
        PasswordHash password = hash_password(first);
        db.exec("UPDATE users SET password_salt = ?, password_hash = ? WHERE id = ?",
            { password.salt, password.hash, account["id"] });
    }
    if (!unchanged.empty())
        LOGGER().info("Worker first passwords given this installation's own suffix ({} accounts)", unchanged.size());
}

// Gives the username and, while it still works, the first password. It is derived from the phone
// stored now, so if that was edited without the account following, verification fails and
// first_password stays unset. No account, or no worker row, gives no result.
std::optional<FirstLogin> worker_first_login(store::Database& db, const std::string& worker_id)
{
    Json account = db.query_one("SELECT u.*, w.phone FROM users u JOIN workers w ON w.id = u.worker_id "
                                "WHERE u.worker_id = ? LIMIT 1",
        { worker_id });
    if (account.is_null())
        return std::nullopt;
    FirstLogin login;
    login.username = store::row_text(account, "username");
    login.password_changed = store::row_int(account, "password_changed") != 0;
    if (!login.password_changed) {
        // Shown only when it is what the account really has: the hash decides, not the flag.
        std::string first = worker_initial_password(store::row_text(account, "phone"));
        if (!first.empty()
            && verify_password(first, store::row_text(account, "password_salt"), store::row_text(account, "password_hash")))
            login.first_password = first;
    }
    return login;
}

namespace {

// A restore or a demo reset brings the suffix of the data it puts in place.
void load_suffix_of_replaced_data()
{
    store::Database db(store::Access::Write);
    // The schema comes first because the loader reads installation_values, and the data just put
    // in place may come from a database without it.
    store::create_schema(db);
    load_worker_password_suffix(db);
    // The loader doesn't commit, so a newly drawn suffix and the hashes made with it are saved
    // together here.
    db.commit();
}

// The registration happens while the program's static objects are set up; the comma expression
// gives the constant a value, and the call is what matters.
const bool g_suffix_reloaded = (store::register_restore_clear(load_suffix_of_replaced_data, true), true);

}

// The query narrows the accounts by flag, the hash check decides, and the search ends at the first
// hit.
bool any_default_password_account(store::Database& db)
{
    for (auto& row : db.query("SELECT * FROM users WHERE password_changed = 0")) {
        if (is_default_password_user(row))
            return true;
    }
    return false;
}

// Writes only if the stored hash is still the one the caller checked. If two changes both checked
// hash A, the first replaces it, the second matches no row and gets false, so it can't overwrite
// the newer password.
bool replace_password(store::Database& db, const std::string& user_id, const std::string& checked_hash,
    const PasswordHash& password)
{
    return db.exec("UPDATE users SET password_salt = ?, password_hash = ?, password_changed = 1 "
                   "WHERE id = ? AND password_hash = ?",
               { password.salt, password.hash, user_id, checked_hash })
        > 0;
}

}
