#pragma once

// A distance as pointgap prints it, and a float as a test types it: the
// texts the tests and the tie-point search compare and write.

#include <cstdio>
#include <string>

namespace float_text {

// Three decimals, as the program's "%.3f".
inline std::string printed(float distance)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(distance));
    return text;
}

// Exact text for a float: nine significant digits read back to the same value.
inline std::string typed(float value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

} // namespace float_text
