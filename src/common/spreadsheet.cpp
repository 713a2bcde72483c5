// Spreadsheet files; see spreadsheet.h.
#include "common/spreadsheet.h"

#include "common/text.h"

#include <xlsxwriter.h>

#include <stdexcept>

namespace tolva {

namespace {

// Turns tables of JSON cells into an .xlsx workbook or CSV text. Both writers share cell_text for
// wording a cell, but write_xlsx keeps numbers as numbers, while csv_text sends headers and cells
// alike through csv_field for escaping. Failures of libxlsxwriter that are checked become
// std::runtime_error.
std::string cell_text(const Json& cell)
{
    if (cell.is_null())
        return "";
    if (cell.is_string())
        return cell.get<std::string>();
    // Integers are tested before the general number case, which also matches them.
    if (cell.is_number_integer())
        return std::to_string(cell.get<int64_t>());
    if (cell.is_number())
        return cell.dump();
    if (cell.is_boolean())
        return cell.get<bool>() ? "예" : "아니오";
    return cell.dump();
}

std::string csv_field(const Json& cell)
{
    std::string text = cell_text(cell);
    // Only texts are guarded, so the number -5 stays -5 while the text "-5" gains an apostrophe.
    // This runs before quoting, so the apostrophe lands inside the quotes: =A1,B1 becomes
    // "'=A1,B1".
    if (cell.is_string() && !text.empty()
        && (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@' || text[0] == '\t' || text[0] == '\r'))
        text.insert(text.begin(), '\'');
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    // Inner quotes are doubled, so a"b,c is written as "a""b,c".
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

void check(lxw_error error, const char* what)
{
    if (error != LXW_NO_ERROR)
        throw std::runtime_error(std::string(what) + ": " + lxw_strerror(error));
}

}

std::string sheet_name(const std::string& wanted)
{
    std::string clean;
    // Each forbidden character becomes one underscore, so "2024/05" gives "2024_05". Bytes of
    // Korean letters in UTF-8 never equal these ASCII characters and pass through.
    for (char c : wanted)
        clean += std::string("[]:*?/\\").find(c) == std::string::npos ? c : '_';
    clean = first_characters(clean, 31);
    return clean.empty() ? "Sheet" : clean;
}

void write_xlsx(const std::filesystem::path& path, const std::vector<SheetTable>& sheets)
{
    lxw_workbook* workbook = workbook_new(path.string().c_str());
    if (!workbook)
        throw std::runtime_error("엑셀 파일을 만들 수 없습니다: " + path.string());
    lxw_format* header = workbook_add_format(workbook);
    format_set_bold(header);
    format_set_bg_color(header, 0xE8EEF4);
    format_set_border(header, LXW_BORDER_THIN);
    format_set_text_wrap(header);
    lxw_format* number = workbook_add_format(workbook);
    format_set_num_format(number, "#,##0.##");
    lxw_format* won = workbook_add_format(workbook);
    format_set_num_format(won, "#,##0");
    for (const SheetTable& sheet : sheets) {
        lxw_worksheet* ws = workbook_add_worksheet(workbook, sheet_name(sheet.name).c_str());
        // libxlsxwriter refuses a sheet name already in use, so two tables whose names become
        // equal after cleaning and cutting end here. Closing the workbook also frees it and its
        // formats.
        if (!ws) {
            workbook_close(workbook);
            throw std::runtime_error("엑셀 시트를 만들 수 없습니다: " + sheet.name);
        }
        for (size_t c = 0; c < sheet.headers.size(); ++c) {
            double width = c < sheet.column_widths.size() ? sheet.column_widths[c] : 12;
            worksheet_set_column(ws, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), width, nullptr);
            worksheet_write_string(ws, 0, static_cast<lxw_col_t>(c), sheet.headers[c].c_str(), header);
        }
        worksheet_freeze_panes(ws, 1, 0);
        for (size_t r = 0; r < sheet.rows.size(); ++r) {
            const auto& row = sheet.rows[r];
            for (size_t c = 0; c < row.size(); ++c) {
                const Json& cell = row[c];
                // Row 0 holds the headers, so data row r goes to sheet row r + 1.
                auto rr = static_cast<lxw_row_t>(r + 1);
                auto cc = static_cast<lxw_col_t>(c);
                // The integer test must come first, or whole numbers would take the decimal
                // format. A null matches no branch and leaves the cell unwritten; booleans go out
                // as text.
                if (cell.is_number_integer())
                    worksheet_write_number(ws, rr, cc, static_cast<double>(cell.get<int64_t>()), won);
                else if (cell.is_number())
                    worksheet_write_number(ws, rr, cc, cell.get<double>(), number);
                else if (!cell.is_null())
                    worksheet_write_string(ws, rr, cc, cell_text(cell).c_str(), nullptr);
            }
        }
    }
    // libxlsxwriter assembles the file on closing, so a full disk or an unwritable path shows up
    // here.
    check(workbook_close(workbook), "엑셀 파일을 저장할 수 없습니다");
}

std::string csv_text(const SheetTable& table)
{
    std::string out = "\xEF\xBB\xBF";
    auto line = [&](const std::vector<Json>& cells) {
        for (size_t i = 0; i < cells.size(); ++i)
            out += (i ? "," : "") + csv_field(cells[i]);
        out += "\r\n";
    };
    // Headers become JSON texts so that they get the same quoting and formula guard as the cells.
    std::vector<Json> headers(table.headers.begin(), table.headers.end());
    line(headers);
    for (const auto& row : table.rows)
        line(row);
    return out;
}

}
