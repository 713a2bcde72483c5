// The account endpoints; see auth.h.
#include "api/auth.h"

#include "access/accounts.h"
#include "access/login_throttle.h"
#include "access/passwords.h"
#include "access/sessions.h"
#include "common/crypto.h"
#include "common/errors.h"
#include "common/settings.h"
#include "common/text.h"

namespace tolva {

namespace {

// Checked in place of a password when the identifier names no account, so that an unknown
// account costs the same time as a known one and the answer's timing tells nothing.
const char* DUMMY_SALT = "6d1b5f0c2e8a4793b0c7d2e4f1a3958c";
const char* DUMMY_HASH = "0000000000000000000000000000000000000000000000000000000000000000";

const char* RETIRED_LOGIN_MESSAGE = "퇴직 처리된 계정입니다.";

bool password_matches(const Json& account, const std::string& password)
{
    if (account.is_null()) {
        verify_password(password, DUMMY_SALT, DUMMY_HASH);
        return false;
    }
    return verify_password(password, store::row_text(account, "password_salt"), store::row_text(account, "password_hash"));
}

// A worker account still on the password formed from its phone: the worker page asks for a
// new one.
bool password_change_required(const Json& account)
{
    return store::row_text(account, "role") == ROLE_WORKER && store::row_int(account, "password_changed") == 0;
}


}

void check_new_password(const std::string& fresh, const std::string& confirm, bool is_worker,
    const std::string& worker_initial)
{
    // Length counts characters as a person types them, not UTF-8 bytes.
    size_t characters = 0;
    for (unsigned char c : fresh)
        characters += (c & 0xC0) != 0x80;
    if (characters < 4)
        throw ValidationError("새 비밀번호는 4자리 이상으로 입력하세요.");
    if (fresh != confirm)
        throw ValidationError("새 비밀번호와 확인 값이 일치하지 않습니다.");
    const std::string& initial = settings().initial_owner_password;
    if (!is_worker && fresh == initial)
        throw ValidationError("초기 비밀번호 " + initial + "은 사용할 수 없습니다.");
    if (is_worker && fresh == worker_initial)
        throw ValidationError("처음 받은 비밀번호는 새 비밀번호로 쓸 수 없습니다.");
}

LoginCheck check_login(Call& call, const std::string& username, const std::string& password, const char* wrong_login)
{
    // A password check takes a noticeable time (120000 rounds); it must not hold the write lock
    // that every other writer waits for. The request's transaction has nothing of its own to
    // keep, so it ends here, and the account is read without writing.
    call.db.commit();
    bool would_create = false;
    Json account;
    std::string new_account_password;
    // A name that resolves to no single account is refused with its own message, and counts
    // as a failed login like a wrong password: otherwise it could be tried without limit.
    std::optional<std::string> resolution_refusal;
    {
        store::Database reader(store::Access::Read);
        try {
            account = resolve_login_user(reader, username, false, &would_create);
            if (would_create)
                new_account_password = initial_password_for_new_account(reader, username);
        } catch (const ValidationError& refusal) {
            resolution_refusal = refusal.what();
        }
        reader.commit();
    }
    LoginAttempt attempt { account.is_null() ? "name:" + username : store::row_text(account, "id"), caller_address(call.request),
        is_local_request(call.request) };
    if (auto refusal = login_refusal(attempt))
        return { nullptr, error_reply(429, *refusal) };
    if (resolution_refusal) {
        password_matches(nullptr, password);
        record_login_failure(attempt);
        throw ValidationError(*resolution_refusal);
    }

    bool ok = false;
    if (would_create) {
        // A worker's first login by name or phone makes the account, with the worker's initial
        // password: only that password makes it, and its hash is made before the write lock.
        if (!new_account_password.empty() && constant_time_equals(password, new_account_password)) {
            PasswordHash initial = hash_password(password);
            store::Database writer(store::Access::Write);
            // The worker the name resolves to may have changed since it was read (a phone
            // number edited meanwhile): the hash is of that worker's first password and makes
            // no other worker's account.
            bool same_worker = constant_time_equals(initial_password_for_new_account(writer, username), new_account_password);
            account = resolve_login_user(writer, username, same_worker, nullptr, same_worker ? &initial : nullptr);
            writer.commit();
            // Made now with that hash, or made meanwhile by another first login.
            ok = !account.is_null()
                && (store::row_text(account, "password_hash") == initial.hash || password_matches(account, password));
        } else {
            password_matches(nullptr, password);
        }
    } else if (!account.is_null()) {
        ok = password_matches(account, password);
    } else {
        // A retired worker who knows the password is told why the login fails; anyone else,
        // the right password missing, learns nothing more than from an unknown name.
        Json retired;
        {
            store::Database reader(store::Access::Read);
            retired = retired_worker_account(reader, username);
            reader.commit();
        }
        if (password_matches(retired, password)) {
            record_login_failure(attempt);
            throw ValidationError(RETIRED_LOGIN_MESSAGE);
        }
    }
    if (!ok) {
        record_login_failure(attempt);
        throw ValidationError(wrong_login);
    }
    record_login_success(attempt);
    return { account, std::nullopt };
}

Reply api_auth_login(Call& call)
{
    std::string username = trim(json_text(call.body, "username"));
    std::string password = json_text(call.body, "password");
    LoginCheck login = check_login(call, username, password);
    if (login.refusal)
        return *login.refusal;
    const Json& account = login.account;
    // The login's own transaction ended with the password check.
    store::Database writer(store::Access::Write);
    std::string token = create_session(writer, account);
    writer.commit();
    Json answer = Json::object();
    answer["token"] = token;
    answer["user"] = public_user(account);
    answer["defaultPasswordActive"] = is_default_password_user(account);
    answer["passwordChangeRequired"] = password_change_required(account);
    return json_reply(200, answer);
}

Reply api_auth_logout(Call& call)
{
    // Answered alike whether or not the token named a session: a page that logs out twice, or
    // after its session ran out, is logged out either way.
    end_session(call.db, bearer_token(call.request));
    return json_reply(200, Json { { "ok", true } });
}

Reply api_auth_status(Call& call)
{
    Json user = auth_user(call.request, call.db);
    bool default_active = false;
    if (!user.is_null()) {
        default_active = is_default_password_user(user);
    } else {
        default_active = any_default_password_account(call.db);
    }
    Json answer = Json::object();
    answer["authenticated"] = !user.is_null();
    answer["user"] = public_user(user);
    answer["defaultPasswordActive"] = default_active;
    answer["passwordChangeRequired"] = !user.is_null() && password_change_required(user);
    return json_reply(200, answer);
}

Reply api_auth_change_password(Call& call)
{
    if (settings().demo_mode)
        return error_reply(403, DEMO_REFUSED_MESSAGE);
    std::string current = json_text(call.body, "currentPassword");
    std::string fresh = json_text(call.body, "newPassword");
    std::string confirm = json_text(call.body, "confirmPassword");
    const Json& user = call.user;
    bool is_worker = store::row_text(user, "role") == ROLE_WORKER;
    // A worker's first password is formed from the phone: it may not stay the password.
    std::string worker_initial;
    if (is_worker) {
        Json worker = call.db.query_one("SELECT phone FROM workers WHERE id = ?", { store::row_text(user, "worker_id") });
        worker_initial = worker_initial_password(store::row_text(worker, "phone"));
    }
    // Both hashes below are slow; they run after the request's write lock is given back.
    call.db.commit();
    // Guessing the current password from a session is held back like guessing at the login.
    LoginAttempt attempt { store::row_text(user, "id"), caller_address(call.request), is_local_request(call.request) };
    if (auto refusal = login_refusal(attempt))
        return error_reply(429, *refusal);
    if (!verify_password(current, store::row_text(user, "password_salt"), store::row_text(user, "password_hash"))) {
        record_login_failure(attempt);
        throw ValidationError("현재 비밀번호가 맞지 않습니다.");
    }
    record_login_success(attempt);
    check_new_password(fresh, confirm, is_worker, worker_initial);
    PasswordHash password = hash_password(fresh);
    store::Database writer(store::Access::Write);
    // Only over the password that was checked: a change made meanwhile from another session wins.
    if (!replace_password(writer, store::row_text(user, "id"), store::row_text(user, "password_hash"), password))
        throw ValidationError("현재 비밀번호가 맞지 않습니다.");
    // Whoever knew the old password is logged out everywhere else; this session goes on.
    end_sessions_of_user(writer, store::row_text(user, "id"), bearer_token(call.request));
    writer.commit();
    return json_reply(200, Json { { "ok", true } });
}

}
