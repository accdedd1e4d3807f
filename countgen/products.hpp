#pragma once

#include "lines.hpp"

#include <cstdint>

// i*(i+1) reduced modulo 2^32, as a signed 32-bit value.
constexpr std::int32_t product(std::int64_t i)
{
    return line_value(LineValue::product, static_cast<std::uint32_t>(i));
}

// Passes the product line of every i from `first` up to and including
// `count` (none when count < first) to `write`, in large blocks, until
// `write` says the output has failed.
void write_products(std::int32_t first, std::int32_t count, BlockWriter write);
