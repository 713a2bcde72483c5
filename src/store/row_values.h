// Readings of the values of a row that a query gave (a JSON object keyed by column name).
#pragma once

#include "common/json.h"

#include <cstdint>
#include <string>

namespace tolva::store {

// A row as a JSON object keyed by column name; an absent row stays null.
inline const Json& row_to_dict(const Json& row) { return row; }

// Whole-number, real-number and text readings of row values (SQLite may hand back either
// form), strict as read_whole_number and its kin in common/json.h: the fallback when the row is
// none or the value null or absent (or, for numbers, blank text); a value of another kind
// ("12abc" for a whole number) is a StoredValueError, never a number guessed from its start.
int64_t row_int(const Json& row, const char* key, int64_t fallback = 0);
double row_real(const Json& row, const char* key, double fallback = 0.0);
std::string row_text(const Json& row, const char* key, const std::string& fallback = "");

}
