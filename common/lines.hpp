#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Long runs of numbered lines, each exactly as printf's "%d\n" writes its
// value: the products of the generators and the counter of the date
// calculator's pre-pass. There are up to 2^31 lines, so they are formatted
// many at a time and written in large blocks.

// What the line of i shows, reduced modulo 2^32 to a signed 32-bit value:
// i itself, or the product i*(i+1).
enum class LineValue { number, product };

// Only the low 32 bits of i count.
constexpr std::int32_t line_value(LineValue value, std::uint32_t i)
{
    return static_cast<std::int32_t>(value == LineValue::product ? i * (i + 1u) : i);
}

// The longest line: "-2147483648\n".
inline constexpr int line_room = 12;

// Writes the value as printf's "%d\n" would, at `out`, which must have
// line_room bytes; returns the end of the line.
char *format_line(std::int32_t value, char *out);

// A way of formatting the lines of i = first, first + 1, ... (count lines,
// i modulo 2^32) somewhere in `buffer`, which must have room for
// count * line_room + line_slack bytes; returns the text.
using LinesFormatter = std::string_view (*)(LineValue value, std::uint32_t first, std::size_t count,
                                            char *buffer);
inline constexpr std::size_t line_slack = 16;

// One line at a time with format_line, from the start of the buffer; runs
// on any processor.
std::string_view format_lines_plain(LineValue value, std::uint32_t first, std::size_t count,
                                    char *buffer);

// The formatter that works on eight lines at once with AVX2, where the
// processor has it (x86-64); null elsewhere.
LinesFormatter vector_formatter();

// Receives the formatted lines a block at a time; returns false when the
// output has failed, and no more lines are formatted.
using BlockWriter = bool (*)(const char *bytes, std::size_t size);

// The lines reach `write` in blocks of lines_per_block lines (the last
// block may be shorter).
inline constexpr std::size_t lines_per_block = 65536;

// Passes the line of every i from `first` up to and including `last` (none
// when last < first) to `write`, formatted by the fastest formatter the
// processor has, until `write` says the output has failed.
void write_lines(LineValue value, std::int64_t first, std::int64_t last, BlockWriter write);
