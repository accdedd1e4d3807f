/*
 * Checks the calendar rules behind dateplus in two ways: rows with known answers, and comparison
 * with a slower reference. The rows run through one parameterized test that checks the start
 * date's validity, then the sum and its pre-pass line count. The two comparison tests give the
 * same start and span to add_span and literal_add_span, first at the integer extremes and then on
 * seeded random values, and require equal dates and line counts. Dates are compared as text from
 * show, so a failure prints both in readable form.
 */
#include "date_math.hpp"
#include "literal_dates.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <cstdint>
#include <random>
#include <string>

namespace {

TEST(MonthLength, EveryMultipleOfFourIsLeapWithoutACenturyRule)
{
    // INT_MIN is a multiple of 4, and the negative years check that the rule holds below zero as
    // well.
    for (int year : {2004, 1900, 2100, 2000, 0, -4, -8, INT_MIN})
        EXPECT_EQ(month_length(2, year), 29) << year;
    for (int year : {2003, 2001, -5, -1, 1, INT_MAX})
        EXPECT_EQ(month_length(2, year), 28) << year;
}

TEST(MonthLength, CalendarLengthsAnd31ForNumbersOutsideTheYear)
{
    const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int month = 1; month <= 12; ++month)
        EXPECT_EQ(month_length(month, 2003), lengths[month - 1]) << month;
    // In leap year 2004, months 14 and 26 would give 29 if they were first reduced by twelves to
    // February. The day carries rely on getting 31 here.
    for (int month : {0, -1, -2, 13, 14, 26, INT_MIN, INT_MAX})
        EXPECT_EQ(month_length(month, 2004), 31) << month;
}

// Dates are braced as day, month, year and spans as years, months, days, so {15, 12, 2003} with
// {0, 0, 80} adds 80 days to 15/12/2003.
struct SpanCase {
    Date start;
    Span span;
    // Expected for the start alone, before the span is added. Zero or negative parts can still be
    // valid: 5/0/2004 and 1/-80/2001 are.
    bool valid;
    // In the rows with an invalid start, each line stands for 12 taken off the summed month with
    // the year unchanged: 25 goes to 13, then 1, giving two lines and still 2004. Month 14 with -5
    // added is already 9, so it gives none.
    std::uint32_t prepass_lines;
    Date result;
};

std::string show(const Date &d)
{
    return std::to_string(d.day) + "/" + std::to_string(d.month) + "/" + std::to_string(d.year);
}

std::ostream &operator<<(std::ostream &os, const SpanCase &c)
{
    return os << show(c.start) << " + " << c.span.years << " " << c.span.months << " "
              << c.span.days;
}

class AddSpanTest : public testing::TestWithParam<SpanCase> {};

TEST_P(AddSpanTest, CheckPrePassAndResult)
{
    const SpanCase &c = GetParam();
    EXPECT_EQ(start_date_is_valid(c.start), c.valid);
    const SpanSum sum = add_span(c.start, c.span);
    EXPECT_EQ(sum.prepass_lines, c.prepass_lines);
    EXPECT_EQ(show(sum.result), show(c.result));
}

