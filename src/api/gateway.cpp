// The owner's gateway endpoints; see gateway.h.
#include "api/gateway.h"

#include "access/gates.h"
#include "common/errors.h"
#include "common/log.h"
#include "common/settings.h"
#include "common/text.h"
#include "gateway/connector.h"
#include "gateway/credentials.h"
#include "gateway/remote.h"
#include "gateway/update.h"
#include "store/backup.h"

#include <optional>

namespace tolva {

namespace fs = std::filesystem;

namespace {

// The owner gate in a transaction of its own, closed before anything slow runs.
std::optional<Reply> owner_refusal(const Request& request)
{
    store::Database db(store::Access::Read);
    Call call { request, db };
    auto refusal = require_owner(call);
    db.commit();
    return refusal;
}

}

Reply api_remote_connector_status(Call& call)
{
    Json credentials = gateway::read_gateway_credentials();
    gateway::RemoteConnectorState state = gateway::remote_connector_state();
    auto text = [&](const char* key) {
        auto it = credentials.find(key);
        return it != credentials.end() && it->is_string() ? trim(it->get<std::string>()) : std::string();
    };
    Json answer = Json::object();
    answer["online"] = state.online;
    answer["message"] = state.message;
    answer["lastSeen"] = state.last_seen.empty() ? Json() : Json(state.last_seen);
    answer["remoteUrl"] = text("remoteUrl");
    answer["remoteSlug"] = text("remoteSlug");
    answer["issued"] = gateway::has_connector_credentials(credentials);
    answer["alertsEnabled"] = gateway::attendance_alerts_enabled(credentials);
    // Developer mode runs neither the connector nor the alert sender.
    answer["running"] = !settings().developer_mode;
    return json_reply(200, answer);
}

Reply api_update_progress(Call& call)
{
    gateway::UpdateProgress progress = gateway::update_progress();
    return json_reply(200, { { "phase", progress.phase }, { "received", progress.received }, { "total", progress.total } });
}

Reply api_update_status(const Request& request)
{
    if (auto refusal = owner_refusal(request))
        return *refusal;
    if (settings().demo_mode) {
        return json_reply(200, { { "currentVersion", APP_VERSION }, { "latestVersion", APP_VERSION }, { "available", false },
                                   { "automaticInstallSupported", false }, { "notes", Json::array() } });
    }
    // An update host out of reach is the normal state of a shop PC without internet, not a
    // fault of this program: the card says so and the owner carries on. A malformed manifest
    // still goes to the frame as a 400.
    Json status;
    try {
        status = gateway::fetch_update_manifest();
        status["reachable"] = true;
    } catch (const gateway::UpdateConnectionError& error) {
        LOGGER().warn("Update host unreachable: {}", error.what());
        status = { { "currentVersion", APP_VERSION }, { "latestVersion", "" }, { "available", false }, { "reachable", false },
            { "notes", Json::array() },
            { "message", "업데이트 서버에 연결할 수 없어 새 버전을 확인하지 못했습니다. Tolva에는 문제가 없으니 지금 버전을 "
                         "그대로 쓰시면 됩니다. 인터넷에 연결된 뒤 다시 확인해 주세요." } };
    }
    status["automaticInstallSupported"] = gateway::automatic_install_supported();
    return json_reply(200, status);
}

Reply api_update_install(const Request& request)
{
    if (settings().demo_mode)
        return error_reply(403, "공용 데모에서는 업데이트를 설치할 수 없습니다.");
    if (auto refusal = owner_refusal(request))
        return *refusal;
    try {
        Json status = gateway::fetch_update_manifest();
        if (!status.value("available", false))
            return error_reply(409, "이미 최신 Tolva 버전을 사용 중입니다.");
        std::string latest = status.value("latestVersion", "");

        // The data as it is now, checked before anything of the update runs.
        gateway::set_update_phase("backup");
        std::string prefix = "pre-update-" + store::backup_version_label(APP_VERSION) + "-to-"
            + store::backup_version_label(latest);
        fs::path backup = store::unused_backup_path(settings().backup_dir, store::database_backup_filename(prefix));
        {
            store::Database db(store::Access::Read);
            store::create_database_backup(db.handle(), backup);
            db.commit();
        }
        store::validate_restore_database(backup);

        gateway::check_install_possible();
        fs::path installer = gateway::download_update_installer(status);
        gateway::set_update_phase("done");
        gateway::schedule_update_install(installer);
        LOGGER().warn("Tolva update scheduled (from={}, to={}, backup={}, installer={})", APP_VERSION, latest,
            backup.string(), installer.string());
        return json_reply(202, { { "ok", true }, { "message", "DB 백업을 완료했습니다. Tolva를 종료하고 업데이트를 설치합니다." },
                                   { "backup", backup.filename().string() } });
    } catch (...) {
        // A verified installer that this system cannot run stays "done" for the page.
        if (gateway::update_progress().phase != "done")
            gateway::set_update_phase("failed");
        throw;
    }
}

}
