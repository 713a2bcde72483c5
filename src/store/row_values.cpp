// Readings of row values; see row_values.h.
#include "store/row_values.h"

#include <string>

namespace tolva::store {

int64_t row_int(const Json& row, const char* key, int64_t fallback)
{
    if (!row.is_object())
        return fallback;
    auto it = row.find(key);
    if (it == row.end() || it->is_null())
        return fallback;
    if (it->is_number_float())
        return static_cast<int64_t>(it->get<double>());
    if (it->is_number())
        return it->get<int64_t>();
    if (it->is_boolean())
        return it->get<bool>() ? 1 : 0;
    if (it->is_string()) {
        try {
            return std::stoll(it->get<std::string>());
        } catch (...) {
            return fallback;
        }
    }
    return fallback;
}

double row_real(const Json& row, const char* key, double fallback)
{
    if (!row.is_object())
        return fallback;
    auto it = row.find(key);
    if (it == row.end() || it->is_null())
        return fallback;
    if (it->is_number())
        return it->get<double>();
    if (it->is_string()) {
        try {
            return std::stod(it->get<std::string>());
        } catch (...) {
            return fallback;
        }
    }
    return fallback;
}

std::string row_text(const Json& row, const char* key, const std::string& fallback)
{
    if (!row.is_object())
        return fallback;
    auto it = row.find(key);
    if (it == row.end() || it->is_null())
        return fallback;
    if (it->is_string())
        return it->get<std::string>();
    return it->dump();
}

}
