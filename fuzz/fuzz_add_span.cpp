// add_span on any date and amounts: no undefined behaviour, and where the
// plain one-step-at-a-time loops are quick enough, the same result.
#include "date_math.hpp"
#include "literal_dates.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::int32_t v[6] = {};
    std::memcpy(v, data, size < sizeof v ? size : sizeof v);
    const Date start{v[0], v[1], v[2]};
    const Span span{v[3], v[4], v[5]};
    const SpanSum sum = add_span(start, span);
    if (sum.result.month > 12)
        std::abort();

    bool small = true;
    for (std::int32_t value : v)
        small = small && value > -2000000 && value < 2000000;
    if (small) {
        const SpanSum plain = literal_add_span(start, span);
        if (std::memcmp(&plain.result, &sum.result, sizeof sum.result) != 0 ||
            plain.prepass_lines != sum.prepass_lines)
            std::abort();
    }
    return 0;
}
