/*
 * Adds a span to a date by repeated subtraction, returning the new date with a count of early
 * month reductions.
 */
#pragma once

#include "date_math.hpp"

#include <cstdint>

// The steps written out as plain loops, one subtraction at a time, on
// 64-bit words reduced to 32 bits after every operation.
inline std::int32_t wrapped(std::int64_t v)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
}

inline SpanSum literal_add_span(const Date &start, const Span &span)
{
    std::int32_t y = wrapped(std::int64_t{span.years} + start.year);
    std::int32_t m = wrapped(std::int64_t{span.months} + start.month);
    std::uint32_t lines = 0;
    if (start.month > 12)
        while (m > 12) {
            m -= 12;
            // Counts only when the start month itself exceeds 12: 14 plus 12 months goes 26, 14,
            // 2, so two.
            ++lines;
        }
    std::int32_t d = wrapped(std::int64_t{span.days} + start.day);
    auto step = [&] {
        const std::int32_t length = month_length(m, y);
        if (d > length) {
            d -= length;
            m = wrapped(std::int64_t{m} + 1);
        }
    };
    for (int n = 0; n < 56; ++n)
        step();
    // Read once, so the loop subtracts this same length even as the month advances.
    const std::int32_t run = month_length(m, y);
    while (d > run) {
        d -= run;
        m = wrapped(std::int64_t{m} + 1);
    }
    step();
    while (m > 12) {
        m -= 12;
        // The year carries only here; every month length above used the uncarried year.
        y = wrapped(std::int64_t{y} + 1);
    }
    return {{d, m, y}, lines};
}
