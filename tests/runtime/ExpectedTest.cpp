// The one result type of steps that can fail: a value, or the reason there is none.
#include <gtest/gtest.h>

#include <string>

#include "base/Expected.h"

namespace {

enum class Why { gone, refused };

base::Expected<int> half(int n) {
    if (n % 2) return base::Expected<int>::failure(std::to_string(n) + " is odd");
    return n / 2;
}

}  // namespace

TEST(Expected, HoldsTheValueOrTheReason) {
    auto even = half(8);
    ASSERT_TRUE(even);
    EXPECT_EQ(*even, 4);
    auto odd = half(3);
    ASSERT_FALSE(odd);
    EXPECT_EQ(odd.error(), "3 is odd");
    EXPECT_EQ(half(3).valueOr(-1), -1);
    EXPECT_EQ(half(6).valueOr(-1), 3);
    // A person reads the reason: an empty one still says something.
    EXPECT_EQ(base::Expected<int>::failure("").error(), "failed");
    EXPECT_EQ(base::Expected<void>::failure("").error(), "failed");
}

TEST(Expected, NothingToReturnButSuccess) {
    base::Expected<void> done;
    EXPECT_TRUE(done);
    auto refused = base::Expected<void>::failure("not allowed");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "not allowed");
}

TEST(Expected, AFailureOfTheDomainsOwnKindConvertsAsItIs) {
    base::Expected<std::string, Why> gone = Why::gone;
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), Why::gone);
    base::Expected<std::string, Why> name = std::string("Clock");
    ASSERT_TRUE(name);
    EXPECT_EQ(name.value(), "Clock");
    base::Expected<void, Why> refused = Why::refused;
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), Why::refused);
}
