#include "lines.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// "0000" "0001" ... "9999": a line is at most three lookups, and a table of
// 40 KB stays in the processor's caches.
constexpr int quad = 4;
constexpr std::size_t quads_size = 10000 * quad;

constexpr void fill_quads(char *quads)
{
    for (int n = 0; n < 10000; ++n)
        for (int d = 0, v = n; d < quad; ++d, v /= 10)
            quads[n * quad + quad - 1 - d] = static_cast<char>('0' + v % 10);
}

#ifdef __EMSCRIPTEN__
// In a web page every byte of the program crosses the network first (the
// table is half of it, 18 KB gzipped): there it is made at its first use.
char made_quads[quads_size];

const char *digits_of(std::uint32_t four_digits)
{
    static const bool made = (fill_quads(made_quads), true);
    (void)made;
    return &made_quads[four_digits * quad];
}
#else
constexpr std::array<char, quads_size> digit_quads = [] {
    std::array<char, quads_size> quads{};
    fill_quads(quads.data());
    return quads;
}();

const char *digits_of(std::uint32_t four_digits) { return &digit_quads[four_digits * quad]; }
#endif

// Decimal digits of a value below 10^8.
int digit_count(std::uint32_t v)
{
    constexpr std::uint32_t powers[] = {10, 100, 1000, 10000, 100000, 1000000, 10000000};
    int count = 1;
    for (std::uint32_t power : powers)
        count += v >= power;
    return count;
}

} // namespace

char *format_line(std::int32_t value, char *out)
{
    // The signs and lengths of the wrapped products are as good as random,
    // so they are handled without branches a processor would mispredict.
    std::uint32_t magnitude = static_cast<std::uint32_t>(value);
    const bool negative = value < 0;
    *out = '-';
    out += negative;
    magnitude = negative ? 0u - magnitude : magnitude;
    if (magnitude >= 100000000) {
        const std::uint32_t head = magnitude / 100000000; // 1 to 21
        const std::uint32_t rest = magnitude % 100000000;
        const std::uint32_t one_digit = head < 10;
        std::memcpy(out, digits_of(head) + 2 + one_digit, 2);
        out += 2 - one_digit;
        std::memcpy(out, digits_of(rest / 10000), quad);
        std::memcpy(out + quad, digits_of(rest % 10000), quad);
        out[8] = '\n';
        return out + 9;
    }
    // Shorter numbers (rare past the first lines): eight digits, leading
    // zeros dropped.
    char eight[2 * quad];
    std::memcpy(eight, digits_of(magnitude / 10000), quad);
    std::memcpy(eight + quad, digits_of(magnitude % 10000), quad);
    const int digits = digit_count(magnitude);
    std::memcpy(out, eight + 8 - digits, static_cast<std::size_t>(digits));
    out[digits] = '\n';
    return out + digits + 1;
}

std::string_view format_lines_plain(LineValue value, std::uint32_t first, std::size_t count,
                                    char *buffer)
{
    char *out = buffer;
    for (std::size_t k = 0; k < count; ++k)
        out = format_line(line_value(value, first + static_cast<std::uint32_t>(k)), out);
    return {buffer, static_cast<std::size_t>(out - buffer)};
}

void write_lines(LineValue value, std::int64_t first, std::int64_t last, BlockWriter write)
{
    // One formatted write per line would cost many times more than the
    // conversion itself; the lines are formatted here and written in blocks.
    static char block[lines_per_block * line_room + line_slack];
    static const LinesFormatter format = [] {
        const LinesFormatter vector = vector_formatter();
        return vector != nullptr ? vector : format_lines_plain;
    }();

    // A 64-bit counter: with the largest count the loop must still end.
    for (std::int64_t i = first; i <= last;) {
        const auto count =
            static_cast<std::size_t>(std::min<std::int64_t>(lines_per_block, last - i + 1));
        const std::string_view lines = format(value, static_cast<std::uint32_t>(i), count, block);
        if (!write(lines.data(), lines.size()))
            return;
        i += static_cast<std::int64_t>(count);
    }
}
