// The attendance endpoints. The phone's (no login; the counter code's token in the path is the
// credential, with the phone's device token or a one-use temporary login naming the worker),
// the counter's (logged in as the owner or a worker of the store) and the owner's own.
#pragma once

#include "store/call.h"

namespace tolva {

// attendance.cpp: the phone
Reply api_attendance_context(Call& call);         // GET  /api/attendance/{token}
Reply api_attendance_register_device(Call& call); // POST /api/attendance/{token}/device
Reply api_attendance_temporary_login(Call& call); // POST /api/attendance/{token}/temporary
Reply api_attendance_record(Call& call);          // POST /api/attendance/{token}

// attendance_counter.cpp: the counter and the owner
Reply api_counter_qr(Call& call);                 // POST /api/counter-qr (logged in)
Reply api_counter_context(Call& call);            // GET  /api/counter-context (logged in)
Reply api_counter_status(Call& call);             // GET  /api/counter-status?storeId= (logged in)
Reply api_attendance_qr(Call& call);              // POST /api/attendance-qr (owner)
Reply api_counter_attendance(Call& call);         // POST /api/counter-attendance (owner)
Reply api_reset_attendance_devices(Call& call);   // POST /api/workers/{id}/attendance-devices/reset (owner)

}
