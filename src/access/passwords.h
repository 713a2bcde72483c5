// Password hashing for every account: PBKDF2-HMAC-SHA-256, 120000 rounds, a 16-byte random
// salt kept as 32 hex characters (the salt's text, not its bytes, is what PBKDF2 gets).
#pragma once

#include <string>
#include <utility>

namespace tolva {

struct PasswordHash {
    std::string salt; // 32 lowercase hex characters
    std::string hash; // 64 lowercase hex characters
};

// Hashes with the given salt, or with a new random one when `salt` is empty.
PasswordHash hash_password(const std::string& password, const std::string& salt = "");
bool verify_password(const std::string& password, const std::string& salt, const std::string& hash);

// Every decimal digit of the text, in order.
std::string digits_only(const std::string& text);

// A worker's first password: the last four phone digits and the suffix in force;
// '' when the phone has fewer than four digits.
std::string worker_initial_password(const std::string& phone);

// The suffix of first passwords: TOLVA_WORKER_PASSWORD_SUFFIX when set, else the one this
// installation drew (kept with its data, made known here when the database is opened).
std::string worker_password_suffix();
void use_installation_worker_password_suffix(const std::string& suffix);

// A new suffix of the settled form: one letter and one symbol, from secure random bytes.
std::string draw_worker_password_suffix();

}
