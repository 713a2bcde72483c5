// Failed logins are held back per account and per caller's address with a growing delay, so
// passwords cannot be guessed at the speed of the machine. Every password check of a login
// (the login page, a phone's registration, a temporary attendance login) asks first, and
// reports how it went:
//
//   LoginAttempt attempt { account_key, request.peer, is_local_request(request) };
//   if (auto refusal = login_refusal(attempt))   // before the slow password check
//       return error_reply(429, *refusal);
//   ... verify ...
//   ok ? record_login_success(attempt) : record_login_failure(attempt);
//
// A local request (the owner at the server machine itself) is never held back and leaves no
// trace. A success clears its account's failures; an address's are forgotten an hour after
// its last failure, so one account of one's own cannot wipe the trace of guessing others.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace tolva {

struct LoginAttempt {
    // The account's id when the identifier names one, otherwise the identifier as typed
    // (trimmed): unknown names are held back like known ones.
    std::string account_key;
    std::string peer; // the caller's address (caller_address); "" counts the account alone
    bool is_local = false;
};

// Failures an account may have before it waits, and an address (a shop's phones may share one).
inline constexpr int FREE_ACCOUNT_FAILURES = 5;
inline constexpr int FREE_PEER_FAILURES = 20;

// The wait after `failures` failures of which `free` cost nothing: one second after the first
// failure beyond them, doubling with each further one, at most 15 minutes.
std::chrono::seconds login_delay_after(int failures, int free);

// The message to refuse with while the account or the address must still wait, or nothing.
std::optional<std::string> login_refusal(const LoginAttempt& attempt);
void record_login_failure(const LoginAttempt& attempt);
void record_login_success(const LoginAttempt& attempt);

// The refusal's text for a wait of `seconds`: "로그인 시도가 너무 많습니다. N초 후에 다시 시도하세요."
std::string login_wait_message(long seconds);

// Forgets every failure (tests).
void clear_login_throttle();

}
