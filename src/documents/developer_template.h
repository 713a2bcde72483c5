// The developer template editor's side of the global default template: what the editor
// shows (the saved default, the factory file or the built-in default) and the save that stamps
// a factory version and change note and keeps a backup of the document it replaces. Who may
// call these is the API's business (developer mode, local requests only).
#pragma once

#include "common/clock.h"
#include "common/json.h"
#include "store/db.h"

#include <string>

namespace tolva {

inline constexpr const char* DEVELOPER_TEMPLATE_NEXT_STEP = "build-release.ps1 실행 시 다음 신규 설치 배포본에 포함됩니다.";

// {template, metadata} for `source` "saved" (empty counts as saved) or "code"; any other
// source is a ValidationError.
Json developer_contract_template(store::Database& db, const std::string& source);

// Validates and saves the body's `template` as the global default with `factoryVersion` and
// `changeNote`; answers {ok, updatedAt, factoryVersion, backupPath, nextStep}. A backup that
// cannot be written fails the call before anything is replaced.
Json save_developer_contract_template(store::Database& db, const Json& body);

// "contract-template-before-YYYYMMDD-HHMMSS-ffffff.json" for a moment, in Korean time.
std::string developer_backup_file_name(clock::TimePoint moment);


// A JSON value as text the way the editor's fields are read: a text as it is, true/false as
// "True"/"False", numbers and other values in their JSON spelling.
std::string value_as_text(const Json& value);

}
