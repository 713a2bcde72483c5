// Password hashing; see passwords.h.
#include "access/passwords.h"

#include "common/crypto.h"
#include "common/settings.h"

namespace tolva {

PasswordHash hash_password(const std::string& password, const std::string& salt)
{
    PasswordHash result;
    result.salt = salt.empty() ? random_hex(16) : salt;
    result.hash = pbkdf2_sha256_hex(password, result.salt, 120000, 32);
    return result;
}

bool verify_password(const std::string& password, const std::string& salt, const std::string& hash)
{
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
    if (digits.size() < 4)
        return "";
    return digits.substr(digits.size() - 4) + settings().worker_password_suffix;
}

}
