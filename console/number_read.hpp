#pragma once

#include <cstdint>
#include <cstdio>

namespace console {

// Reads `count` integers the way "%d" conversions separated by blanks read
// them, but with every digit kept: the value stored is the number reduced
// modulo 2^32, as the runtime of the programs' original platform stored it
// (the C library leaves an out-of-range %d undefined; glibc clamps it).
// Each conversion consumes what %d consumes: white space, an optional sign,
// the digits, and it pushes back the character that stops it; a sign
// without digits is consumed and the read fails there. Returns the count
// stored, or EOF when the input ended before the first one.
int read_integers(std::FILE *input, std::int32_t *const targets[], int count);

// Reads `count` floats, each as the C library's "%f" converts it, stopping
// at the first that fails; returns as read_integers does.
int read_floats(std::FILE *input, float *const targets[], int count);

} // namespace console
