#pragma once

#include <cstdint>

// The date calculator's own month rule and carries. They are simpler than
// the calendar on purpose: months are carried into years only at the end,
// every month number outside 1..11 counts 31 days, and nothing is normalised.

struct Date {
    std::int32_t day;
    std::int32_t month;
    std::int32_t year;
};

struct Span {
    std::int32_t years;
    std::int32_t months;
    std::int32_t days;
};

struct SpanSum {
    Date result;
    // Lines of the month pre-pass: the dialogue prints 1, 2, ... up to this.
    std::uint32_t prepass_lines;
};

// Days of a month: 28 to 31. Every multiple of 4 is a leap year.
std::int32_t month_length(std::int32_t month, std::int32_t year);

// The start-date check: upper bounds only, a month above 12 or a day above
// the month's length fails it.
bool start_date_is_valid(const Date &start);

// Adds the span to the start date with the pre-pass, the three-stage day
// carry and the year carry; sums wrap modulo 2^32.
SpanSum add_span(const Date &start, const Span &span);
