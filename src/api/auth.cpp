// The account endpoints; see auth.h.
#include "api/auth.h"

#include "access/accounts.h"
#include "access/passwords.h"
#include "access/sessions.h"
#include "common/errors.h"
#include "common/settings.h"
#include "common/text.h"

namespace tolva {

namespace {

bool password_matches(const Json& account, const std::string& password)
{
    return !account.is_null()
        && verify_password(password, store::row_text(account, "password_salt"), store::row_text(account, "password_hash"));
}

}

Reply api_auth_login(Call& call)
{
    std::string username = trim(json_text(call.body, "username"));
    std::string password = json_text(call.body, "password");
    // A password check takes a noticeable time (120000 rounds); it must not hold the write lock
    // that every other writer waits for. The request's transaction has nothing of its own to
    // keep, so it ends here, and the account is read without writing.
    call.db.commit();
    bool would_create = false;
    Json account;
    {
        store::Database reader(store::Access::Read);
        account = resolve_login_user(reader, username, false, &would_create);
        reader.commit();
    }
    if (would_create) {
        // A worker's first login by name or phone makes the account; a wrong password undoes it.
        store::Database writer(store::Access::Write);
        account = resolve_login_user(writer, username);
        if (!password_matches(account, password))
            throw ValidationError("계정명 또는 비밀번호가 맞지 않습니다.");
        writer.commit();
    } else if (!password_matches(account, password)) {
        throw ValidationError("계정명 또는 비밀번호가 맞지 않습니다.");
    }
    std::string token = create_session(account);
    Json answer = Json::object();
    answer["token"] = token;
    answer["user"] = public_user(account);
    answer["defaultPasswordActive"] = is_default_password_user(account);
    return json_reply(200, answer);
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
    return json_reply(200, answer);
}

Reply api_auth_change_password(Call& call)
{
    std::string current = json_text(call.body, "currentPassword");
    std::string fresh = json_text(call.body, "newPassword");
    std::string confirm = json_text(call.body, "confirmPassword");
    const Json& user = call.user;
    // Both hashes below are slow; they run after the request's write lock is given back.
    call.db.commit();
    if (!verify_password(current, store::row_text(user, "password_salt"), store::row_text(user, "password_hash")))
        throw ValidationError("현재 비밀번호가 맞지 않습니다.");
    // Length counts characters as a person types them, not UTF-8 bytes.
    size_t characters = 0;
    for (unsigned char c : fresh)
        characters += (c & 0xC0) != 0x80;
    if (characters < 4)
        throw ValidationError("새 비밀번호는 4자리 이상으로 입력하세요.");
    if (fresh != confirm)
        throw ValidationError("새 비밀번호와 확인 값이 일치하지 않습니다.");
    const std::string& initial = settings().initial_owner_password;
    if (fresh == initial)
        throw ValidationError("초기 비밀번호 " + initial + "은 사용할 수 없습니다.");
    PasswordHash password = hash_password(fresh);
    store::Database writer(store::Access::Write);
    // Only over the password that was checked: a change made meanwhile from another session wins.
    if (!replace_password(writer, store::row_text(user, "id"), store::row_text(user, "password_hash"), password))
        throw ValidationError("현재 비밀번호가 맞지 않습니다.");
    writer.commit();
    return json_reply(200, Json { { "ok", true } });
}

}
