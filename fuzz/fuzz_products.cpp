// The generators' product for any counter value, and its line, against
// 64-bit arithmetic and printf.
#include "products.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
    return 0;
}
