#pragma once

#include <cstdint>

// The dialogue countgen and condgen share: asks for a count and prints the
// product i*(i+1) for every i from `first` up to and including the count,
// then waits for the closing key. Returns the exit status of `program`.
int run_generator(std::int32_t first, const char *program);
