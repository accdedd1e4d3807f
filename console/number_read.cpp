#include "number_read.hpp"

#include <cctype>

namespace console {
namespace {

bool is_space(int c) { return c != EOF && std::isspace(static_cast<unsigned char>(c)) != 0; }
bool is_digit(int c) { return c >= '0' && c <= '9'; }

} // namespace

int read_integers(std::FILE *input, std::int32_t *const targets[], int count)
{
    int stored = 0;
    for (int n = 0; n < count; ++n) {
        int c;
        do
            c = std::getc(input);
        while (is_space(c));
        if (c == EOF)
            return stored == 0 ? EOF : stored;

        const bool negative = c == '-';
        if (c == '-' || c == '+')
            c = std::getc(input);
        // Horner's rule on an unsigned word: each step is exact modulo 2^32.
        std::uint32_t value = 0;
        bool any_digit = false;
        for (; is_digit(c); c = std::getc(input)) {
            value = value * 10u + static_cast<std::uint32_t>(c - '0');
            any_digit = true;
        }
        if (c != EOF)
            std::ungetc(c, input);
        if (!any_digit)
            return stored;
        if (negative)
            value = 0u - value;
        // Two's complement: the conversion of a value above INT32_MAX is
        // well defined (modulo 2^32) since C++20.
        *targets[n] = static_cast<std::int32_t>(value);
        ++stored;
    }
    return stored;
}

int read_floats(std::FILE *input, float *const targets[], int count)
{
    for (int n = 0; n < count; ++n) {
        // One conversion at a time reads what "%f %f" reads: %f skips the
        // white space before the number itself.
        const int converted = std::fscanf(input, "%f", targets[n]);
        if (converted != 1)
            return n == 0 ? converted : n;
    }
    return count;
}

} // namespace console
