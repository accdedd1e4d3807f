#include "date_math.hpp"

#include "int32.hpp"

namespace {

// Each carry counts a whole number of `step`s out of a positive `value`,
// leaving it in 1..step. A loop of subtractions would do the same in up to
// 2^31 passes; the quotient gives it at once.
std::uint32_t steps_above(std::int32_t value, std::int32_t step)
{
    return value > step ? static_cast<std::uint32_t>((value - 1) / step) : 0;
}

// One carry step of the day sum: a day beyond the month's length moves on
// to the next month.
void carry_day(Date &sum)
{
    const std::int32_t length = month_length(sum.month, sum.year);
    if (sum.day > length) {
        sum.day -= length;
        sum.month = int32::add(sum.month, 1);
    }
}

} // namespace

std::int32_t month_length(std::int32_t month, std::int32_t year)
{
    const bool leap = year % 4 == 0;
    switch (month) {
    case 2: return leap ? 29 : 28;
    case 4:
    case 6:
    case 9:
    case 11: return 30;
    default: return 31;
    }
}

bool start_date_is_valid(const Date &start)
{
    return !(start.month > 12 || start.day > month_length(start.month, start.year));
}

SpanSum add_span(const Date &start, const Span &span)
{
    Date sum{};
    sum.year = int32::add(span.years, start.year);
    sum.month = int32::add(span.months, start.month);

    // The pre-pass drops whole years of months without counting them.
    std::uint32_t prepass_lines = 0;
    if (start.month > 12) {
        prepass_lines = steps_above(sum.month, 12);
        sum.month = int32::sub(sum.month, int32::mul(12, int32::wrap(prepass_lines)));
    }

    sum.day = int32::add(span.days, start.day);

    // Day carry, stage 1: 56 steps, each with the month's own length.
    for (int step = 0; step < 56; ++step)
        carry_day(sum);

    // Stage 2: a run at the length of the month it starts in, fixed.
    const std::int32_t run_length = month_length(sum.month, sum.year);
    const std::uint32_t run_months = steps_above(sum.day, run_length);
    sum.day -= int32::mul(run_length, int32::wrap(run_months));
    sum.month = int32::add(sum.month, int32::wrap(run_months));

    // Stage 3: one closing step.
    carry_day(sum);

    // Year carry: whole years of months.
    const std::uint32_t years = steps_above(sum.month, 12);
    sum.month = int32::sub(sum.month, int32::mul(12, int32::wrap(years)));
    sum.year = int32::add(sum.year, int32::wrap(years));

    return {sum, prepass_lines};
}
