// Half-to-even rounding on the exact double value.
#include "common/rounding.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tolva {

int64_t round_won(double value)
{
    // nearbyint honours the default rounding mode, which is to nearest with ties to even.
    return static_cast<int64_t>(std::nearbyint(value));
}

double round_2(double value)
{
    // glibc's printf rounds the exact binary value half-to-even, which is the rule we want.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    double result = std::strtod(buffer, nullptr);
    return result == 0.0 ? 0.0 : result; // no "-0.0"
}

}
