// The failed-login throttle as a table of waits, and its ledgers on the settable clock: what is
// free, what grows, what a success clears, what a local request never meets.
#include "access/login_throttle.h"
#include "common/clock.h"

#include <gtest/gtest.h>

using namespace tolva;
using namespace std::chrono_literals;

TEST(LoginThrottle, DelayGrowsFromOneSecondAndStopsAtFifteenMinutes)
{
    struct Case {
        int failures;
        int free;
        long seconds;
    };
    for (Case c : { Case { 0, 5, 0 }, Case { 5, 5, 0 }, Case { 6, 5, 1 }, Case { 7, 5, 2 }, Case { 10, 5, 16 },
             Case { 15, 5, 512 }, Case { 16, 5, 900 }, Case { 60, 5, 900 }, Case { 20, 20, 0 }, Case { 21, 20, 1 } })
        EXPECT_EQ(login_delay_after(c.failures, c.free).count(), c.seconds) << c.failures << " of " << c.free;
    EXPECT_EQ(login_wait_message(1), "로그인 시도가 너무 많습니다. 1초 후에 다시 시도하세요.");
    EXPECT_EQ(login_wait_message(61), "로그인 시도가 너무 많습니다. 2분 후에 다시 시도하세요.");
}

class LoginThrottleLedger : public ::testing::Test {
protected:
    void SetUp() override
    {
        clear_login_throttle();
        moment = clock::parse_moment("2026-05-01T09:00:00+09:00").value();
        clock::set_clock_for_tests(moment);
    }
    void TearDown() override
    {
        clear_login_throttle();
        clock::reset_clock_for_tests();
    }
    void pass(std::chrono::milliseconds time)
    {
        moment += time;
        clock::set_clock_for_tests(moment);
    }
    clock::TimePoint moment;
};

TEST_F(LoginThrottleLedger, AccountWaitsAfterItsFreeFailuresAndASuccessClearsIt)
{
    LoginAttempt kim { "user_kim", "203.0.113.7", false };
    for (int i = 0; i < FREE_ACCOUNT_FAILURES; ++i) {
        EXPECT_FALSE(login_refusal(kim)) << i;
        record_login_failure(kim);
    }
    EXPECT_FALSE(login_refusal(kim));
    record_login_failure(kim);
    EXPECT_EQ(login_refusal(kim), login_wait_message(1));
    // Another address does not help: the account itself waits.
    EXPECT_TRUE(login_refusal({ "user_kim", "198.51.100.2", false }));
    // Another account from the same address is not held back yet.
    EXPECT_FALSE(login_refusal({ "user_lee", "203.0.113.7", false }));
    pass(1001ms);
    EXPECT_FALSE(login_refusal(kim));
    record_login_failure(kim);
    EXPECT_EQ(login_refusal(kim), login_wait_message(2));
    pass(2001ms);
    record_login_success(kim);
    record_login_failure(kim);
    EXPECT_FALSE(login_refusal(kim)) << "a success starts the account afresh";
    // Failures are forgotten an hour after the last one.
    for (int i = 0; i < 10; ++i)
        record_login_failure(kim);
    EXPECT_TRUE(login_refusal(kim));
    pass(61min);
    EXPECT_FALSE(login_refusal(kim));
}

TEST_F(LoginThrottleLedger, AddressWaitsAfterManyAccountsFailAndLocalRequestsNeverWait)
{
    for (int i = 0; i < FREE_PEER_FAILURES + 1; ++i)
        record_login_failure({ "name:guess" + std::to_string(i), "203.0.113.9", false });
    EXPECT_EQ(login_refusal({ "name:someone-new", "203.0.113.9", false }), login_wait_message(1));
    EXPECT_FALSE(login_refusal({ "name:someone-new", "198.51.100.3", false }));

    // The owner at the machine: any number of failures, never a wait, and no trace left.
    LoginAttempt owner { "user_owner", "127.0.0.1", true };
    for (int i = 0; i < 50; ++i)
        record_login_failure(owner);
    EXPECT_FALSE(login_refusal(owner));
    EXPECT_FALSE(login_refusal({ "user_owner", "127.0.0.1", false }));
}
