// The telephone-number rule every dialog shares.
#include "messaging/core/PhoneNumber.h"

#include <gtest/gtest.h>

namespace {

// An empty text is refused. A '+' passes only in front, '*' and '#' pass in front, and '-' passes
// between digits but not first. A blank is refused here, not dropped.
TEST(PhoneNumber, Rule) {
    struct Case {
        const char* number;
        bool ok;
    } cases[] = {
        {"+4930123", true}, {"0171-123", true}, {"*31", true},    {"#31", true},   {"5", true},
        {"", false},        {"*31#1", false},   {"123+", false},  {"12a", false},  {"a12", false},
        {"+49 30", false},  {"-123", false},    {"12\"3", false}, {"12\r", false}, {"1;AT", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(phone::IsValidPhoneNumber(c.number), c.ok) << c.number;
}

} // namespace
