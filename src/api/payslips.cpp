// The payslip and welfare report endpoints; see payslips.h.
#include "api/payslips.h"

#include "common/clock.h"
#include "common/json.h"
#include "common/text.h"
#include "payroll/payslips.h"
#include "payroll/wage_statement.h"
#include "payroll/welfare_report.h"

namespace tolva {

Reply api_save_payslip(Call& call) { return json_reply(201, payroll::save_payslip(call.db, call.body)); }

Reply api_list_payslips(Call& call)
{
    return json_reply(200, payroll::list_payslips(call.db, call.query("storeId"), call.query("month"), call.query("contractId")));
}

// Returns two versions side by side: the statement built now from the given source and pay date,
// and the one already issued for the same payslip. Viewing does not issue anything; that is left
// to api_issue_payslip.
Reply api_wage_statement(Call& call)
{
    std::string source = trim(call.query("source"));
    Json statement = payroll::build_wage_statement(call.db, call.arg(0), source, trim(call.query("payDate")));
    Json issued = payroll::issued_wage_statement(call.db, call.arg(0));
    return json_reply(200, Json { { "statement", statement }, { "issued", issued } });
}

Reply api_issue_payslip(Call& call)
{
    std::string source = trim(json_text(call.body, "source"));
    return json_reply(200,
        payroll::issue_wage_statement(call.db, call.arg(0), source, trim(json_text(call.body, "payDate"))));
}

// The worker id comes from the logged-in account and not from the request, so a worker cannot ask
// for another's statements.
Reply api_my_wage_statements(Call& call)
{
    return json_reply(200, payroll::worker_wage_statements(call.db, store::row_text(call.user, "worker_id")));
}

Reply api_welfare_report(Call& call)
{
    std::string month = trim(call.query("month"));
    // The default is the current month in Korean time: the first seven characters of 2025-03-14
    // give 2025-03.
    if (month.empty())
        month = clock::today_kst().substr(0, 7);
    std::string year = trim(call.query("year"));
    // The year follows the month, whether given or defaulted, so 2025-03 gives 2025. A year in the
    // query is used as it stands, even beside a month of another year.
    if (year.empty())
        year = month.substr(0, 4);
    return json_reply(200, payroll::build_welfare_report(call.db, trim(call.query("storeId")), year, month));
}

}
