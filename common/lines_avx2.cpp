// The line formatter for x86-64 processors with AVX2: the digits of eight
// lines at a time in vector registers, then one store per line. It prints the
// same bytes as format_line; the tests hold both to printf.
#include "lines.hpp"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

#include <immintrin.h>

namespace {

#define DRILLS_AVX2 __attribute__((target("avx2,bmi")))

// Keeps the compiler from seeing the constant in the register: it would
// turn each 16-bit multiplication by 10 or 100 into shifts and additions.
DRILLS_AVX2 inline __m256i opaque(__m256i x)
{
    __asm__("" : "+x"(x));
    return x;
}

// x / divisor in each unsigned 32-bit lane, as (x * magic) >> shift, which
// is exact for the ranges below. There is no 32-bit high multiply, so the
// even and the odd lanes are multiplied to 64 bits separately.
DRILLS_AVX2 inline __m256i divide(__m256i x, std::uint32_t magic, int shift)
{
    const __m256i m = _mm256_set1_epi32(static_cast<int>(magic));
    const __m256i even = _mm256_mul_epu32(x, m);
    const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(x, 32), m);
    // The odd quotients land in the high halves of the 64-bit lanes.
    return _mm256_blend_epi32(_mm256_srli_epi64(even, shift), _mm256_srli_epi64(odd, shift - 32),
                              0xAA);
}

// Each 16-bit lane holds 0 to 99; returns its two digits in ASCII, tens
// first in memory.
DRILLS_AVX2 inline __m256i two_digits(__m256i pairs, __m256i ten)
{
    const __m256i tens = _mm256_mulhi_epu16(pairs, _mm256_set1_epi16(6554)); // exact below 100
    const __m256i ones = _mm256_sub_epi16(pairs, _mm256_mullo_epi16(tens, ten));
    return _mm256_add_epi8(_mm256_or_si256(tens, _mm256_slli_epi16(ones, 8)),
                           _mm256_set1_epi8('0'));
}

// The lines of a group of eight are made together, as four pairs of 16-byte
// images: lines 0 and 4, 1 and 5, 2 and 6, 3 and 7. An image holds the
// magnitude as twelve digits with leading zeros, then '\n', two spare bytes
// and a sign flag (0 for a negative value, 0x80 otherwise):
//     0 0 0 0 2 1 4 7 4 8 3 6 \n . . s
struct Group {
    __m256i pairs[4];
};

template <LineValue value>
DRILLS_AVX2 __attribute__((always_inline)) inline Group make_group(__m256i i)
{
    const __m256i hundred = opaque(_mm256_set1_epi16(100));
    const __m256i ten = opaque(_mm256_set1_epi16(10));
    // The last 32-bit word of an image: '\n', and the sign flag.
    const __m256i line_end = _mm256_set1_epi32(static_cast<int>(0x8000000Au));
    const __m256i sign_bit = _mm256_set1_epi32(INT32_MIN);

    const __m256i v = value == LineValue::product
                          ? _mm256_mullo_epi32(i, _mm256_add_epi32(i, _mm256_set1_epi32(1)))
                          : i;
    // |INT_MIN| is 2^31 as an unsigned lane.
    const __m256i magnitude = _mm256_abs_epi32(v);
    // magnitude = high * 10^8 + middle * 10^4 + low, the two quotients side
    // by side rather than one after the other.
    const __m256i ten_thousand = _mm256_set1_epi32(10000);
    const __m256i tens_of_thousands = divide(magnitude, 3518437209u, 45); // / 10^4
    const __m256i high = divide(magnitude, 1441151881u, 57);              // / 10^8: 0 to 21
    const __m256i low =
        _mm256_sub_epi32(magnitude, _mm256_mullo_epi32(tens_of_thousands, ten_thousand));
    const __m256i middle =
        _mm256_sub_epi32(tens_of_thousands, _mm256_mullo_epi32(high, ten_thousand));

    // The four-digit groups in 16-bit lanes, each split as 100 * x1 + x0.
    const __m256i quads = _mm256_packus_epi32(middle, low);
    const __m256i x1 = _mm256_srli_epi16(_mm256_mulhi_epu16(quads, _mm256_set1_epi16(5243)), 3);
    const __m256i x0 = _mm256_sub_epi16(quads, _mm256_mullo_epi16(x1, hundred));
    const __m256i middle_digits = two_digits(_mm256_unpacklo_epi16(x1, x0), ten);
    const __m256i low_digits = two_digits(_mm256_unpackhi_epi16(x1, x0), ten);
    // high is below 100: its group is "00" and two digits.
    const __m256i high_digits = two_digits(
        _mm256_unpacklo_epi16(_mm256_setzero_si256(), _mm256_packus_epi32(high, high)), ten);
    const __m256i ends = _mm256_xor_si256(line_end, _mm256_and_si256(v, sign_bit));

    // 32-bit words to images, [high middle low end] for each line.
    const __m256i hm0 = _mm256_unpacklo_epi32(high_digits, middle_digits);
    const __m256i hm1 = _mm256_unpackhi_epi32(high_digits, middle_digits);
    const __m256i le0 = _mm256_unpacklo_epi32(low_digits, ends);
    const __m256i le1 = _mm256_unpackhi_epi32(low_digits, ends);
    return {{_mm256_unpacklo_epi64(hm0, le0), _mm256_unpackhi_epi64(hm0, le0),
             _mm256_unpacklo_epi64(hm1, le1), _mm256_unpackhi_epi64(hm1, le1)}};
}

