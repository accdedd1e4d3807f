#pragma once

// Compares a program's output with the bytes expected of it. GoogleTest's
// own EXPECT_EQ of two strings prints both whole and a line-by-line
// difference whose table grows with the product of their line counts: two
// outputs of 65,537 lines took tens of gigabytes. This says where the two
// part instead: the line, both versions of it, and the two lengths, in time
// and memory that grow with the outputs alone.

#include <gtest/gtest.h>

#include <string_view>

namespace harness {

// A predicate-formatter for EXPECT_PRED_FORMAT2; see EXPECT_SAME_TEXT.
testing::AssertionResult same_text(const char *actual_expression, const char *expected_expression,
                                   std::string_view actual, std::string_view expected);

} // namespace harness

#define EXPECT_SAME_TEXT(actual, expected)                                                         \
    EXPECT_PRED_FORMAT2(::harness::same_text, actual, expected)
