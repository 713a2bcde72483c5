// Password hashing; see passwords.h.
#include "access/passwords.h"

#include "common/crypto.h"
#include "common/settings.h"

#include <mutex>
#include <stdexcept>

namespace tolva {

// Given a stored salt it repeats the same hash, which verify_password relies on. The rounds and
// the length are not kept with the hash, so changing either makes every stored password fail.
PasswordHash hash_password(const std::string& password, const std::string& salt)
{
    PasswordHash result;
    result.salt = salt.empty() ? random_hex(16) : salt;
    result.hash = pbkdf2_sha256_hex(password, result.salt, 120000, 32);
    return result;
}

bool verify_password(const std::string& password, const std::string& salt, const std::string& hash)
{
    // Each check costs the full 120000 rounds. With an empty salt a random one would be drawn, and
    // the result would not match the stored hash.
    return constant_time_equals(hash_password(password, salt).hash, hash);
}

std::string digits_only(const std::string& text)
{
    std::string digits;
    for (char c : text) {
        if (c >= '0' && c <= '9')
            digits += c;
    }
    return digits;
}

std::string worker_initial_password(const std::string& phone)
{
    std::string digits = digits_only(phone);
    // Returns before the suffix is asked for, so a short phone gives '' even while no suffix is
    // loaded.
    if (digits.size() < 4)
        return "";
    // For example, 010-1234-5678 gives 5678 followed by the suffix.
    return digits.substr(digits.size() - 4) + worker_password_suffix();
}

namespace {

std::mutex g_suffix_lock;
std::string g_installation_suffix;

}

std::string worker_password_suffix()
{
    // The setting wins over the installation's own suffix and is answered without the lock, so the
    // check for an unloaded suffix below does not apply to it.
    if (!settings().worker_password_suffix.empty())
        return settings().worker_password_suffix;
    std::lock_guard lock(g_suffix_lock);
    // Opening the database makes it known before any account is made or checked.
    if (g_installation_suffix.empty())
        throw std::logic_error("the installation's worker password suffix is not loaded");
    return g_installation_suffix;
}

void use_installation_worker_password_suffix(const std::string& suffix)
{
    std::lock_guard lock(g_suffix_lock);
    g_installation_suffix = suffix;
}

std::string draw_worker_password_suffix()
{
    // Letters that cannot be mistaken for digits or each other on a printed card.
    static const std::string LETTERS = "abcdefghjkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ";
    static const std::string SYMBOLS = "!@#$%&*?+=";
    // Four random bytes make eight hex digits, a value that fits an unsigned long even where that
    // has 32 bits; the remainder turns it into an index below count.
    auto draw = [](size_t count) { return std::stoul(random_hex(4), nullptr, 16) % count; };
    return std::string(1, LETTERS[draw(LETTERS.size())]) + SYMBOLS[draw(SYMBOLS.size())];
}

}
