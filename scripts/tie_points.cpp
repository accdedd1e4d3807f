// Searches for points whose square lies just below a float rounding midpoint
// M with an even upper neighbour: a double rounds the square onto M (then up
// to even), 64 bits keep it below (then down). The difference is hi - lo
// with hi a float near sqrt(M) and lo a tiny float, so both chains get the
// same exact difference. Prints each find as a row of the tie points of
// tests/pointgap_test.cpp; exits 1 if it finds none. Built with the tests,
// never run by them:
//   cmake --build build/quick --target tie_points && build/quick/tests/tie_points
#include "chain_model.hpp"
#include "distance.hpp"
#include "float_text.hpp"

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

namespace {

using float_text::printed;
using float_text::typed;

} // namespace

int main()
{
    ChainModel extended(64);
    ChainModel doubles(53);
    std::mt19937_64 random(1);
    int found = 0;
    for (int n = 0; n < 2000000 && found < 12; ++n) {
        // A float square F with an odd significand, results of 2^14 to 2^20.
        const float f = std::ldexp(std::uniform_real_distribution<float>(1.0f, 4.0f)(random),
                                   28 + 2 * static_cast<int>(random() % 6));
        const long double midpoint =
            static_cast<long double>(f) + std::ldexp(1.0L, std::ilogb(f) - 24);
        const long double root = std::sqrt(midpoint);
        const float hi = static_cast<float>(root);
        const float lo = static_cast<float>(root - hi);
        const Point p1{-lo, 0};
        const Point p2{hi, 0};
        const std::string digits = printed(extended.distance(p1, p2));
        const std::string double_digits = printed(doubles.distance(p1, p2));
        if (digits != double_digits) {
            ++found;
            std::printf("{{%sf, 0}, {%sf, 0}, \"%s\", \"%s\"},\n", typed(p1.x).c_str(),
                        typed(p2.x).c_str(), digits.c_str(), double_digits.c_str());
        }
    }
    return found > 0 ? 0 : 1;
}
