#pragma once

#include <cstdint>
#include <cstddef>

// i*(i+1) reduced modulo 2^32, as a signed 32-bit value.
constexpr std::int32_t product(std::int64_t i)
{
    const auto word = static_cast<std::uint32_t>(i);
    return static_cast<std::int32_t>(word * (word + 1u));
}

// The longest line: "-2147483648\n".
inline constexpr int line_room = 12;

// Writes the value as printf's "%d\n" would, at `out`, which must have
// line_room bytes; returns the end of the line.
char *format_line(std::int32_t value, char *out);

// Passes the product line of every i from `first` up to and including
// `count` (none when count < first) to `write`, in large blocks.
using BlockWriter = void (*)(const char *bytes, std::size_t size);
void write_products(std::int32_t first, std::int32_t count, BlockWriter write);

// The whole dialogue of the generator `program`, whose i starts at `first`;
// returns the exit status.
int generate_products(const char *program, std::int32_t first);
