// Readings of row values; see row_values.h.
#include "store/row_values.h"

namespace tolva::store {

int64_t row_int(const Json& row, const char* key, int64_t fallback)
{
    // The fallback stands in only for an empty reading: a stored 0 is a value and is returned as
    // 0, even when the fallback is 5.
    return read_whole_number(row, key, ValueOrigin::Stored).value_or(fallback);
}

double row_real(const Json& row, const char* key, double fallback)
{
    return read_real_number(row, key, ValueOrigin::Stored).value_or(fallback);
}

std::string row_text(const Json& row, const char* key, const std::string& fallback)
{
    return read_text(row, key, ValueOrigin::Stored).value_or(fallback);
}

}
