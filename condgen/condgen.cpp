// condgen: prints the products i*(i+1) for i from 0 up to a count.
#include "generator.hpp"

int main() { return run_generator(0, "condgen"); }
