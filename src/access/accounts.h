// Login accounts: the one owner account and the worker accounts derived from workers' phone
// numbers, how a login identifier names an account, and which stores an account may see.
#pragma once

#include "access/passwords.h"
#include "store/db.h"

#include <optional>
#include <string>

namespace tolva {

inline constexpr const char* OWNER_USERNAME = "사장님";

// An account's role (users.role).
inline constexpr const char* ROLE_OWNER = "owner";
inline constexpr const char* ROLE_WORKER = "worker";

// The account as the API shows it: id, username, display_name, role, workerId; null stays null.
Json public_user(const Json& user_row);

// Makes or updates the worker's account and gives its identifier; nothing when the phone has
// fewer than four digits. Refuses (ValidationError) a phone that is another worker's login.
// `initial`, when given, is the hash of the phone's initial password made beforehand, outside
// the write lock; without it a needed hash is made here.
std::optional<std::string> sync_worker_user(store::Database& db, const std::string& worker_id, const std::string& name,
    const std::string& phone, bool is_retired = false, const PasswordHash* initial = nullptr);

// Whether saving this phone for the worker gives its account a new initial password (a new
// account, or a phone whose digits differ from the account's username): then the caller makes
// the hash before it takes the write lock.
bool worker_account_needs_initial_hash(store::Database& db, const std::string& worker_id, const std::string& phone);

// The account that a login identifier (username, phone digits or a worker's name) names, or
// null. May create a worker's account on its first login. Refuses ambiguous names.
// With `may_create` false nothing is written: where an account would be made, the answer is
// null and `*would_create` (when given) is set.
// `initial` is passed on to sync_worker_user when an account is made.
Json resolve_login_user(store::Database& db, const std::string& identifier, bool may_create = true,
    bool* would_create = nullptr, const PasswordHash* initial = nullptr);

// The account of a retired worker that a login identifier names (its username, its phone
// digits, or the name of exactly one retired worker), or null. Such an account cannot log in;
// the login uses it to tell a retired worker with the right password why.
Json retired_worker_account(store::Database& db, const std::string& identifier);

// The initial password that a first login by name or phone would give the account it makes
// ('' when the identifier names no such worker).
std::string initial_password_for_new_account(store::Database& db, const std::string& identifier);

// True when the row exists, still has its first password and that password is the initial
// owner password.
bool is_default_password_user(const Json& user_row);

// Whether any account still has the initial owner password as its first password.
bool any_default_password_account(store::Database& db);

// Stores a new password for the account, but only over the hash that was checked: false when
// the account's password changed meanwhile (or the account is gone).
bool replace_password(store::Database& db, const std::string& user_id, const std::string& checked_hash,
    const PasswordHash& password);

bool user_can_access_store(store::Database& db, const Json& user, const std::string& store_id);
// Store rows the account may see, newest first.
Json user_accessible_stores(store::Database& db, const Json& user);

// Seeds the owner account "사장님" when no account has that username.
void seed_owner_account(store::Database& db);

// Makes this installation's suffix of first passwords known (worker_password_suffix), drawing
// and keeping one when the data has none yet; nothing when the setting gives the suffix. Older
// releases shared one suffix everywhere (and the setting may have given another): when one is
// drawn, worker accounts still on a first password get the new first password, so that one
// known to every installation stops working.
void load_worker_password_suffix(store::Database& db);

// The first-login facts of a worker for the owner's card: the login name, and the first
// password while the account still has it (empty once changed). Null when the worker has no
// account (a phone of fewer than four digits).
struct FirstLogin {
    std::string username;
    std::string first_password;
    bool password_changed = false;
};
std::optional<FirstLogin> worker_first_login(store::Database& db, const std::string& worker_id);

}
