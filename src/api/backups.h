// The automatic backups' endpoints, owner only and refused in the public demo:
//   GET  /api/backup-settings   the owner's choices (schedule, hour, secondFolder) and what happened
//                               last (automatic_backup_status)
//   POST /api/backup-settings   { schedule "start"|"hour", hour 0-23, secondFolder } saved
//   POST /api/backup-now        one automatic backup now (checked, copied, rotated)
#pragma once

#include "store/call.h"

namespace tolva {

Reply api_get_backup_settings(Call& call);
Reply api_save_backup_settings(Call& call);
Reply api_backup_now(Call& call);

}
