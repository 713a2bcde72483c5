// The automatic backups' endpoints; see backups.h.
#include "api/backups.h"

#include "access/gates.h"
#include "common/errors.h"
#include "common/settings.h"
#include "common/text.h"
#include "store/auto_backup.h"

#include <algorithm>
#include <cstdint>

namespace tolva {

namespace {

// Shows and changes the automatic backup choices and runs a backup on request. Each successful
// request ends in the same answer, built afresh from the stored choices and the last status, so a
// client sees what was really saved. Every endpoint checks for demo mode before it touches
// anything.
Json settings_answer()
{
    store::AutomaticBackupSettings choices = store::read_automatic_backup_settings();
    Json answer = store::automatic_backup_status();
    answer["schedule"] = choices.schedule.at_hour ? "hour" : "start";
    answer["hour"] = choices.schedule.at_hour ? choices.schedule.hour : 0;
    answer["secondFolder"] = choices.second_folder;
    answer["folder"] = settings().backup_dir.string();
    answer["keptDaily"] = store::KEPT_DAILY_BACKUPS;
    answer["keptMonthly"] = store::KEPT_MONTHLY_BACKUPS;
    return answer;
}

}

Reply api_get_backup_settings(Call&)
{
    if (settings().demo_mode)
        return error_reply(403, DEMO_REFUSED_MESSAGE);
    return json_reply(200, settings_answer());
}

// Starts from the stored choices and changes only what the body carries, so a partial body is
// enough. Nothing is saved until the end, so a refusal on the way leaves the stored choices as
// they were.
Reply api_save_backup_settings(Call& call)
{
    if (settings().demo_mode)
        return error_reply(403, DEMO_REFUSED_MESSAGE);
    const Json& body = call.body;
    store::AutomaticBackupSettings choices = store::read_automatic_backup_settings();
    if (body.contains("schedule")) {
        if (!body["schedule"].is_string() || (body["schedule"] != "start" && body["schedule"] != "hour"))
            throw ValidationError("자동 백업 때(schedule)는 \"start\"(그날 처음 켤 때) 또는 \"hour\"(정한 시각)입니다.");
        choices.schedule.at_hour = body["schedule"] == "hour";
    }
    // Tests the schedule after the body was applied. A body of only hour 9 sets the hour if "hour"
    // is already stored; under "start" the 9 is ignored and the hour becomes 0.
    if (choices.schedule.at_hour) {
        if (body.contains("hour")) {
            if (!body["hour"].is_number_integer())
                throw ValidationError("자동 백업 시각(hour)은 0시에서 23시 사이의 정수로 정하세요.");
            // Past the range of an int the hour stays outside 0 to 23, which the save refuses.
            choices.schedule.hour = static_cast<int>(std::clamp<int64_t>(json_whole(body, "hour").value_or(-1), -1, 24));
        } else if (!body.contains("schedule")) {
            // keeps the hour it had
        } else if (!store::read_automatic_backup_settings().schedule.at_hour) {
            // Switching from "start" to "hour" must name an hour, or the 0 kept under "start"
            // would pass for a chosen midnight. The stored settings are read again because
            // `choices` already holds the new schedule.
            throw ValidationError("자동 백업 시각(hour)을 정하세요.");
        }
    } else {
        choices.schedule.hour = 0;
    }
    if (body.contains("secondFolder")) {
        if (!body["secondFolder"].is_string())
            throw ValidationError("두 번째 백업 폴더(secondFolder)는 글자로 적으세요.");
        choices.second_folder = trim(body["secondFolder"].get<std::string>());
    }
    store::save_automatic_backup_settings(choices);
    return json_reply(200, settings_answer());
}

Reply api_backup_now(Call&)
{
    if (settings().demo_mode)
        return error_reply(403, DEMO_REFUSED_MESSAGE);
    Json status = store::make_automatic_backup();
    const Json attempt = status["lastAttempt"];
    // The run is judged by its recorded attempt: a failed one passes its own message on, and a
    // missing one gets the general message.
    if (!attempt.is_object() || !attempt.value("ok", false))
        throw ValidationError(attempt.is_object() ? attempt.value("message", "") : "자동 백업을 만들지 못했습니다.");
    return json_reply(200, settings_answer());
}

}
