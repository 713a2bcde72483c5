// Spreadsheet files: a real .xlsx workbook (numbers stay numbers, texts stay texts, one sheet
// per table) and CSV text for the programs that read nothing else. A table is its header row
// and its rows of cells; a cell is a JSON number, a text, or null for an empty cell.
//
// The .xlsx writer is the only file that uses libxlsxwriter.
#pragma once

#include "common/json.h"

#include <filesystem>
#include <string>
#include <vector>

namespace tolva {

struct SheetTable {
    std::string name;                 // the sheet's name; cut and cleaned to what Excel accepts
    std::vector<std::string> headers; // bold, frozen at the top
    std::vector<std::vector<Json>> rows;
    std::vector<double> column_widths; // in characters; missing columns get a default
};

// Writes the workbook to `path` (replacing it). Texts are written as texts, so a name that
// begins with "=" is never a formula. Failures throw std::runtime_error.
void write_xlsx(const std::filesystem::path& path, const std::vector<SheetTable>& sheets);

// CSV of one table: UTF-8 with a byte order mark (so Excel reads the Korean), CRLF lines, fields
// quoted when they hold a comma, a quote or a line break. A text that a spreadsheet would take
// for a formula (it begins with "=", "+", "-", "@", a tab or a carriage return) gets a leading
// apostrophe: workers type some of these texts.
std::string csv_text(const SheetTable& table);

// A sheet name Excel accepts: at most 31 characters, none of []:*?/\ and not empty.
std::string sheet_name(const std::string& wanted);

}