// Months past 12 count 31 days until the month is finally reduced. From 15/6/2004 plus 400, June
// to December take 214 of the 415 days and six more months take 186, leaving 15/7/2005. In the row
// with 56 stepwise carries, 2001 days start at month -47: 48 months of 31 leave 513, and January
// to August leave 270. September's 30 is then taken eight times, leaving day 30 of month 17, which
// is May 2002.
INSTANTIATE_TEST_SUITE_P(
    Table, AddSpanTest,
    testing::Values(SpanCase{{15, 12, 2003}, {0, 0, 80}, true, 0, {2, 3, 2004}},
                    SpanCase{{15, 6, 2004}, {0, 0, 400}, true, 0, {15, 7, 2005}},
                    SpanCase{{1, 1, 2004}, {0, 0, 59}, true, 0, {29, 2, 2004}},
                    SpanCase{{1, 1, 2004}, {0, 0, 60}, true, 0, {1, 3, 2004}},
                    SpanCase{{31, 12, 2004}, {0, 0, 1}, true, 0, {1, 1, 2005}},
                    SpanCase{{31, 1, 2001}, {0, 1, 0}, true, 0, {3, 3, 2001}},
                    SpanCase{{29, 2, 2004}, {1, 0, 0}, true, 0, {1, 3, 2005}},
                    SpanCase{{28, 2, 1900}, {0, 0, 1}, true, 0, {29, 2, 1900}},
                    SpanCase{{5, 5, 2004}, {0, 30, 0}, true, 0, {5, 11, 2006}},
                    SpanCase{{1, 1, 2004}, {2, 13, 0}, true, 0, {1, 2, 2007}},
                    SpanCase{{10, 3, 2004}, {0, 0, -15}, true, 0, {-5, 3, 2004}},
                    SpanCase{{15, 3, 2004}, {0, -5, 0}, true, 0, {15, -2, 2004}},
                    SpanCase{{29, 2, 2004}, {0, 0, 0}, true, 0, {29, 2, 2004}},
                    SpanCase{{29, 2, 0}, {0, 0, 0}, true, 0, {29, 2, 0}},
                    SpanCase{{0, 3, 2004}, {0, 0, 0}, true, 0, {0, 3, 2004}},
                    SpanCase{{5, 0, 2004}, {0, 0, 0}, true, 0, {5, 0, 2004}},
                    SpanCase{{30, 2, 2004}, {0, 0, 0}, false, 0, {1, 3, 2004}},
                    SpanCase{{29, 2, 2003}, {0, 0, 0}, false, 0, {1, 3, 2003}},
                    SpanCase{{29, 2, -5}, {0, 0, 0}, false, 0, {1, 3, -5}},
                    SpanCase{{31, 4, 2004}, {0, 0, 0}, false, 0, {1, 5, 2004}},
                    SpanCase{{5, 13, 2004}, {0, 0, 0}, false, 1, {5, 1, 2004}},
                    SpanCase{{5, 25, 2004}, {0, 0, 0}, false, 2, {5, 1, 2004}},
                    SpanCase{{5, 14, 2004}, {0, 10, 0}, false, 1, {5, 12, 2004}},
                    SpanCase{{5, 14, 2004}, {0, -5, 0}, false, 0, {5, 9, 2004}},
                    // The count of 56 stepwise carries and the fixed-length run show here.
                    SpanCase{{1, 3, 2001}, {0, -50, 2000}, true, 0, {30, 5, 2002}},
                    // And the closing carry step here.
                    SpanCase{{1, -80, 2001}, {0, 0, 2571}, true, 0, {2, 3, 2001}},
                    // The second stage's run from February of the year the added
                    // year made leap: 29 days, not 2003's 28 (which give 4/3/2004).
                    SpanCase{{1766, -54, 2003}, {1, 0, 2}, false, 0, {3, 3, 2004}}));

// Sums past the 32-bit range wrap, and the carries run over the largest
// counts there are: the quick carries must agree with the plain loops.
TEST(AddSpan, AgreesWithPlainLoopsAtTheExtremes)
{
    const Date starts[] = {{1, 1, 0},
                           {0, 1, 0},
                           {31, 12, INT_MAX},
                           {1, INT_MAX, 0},
                           {INT_MAX, INT_MAX, INT_MAX},
                           {INT_MIN, INT_MIN, INT_MIN},
                           {1, -45, 2003},
                           {29, 2, 2004}};
    // Paired with the starts above, INT_MAX plus INT_MAX wraps to -2 and INT_MIN plus INT_MIN to
    // 0.
    const Span spans[] = {{0, 0, 0},
                          {0, 0, INT_MAX},
                          {1, 0, 0},
                          {0, INT_MAX, 0},
                          {INT_MAX, INT_MAX, INT_MAX},
                          {0, INT_MIN, INT_MIN},
                          {0, -1, 1},
                          {-1, 11, 1234567}};
    for (const Date &start : starts)
        for (const Span &span : spans) {
            const SpanSum quick = add_span(start, span);
            const SpanSum plain = literal_add_span(start, span);
            EXPECT_EQ(show(quick.result), show(plain.result))
                << show(start) << " + " << span.years << " " << span.months << " " << span.days;
            EXPECT_EQ(quick.prepass_lines, plain.prepass_lines);
        }
}

TEST(AddSpan, AgreesWithPlainLoopsOnRandomDates)
{
    // The fixed seed repeats the same engine sequence on every run, so a failing round can be
    // reproduced.
    std::mt19937 random(20261213);
    std::uniform_int_distribution<std::int32_t> small(-400, 400);
    std::uniform_int_distribution<std::int32_t> any(INT_MIN, INT_MAX);
    for (int n = 0; n < 20000; ++n) {
        const bool wide = n % 4 == 0;
        // One round in four draws from -99999 to 99999, the others from -400 to 400. The remainder
        // bounds how many carries the plain loops must step through.
        auto pick = [&] { return wide ? any(random) % 100000 : small(random); };
        // Braces evaluate the draws from left to right, so day, month and year take them in a
        // fixed order.
        const Date start{pick(), pick(), pick() + 2000};
        const Span span{pick(), pick(), wide ? any(random) % 10000000 : small(random) * 10};
        const SpanSum quick = add_span(start, span);
        const SpanSum plain = literal_add_span(start, span);
        // Stops at the first mismatch, and the message gives the start and span needed to repeat
        // it.
        ASSERT_EQ(show(quick.result), show(plain.result))
            << show(start) << " + " << span.years << " " << span.months << " " << span.days;
        ASSERT_EQ(quick.prepass_lines, plain.prepass_lines);
    }
}

} // namespace
