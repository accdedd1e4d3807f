#pragma once

#include "lines.hpp"

#include <cstdint>

// i*(i+1) reduced modulo 2^32, as a signed 32-bit value: the line of i in
// the generators' output.
constexpr std::int32_t product(std::int64_t i)
{
    return line_value(LineValue::product, static_cast<std::uint32_t>(i));
}
