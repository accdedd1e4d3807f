// The generators' product for any counter value, and its line, against
// 64-bit arithmetic and printf; then a run of lines from there through each
// formatter.
#include "products.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::int32_t i = 0;
    std::memcpy(&i, data, size < sizeof i ? size : sizeof i);
    const std::int64_t wide = i;
    const auto exact = static_cast<std::uint64_t>(wide * (wide + 1));
    const std::int32_t value = product(i);
    if (static_cast<std::uint32_t>(value) != static_cast<std::uint32_t>(exact))
        std::abort();

    char line[line_room];
    char expected[32];
    const int length = std::snprintf(expected, sizeof expected, "%d\n", value);
    const char *end = format_line(value, line);
    if (end - line != length || std::memcmp(line, expected, static_cast<std::size_t>(length)) != 0)
        std::abort();

    // Up to 20 lines of numbers or products from i, a byte after i says.
    const std::uint8_t choice = size > sizeof i ? data[sizeof i] : 0;
    const std::size_t count = choice % 21;
    const LineValue kind = choice & 0x80 ? LineValue::product : LineValue::number;
    const auto first = static_cast<std::uint32_t>(i);
    std::string lines;
    for (std::size_t k = 0; k < count; ++k) {
        std::snprintf(expected, sizeof expected, "%d\n",
                      line_value(kind, first + static_cast<std::uint32_t>(k)));
        lines += expected;
    }
    char buffer[20 * line_room + line_slack];
    for (LinesFormatter format : {LinesFormatter{format_lines_plain}, vector_formatter()})
        if (format != nullptr && format(kind, first, count, buffer) != lines)
            std::abort();
    return 0;
}
