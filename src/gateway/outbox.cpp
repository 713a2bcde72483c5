// Delivery of the attendance alert outbox; see outbox.h.
#include "gateway/outbox.h"

#include "common/clock.h"
#include "common/json.h"
#include "common/log.h"
#include "gateway/background.h"
#include "gateway/credentials.h"
#include "gateway/remote.h"
#include "store/db.h"

#include <algorithm>

namespace tolva::gateway {

// Drains the outbox table at most one row per pass: a pass picks a due row in a read transaction,
// posts it with no transaction open, and records the outcome in a separate write transaction. What
// must outlive a pass is kept in the row: an empty sent_at means pending, next_attempt_at holds a
// retry back, and attempts sets its delay. Refused credentials leave the row as it is and start a
// renewal; other failures after the pick postpone the row. The number a pass returns tells the
// loop how much longer to wait.
int alert_retry_delay_seconds(int failed)
{
    // The clamp keeps the shift between 0 and 8: one failure gives 30 seconds, three give 120, and
    // eight give 3840, which the cap cuts to 3600.
    int exponent = std::clamp(failed, 0, 8);
    return std::min(15 * (1 << exponent), 3600);
}

std::string stored_error_text(const std::string& message)
{
    size_t characters = 0;
    for (size_t i = 0; i < message.size(); ++i) {
        // A byte that does not continue a character begins the next one.
        if ((static_cast<unsigned char>(message[i]) & 0xC0) != 0x80) {
            // Tested before counting, so the cut falls in front of character 501: 500 three-byte
            // Korean syllables keep all their 1500 bytes.
            if (characters == 500)
                return message.substr(0, i);
            ++characters;
        }
    }
    return message;
}

namespace {

// The oldest pending row whose moment has come, or null; in a short transaction of its own.
Json take_due_row()
{
    store::Database db(store::Access::Read);
    // Moments are compared as text, so next_attempt_at must sort like now_utc_iso(). A row still
    // waiting for its retry is passed over and does not hold up younger ones.
    Json row = db.query_one("SELECT event_id, payload_json, attempts FROM attendance_notification_outbox "
                            "WHERE sent_at = '' AND next_attempt_at <= ? ORDER BY created_at, rowid LIMIT 1",
        { clock::now_utc_iso() });
    db.commit();
    return row;
}

void mark_sent(const std::string& event_id)
{
    store::Database db(store::Access::Write);
    db.exec("UPDATE attendance_notification_outbox SET sent_at = ?, last_error = '' WHERE event_id = ? AND sent_at = ''",
        { clock::now_utc_iso(), event_id });
    db.commit();
}

void mark_failed(const std::string& event_id, const std::string& message)
{
    store::Database db(store::Access::Write);
    Json row = db.query_one("SELECT attempts FROM attendance_notification_outbox WHERE event_id = ? AND sent_at = ''",
        { event_id });
    // Null means that the row was sent or removed meanwhile; it must not get a new retry moment.
    if (row.is_null()) {
        db.commit();
        return;
    }
    int attempts = static_cast<int>(store::row_int(row, "attempts")) + 1;
    // The count already includes this failure, so the first retry waits 30 seconds before scaling,
    // not 15.
    auto next = clock::current() + scaled_seconds(alert_retry_delay_seconds(attempts));
    db.exec("UPDATE attendance_notification_outbox SET attempts = ?, next_attempt_at = ?, last_error = ? "
            "WHERE event_id = ?",
        { attempts, clock::utc_iso(next), stored_error_text(message),
            event_id });
    db.commit();
}

}

double run_attendance_notification_pass()
{
    Json credentials = read_gateway_credentials();
    if (!has_connector_credentials(credentials))
        return 17;
    // Declared outside the try so that the handler can tell whether a row was picked; while it is
    // empty there is nothing to mark.
    std::string event_id;
    try {
        Json row = take_due_row();
        if (row.is_null())
            return 7;
        event_id = store::row_text(row, "event_id");
        Json payload = Json::parse(store::row_text(row, "payload_json"), nullptr, false);
        if (!payload.is_object())
            throw std::runtime_error("the stored alert payload is not a JSON object");
        // Filled in at delivery, so a row queued before a renewal goes out with the current token.
        payload["installationId"] = credentials["installationId"];
        payload["connectorToken"] = credentials["remoteConnectorToken"];
        remote_server_deliver("/api/v1/tolva-remote/connectors/attendance-notify", payload, 15);
        // The gateway took it. Should this mark fail, the row goes again later under the same
        // event identifier, which the gateway knows.
        mark_sent(event_id);
        return 0;
    } catch (const GatewayAuthError&) {
        // An exception thrown here would bypass the handler below and leave the pass, so it is
        // caught on the spot.
        try {
            request_credentials_renewal(credentials);
        } catch (const std::exception& error) {
            LOGGER().warn("Unable to refresh credentials for attendance notification: {}", error.what());
        }
        return 15;
    } catch (const std::exception& error) {
        LOGGER().warn("Attendance Telegram notification will be retried: {}", error.what());
        if (!event_id.empty()) {
            try {
                mark_failed(event_id, error.what());
            } catch (const std::exception& update) {
                LOGGER().warn("Unable to update attendance notification retry state: {}", update.what());
            }
        }
        return 5;
    }
}

void run_attendance_notification_sender()
{
    while (pause_seconds(3)) {
        double extra = run_attendance_notification_pass();
        if (extra > 0 && !pause_seconds(extra))
            return;
    }
}

}
