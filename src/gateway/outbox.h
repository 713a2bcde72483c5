// Delivery of the attendance alert outbox: a thread that hands the queued alert rows to the
// gateway one by one, oldest first, and retries a failed one after a growing delay, so that an
// alert whose attendance record was committed is never lost. The rows are written by the
// attendance records' own transactions; this side only reads and marks them. The event
// identifier travels in every delivery, so the gateway recognises a repeated one.
#pragma once

#include <functional>
#include <string>

namespace tolva::gateway {

// Seconds before the next try after the n-th failed delivery of a row: 15 × 2^min(n, 8), at
// most 3600.
int alert_retry_delay_seconds(int failed_deliveries);

// At most the first 500 characters (whole UTF-8 characters) of a failure's message.
std::string stored_error_text(const std::string& message);

// One pass after its first pause: delivers at most one due row. Gives the seconds to wait
// before the next pass begins (beyond the pass's own 3).
double run_attendance_notification_pass();

// The thread's loop; returns when the server stops.
void run_attendance_notification_sender();

}
