#pragma once

#include "distance.hpp"

#include <mpfr.h>

// The chain of roundings, each step rounded to nearest, ties to even, at the
// significand it has on the original platform: `wide` bits for the
// differences, the products, the sum and the root (64 on an x87 unit), 53 for
// what is passed to pow and sqrt, 24 for what is stored as a float. The
// narrowing to double and to float keeps those formats' exponent ranges,
// subnormals and overflow (mpfr_get_d, mpfr_get_flt). The wide steps never
// come near the x87 exponent range: float inputs keep every value within
// 2^-300 to 2^260.
class ChainModel {
  public:
    explicit ChainModel(mpfr_prec_t wide)
    {
        mpfr_inits2(wide, difference_, product_, sum_, root_, static_cast<mpfr_ptr>(nullptr));
        mpfr_inits2(24, from_, to_, static_cast<mpfr_ptr>(nullptr));
    }
    ~ChainModel()
    {
        mpfr_clears(difference_, product_, sum_, root_, from_, to_, static_cast<mpfr_ptr>(nullptr));
    }
    ChainModel(const ChainModel &) = delete;
    ChainModel &operator=(const ChainModel &) = delete;

    float distance(const Point &p1, const Point &p2)
    {
        const float x_square = square(p1.x, p2.x);
        const float y_square = square(p1.y, p2.y);
        mpfr_set_flt(from_, x_square, MPFR_RNDN);
        mpfr_set_flt(to_, y_square, MPFR_RNDN);
        mpfr_add(sum_, from_, to_, MPFR_RNDN);
        mpfr_set_d(sum_, mpfr_get_d(sum_, MPFR_RNDN), MPFR_RNDN);
        mpfr_sqrt(root_, sum_, MPFR_RNDN);
        return mpfr_get_flt(root_, MPFR_RNDN);
    }

  private:
    float square(float from, float to)
    {
        mpfr_set_flt(from_, from, MPFR_RNDN);
        mpfr_set_flt(to_, to, MPFR_RNDN);
        mpfr_sub(difference_, to_, from_, MPFR_RNDN);
        mpfr_set_d(difference_, mpfr_get_d(difference_, MPFR_RNDN), MPFR_RNDN);
        mpfr_mul(product_, difference_, difference_, MPFR_RNDN);
        return mpfr_get_flt(product_, MPFR_RNDN);
    }

    mpfr_t difference_, product_, sum_, root_, from_, to_;
};