// Puts the lines j = count - 1 down to 0 of the group before `end`, each
// right before the one after it; returns where the first begins. The lines
// are written backwards so that each image can be stored as it is, ending
// with its '\n' where the next line begins; its leading zeros are then
// overwritten by the lines before it (or lie before the text).
DRILLS_AVX2 __attribute__((always_inline)) inline char *put_lines(const Group &group,
                                                                  std::size_t count, char *end)
{
    // A byte of an image greater than this (as signed bytes) may start the
    // line: the digits that are not zeros, and the last digit. Byte 15, the
    // flag, is greater for a negative value.
    const __m256i starts = _mm256_broadcastsi128_si256(_mm_setr_epi8(
        '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0' - 1, 127, 127, 127, -1));
    std::uint32_t masks[4];
    __m128i images[8];
    for (std::size_t p = 0; p < 4; ++p) {
        masks[p] = static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_cmpgt_epi8(group.pairs[p], starts)));
        // The line ends at byte 15, right after its last digit.
        const __m256i shifted = _mm256_bslli_epi128(group.pairs[p], 3);
        images[p] = _mm256_castsi256_si128(shifted);
        images[p + 4] = _mm256_extracti128_si256(shifted, 1);
    }
    for (std::size_t j = count; j-- > 0;) {
        const std::uint64_t mask = masks[j % 4] >> (16 * (j / 4));
        const std::size_t start = _tzcnt_u64(mask); // 0 to 11
        _mm_storeu_si128(reinterpret_cast<__m128i *>(end - 16), images[j]);
        end -= 13 - start;
        *(end - 1) = '-';
        end -= (mask >> 15) & 1;
    }
    return end;
}

template <LineValue value>
DRILLS_AVX2 std::string_view format_lines_of(std::uint32_t first, std::size_t count, char *buffer)
{
    char *const end = buffer + line_slack + count * line_room;
    char *begin = end;
    // The groups from the last to the first; the last may not be whole.
    const std::size_t whole = count / 8;
    __m256i i = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(first + 8 * whole)),
                                 _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    if (count % 8 != 0)
        begin = put_lines(make_group<value>(i), count % 8, begin);
    for (std::size_t g = 0; g < whole; ++g) {
        i = _mm256_sub_epi32(i, _mm256_set1_epi32(8));
        begin = put_lines(make_group<value>(i), 8, begin);
    }
    return {begin, static_cast<std::size_t>(end - begin)};
}

DRILLS_AVX2 std::string_view format_lines_avx2(LineValue value, std::uint32_t first,
                                               std::size_t count, char *buffer)
{
    return value == LineValue::product ? format_lines_of<LineValue::product>(first, count, buffer)
                                       : format_lines_of<LineValue::number>(first, count, buffer);
}

} // namespace

LinesFormatter vector_formatter()
{
    __builtin_cpu_init();
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi");
    return avx2 ? format_lines_avx2 : nullptr;
}

#else

LinesFormatter vector_formatter() { return nullptr; }

#endif
