// The one failure that carries a message for the user. The API frame answers it 400 with the
// Korean message; every other exception is an unexpected failure and becomes 500, among them
// the stored value of the wrong kind below.
#pragma once

#include <stdexcept>
#include <string>

namespace tolva {

struct ValidationError : std::runtime_error {
    explicit ValidationError(const std::string& message)
        : std::runtime_error(message)
    {
    }
};

// A value that the database, or a document this program wrote, holds and that is not of the
// kind its reader wants ("12abc" where a whole number belongs): an internal failure, never a
// guess, logged with the key and answered 500.
struct StoredValueError : std::runtime_error {
    explicit StoredValueError(const std::string& message)
        : std::runtime_error(message)
    {
    }
};

}
