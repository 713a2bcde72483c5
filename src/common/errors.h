// The one failure that carries a message for the user. The API frame answers it 400 with the
// Korean message; every other exception is an unexpected failure and becomes 500.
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

}
