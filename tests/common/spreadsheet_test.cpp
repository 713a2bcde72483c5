// The file helpers that outside text passes through: ZIP entry names that cannot leave the
// archive's folder, CSV fields a spreadsheet never runs as formulas, sheet names Excel accepts.
#include "common/spreadsheet.h"
#include "common/zip_archive.h"

#include <gtest/gtest.h>

using namespace tolva;

TEST(ZipEntryName, StaysInsideTheArchive)
{
    const std::pair<const char*, const char*> cases[] = {
        { "근로계약서/홍길동.pdf", "근로계약서/홍길동.pdf" },
        { "../../etc/passwd", "etc/passwd" },
        { "/absolute/name.csv", "absolute/name.csv" },
        { "근로계약서/..\\..\\x.pdf", "근로계약서/_.._x.pdf" },
        { "a/./b//c", "a/b/c" },
        { "C:\\win.ini", "C__win.ini" },
        { "이름\x01\n.txt", "이름__.txt" },
        { ".hidden/..", "hidden" },
        { "", "file" },
    };
    for (const auto& [wanted, safe] : cases)
        EXPECT_EQ(zip_entry_name(wanted), safe) << wanted;
}

TEST(CsvText, QuotesAndDefusesFormulas)
{
    SheetTable table;
    table.headers = { "성명", "금액", "메모" };
    table.rows = { { "=HYPERLINK(\"x\")", 1000, "a,b" }, { "-1+2", -500, "줄\n바꿈" }, { "@SUM", 1.5, nullptr } };
    EXPECT_EQ(csv_text(table),
        "\xEF\xBB\xBF성명,금액,메모\r\n"
        "\"'=HYPERLINK(\"\"x\"\")\",1000,\"a,b\"\r\n"
        "'-1+2,-500,\"줄\n바꿈\"\r\n"
        "'@SUM,1.5,\r\n");
}

TEST(SheetName, IsWhatExcelAccepts)
{
    EXPECT_EQ(sheet_name("2025-06"), "2025-06");
    EXPECT_EQ(sheet_name("a/b:c[d]"), "a_b_c_d_");
    EXPECT_EQ(sheet_name(""), "Sheet");
    EXPECT_EQ(sheet_name(std::string(40, 'x')).size(), 31u);
    EXPECT_EQ(sheet_name("가나다라마바사아자차카타파하가나다라마바사아자차카타파하가나다라마"), "가나다라마바사아자차카타파하가나다라마바사아자차카타파하가나다");
}
