// Rounding of money and hours: to the nearest value, ties to the even one, decided on the
// exact binary value of the double (2.675 is really 2.67499..., so it rounds to 2.67).
#pragma once

#include <cstdint>

namespace tolva {

int64_t round_won(double value);
double round_2(double value);

}
